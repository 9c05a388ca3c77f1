#include "pvt/interfacial_tension.hpp"

#include "pvt/index.hpp"
#include "pvt/state.hpp"
#include "pvt/transport.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace orv::pvt {

namespace {

// Exponent of the Macleod-Sugden relation as the package uses it.
constexpr double kParachorPower = 3.911111111111111;
// Exponent of the reduced surface tension in the parachor (1/3.911111).
constexpr double kSigmaPower = 0.2556818181818182;


void check_phase(const char* routine, int NC, std::span<const double> x) {
    if (NC < 1 || NC > NMX || x.size() < static_cast<std::size_t>(NC)) {
        throw std::out_of_range(std::string(routine) + ": component count " + std::to_string(NC) +
                                " outside the composition or 1.." + std::to_string(NMX));
    }
}

// Riedel's factor alpha_c = 0.9076 (1 + ln Pc/(Tc/Tb - 1)), Pc in atm.
double riedel_alpha(double Pc, double Tc, double Tb) {
    return 0.9076 * (1.0 + std::log(Pc) / (Tc / Tb - 1.0));
}

// Parachor over molar volume of one side, mol/cm3 times parachor units.
double parachor_term(int NC, std::span<const double> x, double rho) {
    const double M = MIXMOLW(1, NC, x);
    const double V = M / rho;
    return SURFTENS(NC, x) / V;
}

// base^3.9111, or 0 when the base is not positive or not finite (no
// tension can be formed from it).
double parachor_power(double base) {
    if (!(base > 0.0) || !std::isfinite(base)) return 0.0;
    const double sigma = std::pow(base, kParachorPower);
    return std::isfinite(sigma) ? sigma : 0.0;
}

} // namespace

double PLUSRHO(int first, int last, std::span<const double> x) {
    if (first > last) return 0.0;
    if (first < 1 || last > NMX || x.size() < static_cast<std::size_t>(last)) {
        throw std::out_of_range("PLUSRHO: component range " + std::to_string(first) + ".." +
                                std::to_string(last) + " outside 1.." + std::to_string(NMX) +
                                " or the composition");
    }
    const LoadedFluid& fl = state().fluid;
    double mass = 0.0;
    double volume = 0.0;
    for (int i = first; i <= last; ++i) {
        const double w = x[at1(i)] * fl.M_gmol[at1(i)];
        mass += w;
        volume += w / fl.rho_gcm3[at1(i)];
    }
    return volume == 0.0 ? 0.0 : mass / volume;
}

double SURFTENS(int NC, std::span<const double> x) {
    check_phase("SURFTENS", NC, x);
    const LoadedFluid& fl = state().fluid;
    const EosState& eos = state().eos;
    const int n = std::clamp(fl.classes.n_defined, 0, NC);

    double S_alpha = 0.0;
    double S_q = 0.0;
    double S_P = 0.0;
    double S_T = 0.0;
    double S_V = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double xi = x[at1(i)];
        if (xi == 0.0) continue;  // an absent component adds nothing, whatever its data
        S_alpha += xi * riedel_alpha(fl.Pc_atm[at1(i)], fl.Tc_K[at1(i)], fl.Tb_K[at1(i)]);
        S_q += xi * eos.sigma_const[at1(i)];
        S_P += xi * fl.Pc_atm[at1(i)];
        S_T += xi * fl.Tc_K[at1(i)];
        S_V += xi * eos.Vc[at1(i)];
    }

    if (NC > n) {
        // The pseudo-components as one lump with mass-weighted critical
        // constants and boiling point.
        double X = 0.0;
        double W = 0.0;
        double Pc = 0.0;
        double Tc = 0.0;
        double Tb = 0.0;
        for (int i = n + 1; i <= NC; ++i) {
            const double w = x[at1(i)] * fl.M_gmol[at1(i)];
            X += x[at1(i)];
            W += w;
            Pc += w * fl.Pc_atm[at1(i)];
            Tc += w * fl.Tc_K[at1(i)];
            Tb += w * fl.Tb_K[at1(i)];
        }
        // Without pseudo-components in the phase the lump has no weight: its
        // constants would be 0/0, its share X times them is 0.
        if (X > 0.0 && W > 0.0) {
            Pc /= W;
            Tc /= W;
            Tb /= W;
            const double rho_p = PLUSRHO(n + 1, NC, x);
            const double alpha = riedel_alpha(Pc, Tc, Tb);
            // Brock-Bird reduced surface tension and Riedel critical volume.
            const double sigma0 = std::pow(Pc, 2.0 / 3.0) * std::cbrt(Tc) * (0.133 * alpha - 0.281);
            const double Vc = 82.05 * Tc / (Pc * (3.72 + 0.26 * (alpha - 7.0)));
            const double parachor =
                1.167481e-9 * std::pow(1.8 * Tc / std::pow(rho_p, 0.6676), 3.68894);
            const double q = std::pow(sigma0, kSigmaPower) * Vc / parachor;
            S_alpha += X * alpha;
            S_q += X * q;
            S_P += X * Pc;
            S_T += X * Tc;
            S_V += X * Vc;
        }
    }

    const double sigma0_mix = std::pow(S_P, 2.0 / 3.0) * std::cbrt(S_T) * (0.133 * S_alpha - 0.281);
    return std::pow(sigma0_mix, kSigmaPower) * S_V / S_q;
}

double IFTPARA(int kind, int NC, std::span<const double> xa, std::span<const double> xb,
               double rho_a, double rho_b) {
    switch (kind) {
    case 0:  // between the two sides
        return parachor_power(parachor_term(NC, xa, rho_a) - parachor_term(NC, xb, rho_b));
    case 1:  // side a against a vanishing other side
        return parachor_power(parachor_term(NC, xa, rho_a));
    case 2:  // side b against a vanishing other side
        return parachor_power(parachor_term(NC, xb, rho_b));
    default:
        return 0.0;
    }
}

double IFTWATER(double sigma_hc, double sigma_w) {
    return sigma_hc + sigma_w - 1.1 * std::sqrt(sigma_hc * sigma_w);
}

void IFTPAIR(int NC, double P, double T, std::span<const double> xa, std::span<const double> xb,
             char letter_a, char letter_b, double rho_a, double rho_b, double& IFT, int& ier) {
    ier = 0;
    if (state().transport.ift_method != 2) return;

    struct Side {
        std::span<const double> x;
        double rho;
    };
    const Side a{xa, rho_a};
    const Side b{xb, rho_b};
    const auto pair = [&](char p, char q) {
        return (letter_a == p && letter_b == q) || (letter_a == q && letter_b == p);
    };
    // The side that carries a letter (of a pair that holds it once).
    const auto side = [&](char letter) -> const Side& { return letter_a == letter ? a : b; };

    if (pair('L', 'V')) {
        const Side& liq = side('L');
        const Side& vap = side('V');
        IFT = IFTPARA(0, NC, liq.x, vap.x, liq.rho, vap.rho);
        return;
    }
    double sigma_hc = 0.0;
    if (pair('L', 'W')) {
        const Side& liq = side('L');
        sigma_hc = IFTPARA(1, NC, liq.x, liq.x, liq.rho, liq.rho);
    } else if (pair('W', 'V')) {
        const Side& vap = side('V');
        sigma_hc = IFTPARA(2, NC, vap.x, vap.x, vap.rho, vap.rho);
    } else {
        return;
    }
    double visc = 0.0, tcond = 0.0, sigma_w = 0.0, cpcv = 0.0, sound = 0.0;
    int wier = 0;
    WATPHASE(P, T, 0, 0, 1, 0, 0, visc, tcond, sigma_w, cpcv, sound, wier);
    IFT = IFTWATER(sigma_hc, sigma_w);
}

} // namespace orv::pvt
