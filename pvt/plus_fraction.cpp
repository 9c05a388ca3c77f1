#include "pvt/plus_fraction.hpp"

#include "common/constants.hpp"
#include "common/error.hpp"
#include "pvt/charfile.hpp"
#include "pvt/numerics.hpp"
#include "pvt/package_files.hpp"
#include "pvt/state.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace orv::pvt {

namespace {

// Katz and Firoozabadi (1978) generalised single carbon number properties,
// C7..C28 molar masses and C7..C45 boiling points.
constexpr std::array<double, 22> kScnM = {96,  107, 121, 134, 147, 161, 175, 190, 206, 222, 237,
                                          251, 263, 275, 291, 305, 318, 331, 345, 359, 374, 388};
constexpr std::array<double, 39> kScnTb = {
    365.1, 389.9, 415.4, 439.0, 460.4, 481.5, 500.4, 519.6, 539.0, 556.0, 573.0, 586.0, 598.0,
    611.0, 624.0, 636.0, 648.0, 659.0, 670.0, 681.0, 692.0, 702.0, 711.0, 719.0, 728.0, 736.0,
    744.0, 751.0, 759.0, 766.0, 773.0, 781.0, 788.0, 795.0, 801.0, 807.0, 813.0, 820.0, 826.0};

// n-paraffins C7..C20: critical constants, standard density, boiling and
// melting points (API Technical Data Book) and ideal-gas Cp coefficients
// (Reid, Prausnitz and Poling).
constexpr std::array<NParaffin, 14> kNParaffin = {{
    {540.2, 27.0, 0.351, 100.205, 0.688, 371.6, 182.6, -1.229, 0.1615, -8.72e-05, 1.829e-08},
    {568.8, 24.5, 0.394, 114.232, 0.707, 398.8, 216.4, -1.456, 0.1842, -1.002e-04, 2.115e-08},
    {594.6, 22.8, 0.44, 128.259, 0.721, 424.0, 219.7, 0.751, 0.1618, -4.606e-05, -7.121e-09},
    {617.6, 20.8, 0.49, 142.3, 0.73, 447.3, 243.5, -1.89, 0.2295, -1.263e-04, 2.701e-08},
    {638.8, 19.4, 0.535, 156.3, 0.74, 469.1, 247.6, -2.005, 0.2517, -1.385e-04, 2.954e-08},
    {658.3, 18.0, 0.562, 170.3, 0.748, 489.5, 263.6, -2.228, 0.2744, -1.516e-04, 3.246e-08},
    {675.8, 17.0, 0.623, 184.4, 0.756, 508.6, 267.8, -2.499, 0.2974, -1.651e-04, 3.558e-08},
    {694.0, 16.0, 0.679, 198.4, 0.763, 526.7, 279.0, -2.623, 0.3195, -1.773e-04, 3.817e-08},
    {707.0, 15.0, 0.706, 212.4, 0.769, 543.8, 283.0, -2.846, 0.3422, -1.904e-04, 4.108e-08},
    {717.0, 14.0, 0.742, 226.4, 0.773, 560.0, 291.0, -3.109, 0.3652, -2.039e-04, 4.418e-08},
    {733.0, 13.0, 0.77, 240.5, 0.778, 575.2, 295.0, -3.336, 0.3879, -2.169e-04, 4.71e-08},
    {745.0, 11.9, 0.79, 254.5, 0.777, 589.5, 301.3, -3.456, 0.4101, -2.291e-04, 4.964e-08},
    {756.0, 11.0, 0.827, 268.5, 0.789, 603.1, 305.0, -3.7, 0.4239, -2.424e-04, 5.267e-08},
    {767.0, 11.0, 0.907, 282.6, 0.775, 617.0, 310.0, -5.346, 0.4632, -2.667e-04, 6.039e-08},
}};

// Mole fraction below which the split ends.
constexpr double kSplitFloor = 1e-06;
// Heaviest fraction whose PNA fractions are computed (C40).
constexpr int kLastPnaIndex = 34;
// Heaviest fraction of the boiling-point table (C45).
constexpr int kLastTbCarbon = 45;

int fail(int ier, std::string_view message, int severity = 2) {
    RTNMSG(severity, message);
    return ier;
}

std::string carbon_name(int carbon_number) {
    std::string name = "C" + std::to_string(carbon_number);
    name.resize(kNameLength, ' ');
    return name;
}

// Least-squares line n = A + B x with x = ln z over the fractions
// [0, count) of the list, which must carry consecutive carbon numbers from
// the first one and positive fractions. Returns false when they do not, or
// when the points do not define a line.
struct LineFit {
    double A = 0.0;
    double B = 0.0;
    double r2 = 0.0;
};
bool fit_distribution(const std::vector<HeavyFraction>& f, int count, LineFit& fit) {
    if (count < 2) return false;
    double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (int i = 0; i < count; ++i) {
        const HeavyFraction& fr = f[static_cast<std::size_t>(i)];
        if (fr.h != f.front().h + i || !(fr.z > 0.0)) return false;
        const double x = std::log(fr.z);
        const double y = fr.carbon_number();
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    const double n = count;
    const double vx = sxx - sx * sx / n;
    const double vy = syy - sy * sy / n;
    const double cxy = sxy - sx * sy / n;
    if (!(std::fabs(vx) > 0.0)) return false;
    fit.B = cxy / vx;
    fit.A = (sy - fit.B * sx) / n;
    fit.r2 = vy > 0.0 ? cxy * cxy / (vx * vy) : 0.0;
    return std::isfinite(fit.A) && std::isfinite(fit.B);
}

// Fractions of the exponential model from position `from` to the end.
void model_fractions(std::vector<HeavyFraction>& f, int from, double A, double B) {
    for (std::size_t i = static_cast<std::size_t>(from); i < f.size(); ++i) {
        f[i].z = EXPCLAMP((f[i].carbon_number() - A) / B);
    }
}

// Ends the list at the first position from `from` on whose fraction is below
// 1e-6 and scales the fractions from `plus` to the end to sum to z_plus.
void truncate_and_scale(HeavyPart& part, int from) {
    auto& f = part.f;
    for (std::size_t i = static_cast<std::size_t>(from); i < f.size(); ++i) {
        if (f[i].z < kSplitFloor) {
            f.resize(i + 1);
            break;
        }
    }
    double sum = 0.0;
    for (std::size_t i = static_cast<std::size_t>(part.plus()); i < f.size(); ++i) sum += f[i].z;
    if (sum > 0.0) {
        const double scale = part.z_plus / sum;
        for (std::size_t i = static_cast<std::size_t>(part.plus()); i < f.size(); ++i) f[i].z *= scale;
    }
}

// Wax-forming fraction (Pedersen 1991), melting point and heat of fusion
// (Won 1986) of one fraction.
void wax_parameters(HeavyFraction& fr) {
    const double M = fr.M_gmol;
    const double rho_p = 0.3915 + 0.0675 * std::log(M);
    double y = 0.0;
    if (fr.rho_gcm3 > rho_p) {
        y = (0.8174 + 0.0006006 * M) * std::pow((fr.rho_gcm3 - rho_p) / rho_p, 0.09297);
    }
    fr.wax = std::max(1.0 - y, 0.0);
    fr.Tmelt_K = 374.5 + 0.02617 * M - 20172.0 / M;
    fr.dHfus_calmol = 0.1426 * M * fr.Tmelt_K;
}

// Critical constants as P-, N- and A-weighted sums of the three parts, each
// part with its own specific gravity (relative densities 1.0, 1.12 and
// 1.21 + 0.005 n scaled to the fraction's density).
CriticalConstants pna_critical(const HeavyFraction& fr) {
    const double rel_a = 1.21 + 0.005 * fr.carbon_number();
    const double mean = fr.P * 1.0 + fr.N * 1.12 + fr.A * rel_a;
    const std::array<double, 3> weight = {fr.P, fr.N, fr.A};
    const std::array<double, 3> rel = {1.0, 1.12, rel_a};
    CriticalConstants out;
    for (std::size_t k = 0; k < 3; ++k) {
        const double sg = rel[k] * fr.rho_gcm3 / mean;
        const CriticalConstants part = cavett_kesler_lee(fr.Tb_K, sg, fr.rho_gcm3);
        out.Tc_K += weight[k] * part.Tc_K;
        out.Pc_atm += weight[k] * part.Pc_atm;
        out.omega += weight[k] * part.omega;
    }
    return out;
}

// Carbon number of a pseudo-component from its molar mass: (M + 4)/14,
// rounded up only above one half, kept within C7..C80 so that it names a
// heavy database entry.
int lumped_carbon_number(double M) {
    const double x = (M + 4.0) / 14.0;
    double n = std::floor(x);
    if (x - n > 0.5) n += 1.0;
    if (!(n >= kFirstHeavyCarbon)) return kFirstHeavyCarbon;
    if (n > kFirstHeavyCarbon + kMaxHeavy - 1) return kFirstHeavyCarbon + kMaxHeavy - 1;
    return static_cast<int>(n);
}

// One pseudo-component from the fractions [begin, end); false when they hold
// no material.
bool lump(std::span<const HeavyFraction> f, HeavyFraction& out) {
    double sz = 0.0, sm = 0.0, svol = 0.0, smw = 0.0, szw = 0.0, szm2 = 0.0;
    for (const HeavyFraction& fr : f) {
        const double m = fr.z * fr.M_gmol;
        sz += fr.z;
        sm += m;
        if (fr.rho_gcm3 > 0.0) svol += m / fr.rho_gcm3;
        smw += m * fr.wax;
        szw += fr.z * fr.wax;
        szm2 += fr.z * fr.M_gmol * fr.M_gmol;
    }
    if (!(sz > 0.0) || !(sm > 0.0)) return false;
    out = HeavyFraction{};
    out.z = sz;
    out.M_gmol = sm / sz;
    out.rho_gcm3 = svol > 0.0 ? sm / svol : 0.0;
    out.wax = szw / sz;
    out.tp_gmol = szm2 / sm;
    for (const HeavyFraction& fr : f) {
        const double wm = fr.z * fr.M_gmol / sm;
        const double wz = fr.z / sz;
        out.Tb_K += wm * fr.Tb_K;
        out.Tc_K += wm * fr.Tc_K;
        out.Pc_atm += wm * fr.Pc_atm;
        out.omega += wm * fr.omega;
        out.P += wm * fr.P;
        out.N += wm * fr.N;
        out.A += wm * fr.A;
        // Melting point and heat of fusion belong to the wax-forming part;
        // without any, the mass average stands in.
        const double ww = smw > 0.0 ? fr.z * fr.M_gmol * fr.wax / smw : wm;
        out.Tmelt_K += ww * fr.Tmelt_K;
        out.dHfus_calmol += ww * fr.dHfus_calmol;
        for (std::size_t k = 0; k < 4; ++k) out.cp_R[k] += wz * fr.cp_R[k];
    }
    out.h = lumped_carbon_number(out.M_gmol) - 6;
    return true;
}

} // namespace

double scn_molar_mass(int n) {
    if (n < kFirstHeavyCarbon || n > kFirstHeavyCarbon + kMaxHeavy - 1) {
        throw orv::FatalError("scn_molar_mass: carbon number " + std::to_string(n) +
                                  " outside C7..C80",
                              -1);
    }
    const auto k = static_cast<std::size_t>(n - kFirstHeavyCarbon);
    return k < kScnM.size() ? kScnM[k] : 14.0 * n - 4.0;
}

double scn_boiling_point(int n) {
    if (n < kFirstHeavyCarbon || n > kFirstHeavyCarbon + kMaxHeavy - 1) {
        throw orv::FatalError("scn_boiling_point: carbon number " + std::to_string(n) +
                                  " outside C7..C80",
                              -1);
    }
    const auto k = static_cast<std::size_t>(n - kFirstHeavyCarbon);
    return k < kScnTb.size() ? kScnTb[k] : 0.0;
}

const NParaffin& n_paraffin(int n) {
    if (n < 7 || n > 20) {
        throw orv::FatalError("n_paraffin: carbon number " + std::to_string(n) + " outside C7..C20",
                              -1);
    }
    return kNParaffin[static_cast<std::size_t>(n - 7)];
}

CriticalConstants pedersen_critical(double M, double rho) {
    CriticalConstants c;
    c.Tc_K = 163.12 * rho + 86.052 * std::log(M) + 0.43475 * M - 1877.4 / M;
    const double e = -0.13408 + 2.5019 * rho + 208.46 / M - 3987.2 / (M * M);
    c.Pc_atm = std::exp(std::clamp(e, -200.0, 200.0));
    const double m = 0.7431 + 0.0048122 * M + 0.0096707 * rho - 3.7184e-6 * M * M;
    // The root of m = 0.48 + 1.574 w - 0.176 w^2 on the rising branch.
    c.omega = (1.574 - std::sqrt(1.574 * 1.574 - 4.0 * 0.176 * (m - 0.48))) / (2.0 * 0.176);
    return c;
}

CriticalConstants cavett_kesler_lee(double Tb_K, double sg, double rho) {
    const double api = 141.5 / sg - 131.5;
    const double tb = 1.8 * Tb_K - 459.67;  // degF
    const double tb2 = tb * tb;
    // Cavett (1962), as given in the API Technical Data Book: Tc in degR,
    // log10 Pc with Pc in psia, Tb in degF.
    const double tc_R = 768.07121 + 1.7133693 * tb - 0.10834003e-2 * tb2 - 0.89212579e-2 * api * tb +
                        0.38890584e-6 * tb2 * tb + 0.5309492e-5 * api * tb2 +
                        0.327116e-7 * api * api * tb2;
    const double log_pc = 2.8290406 + 0.94120109e-3 * tb - 0.30474749e-5 * tb2 -
                          0.2087611e-4 * api * tb + 0.15184103e-8 * tb2 * tb +
                          0.11047899e-7 * api * tb2 - 0.48271599e-7 * api * api * tb +
                          0.13949619e-9 * api * api * tb2;
    CriticalConstants c;
    c.Tc_K = (tc_R - 491.67) / 1.8 + kZeroCelsius_K;
    c.Pc_atm = std::pow(10.0, log_pc) / 14.7;

    // Kesler and Lee (1976) acentric factor from the Watson factor and the
    // reduced boiling point.
    const double K = std::cbrt(1.8 * Tb_K) / rho;
    const double theta = Tb_K / c.Tc_K;
    if (theta > 0.8) {
        c.omega = -7.904 + 0.1352 * K - 0.007465 * K * K + 8.359 * theta +
                  (1.408 - 0.01063 * K) / theta;
    } else {
        const double t6 = std::pow(theta, 6);
        const double lt = std::log(theta);
        c.omega = (std::log(1.0 / c.Pc_atm) - 5.77881 + 6.05615 / theta + 1.37882 * lt -
                   0.173914 * t6) /
                  (15.7915 - 15.5523 / theta - 12.7855 * lt + 0.43487 * t6);
    }
    return c;
}

void DEFCOMP(std::span<FluidComponent> defined, std::span<std::array<double, 4>> cp_R) {
    if (cp_R.size() < defined.size()) {
        throw orv::FatalError("DEFCOMP: " + std::to_string(defined.size()) +
                                  " components but room for " + std::to_string(cp_R.size()) +
                                  " heat-capacity sets",
                              -1);
    }
    for (std::size_t i = 0; i < defined.size(); ++i) {
        FluidComponent& c = defined[i];
        const DefinedComponent d = defined_component(c.index);
        c.name = std::string(kNameLength, ' ');
        c.name.replace(0, database_name(c.index).size(), database_name(c.index));
        c.Tc_K = d.Tc_K;
        c.Pc_atm = d.Pc_atm;
        c.omega = d.omega;
        c.dHfus_calmol = d.dHfus_calmol;
        c.Tmelt_K = d.Tmelt_K;
        c.Tb_K = d.Tb_K;
        if (!(c.M_gmol > 0.0)) c.M_gmol = d.M_gmol;
        c.tp_gmol = c.M_gmol;
        cp_R[i] = {d.cp_a / kRcal, d.cp_b / kRcal, d.cp_c / kRcal, d.cp_d / kRcal};
    }
}

void PLUSPREP(HeavyPart& part, int METHOD) {
    auto& f = part.f;
    part.n_given = part.NP();
    if (f.empty()) return;
    part.z_plus = f.back().z;
    part.M_plus = f.back().M_gmol > 0.0 ? f.back().M_gmol : 0.0;
    part.rho_plus = f.back().rho_gcm3;
    if (METHOD == 1) {
        // Consecutive carbon numbers after the last given one, up to C80.
        for (int h = f.back().h + 1; h <= kMaxHeavy; ++h) {
            HeavyFraction fr;
            fr.h = h;
            f.push_back(fr);
        }
    }
    part.n_measured = 0;
    while (part.n_measured < part.NP() &&
           f[static_cast<std::size_t>(part.n_measured)].rho_gcm3 >= 0.001) {
        ++part.n_measured;
    }
}

int NPARPROP(HeavyPart& part) {
    for (HeavyFraction& fr : part.f) {
        if (fr.carbon_number() > 20) return fail(1, kMsgNParaffinRange);
        const NParaffin& p = n_paraffin(fr.carbon_number());
        fr.Tc_K = p.Tc_K;
        fr.Pc_atm = p.Pc_atm;
        fr.omega = p.omega;
        fr.M_gmol = p.M_gmol;
        fr.rho_gcm3 = p.rho_gcm3;
        fr.Tb_K = p.Tb_K;
        fr.Tmelt_K = p.Tmelt_K;
        fr.cp_R = {p.cp_a / kRcal, p.cp_b / kRcal, p.cp_c / kRcal, p.cp_d / kRcal};
        fr.dHfus_calmol = 0.1426 * p.M_gmol * p.Tmelt_K;
        fr.wax = 1.0;
    }
    return 0;
}

int PLUSSPLT(HeavyPart& part) {
    auto& f = part.f;
    const int plus = part.plus();
    const double M_plus = part.M_plus;
    const double z_plus = part.z_plus;
    const HeavyFraction& pf = f[static_cast<std::size_t>(plus)];
    if (!(M_plus > scn_molar_mass(pf.carbon_number()))) return fail(1, kMsgPlusMTooLow);
    // A plus fraction without material leaves nothing to split.
    if (!(z_plus > 0.0)) return fail(3, kMsgInsufficient);

    double A = 0.0;
    double B = 0.0;
    if (part.n_given < 11) {
        if (M_plus > 110.0) {
            A = -6.0;
            B = -6.0;
        } else {
            A = 6.0;
            B = -1.0;
        }
    } else {
        LineFit fit;
        if (!fit_distribution(f, plus, fit)) return fail(3, kMsgFractionMissing);
        if (fit.r2 < 0.5) {
            A = -10.0;
            B = -10.0;
        } else {
            A = fit.A;
            B = fit.B;
        }
    }

    // Newton iterations on (A, B) for F1 = z+ - sum z_n = 0 and
    // F2 = M+ - sum z_n M_n / z+ = 0 over the positions from the plus on.
    bool converged = false;
    for (int it = 1; it <= 50 && !converged; ++it) {
        model_fractions(f, plus, A, B);
        double F1 = z_plus, F2 = M_plus, J11 = 0.0, J12 = 0.0, J21 = 0.0, J22 = 0.0;
        for (std::size_t i = static_cast<std::size_t>(plus); i < f.size(); ++i) {
            const double z = f[i].z;
            const double m = z * f[i].M_gmol / z_plus;
            const double d = f[i].carbon_number() - A;
            F1 -= z;
            F2 -= m;
            J11 += z * d / (B * B);
            J12 += z / B;
            J21 += m * d / (B * B);
            J22 += m / B;
        }
        const double dB = (F2 * J12 - F1 * J22) / (J12 * J21 - J22 * J11);
        const double dA = (F2 - J21 * dB) / J22;
        B -= dB;
        A -= dA;
        if (!std::isfinite(A) || !std::isfinite(B)) break;
        converged = std::fabs(dB) < 1e-07 && std::fabs(dA) < 1e-07;
    }
    if (!converged) return fail(1, kMsgSplitNotConverged);

    model_fractions(f, plus, A, B);
    truncate_and_scale(part, plus + 1);
    return 0;
}

int PLUSDIST(HeavyPart& part) {
    auto& f = part.f;
    const int plus = part.plus();
    if (part.n_given == 1) {
        if (part.M_plus > 0.0) return PLUSSPLT(part);
        return fail(3, kMsgInsufficient);
    }
    if (part.M_plus > 0.0) return PLUSSPLT(part);
    const int measured = plus;  // fractions before the plus
    if (measured < 3 || f.front().h != 1) return fail(3, kMsgInsufficient);
    LineFit fit;
    if (!fit_distribution(f, measured, fit)) return fail(3, kMsgInsufficient);
    double A = fit.A;
    double B = fit.B;
    const double z_plus = part.z_plus;

    // Extend the fitted line from the plus on until it holds the plus fraction.
    bool reached = false;
    double sum = 0.0;
    for (std::size_t i = static_cast<std::size_t>(plus); i < f.size(); ++i) {
        f[i].z = EXPCLAMP((f[i].carbon_number() - A) / B);
        sum += f[i].z;
        if (sum >= z_plus) {
            f.resize(i + 1);
            reached = true;
            break;
        }
    }

    if (!reached) {
        // C80 came first: keep the line through the fitted value at the last
        // measured carbon number and flatten it until the fractions up to
        // C80 hold the plus fraction.
        const double nL = f[static_cast<std::size_t>(measured - 1)].carbon_number();
        const double ln_zL = (nL - A) / B;
        bool converged = false;
        for (int it = 1; it <= 15 && !converged; ++it) {
            double g = -z_plus;
            double dg = 0.0;
            for (std::size_t i = static_cast<std::size_t>(plus); i < f.size(); ++i) {
                const double d = f[i].carbon_number() - nL;
                const double z = EXPCLAMP(ln_zL + d / B);
                g += z;
                dg -= z * d / (B * B);
            }
            const double dB = g / dg;
            B -= dB;
            if (!std::isfinite(B)) break;
            converged = std::fabs(dB) < 0.001;
        }
        if (!converged) return fail(2, kMsgSlopeNotConverged);
        A = nL - B * ln_zL;
        model_fractions(f, plus, A, B);
    }

    truncate_and_scale(part, plus);
    return 0;
}

int PLUSDENS(HeavyPart& part, int first) {
    auto& f = part.f;
    if (first < 0 || first >= part.NP()) return 0;
    const auto p = static_cast<std::size_t>(first);
    const double rho_plus = part.rho_plus;
    double W = 0.0;
    for (std::size_t i = p; i < f.size(); ++i) W += f[i].z * f[i].M_gmol;

    double rho_ref = 0.0;
    double n_ref = 0.0;
    if (p > 0) {
        rho_ref = f[p - 1].rho_gcm3;
        n_ref = f[p - 1].carbon_number();
    } else {
        rho_ref = 0.86 * rho_plus;
        n_ref = 6.0;
    }
    const double ln_ref = std::log(n_ref);
    double D = 0.07724;
    double C = 0.64274;
    auto assign = [&] {
        for (std::size_t i = p; i < f.size(); ++i) {
            f[i].rho_gcm3 = C + D * std::log(static_cast<double>(f[i].carbon_number()));
        }
    };
    // Without a plus density there is no volume to match.
    if (!(rho_plus > 0.0)) return fail(5, kMsgDensityNotConverged);
    if (!(W > 0.0)) {
        // No mass to place: the start slope through the reference point.
        C = rho_ref - D * ln_ref;
        assign();
        return 0;
    }
    for (int it = 1; it <= 30; ++it) {
        double F = W / rho_plus;
        double dF = 0.0;
        bool valid = true;
        for (std::size_t i = p; i < f.size(); ++i) {
            const double ln_n = std::log(static_cast<double>(f[i].carbon_number()));
            const double rho = C + D * ln_n;
            if (!(rho > 0.0)) {
                valid = false;
                break;
            }
            const double m = f[i].z * f[i].M_gmol;
            F -= m / rho;
            dF += (ln_n - ln_ref) * m / (rho * rho);
        }
        if (!valid || !(std::fabs(dF) > 0.0)) break;
        const double dD = F / dF;
        D -= dD;
        C = rho_ref - D * ln_ref;
        if (!std::isfinite(D)) break;
        if (std::fabs(dD) < 1e-08) {
            assign();
            return 0;
        }
    }
    return fail(5, kMsgDensityNotConverged);
}

void PNANDM(std::span<HeavyFraction> fractions) {
    bool have = false;
    double P = 0.0, N = 0.0, A = 0.0;
    for (HeavyFraction& fr : fractions) {
        // Fractions above C40 take the last computed values; a list that
        // starts above C40 computes its first fraction so that every one
        // has a composition.
        if (fr.h <= kLastPnaIndex || !have) {
            const double I = 0.3773 * std::pow(fr.Tb_K, -0.02269) * std::pow(fr.rho_gcm3, 0.9182);
            const double nD = std::sqrt((1.0 + 2.0 * I) / (1.0 - I));
            const double v = 2.51 * (nD - 1.475) - fr.rho_gcm3 + 0.851;
            const double w = fr.rho_gcm3 - 0.851 - 1.11 * nD + 1.637;
            const double M = fr.M_gmol;
            double ca = v > 0.0 ? 4.3 * v + 36.6 / M : 6.7 * v + 36.6 / M;
            double cr = w > 0.0 ? 8.2 * w + 100.0 / M : 14.4 * w + 106.0 / M;
            ca = std::max(ca, 0.0);
            cr = std::max(cr, 0.0);
            A = ca;
            N = std::max(cr - ca, 0.0);
            P = std::max(1.0 - cr, 0.0);
            const double s = P + N + A;
            P /= s;
            N /= s;
            A /= s;
            have = true;
        }
        fr.P = P;
        fr.N = N;
        fr.A = A;
    }
}

int PSEUDOCR(HeavyPart& part, int METHOD, int CORR) {
    if (METHOD == 3) return NPARPROP(part);
    auto& f = part.f;
    const int plus = part.plus();
    for (int i = 0; i < plus; ++i) {
        HeavyFraction& fr = f[static_cast<std::size_t>(i)];
        if (!(fr.M_gmol > 0.0)) fr.M_gmol = scn_molar_mass(fr.carbon_number());
    }
    if (METHOD != 1 && part.M_plus > 0.0) {
        f[static_cast<std::size_t>(plus)].M_gmol = part.M_plus;
    } else {
        for (std::size_t i = static_cast<std::size_t>(plus); i < f.size(); ++i) {
            f[i].M_gmol = scn_molar_mass(f[i].carbon_number());
        }
    }

    int ier = 0;
    if (METHOD == 1) {
        ier = PLUSDIST(part);
        if (ier != 0) return ier;
        if (part.M_plus > 0.0) {
            // The split fractions carry the plus fraction's mass.
            double mass = 0.0;
            for (std::size_t i = static_cast<std::size_t>(plus); i < f.size(); ++i) {
                mass += f[i].z * f[i].M_gmol;
            }
            if (mass > 0.0) {
                const double scale = part.z_plus * part.M_plus / mass;
                for (std::size_t i = static_cast<std::size_t>(plus); i < f.size(); ++i) f[i].z *= scale;
            }
        }
        // The plus density describes the whole plus fraction, so the
        // regression covers it from its first single carbon number on.
        ier = PLUSDENS(part, std::min(part.n_measured, plus));
    } else if (part.n_measured < part.NP()) {
        ier = PLUSDENS(part, part.n_measured);
    }
    if (ier != 0) return ier;

    for (HeavyFraction& fr : f) {
        const int n = fr.carbon_number();
        if (n <= kLastTbCarbon) {
            fr.Tb_K = scn_boiling_point(n);
        } else {
            fr.Tb_K = std::pow(std::pow(fr.rho_gcm3, 0.1387) * fr.M_gmol / 1.0318 / 1e-06,
                               0.332314225725944);
        }
    }
    PNANDM(f);
    for (HeavyFraction& fr : f) {
        wax_parameters(fr);
        const CriticalConstants c =
            CORR == 1 ? pna_critical(fr) : pedersen_critical(fr.M_gmol, fr.rho_gcm3);
        fr.Tc_K = c.Tc_K;
        fr.Pc_atm = c.Pc_atm;
        fr.omega = c.omega;
    }
    return 0;
}

std::vector<HeavyFraction> LUMPSCN(std::span<const HeavyFraction> f, int& NOUT) {
    const int nout = std::max(NOUT, 1);
    std::size_t singles = 0;
    if (nout >= 4) {
        while (singles < f.size() && f[singles].h <= 3) ++singles;
    }
    std::vector<HeavyFraction> pseudo;
    for (std::size_t i = 0; i < singles; ++i) {
        HeavyFraction one;
        if (lump(f.subspan(i, 1), one)) pseudo.push_back(one);
    }

    // The rest in groups of about equal mass: a group starts where the mass
    // of the fractions before it reaches the next multiple of M_T/G.
    const auto rest = f.subspan(singles);
    const int groups = std::max(nout - static_cast<int>(singles), 1);
    double MT = 0.0;
    for (const HeavyFraction& fr : rest) MT += fr.z * fr.M_gmol;
    const double tolerance = 1e-12 * MT;
    std::size_t begin = 0;
    double cumulative = 0.0;
    int next = 1;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i > begin && next < groups && cumulative + tolerance >= next * MT / groups) {
            HeavyFraction g;
            if (lump(rest.subspan(begin, i - begin), g)) pseudo.push_back(g);
            begin = i;
            while (next < groups && cumulative + tolerance >= next * MT / groups) ++next;
        }
        cumulative += rest[i].z * rest[i].M_gmol;
    }
    if (begin < rest.size()) {
        HeavyFraction g;
        if (lump(rest.subspan(begin), g)) pseudo.push_back(g);
    }
    NOUT = static_cast<int>(pseudo.size());
    return pseudo;
}

void IGCPKL(std::span<HeavyFraction> pseudo) {
    for (HeavyFraction& p : pseudo) {
        const double K = std::cbrt(1.8 * p.Tb_K) / p.rho_gcm3;
        const double w = p.omega;
        // The correction vanishes for a non-positive acentric factor rather
        // than dividing by it.
        const double CF = w > 0.0 ? std::pow((12.8 - K) * (10.0 - K) / (10.0 * w), 2) : 0.0;
        // Kesler and Lee (1976): per-mass Cp in cal/(g K) with T in degR.
        const double a0 = -0.33886 + 0.02827 * K - CF * (0.26105 - 0.59332 * w);
        const double a1 = -(0.9291 - 1.1543 * K + 0.0368 * K * K) * 1e-4 - CF * (-(4.56 - 9.48 * w) * 1e-4);
        const double a2 = -1.6658e-7 - CF * (-(0.536 - 0.6828 * w) * 1e-7);
        const double M = p.M_gmol;
        p.cp_R = {M * a0 / kRcal, M * a1 * 1.8 / kRcal, M * a2 * 3.24 / kRcal, 0.0};
    }
}

int PLUSDRV(HeavyPart& part, int METHOD, int CORR, int& NOUT, std::vector<HeavyFraction>& pseudo) {
    PLUSPREP(part, METHOD);
    if (part.f.empty()) {
        NOUT = 0;
        pseudo.clear();
        return 0;
    }
    if (METHOD == 1 && part.f.front().h != 1) return fail(1, kMsgC7Missing, 1);
    const int ier = PSEUDOCR(part, METHOD, CORR);
    if (ier != 0) return ier;
    pseudo = LUMPSCN(part.f, NOUT);
    if (METHOD != 3) IGCPKL(pseudo);
    return 0;
}

int PLUSCHAR(std::vector<FluidComponent>& fluid, int METHOD, int& NOUT, int CORR, int NOWRITE,
             int channel, int EXPFLAG) {
    if (fluid.size() > static_cast<std::size_t>(kDatabaseSize)) {
        throw orv::FatalError("PLUSCHAR: " + std::to_string(fluid.size()) +
                                  " components exceed the capacity of " +
                                  std::to_string(kDatabaseSize),
                              -1);
    }
    for (std::size_t i = 0; i < fluid.size(); ++i) {
        const int index = fluid[i].index;
        if (index < 1 || index > kDatabaseSize || (i > 0 && index < fluid[i - 1].index)) {
            throw orv::FatalError("PLUSCHAR: component " + std::to_string(i + 1) +
                                      " has database index " + std::to_string(index) +
                                      " (the fluid must be in ascending database order, 1.." +
                                      std::to_string(kDatabaseSize) + ")",
                                  -1);
        }
    }
    if (METHOD == 1 && !fluid.empty() && fluid.back().index > 52) METHOD = 0;

    std::size_t first_heavy = 0;
    while (first_heavy < fluid.size() && fluid[first_heavy].index <= kDefinedCount) ++first_heavy;

    std::vector<FluidComponent> out(fluid.begin(), fluid.begin() + static_cast<std::ptrdiff_t>(first_heavy));
    std::vector<std::array<double, 4>> cp(out.size());
    DEFCOMP(out, cp);

    bool heavy_part = false;
    int nout = NOUT;
    double ZH = 0.0;
    for (std::size_t i = first_heavy; i < fluid.size(); ++i) ZH += fluid[i].z;
    if (first_heavy < fluid.size() && ZH > 0.0) {
        HeavyPart part;
        for (std::size_t i = first_heavy; i < fluid.size(); ++i) {
            HeavyFraction fr;
            fr.h = fluid[i].index - kDefinedCount;
            fr.z = fluid[i].z / ZH;
            fr.M_gmol = fluid[i].M_gmol;
            fr.rho_gcm3 = fluid[i].rho_gcm3;
            part.f.push_back(fr);
        }
        std::vector<HeavyFraction> pseudo;
        const int ier = PLUSDRV(part, METHOD, CORR, nout, pseudo);
        if (ier != 0) return ier;
        heavy_part = !pseudo.empty();
        for (const HeavyFraction& p : pseudo) {
            FluidComponent c;
            c.index = p.h + kDefinedCount;
            c.code = code_of_index(c.index);
            c.z = ZH * p.z;
            c.name = carbon_name(p.carbon_number());
            c.Pc_atm = p.Pc_atm;
            c.Tc_K = p.Tc_K;
            c.omega = p.omega;
            c.M_gmol = p.M_gmol;
            c.rho_gcm3 = p.rho_gcm3;
            c.Tb_K = p.Tb_K;
            c.tp_gmol = p.tp_gmol;
            c.extra = {p.A, p.N, p.P};
            c.dHfus_calmol = p.dHfus_calmol;
            c.Tmelt_K = p.Tmelt_K;
            c.wax = p.wax;
            out.push_back(c);
            cp.push_back(p.cp_R);
        }
    } else {
        nout = 0;
    }

    std::vector<double> z(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) z[i] = out[i].z;
    NORMVEC(1, z);
    for (std::size_t i = 0; i < out.size(); ++i) out[i].z = z[i];

    PlusFractionState& st = state().plus;
    st.reset();
    st.NC = static_cast<int>(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        st.index[i] = out[i].index;
        st.cp_R[i] = cp[i];
    }

    if (NOWRITE != 2) {
        const int flag = heavy_part ? 1 : 0;
        const int ier = WRITECHR(out, flag, flag, channel, EXPFLAG);
        if (ier != 0) return ier;
    }
    NOUT = nout;
    fluid = std::move(out);
    return 0;
}

} // namespace orv::pvt
