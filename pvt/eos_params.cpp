/*
 * Builds the equation-of-state record from the loaded fluid. EOSPARM drops the old caches, maps
 * component codes to database indices and checks the model and data. It then sets the cubic's
 * constants (SRK with the Huron-Vidal Lambda for that model), the volume shifts, each component's
 * b and sqrt(a) parts, and the interaction parameters in matrix and packed row order. After those
 * come the Huron-Vidal pair kinds, the ideal-gas heat-capacity coefficients and the hydrate
 * constants. The order matters: VOLSHIFT reads k from step 5, and step 10 needs b from step 7 and
 * kij from step 9. IGCPMIX and IGHSCP later mix the heat-capacity coefficients for a composition
 * and integrate them from kZeroCelsius_K.
 */
#include "pvt/eos_params.hpp"

#include "common/constants.hpp"
#include "common/error.hpp"
#include "pvt/database.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/index.hpp"
#include "pvt/package_files.hpp"
#include "pvt/state.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace orv::pvt {

static_assert(NMX == kEosMaxComponents, "the EOS record and the loaded fluid share one capacity");

namespace {

// Database indices used by the set-up.
constexpr int kIdxMethanol = 1;
constexpr int kIdxWater = 7;
constexpr int kIdxLastNonHydrocarbon = 10;  // H2S
constexpr int kIdxLastDefined = 18;         // C6
constexpr int kIdxFirstHeavy = 19;          // C7

// Reference state of the C7+ volume shift: 288.15 K and 1 atm.
constexpr double kShiftT_K = 288.15;
constexpr double kShiftP_atm = 1.0;

// cal/(mol K) per R.
constexpr double kCalPerR = 1.987216;


// Volume shifts of the inhibitors, salts and water (database indices 1-7), K/atm.
constexpr std::array<double, 7> kShiftAqueous = {0.1559, 0.1101, 0.206, 0.361, 0.0, 0.0, 0.0661};

// Critical volume (cm3/mol) and surface-tension constant of the defined
// components, database indices 1-18.
struct DefinedExtra {
    double Vc;
    double sigma;
};
constexpr std::array<DefinedExtra, 18> kDefinedExtra = {{
    {118.0, 4.31}, {186.0, 4.31}, {316.0, 4.31}, {0.0, 4.31}, {0.0, 4.31}, {0.0, 4.31},
    {56.0, 4.31},  {89.5, 3.414}, {94.0, 3.505}, {98.5, 3.5}, {99.0, 3.403}, {148.0, 3.591},
    {203.0, 3.602}, {263.0, 3.652}, {255.0, 3.652}, {306.0, 3.69}, {304.0, 3.69}, {370.0, 3.726},
}};

// One range of columns of the interaction table.
struct KRange {
    // row, first and last are database indices counted from 1, and value fills every column from
    // first to last.
    int row;
    int first;
    int last;
    double value;
};

// Interaction parameters of the non-hydrocarbons (rows, database indices
// 1-10) with every database component (columns 1-92). The table is not
// symmetric: the row is the component that comes first in component order.
constexpr KRange kKtabRanges[] = {
    // MEOH
    {1, 2, 2, 0.07397}, {1, 3, 3, 0.08818}, {1, 4, 4, 0.18116}, {1, 5, 5, 0.12207},
    {1, 6, 6, 0.2045}, {1, 11, 11, 0.13}, {1, 12, 12, 0.19}, {1, 13, 13, 0.22},
    {1, 14, 15, 0.25}, {1, 16, 17, 0.26}, {1, 18, 18, 0.28}, {1, 19, 19, 0.29},
    {1, 20, 20, 0.31}, {1, 21, 92, 0.32},
    // MEG
    {2, 1, 1, 0.07397}, {2, 3, 3, 0.0301}, {2, 4, 4, 0.0059}, {2, 5, 5, 0.0588},
    {2, 6, 6, 0.0842}, {2, 7, 7, -0.038505}, {2, 8, 92, 0.2},
    // DEG
    {3, 1, 1, 0.08818}, {3, 2, 2, 0.0301}, {3, 5, 5, 0.148}, {3, 6, 6, 0.168},
    {3, 7, 7, -0.125885}, {3, 8, 92, 0.2},
    // TEG
    {4, 1, 1, 0.18166}, {4, 2, 2, 0.0059}, {4, 5, 5, 0.365}, {4, 6, 6, 0.13},
    {4, 7, 7, -0.2035}, {4, 8, 92, 0.2},
    // NACL
    {5, 1, 1, 0.12207}, {5, 2, 2, 0.0588}, {5, 3, 3, 0.148}, {5, 4, 4, 0.365},
    {5, 6, 6, 0.082}, {5, 7, 7, -0.21686}, {5, 8, 92, 0.8},
    // CACL2
    {6, 1, 1, 0.2045}, {6, 2, 2, 0.0842}, {6, 3, 3, 0.168}, {6, 4, 4, 0.13},
    {6, 5, 5, 0.082}, {6, 7, 7, -0.1848846}, {6, 8, 92, 0.5},
    // H2O
    {7, 2, 2, -0.038505}, {7, 3, 3, -0.125885}, {7, 4, 4, -0.2035}, {7, 5, 5, -0.21686},
    {7, 6, 6, -0.1848846}, {7, 8, 8, 0.08}, {7, 9, 9, -0.1437}, {7, 10, 10, 0.03},
    {7, 11, 12, 0.45}, {7, 13, 13, 0.53}, {7, 14, 15, 0.52}, {7, 16, 92, 0.5},
    // N2
    {8, 5, 6, 0.5}, {8, 7, 7, 0.08}, {8, 11, 11, 0.02}, {8, 12, 12, 0.06}, {8, 13, 92, 0.08},
    // CO2
    {9, 5, 6, 0.5}, {9, 7, 7, -0.1437}, {9, 10, 18, 0.12}, {9, 19, 92, 0.1},
    // H2S
    {10, 5, 6, 0.5}, {10, 7, 7, 0.03}, {10, 9, 9, 0.12}, {10, 11, 11, 0.08},
    {10, 12, 13, 0.07}, {10, 14, 17, 0.06}, {10, 18, 18, 0.05}, {10, 19, 20, 0.04},
    {10, 21, 22, 0.03}, {10, 23, 23, 0.02}, {10, 24, 25, 0.01},
};

using KtabTable = std::array<std::array<double, kDatabaseSize>, kIdxLastNonHydrocarbon>;

const KtabTable& ktab_table() {
    // The ranges are expanded once, on first use, into a dense table that starts at zero. Any
    // column not listed stays 0, and a later range overwrites an earlier one where they overlap.
    static const KtabTable table = [] {
        KtabTable t{};
        for (const auto& r : kKtabRanges) {
            for (int c = r.first; c <= r.last; ++c) t[at1(r.row)][at1(c)] = r.value;
        }
        return t;
    }();
    return table;
}

// Huron-Vidal pairs of kind 0 (NRTL form) by class: database index 1-18,
// 19 for every C7+ component; i acts on j. Every other pair is of kind 1.
struct HvPair {
    int i;
    int j;
    double alpha;
    double energy_K;
};
// Matched on the exact pair (class of i, class of j). Order counts, so (1, 7) and (7, 1) are
// separate entries with their own energies.
constexpr HvPair kHvPairs[] = {
    {1, 7, 0.386, 803.41}, {1, 8, 0.395, 364}, {1, 9, 0.395, 276}, {1, 10, 0.395, 45},
    {1, 11, 0.395, 255}, {1, 12, 0.395, 494}, {1, 13, 0.395, 435}, {1, 14, 0.395, 1603},
    {1, 15, 0.395, 1603}, {1, 16, 0.395, 744}, {1, 17, 0.395, 1230}, {1, 18, 0.395, 758},
    {2, 7, 0.41778, 838.025},
    {3, 7, 0.4739, 715.499},
    {4, 6, -3.054, 352.3}, {4, 7, 0.1967, 2497.41},
    {5, 7, -0.736, 95.268}, {5, 10, -0.13789, 658.638},
    {6, 4, -3.054, 206.9}, {6, 7, -1.3071, 112.75}, {6, 10, -0.18724, 1195},
    {7, 1, 0.386, -401.57}, {7, 2, 0.41778, -780.912}, {7, 3, 0.4739, -624.619},
    {7, 4, 0.1967, -2913.94}, {7, 5, -0.736, -14.277}, {7, 6, -1.3071, 125.51},
    {7, 9, 0.0144, -4676.1}, {7, 10, 0.06531, -1082}, {7, 11, 0.122, 274}, {7, 12, 0.122, 274},
    {7, 13, 0.122, 274}, {7, 14, 0.145, 681}, {7, 15, 0.145, 681}, {7, 16, 0.145, 681},
    {7, 17, 0.145, 681}, {7, 18, 0.145, 681}, {7, 19, 0.145, 681},
    {8, 1, 0.395, 308},
    {9, 1, 0.395, 3307}, {9, 7, 0.0144, 5118.9},
    {10, 1, 0.395, 965}, {10, 5, -0.13789, 1809.48}, {10, 6, -0.18724, -1646},
    {10, 7, 0.06531, 2579.6},
    {11, 1, 0.395, 1610}, {11, 7, 0.122, 2467},
    {12, 1, 0.395, 2005}, {12, 7, 0.122, 2467},
    {13, 1, 0.395, 895}, {13, 7, 0.122, 2467},
    {14, 1, 0.395, 1135}, {14, 7, 0.145, 2507},
    {15, 1, 0.395, 1135}, {15, 7, 0.145, 2507},
    {16, 1, 0.395, 1071}, {16, 7, 0.145, 2507},
    {17, 1, 0.395, 1186}, {17, 7, 0.145, 2507},
    {18, 1, 0.395, 1276}, {18, 7, 0.145, 2507},
    {19, 7, 0.145, 2507},
};

// Every C7+ index shares class 19, so two heavy components form the pair (19, 19). That pair has
// no entry and is of kind 1.
int hv_class(int db_index) { return db_index >= kIdxFirstHeavy ? kIdxFirstHeavy : db_index; }

// Linear search; null means the pair is of kind 1.
const HvPair* find_hv_pair(int ci, int cj) {
    for (const auto& p : kHvPairs) {
        if (p.i == ci && p.j == cj) return &p;
    }
    return nullptr;
}

// Slope of the Soave temperature function: SRK (Soave 1972) for models 1, 3
// and 4, Peng-Robinson (1976) for model 2.
double soave_m(int model, double omega) {
    // For omega 0 the slope is 0.37464 (Peng-Robinson) or 0.48 (SRK). It enters sqrt(a(T)) =
    // sqrt(a_c)(1 + m(1 - sqrt(T/Tc))).
    if (model == kEosPengRobinson) return 0.37464 + 1.54226 * omega - 0.26992 * omega * omega;
    return 0.48 + 1.574 * omega - 0.176 * omega * omega;
}

// Riedel's critical-volume estimate from Tc, Pc (atm) and Tb, cm3/mol;
// the denominator is returned as well so that the caller can refuse it.
double riedel_vc(double Tc, double Pc, double Tb, double* denominator = nullptr) {
    const double Tbr = Tb / Tc;
    // Tbr must be below 1, or 1 - Tbr is zero or negative; data_problem checks Tb < Tc first.
    const double alpha_c = 0.9076 * (1.0 + Tbr * std::log(Pc) / (1.0 - Tbr));
    const double den = 3.72 + 0.26 * (alpha_c - 7.0);
    if (denominator) *denominator = den;
    // A denominator of zero or below gives no usable volume, so it is handed back for the caller
    // to refuse.
    return (kVolumeGasConstant * Tc / Pc) / den;
}

// Why a component's data cannot give the parameters of the cubic; empty
// when they can. i counts from 1.
std::string data_problem(int i, int idx, int factor_flag, std::span<const double> a_mult,
                         std::span<const double> b_mult) {
    const auto& f = state().fluid;
    const double Tc = f.Tc_K[at1(i)];
    const double Pc = f.Pc_atm[at1(i)];
    // The negated comparisons also catch NaN.
    if (!(Tc > 0.0) || !std::isfinite(Tc)) return "critical temperature not positive";
    if (!(Pc > 0.0) || !std::isfinite(Pc)) return "critical pressure not positive";
    if (factor_flag == 1 && (!(a_mult[at1(i)] > 0.0) || !(b_mult[at1(i)] > 0.0))) {
        return "EOS multiplier not positive";
    }
    // These checks guard later uses. Tb < Tc keeps 1 - Tbr positive, M and density enter the
    // volume shift and the heat capacity, and IGCPCOEF divides by 10 omega.
    if (idx >= kIdxFirstHeavy) {
        const double Tb = f.Tb_K[at1(i)];
        if (!(Tb < Tc)) return "boiling point not below the critical temperature";
        if (!(f.M_gmol[at1(i)] > 0.0)) return "molar mass not positive";
        if (!(f.rho_gcm3[at1(i)] > 0.0)) return "liquid density not positive";
        if (f.omega[at1(i)] == 0.0 || !std::isfinite(f.omega[at1(i)])) {
            return "acentric factor zero";
        }
        double den = 0.0;
        riedel_vc(Tc, Pc, Tb, &den);
        if (!(den > 0.0)) return "critical volume estimate undefined";
    }
    return {};
}

void check_multipliers(int factor_flag, std::span<const double> a_mult,
                       std::span<const double> b_mult, int NC, const char* who) {
    // Multipliers are read only under factor_flag 1, so only then must they cover NC entries.
    if (factor_flag == 1 && (a_mult.size() < static_cast<std::size_t>(NC) ||
                             b_mult.size() < static_cast<std::size_t>(NC))) {
        throw std::out_of_range(std::string(who) + ": multipliers shorter than " +
                                std::to_string(NC) + " components");
    }
}

} // namespace

void EOSCONST(double k, double& delta2, double& delta1, double& sqrt_omega_a, double& omega_b) {
    // delta1 and delta2 are the roots of delta^2 - u delta + w, with sum 1 + k and product -k. k 0
    // gives 1 and 0 (SRK); k 1 gives 1 + sqrt(2) and 1 - sqrt(2).
    const double u = 1.0 + k;
    const double w = -k;
    delta1 = 0.5 * (u + std::sqrt(u * u - 4.0 * w));
    delta2 = w / delta1;
    // Triple root of the cubic at the critical point.
    const double p = 1.0 + 0.5 * ((u + 3.0) * (u + w) - w);
    const double q = u + 1.0 + w;
    const double s = std::cbrt(p + std::sqrt(p * p - q * q * q));
    const double y = q / s + s + 1.0;
    omega_b = 1.0 / (3.0 * y + u - 1.0);
    sqrt_omega_a = omega_b * std::sqrt(y * y * y - 3.0 * w * y - u * w);
}

void EOSMCONS(double& sqrt_omega_a, double& omega_b) {
    auto& eos = state().eos;
    const int model = eos.model;
    // k is 0 for the water SRK and Huron-Vidal models and model - 1 otherwise, so model 1 gets 0
    // and model 2 gets 1.
    eos.k = (model == kEosSrkWater || model == kEosSrkHuronVidal) ? 0.0 : model - 1.0;
    EOSCONST(eos.k, eos.delta2, eos.delta1, sqrt_omega_a, omega_b);
}

double KTAB(int row_index, int column_index) {
    // Positions outside the table mean no interaction; every hydrocarbon row (above 10) falls
    // there.
    if (row_index < 1 || row_index > kIdxLastNonHydrocarbon) return 0.0;
    if (column_index < 1 || column_index > kDatabaseSize) return 0.0;
    return ktab_table()[at1(row_index)][at1(column_index)];
}

void VOLSHIFT(std::span<const double> a_mult, std::span<const double> b_mult,
              std::span<const int> db_index) {
    auto& eos = state().eos;
    const auto& f = state().fluid;
    const int NC = eos.NC;
    if (db_index.size() < static_cast<std::size_t>(NC)) {
        throw std::out_of_range("VOLSHIFT: index list shorter than the component count");
    }
    check_multipliers(eos.factor_flag, a_mult, b_mult, NC, "VOLSHIFT");
    // The C7+ shifts evaluate each component alone with the current cubic:
    // the model's k, delta1 and delta2 must be in the state (EOSPARM puts
    // them there before calling).
    for (int i = 1; i <= NC; ++i) {
        const int idx = db_index[at1(i)];
        const double Tc = f.Tc_K[at1(i)];
        const double Pc = f.Pc_atm[at1(i)];
        const double omega = f.omega[at1(i)];
        double c = 0.0;
        // Indices 1-7 take fixed shifts. Indices 0 or below match no branch and keep c = 0.
        if (idx >= 1 && idx <= 7) {
            c = kShiftAqueous[at1(idx)];
        } else if (idx >= 8 && idx <= kIdxLastDefined) {
            // Peneloux, Rauzy and Freze (1982) with the Rackett compressibility.
            const double z_ra = 0.29056 - 0.08775 * omega;
            // c = (0.12 - 0.40768 z_RA) Tc/Pc in K/atm; omega 0.1 gives z_RA 0.28179 and a factor
            // of 0.00512.
            c = (0.12 - 0.40768 * z_ra) * Tc / Pc;
        } else if (idx >= kIdxFirstHeavy) {
            double sqrt_oa = 0.0;
            double ob = 0.0;
            double d1 = 0.0;
            double d2 = 0.0;
            // The component's b and sqrt(a_c) are built as step 7 of EOSPARM builds them,
            // multipliers included.
            EOSCONST(eos.k, d2, d1, sqrt_oa, ob);
            double b = ob * Tc / Pc;
            double sqrt_ac = sqrt_oa * Tc / std::sqrt(Pc);
            if (eos.factor_flag == 1) {
                b *= b_mult[at1(i)];
                sqrt_ac *= std::sqrt(a_mult[at1(i)]);
            }
            const double m = soave_m(eos.model, omega);
            const double a0 = (1.0 + m) * sqrt_ac;
            const double a1 = -m * sqrt_ac / std::sqrt(Tc);
            // s = sqrt(a/T) at 288.15 K, since a0/sqrt(T) + a1 equals sqrt(a_c)(1 + m(1 -
            // sqrt(T/Tc)))/sqrt(T).
            const double s = a0 / std::sqrt(kShiftT_K) + a1;
            const double A = s * s * kShiftP_atm / kShiftT_K;
            const double B = b * kShiftP_atm / kShiftT_K;
            double Z = 0.0;
            double other = 0.0;
            double dG = 0.0;
            CUBROOT(kRootLiquid, A, B, Z, other, dG);
            double v = 0.0;
            ZTOVOL(kShiftP_atm, kShiftT_K, Z, v);
            // The shift is the liquid-root volume minus M/rho in cm3/mol, brought to K/atm by
            // kVolumeGasConstant.
            c = (v - f.M_gmol[at1(i)] / f.rho_gcm3[at1(i)]) / kVolumeGasConstant;
        }
        eos.c_shift[at1(i)] = c;
    }
    // Zeroing cached_T_K marks the cache as holding no temperature, so values computed before the
    // shifts changed are not reused.
    eos.cached_T_K = 0.0;
}

void IGCPCOEF(std::span<const int> db_index, int NC) {
    auto& eos = state().eos;
    const auto& f = state().fluid;
    if (NC < 0 || NC > NMX || db_index.size() < static_cast<std::size_t>(NC)) {
        throw std::out_of_range("IGCPCOEF: component count " + std::to_string(NC) +
                                " outside the index list or 0.." + std::to_string(NMX));
    }
    const auto& table = defined_component_table();
    for (int i = 1; i <= NC; ++i) {
        const int idx = db_index[at1(i)];
        std::array<double, 4> c{};
        if (idx >= 1 && idx <= kIdxLastDefined) {
            const auto& e = table[at1(idx)];
            // Dividing the tabulated cal/(mol K) coefficients by kCalPerR makes them give Cp/R.
            c = {e.cp_a / kCalPerR, e.cp_b / kCalPerR, e.cp_c / kCalPerR, e.cp_d / kCalPerR};
        } else if (idx >= kIdxFirstHeavy && idx <= kDatabaseSize) {
            // Kesler and Lee (1976): per-mass heat capacity in cal/(g K) for
            // temperatures in degrees Rankine, with the Watson factor K.
            const double M = f.M_gmol[at1(i)];
            const double w = f.omega[at1(i)];
            // Tb is converted to degrees Rankine inside the cube root. cf_root divides by 10
            // omega, which data_problem keeps away from zero for C7+.
            const double K = std::cbrt(1.8 * f.Tb_K[at1(i)]) / f.rho_gcm3[at1(i)];
            const double cf_root = (12.8 - K) * (10.0 - K) / (10.0 * w);
            const double CF = cf_root * cf_root;
            c[0] = M * (-0.33886 + 0.02827 * K - CF * (0.26105 - 0.59332 * w)) / kCalPerR;
            // The factors 1.8 and 3.24 = 1.8^2 turn coefficients in Rankine into coefficients in
            // K. M turns the per-gram heat capacity into a molar one.
            c[1] = M * (-(0.9291 - 1.1543 * K + 0.0368 * K * K) * 1e-4 -
                        CF * (-(4.56 - 9.48 * w) * 1e-4)) *
                   1.8 / kCalPerR;
            c[2] = M * (-1.6658e-7 - CF * (-(0.536 - 0.6828 * w) * 1e-7)) * 3.24 / kCalPerR;
            c[3] = 0.0;
        }
        // Components with an index outside 1..kDatabaseSize get all four coefficients 0.
        for (std::size_t n = 0; n < 4; ++n) eos.cp[n][at1(i)] = c[n];
    }
}

void HYDCONST(std::span<const int> /*db_index*/, int /*NC*/) {
    // Only the reference constants: the per-component cavity parameters are
    // read by no calculation of the package.
    constexpr double R = 8.31451;
    constexpr double T0 = kZeroCelsius_K;
    auto& h = state().eos.hydrate;
    h.cavity_ratio = {1.0 / 23.0, 3.0 / 23.0, 2.0 / 17.0, 1.0 / 17.0};
    // dmu0, and the dh0 entries, are dimensionless through R in J/(mol K) and T0. dv0 in cm3/mol
    // divided by the gas constant 82.05783 cm3 atm/(mol K) comes out in K/atm.
    h.dmu0 = {1264.0 / R / T0, 883.0 / R / T0};
    h.dh0 = {6009.0 / R / T0 - 39.16 / R, 4858.0 / R / T0 - 39.16 / R,
             5201.0 / R / T0 - 39.16 / R};
    h.dv0 = {1.6 / 82.05783, 4.6 / 82.05783, 5.0 / 82.05783};
}

void IGCPMIX(int NC, std::span<const double> x) { ig_cp_mix(state().eos, NC, x); }

void ig_cp_mix(EosState& eos, int NC, std::span<const double> x) {
    if (NC < 0 || NC > NMX || x.size() < static_cast<std::size_t>(NC)) {
        throw std::out_of_range("IGCPMIX: component count " + std::to_string(NC) +
                                " outside the composition or 0.." + std::to_string(NMX));
    }
    for (std::size_t n = 0; n < 4; ++n) {
        double sum = 0.0;
        // Coefficient n of the mixture is sum x_i cp[n][i]; x is used as given, without
        // normalizing.
        for (int i = 1; i <= NC; ++i) sum += x[at1(i)] * eos.cp[n][at1(i)];
        eos.cp_mix[n] = sum;
    }
}

void IGHSCP(double T, double& H, double& S, double& Cp) { ig_hs_cp(state().eos, T, H, S, Cp); }

void ig_hs_cp(const EosState& eos, double T, double& H, double& S, double& Cp) {
    // T must be positive for ln(T/T0).
    if (!(T > 0.0) || !std::isfinite(T)) {
        throw orv::FatalError("IGHSCP: temperature " + std::to_string(T) + " K not positive", -1);
    }
    constexpr double T0 = kZeroCelsius_K;
    const auto& c = eos.cp_mix;
    const double T2 = T * T;
    const double T02 = T0 * T0;
    // With Cp/R = c0 + c1 T + c2 T^2 + c3 T^3, H is its integral from T0 to T (in K) and S the
    // integral of Cp/(RT). Both are 0 at T = T0.
    H = c[0] * (T - T0) + c[1] / 2.0 * (T2 - T02) + c[2] / 3.0 * (T2 * T - T02 * T0) +
        c[3] / 4.0 * (T2 * T2 - T02 * T02);
    S = c[0] * std::log(T / T0) + c[1] * (T - T0) + c[2] / 2.0 * (T2 - T02) +
        c[3] / 3.0 * (T2 * T - T02 * T0);
    Cp = c[0] + c[1] * T + c[2] * T2 + c[3] * T2 * T;
}

void EOSPARM(int factor_flag, std::span<const double> a_mult, std::span<const double> b_mult,
             int& model, int NOKIJ, int NC, std::span<const int> codes, int& ier) {
    ier = 0;
    if (NC < 1 || NC > NMX) {
        throw orv::FatalError("EOSPARM: component count " + std::to_string(NC) +
                                  " outside 1.." + std::to_string(NMX),
                              -1);
    }
    if (codes.size() < static_cast<std::size_t>(NC)) {
        throw std::out_of_range("EOSPARM: code list shorter than " + std::to_string(NC));
    }
    check_multipliers(factor_flag, a_mult, b_mult, NC, "EOSPARM");

    auto& eos = state().eos;
    const auto& f = state().fluid;

    // 1. Counts and options; the caches belong to the previous set-up.
    eos.cached_T_K = 0.0;
    eos.critical_point.valid = false;
    state().phase_loss.last_split.valid = false;
    state().saturation.curve.invalidate();
    eos.NC = NC;
    eos.factor_flag = factor_flag;
    eos.NOKIJ = NOKIJ;
    eos.model = model;
    std::array<int, NMX> idx{};
    // COMPIDX maps codes to database indices. When it reports ier > 0, NC is set to 0 and the
    // record holds no components.
    COMPIDX(codes, idx, NC, ier);
    if (ier > 0) {
        eos.NC = 0;
        return;
    }
    eos.db_index = idx;

    // 2. Last non-hydrocarbon and the water position.
    eos.last_nonhydrocarbon = 0;
    eos.water_position = 0;
    for (int i = 1; i <= NC; ++i) {
        // This is the last position whose index is at most 10, not a count: with indices 7, 12, 9
        // it is 3.
        if (idx[at1(i)] <= kIdxLastNonHydrocarbon) eos.last_nonhydrocarbon = i;
        // Only the first water is kept; 0 means the fluid has no water.
        if (idx[at1(i)] == kIdxWater && eos.water_position == 0) eos.water_position = i;
    }

    // 3. Counts only.
    if (NOKIJ == -1) return;

    // Refuse a model without a cubic (its constants would be undefined) and
    // data for which the parameters would be undefined.
    if (model < kEosSrk || model > kEosSrkHuronVidal) {
        RTNMSG(2, "Unknown equation of state model " + std::to_string(model));
        ier = 1;
        eos.NC = 0;
        return;
    }
    for (int i = 1; i <= NC; ++i) {
        const std::string problem = data_problem(i, idx[at1(i)], factor_flag, a_mult, b_mult);
        if (!problem.empty()) {
            std::string name = f.name[at1(i)];
            while (!name.empty() && name.back() == ' ') name.pop_back();
            if (name.empty()) name = std::string(database_name(idx[at1(i)]));
            RTNMSG(2, "Component " + std::to_string(i) + " (" + name + "): " + problem);
            ier = 1;
            eos.NC = 0;
            return;
        }
    }

    // Per-component arrays start empty so that nothing of a previous fluid stays.
    eos.b = {};
    eos.sqrt_ac = {};
    eos.inv_sqrt_Tc = {};
    eos.m = {};
    eos.a0 = {};
    eos.a1 = {};
    eos.c_shift = {};
    eos.Vc = {};
    eos.sigma_const = {};
    eos.a_mult = {};
    eos.b_mult = {};
    eos.kij = {};
    eos.KPACK = {};
    eos.cp = {};

    // 4. Model 3 is plain SRK without water.
    if (model == kEosSrkWater && eos.water_position == 0) model = kEosSrk;
    // model is an in-out argument, so the caller also sees model 3 turned into plain SRK when no
    // water is present.
    eos.model = model;

    // 5. Constants of the cubic.
    double sqrt_oa = 0.0;
    double ob = 0.0;
    if (model == kEosSrkHuronVidal) {
        // k 0 gives delta1 1 and delta2 0, so hv_ddelta is 1 and Lambda = ln(2/1)/1 = 0.6931.
        EOSCONST(0.0, eos.hv_delta2, eos.hv_delta1, sqrt_oa, ob);
        eos.hv_ddelta = eos.hv_delta1 - eos.hv_delta2;
        eos.hv_lambda =
            std::log((1.0 + eos.hv_delta1) / (1.0 + eos.hv_delta2)) / eos.hv_ddelta;
        // The cubic itself is SRK.
        eos.k = 0.0;
        eos.delta1 = eos.hv_delta1;
        eos.delta2 = eos.hv_delta2;
    } else {
        EOSMCONS(sqrt_oa, ob);
    }
    eos.sqrt_omega_a = sqrt_oa;
    eos.omega_b = ob;

    // 6. Volume shifts.
    eos.KLAST = 0;
    VOLSHIFT(a_mult, b_mult, idx);

    // 7. Component parameters.
    for (int i = 1; i <= NC; ++i) {
        const auto u = at1(i);
        const int id = idx[u];
        const double Tc = f.Tc_K[u];
        const double Pc = f.Pc_atm[u];
        // Defined components (index up to 18) take Vc and sigma from the table. Heavier ones get
        // Riedel's Vc and keep sigma_const 0 from the reset.
        if (id <= kIdxLastDefined) {
            eos.Vc[u] = kDefinedExtra[at1(id)].Vc;
            eos.sigma_const[u] = kDefinedExtra[at1(id)].sigma;
        } else {
            eos.Vc[u] = riedel_vc(Tc, Pc, f.Tb_K[u]);
        }
        // b = omega_b Tc/Pc and sqrt(a_c) = sqrt(omega_a) Tc/sqrt(Pc). Under factor_flag 1 they
        // are scaled by b_mult and sqrt(a_mult), so a_c is multiplied by a_mult.
        eos.b[u] = ob * Tc / Pc;
        eos.sqrt_ac[u] = sqrt_oa * Tc / std::sqrt(Pc);
        eos.inv_sqrt_Tc[u] = 1.0 / std::sqrt(Tc);
        if (factor_flag == 1) {
            eos.a_mult[u] = a_mult[u];
            eos.b_mult[u] = b_mult[u];
            eos.b[u] *= b_mult[u];
            eos.sqrt_ac[u] *= std::sqrt(a_mult[u]);
        }
        eos.m[u] = soave_m(model, f.omega[u]);
        // a0 and a1 split sqrt(a(T)) = a0 + a1 sqrt(T), so sqrt(a/T) = a0/sqrt(T) + a1.
        eos.a0[u] = (1.0 + eos.m[u]) * eos.sqrt_ac[u];
        eos.a1[u] = -eos.m[u] * eos.sqrt_ac[u] * eos.inv_sqrt_Tc[u];
    }

    // 9. Interaction parameters.
    eos.NZLAST = 0;
    // Only NOKIJ 0 fills the interaction parameters; otherwise kij, KPACK, NZLAST and KLAST stay
    // 0.
    if (NOKIJ == 0) {
        int p = 0;
        for (int i = 1; i <= NC; ++i) {
            for (int j = i; j <= NC; ++j) {
                // p counts the pairs i <= j from 1 in row order, the order packed_index and
                // MIXQUADA use.
                ++p;
                double kij = 0.0;
                // The table row is the earlier component's database index. KTAB returns 0 when
                // that index is a hydrocarbon.
                if (i <= eos.last_nonhydrocarbon) kij = KTAB(idx[at1(i)], idx[at1(j)]);
                const bool meoh_heavy_ij = idx[at1(i)] == kIdxMethanol && idx[at1(j)] >= kIdxFirstHeavy;
                const bool meoh_heavy_ji = idx[at1(j)] == kIdxMethanol && idx[at1(i)] >= kIdxFirstHeavy;
                if (meoh_heavy_ij || meoh_heavy_ji) {
                    const double M = f.M_gmol[at1(meoh_heavy_ij ? j : i)];
                    // Methanol with a C7+ component replaces the table value by a correlation in
                    // the heavy component's M; M 100 gives 0.08817 ln 100 - 0.1125 = 0.2935.
                    kij = 0.08817 * std::log(M) - 0.1125;
                }
                if (i == j) kij = 0.0;  // a component never interacts with itself
                eos.kij[eos_mat(i, j)] = kij;
                eos.kij[eos_mat(j, i)] = kij;
                // KPACK gets every pair at p - 1. NZLAST is the position (from 1) of the last
                // non-zero kij, and KLAST the row holding it.
                eos.KPACK[static_cast<std::size_t>(p - 1)] = kij;
                if (kij != 0.0) {
                    eos.NZLAST = p;
                    if (i < NC) eos.KLAST = i;
                }
            }
        }
    }

    // 10. Huron-Vidal pair arrays.
    eos.hv_g0 = {};
    eos.hv_kind = {};
    eos.hv_alpha = {};
    eos.hv_energy = {};
    if (model == kEosSrkHuronVidal) {
        for (int i = 1; i <= NC; ++i) {
            for (int j = 1; j <= NC; ++j) {
                const auto e = eos_mat(i, j);
                const double bi = eos.b[at1(i)];
                const double bj = eos.b[at1(j)];
                // The value is -1 on the diagonal and -(1 - kij) for equal co-volumes; hv_pairs
                // multiplies it by Lambda sqrt(e_i e_j).
                eos.hv_g0[e] = -(1.0 - eos.kij[e]) * 2.0 * std::sqrt(bi * bj) / (bi + bj);
                // A pair listed by class (i acting on j) is of kind 0, with its own alpha and
                // energy. Every other pair, the diagonal included, is of kind 1.
                const HvPair* pair = find_hv_pair(hv_class(idx[at1(i)]), hv_class(idx[at1(j)]));
                eos.hv_kind[e] = pair ? 0 : 1;
                eos.hv_alpha[e] = pair ? pair->alpha : 0.0;
                eos.hv_energy[e] = pair ? pair->energy_K : 0.0;
            }
        }
    }

    // 11. Ideal-gas heat capacities and hydrate constants.
    IGCPCOEF(idx, NC);
    HYDCONST(idx, NC);
}

} // namespace orv::pvt
