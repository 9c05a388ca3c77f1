#include "pvt/phase_props.hpp"

#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/index.hpp"
#include "pvt/interfacial_tension.hpp"
#include "pvt/state.hpp"
#include "pvt/transport.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace orv::pvt {

namespace {

constexpr double kAtmPerBar = 1.01325;
// 1 cm3 atm/g in m2/s2.
constexpr double kCm3AtmPerGram = 101.325;
// Roots of the cubic whose ln phi of the mixture differ by less than this
// are equally stable (a single component within some 1e-4 K of its
// saturation temperature).
constexpr double kRootTie = 1e-6;


void check_phase(int NC, std::span<const double> x, const char* who) {
    if (NC < 1 || NC > NMX) {
        throw std::out_of_range(std::string(who) + ": component count " + std::to_string(NC) +
                                " outside 1.." + std::to_string(NMX));
    }
    if (x.size() < static_cast<std::size_t>(NC)) {
        throw std::out_of_range(std::string(who) + ": composition holds " +
                                std::to_string(x.size()) + " entries, " + std::to_string(NC) +
                                " needed");
    }
}

bool eos_letter(char letter) {
    return letter == 'W' || letter == 'H' || letter == 'L' || letter == 'V';
}

// Z of the phase from the cubic (request code 0).
double eos_z(double P, double T, std::span<const double> x, int selector) {
    int indicator = 0;
    double p = P;
    double Z = 0.0;
    EosResultVector res{};
    EOSFUG(0, selector, indicator, T, p, Z, x, {}, {}, {}, {}, res);
    return Z;
}

// Z and the full result vector at the second temperature level (request
// code 8), root of lower Gibbs energy.
double eos_second_level(double P, double T, std::span<const double> x, EosResultVector& res,
                        int selector = kRootGibbs) {
    int indicator = 0;
    double p = P;
    double Z = 0.0;
    EOSFUG(8, selector, indicator, T, p, Z, x, {}, {}, {}, {}, res);
    return Z;
}

// Whether the two roots of the cubic in res tie (ln phi of the mixture
// within kRootTie), as they do for one component (or one but for traces)
// at its saturation temperature.
bool roots_tie(const EosResultVector& res) {
    return res[kResOtherRoot] != 0.0 && res[kResGibbsDiff] < kRootTie;
}

// The same for a phase of the given letter: on the root of lower Gibbs
// energy, unless the two roots tie, where the fluid is split into its
// liquid and its vapour of one composition; the letter then names the
// root: V the vapour's, L and W (water beside its own steam) the liquid's.
double eos_second_level(char letter, double P, double T, std::span<const double> x,
                        EosResultVector& res) {
    const double Z = eos_second_level(P, T, x, res);
    if ((letter != 'L' && letter != 'V' && letter != 'W') || !roots_tie(res)) return Z;
    const bool liquid = letter != 'V';
    if ((Z < res[kResOtherRoot]) == liquid) return Z;
    return eos_second_level(P, T, x, res, liquid ? kRootLiquid : kRootVapour);
}

// The root an aqueous phase's density takes: of lower Gibbs energy, or the
// liquid's where the two roots tie (water at its boiling point).
int aqueous_root(double P, double T, std::span<const double> x) {
    EosResultVector res{};
    eos_second_level(P, T, x, res);
    return roots_tie(res) ? kRootLiquid : kRootGibbs;
}

// sum c_i x_i over the first NC components (K/atm).
double shift_sum(std::span<const double> x, int NC) {
    const auto& c = state().eos.c_shift;
    double s = 0.0;
    for (int i = 1; i <= NC; ++i) s += c[at1(i)] * x[at1(i)];
    return s;
}

// One slot of the interfacial-tension pairs: the last phase of its letter.
struct IftSlot {
    double rho = 0.0;
    std::span<const double> x;
};

} // namespace

void SUBSHIFT(double& V, std::span<const double> x, int NC) {
    check_phase(NC, x, "SUBSHIFT");
    V -= shift_sum(x, NC);
}

void DENSEOS(int NC, double P, double T, std::span<const double> x, double& Z, double& RHO,
             int selector, int& IER) {
    check_phase(NC, x, "DENSEOS");
    IER = 0;
    Z = eos_z(P, T, x, selector);
    const double M = MIXMOLW(1, NC, x);
    RHO = M * P / (kVolumeGasConstant * T * Z);
}

void DENSSHFT(int NC, double P, double T, std::span<const double> x, double& Z, double& RHO,
              int selector, int& IER) {
    check_phase(NC, x, "DENSSHFT");
    IER = 0;
    Z = eos_z(P, T, x, selector);
    double v = Z * T / P;  // K/atm
    SUBSHIFT(v, x, NC);
    const double M = MIXMOLW(1, NC, x);
    RHO = M / (v * kVolumeGasConstant);
    Z = v * P / T;
}

void PHASDENS(int NC, double P, double T, std::span<const double> x, char letter, double& Z,
              double& RHO, int& IER) {
    IER = 0;
    const int method = state().transport.density_method;
    int ier = 0;
    switch (letter) {
    case 'L':
    case 'V': {
        const int selector = letter == 'L' ? kRootLiquid : kRootVapour;
        if (method == 1) {
            DENSEOS(NC, P, T, x, Z, RHO, selector, ier);
        } else if (method == 2) {
            DENSSHFT(NC, P, T, x, Z, RHO, selector, ier);
        }
        // Other density methods: no density for L and V.
        break;
    }
    case 'H':
    case 'W': {
        const int selector = letter == 'W' ? aqueous_root(P, T, x) : kRootGibbs;
        if (method == 2) {
            DENSSHFT(NC, P, T, x, Z, RHO, selector, ier);
        } else {
            DENSEOS(NC, P, T, x, Z, RHO, selector, ier);
        }
        break;
    }
    default:
        break;
    }
}

void CALORIC(int NC, double P, double T, std::span<const double> x, char letter, double& H,
             double& S, double& CP, int& IER) {
    IER = 0;
    if (!eos_letter(letter)) return;
    check_phase(NC, x, "CALORIC");

    // Ideal gas relative to 273.15 K.
    IGCPMIX(NC, x);
    double H0 = 0.0;
    double S0 = 0.0;
    double Cp0 = 0.0;
    IGHSCP(T, H0, S0, Cp0);

    EosResultVector e{};
    eos_second_level(letter, P, T, x, e);

    // The volume translation lowers G, and with a temperature-independent
    // shift H, by P sum c_i x_i; S and Cp are unchanged.
    const double shift = state().transport.density_method == 2 ? P * shift_sum(x, NC) : 0.0;
    H = e[kResHres] + H0 - shift;

    double mixing = 0.0;
    for (int i = 1; i <= NC; ++i) {
        const double xi = x[at1(i)];
        if (xi > 0.0) mixing += xi * std::log(xi);
    }
    S = e[kResSres] + S0 - std::log(P) - mixing;
    CP = e[kResCpres] + Cp0;
}

void SOUNDJT(int NC, double P, double T, std::span<const double> x, char letter, double& SOUND,
             double& KAPPA, double& JT, int& IER) {
    IER = 0;
    const auto& settings = state().transport;
    const auto& words = settings.sound_method;
    if (words[0] == 0 && words[1] == 0 && words[2] == 0) return;

    if (letter == 'W') {
        // Pure-water Cp/Cv and sound speed; the water phase has no
        // Joule-Thomson coefficient of its own.
        double visc = 0.0;
        double tcond = 0.0;
        double surface = 0.0;
        int ier = 0;
        WATPHASE(P, T, 0, 0, 0, words[0], words[2], visc, tcond, surface, KAPPA, SOUND, ier);
        JT = 0.0;
        return;
    }
    if (letter != 'H' && letter != 'L' && letter != 'V') return;
    check_phase(NC, x, "SOUNDJT");

    const double M = MIXMOLW(1, NC, x);
    double H = 0.0;
    double S = 0.0;
    double cp = 0.0;
    int ier = 0;
    CALORIC(NC, P, T, x, letter, H, S, cp, ier);

    EosResultVector e{};
    const double Z = eos_second_level(letter, P, T, x, e);

    // JT = (T (dv/dT)_P - v)/Cp with the translated volume.
    double g = e[kResVMinusTDvdT];
    if (settings.density_method == 2) g -= shift_sum(x, NC);
    JT = -(g / cp) / kAtmPerBar;

    // Cp - Cv = T (dP/dT)_v (dv/dT)_P.
    const double cv = cp - T * e[kResDPdT] * e[kResDvdT];
    KAPPA = cp / cv;

    // c^2 = -(V^2/M) (dP/dV)_T Cp/Cv on the untranslated root, with
    // (dP/dV)_T = e8 T/82.05 in atm mol/cm3.
    const double V = Z * T * kVolumeGasConstant / P;
    const double c2 =
        -(V * KAPPA * V * e[kResDPdvOverT] * T * kCm3AtmPerGram) / (M * kVolumeGasConstant);
    // Off a mechanically stable root (or with Cv not positive) there is no
    // real sound speed; report 0 rather than a NaN.
    SOUND = (c2 > 0.0 && std::isfinite(c2)) ? std::sqrt(c2) : 0.0;
}

void PROPPHAS(int NC, double P, double T, std::span<const double> x, char letter,
              PhaseProperties& p, const PhaseRequest& request, int& IER) {
    IER = 0;
    check_phase(NC, x, "PROPPHAS");
    p.M = MIXMOLW(1, NC, x);
    if (!eos_letter(letter)) return;

    int ier = 0;
    if (request.density == 1) PHASDENS(NC, P, T, x, letter, p.Z, p.RHO, ier);

    if (request.enthalpy == 1 || request.heat_capacity == 1 || request.entropy == 1) {
        CALORIC(NC, P, T, x, letter, p.H, p.S, p.CP, ier);
    }

    if (request.viscosity == 1 && request.conductivity == 1 && letter != 'W') {
        // One pass of the corresponding-states sums serves both.
        CSPTRANS(1, methane_side(letter), NC, P, T, x, p.VISC, p.TCOND);
    } else {
        if (request.viscosity == 1) VISCPHAS(NC, P, T, x, letter, p.VISC, ier);
        if (request.conductivity == 1) TCONPHAS(NC, P, T, x, letter, p.TCOND, ier);
    }

    if (request.sound == 1 || request.cpcv == 1 || request.jt == 1) {
        SOUNDJT(NC, P, T, x, letter, p.SOUND, p.KAPPA, p.JT, ier);
    }
}

void PROPCALC(int NPH, int NC, double P, double T, const std::array<char, 3>& letter,
              std::span<const double> x1, std::span<const double> x2,
              std::span<const double> x3, const std::array<double, 3>& beta,
              const std::array<PhaseRequest, 3>& request, int ift_flag, PropcalcResult& out,
              int& IER) {
    IER = 0;
    out.IFT_LV = 0.0;
    out.IFT_LW = 0.0;
    out.IFT_WV = 0.0;
    for (auto& ph : out.phase) ph.VISC = 0.0;
    if (NPH < 1 || NPH > 3) return;

    const std::array<std::span<const double>, 3> x{x1, x2, x3};
    int ier = 0;

    if (NPH == 1) {
        PROPPHAS(NC, P, T, x[0], letter[0], out.phase[0], request[0], ier);
        const auto& p = out.phase[0];
        const auto& r = request[0];
        if (r.density == 1) {
            out.Zmix = p.Z;
            out.RHOmix = p.RHO;
        }
        out.Mmix = p.M;
        if (r.enthalpy == 1) out.Hmix = p.H;
        if (r.entropy == 1) out.Smix = p.S;
        if (r.heat_capacity == 1) out.CPmix = p.CP;
        out.VF[0] = 100.0;
        return;
    }

    for (int k = 0; k < NPH; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        PROPPHAS(NC, P, T, x[uk], letter[uk], out.phase[uk], request[uk], ier);
    }

    if (ift_flag == 1) {
        const auto& settings = state().transport;
        IftSlot liquid;
        IftSlot vapour;
        IftSlot water;
        for (int k = 0; k < NPH; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            const char l = letter[uk];
            if (l != 'L' && l != 'V' && l != 'W') continue;
            // The phase's own density serves when this call computed it (and,
            // for L and V, when it is the translated one).
            const bool have_rho = request[uk].density == 1;
            IftSlot& slot = l == 'L' ? liquid : l == 'V' ? vapour : water;
            slot.x = x[uk];
            if (l == 'W') {
                if (have_rho) {
                    slot.rho = out.phase[uk].RHO;
                } else {
                    double z = 0.0;
                    PHASDENS(NC, P, T, x[uk], 'W', z, slot.rho, ier);
                }
            } else if (settings.ift_method == 2) {
                if (settings.density_method == 2 && have_rho) {
                    slot.rho = out.phase[uk].RHO;
                } else {
                    double z = 0.0;
                    DENSSHFT(NC, P, T, x[uk], z, slot.rho, l == 'L' ? kRootLiquid : kRootVapour,
                             ier);
                }
            } else {
                slot.rho = 0.0;
            }
        }
        if (liquid.rho > 0.0 && vapour.rho > 0.0) {
            IFTPAIR(NC, P, T, liquid.x, vapour.x, 'L', 'V', liquid.rho, vapour.rho, out.IFT_LV,
                    ier);
        }
        if (liquid.rho > 0.0 && water.rho > 0.0) {
            IFTPAIR(NC, P, T, liquid.x, water.x, 'L', 'W', liquid.rho, water.rho, out.IFT_LW,
                    ier);
        }
        if (water.rho > 0.0 && vapour.rho > 0.0) {
            IFTPAIR(NC, P, T, water.x, vapour.x, 'W', 'V', water.rho, vapour.rho, out.IFT_WV,
                    ier);
        }
    }

    // Mixture values from the phases, each only when every phase has it.
    bool all_density = true;
    bool all_enthalpy = true;
    bool all_entropy = true;
    bool all_cp = true;
    for (int k = 0; k < NPH; ++k) {
        const auto& r = request[static_cast<std::size_t>(k)];
        all_density = all_density && r.density == 1;
        all_enthalpy = all_enthalpy && r.enthalpy == 1;
        all_entropy = all_entropy && r.entropy == 1;
        all_cp = all_cp && r.heat_capacity == 1;
    }

    double Mmix = 0.0;
    for (int k = 0; k < NPH; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        Mmix += beta[uk] * out.phase[uk].M;
    }
    out.Mmix = Mmix;

    auto weighted = [&](double PhaseProperties::*field) {
        double s = 0.0;
        for (int k = 0; k < NPH; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            s += beta[uk] * (out.phase[uk].*field);
        }
        return s;
    };
    if (all_enthalpy) out.Hmix = weighted(&PhaseProperties::H);
    if (all_entropy) out.Smix = weighted(&PhaseProperties::S);
    if (all_cp) out.CPmix = weighted(&PhaseProperties::CP);

    if (all_density) {
        out.Zmix = weighted(&PhaseProperties::Z);
        bool zero_density = false;
        double volume = 0.0;
        for (int k = 0; k < NPH; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            if (out.phase[uk].RHO == 0.0) {
                zero_density = true;
            } else {
                volume += beta[uk] * out.phase[uk].M / out.phase[uk].RHO;
            }
        }
        if (!zero_density && volume != 0.0) out.RHOmix = Mmix / volume;

        // Volume fractions from the molar volumes Z T/P at the common P and T.
        double sum = 0.0;
        for (int k = 0; k < NPH; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            out.VF[uk] = beta[uk] * out.phase[uk].Z;
            sum += out.VF[uk];
        }
        if (sum != 0.0) {
            for (int k = 0; k < NPH; ++k) out.VF[static_cast<std::size_t>(k)] *= 100.0 / sum;
        }
    }
}

} // namespace orv::pvt
