#include "properties/fakes/ideal_backend.hpp"

#include "pvt/state.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orv::properties::testing {

namespace {

constexpr double kR = 8.31451;       // J/(mol K)
constexpr double kRcm3 = 82.05;      // cm3 atm/(mol K)
constexpr double kTref = 298.15;     // K, enthalpy reference

// Database index (1..92) of a component code, 0 for an unknown code.
int database_index(int code) {
    switch (code) {
    case 901: return 1;
    case 911: return 2;
    case 912: return 3;
    case 913: return 4;
    case 921: return 5;
    case 922: return 6;
    default: break;
    }
    if (code >= 201 && code <= 204) return code - 194;
    if (code >= 101 && code <= 108) return code - 90;
    if (code >= 7 && code <= 80) return code + 12;
    return 0;
}

std::string database_name(int index) {
    static const char* const defined[] = {"MEOH", "MEG", "DEG", "TEG", "NACL", "CACL", "H2O", "N2", "CO2",
                                          "H2S",  "C1",  "C2",  "C3",  "IC4",  "C4",   "IC5", "C5", "C6"};
    std::string name = index <= 18 ? defined[index - 1] : "C" + std::to_string(index - 12);
    name.resize(8, ' ');
    return name;
}

// The aqueous components added with zero fraction when a fluid lacks them
// (database indices 1 to 7).
const IdealBackend::Component kAqueous[] = {
    {901, "MEOH    ", 0.0, 32.04228, 79.9, 512.6, 0.559, 0.0, 337.8},
    {911, "MEG     ", 0.0, 62.06862, 76.0, 645.0, 1.1464, 0.0, 470.4},
    {912, "DEG     ", 0.0, 106.1219, 46.0, 681.0, 1.2011, 0.0, 519.0},
    {913, "TEG     ", 0.0, 150.17518, 32.7, 710.15, 1.2874, 0.0, 541.0},
    {921, "NACL    ", 0.0, 58.44277, 35.0, 700.0, 1.0, 0.0, 0.0},
    {922, "CACL2   ", 0.0, 110.986, 35.0, 800.0, 1.0, 0.0, 0.0},
    {201, "H2O     ", 0.0, 18.0, 218.0, 647.3, 0.344, 0.0, 373.2},
};

// Ideal-gas heat capacity Cp/R of a component, rising with its molar mass.
double cp_over_R(double M) { return 4.0 + 0.16 * std::max(M - 16.0, 0.0); }

// The components of a "file" with positive fraction, normalised.
std::vector<IdealBackend::Component> read_back(const std::vector<IdealBackend::Component>& file) {
    std::vector<IdealBackend::Component> kept;
    for (const auto& c : file) {
        if (c.z > 0.0) kept.push_back(c);
    }
    double sum = 0.0;
    for (const auto& c : kept) sum += c.z;
    for (auto& c : kept) c.z /= sum;
    return kept;
}

// Rachford-Rice: the vapour fraction in (0, 1) where sum z(K-1)/(1+b(K-1)) = 0,
// by bisection (the function falls monotonically in b).
double rachford_rice(std::span<const double> z, std::span<const double> K) {
    auto g = [&](double b) {
        double s = 0.0;
        for (std::size_t i = 0; i < z.size(); ++i) s += z[i] * (K[i] - 1.0) / (1.0 + b * (K[i] - 1.0));
        return s;
    };
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        (g(mid) > 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

struct PtSplit {
    int nph = 0;
    std::array<int, kMaxPhases> code{};
    std::array<double, kMaxPhases> beta{};
    std::array<std::array<double, kMaxLoadedComponents>, kMaxPhases> x{};
};

} // namespace

double IdealBackend::wilson_K(int i, double P_atm, double T_K) const {
    const Component& c = loaded_[i];
    return c.pc / P_atm * std::exp(5.373 * (1.0 + c.omega) * (1.0 - c.tc / T_K));
}

double IdealBackend::vapour_enthalpy(int i, double T_K) const {
    return kR * cp_over_R(loaded_[i].M) * (T_K - kTref);
}

double IdealBackend::liquid_enthalpy(int i, double T_K) const {
    const Component& c = loaded_[i];
    return vapour_enthalpy(i, T_K) - kR * 5.373 * (1.0 + c.omega) * c.tc;
}

void IdealBackend::OPENOUT(int IOPEN, std::string_view FNAME, int LO, int HI, int& IER) {
    ++openout_calls;
    last_openout = {IOPEN, std::string(FNAME), LO, HI};
    pvt::state().flash.print_channel = IOPEN == 1 ? LO : 0;
    IER = openout_error;
}

void IdealBackend::WEAVEFLU(std::span<const std::string, kMaxFluids + 1> FNAME, int NFLU, int BASIS,
                            const FluidInputs& fluids, std::span<const std::string, kMaxFluids> TAG,
                            WovenFluid& woven, int& IER) {
    ++weave_calls;
    last_weave = {std::vector<std::string>(FNAME.begin(), FNAME.end()), NFLU, BASIS, fluids,
                  std::vector<std::string>(TAG.begin(), TAG.end())};
    IER = weave_error;
    if (IER != 0) return;
    // One fluid with given properties is all this stand-in characterises.
    if (NFLU != 1 || fluids.MODE[0] != 1) {
        IER = 1;
        return;
    }
    const int n = fluids.NCF[0];
    if (n < 0 || n > kMaxDatabaseComponents) {
        IER = 1;
        return;
    }
    std::vector<std::pair<int, Component>> indexed;
    std::array<bool, 8> aqueous_present{};
    for (int i = 0; i < n; ++i) {
        const int index = database_index(fluids.CODES[0][i]);
        if (index == 0) {
            IER = 1;
            return;
        }
        if (index <= 7) aqueous_present[index] = true;
        indexed.push_back({index, Component{fluids.CODES[0][i], database_name(index), fluids.ZF[0][i],
                                            fluids.MF[0][i], fluids.PCF[0][i], fluids.TCF[0][i],
                                            fluids.OMF[0][i], fluids.DF[0][i], fluids.TBF[0][i]}});
    }
    for (int t = 1; t <= 7; ++t) {
        if (!aqueous_present[t]) indexed.push_back({t, kAqueous[t - 1]});
    }
    std::stable_sort(indexed.begin(), indexed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (indexed.size() > static_cast<std::size_t>(kMaxDatabaseComponents)) {
        IER = 1;
        return;
    }
    std::vector<Component>& file = files_[FNAME[0]];
    file.clear();
    for (const auto& entry : indexed) file.push_back(entry.second);

    const std::vector<Component> kept = read_back(file);
    woven = WovenFluid{};
    woven.NC = static_cast<int>(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Component& c = kept[i];
        woven.Z[0][i] = c.z;
        woven.Z[1][i] = c.z;
        woven.CODE[i] = c.code;
        woven.M[i] = c.M;
        woven.TP[i] = c.M;
        woven.RHO[i] = c.rho;
        woven.PC[i] = c.pc;
        woven.TC[i] = c.tc;
        woven.OMEGA[i] = c.omega;
        woven.TB[i] = c.tb;
        woven.NAME[i] = c.name;
    }
    (void)BASIS;
}

void IdealBackend::INITIA(std::string_view FNAME, int& IFLASH, int& IMODEL, int NOKIJ, int& NC,
                          std::span<double, kMaxLoadedComponents> Z, double EPSLNI, int ITMLNI, int IAUTO,
                          int& IER) {
    ++initia_calls;
    last_initia = {std::string(FNAME), IFLASH, IMODEL, NOKIJ, EPSLNI, ITMLNI, IAUTO};
    IER = load_error;
    if (IER != 0) return;
    const auto file = files_.find(std::string(FNAME));
    if (file == files_.end()) {
        IER = 1;
        return;
    }
    std::vector<Component> kept = read_back(file->second);
    if (kept.size() > static_cast<std::size_t>(kMaxLoadedComponents)) {
        IER = 1;
        return;
    }
    loaded_ = std::move(kept);
    NC = static_cast<int>(loaded_.size());
    std::fill(Z.begin(), Z.end(), 0.0);
    for (int i = 0; i < NC; ++i) Z[i] = loaded_[i].z;

    pvt::FlashControl& control = pvt::state().flash;
    if (IFLASH == 0 || IFLASH == 2) control.flash_kind = 1;
    if (IFLASH == 1) control.flash_kind = 3;
    pvt::validate_flash_control(control, EPSLNI, ITMLNI);
}

void IdealBackend::FLASHDRV(int MODE, double& P, double SPEC, int NC, std::span<double> Z, int& IOPT, double& T,
                            int& NPH, std::span<int, kMaxPhases> IPHASE, std::span<double, kMaxPhases> BETA,
                            std::span<double, kMaxLoadedComponents * kMaxPhases> X, double& POUT, int& IER) {
    ++flash_calls;
    (void)IOPT;
    IER = 0;
    const int n = static_cast<int>(loaded_.size());
    if (NC != n || NC <= 0 || static_cast<int>(Z.size()) < NC || P <= 0.0) {
        IER = 1;
        return;
    }
    // Refused as the package refuses them: a specification that is no
    // number, a temperature that is not positive.
    if (!std::isfinite(SPEC) || (MODE == 1 && SPEC <= 0.0)) {
        IER = 1;
        return;
    }
    const double sum = std::accumulate(Z.begin(), Z.begin() + NC, 0.0);
    if (sum <= 0.0) {
        IER = 1;
        return;
    }
    for (int i = 0; i < NC; ++i) Z[i] /= sum;

    auto split = [&](double T_K) {
        PtSplit s;
        std::vector<double> K(NC);
        for (int i = 0; i < NC; ++i) K[i] = wilson_K(i, P, T_K);
        double g0 = 0.0, g1 = 0.0;
        for (int i = 0; i < NC; ++i) {
            g0 += Z[i] * (K[i] - 1.0);
            g1 += Z[i] * (1.0 - 1.0 / K[i]);
        }
        if (g0 <= 0.0 || g1 >= 0.0) {
            s.nph = 1;
            s.code[0] = g0 <= 0.0 ? 1 : 2;
            s.beta[0] = 1.0;
            std::copy_n(Z.begin(), NC, s.x[0].begin());
            return s;
        }
        const double b = rachford_rice(std::span<const double>(Z.data(), NC), K);
        s.nph = 2;
        s.code = {2, 1, 0};
        s.beta = {b, 1.0 - b, 0.0};
        for (int i = 0; i < NC; ++i) {
            const double x = Z[i] / (1.0 + b * (K[i] - 1.0));
            s.x[1][i] = x;
            s.x[0][i] = K[i] * x;
        }
        return s;
    };
    auto enthalpy = [&](const PtSplit& s, double T_K) {
        double h = 0.0;
        for (int k = 0; k < s.nph; ++k) {
            for (int i = 0; i < NC; ++i) {
                const double hi = s.code[k] == 2 ? vapour_enthalpy(i, T_K) : liquid_enthalpy(i, T_K);
                h += s.beta[k] * s.x[k][i] * hi;
            }
        }
        return h;
    };

    PtSplit result;
    POUT = P;
    switch (MODE) {
    case 1:  // given pressure and temperature
        T = SPEC;
        if (T <= 0.0) {
            IER = 1;
            return;
        }
        result = split(T);
        break;
    case 2: {  // given pressure and enthalpy (J/mol): bisection on T
        double lo = 50.0, hi = 3000.0;
        if (enthalpy(split(lo), lo) > SPEC || enthalpy(split(hi), hi) < SPEC) {
            IER = 1;
            return;
        }
        for (int it = 0; it < 200; ++it) {
            const double mid = 0.5 * (lo + hi);
            (enthalpy(split(mid), mid) < SPEC ? lo : hi) = mid;
        }
        T = 0.5 * (lo + hi);
        result = split(T);
        break;
    }
    default:  // entropy and saturation flashes are beyond this stand-in
        IER = 1;
        return;
    }
    NPH = result.nph;
    for (int k = 0; k < kMaxPhases; ++k) {
        IPHASE[k] = result.code[k];
        BETA[k] = result.beta[k];
        for (int i = 0; i < kMaxLoadedComponents; ++i) X[k * kMaxLoadedComponents + i] = result.x[k][i];
    }
    if (unconverged && unconverged(MODE, P, T)) IER = -1;
}

void IdealBackend::PHASPROP(int NC, int NPH, double P, double T, std::span<const int, kMaxPhases> IPHASE,
                            std::span<const double, kMaxLoadedComponents * kMaxPhases> X,
                            std::span<const double, kMaxPhases> /*BETA*/, const PhasePropRequest& request,
                            PhasePropResult& result, int& IER) {
    IER = 0;
    if (NC != static_cast<int>(loaded_.size()) || NPH < 0 || NPH > kMaxPhases || P <= 0.0 || T <= 0.0) {
        IER = 1;
        return;
    }
    for (int k = 0; k < NPH; ++k) {
        const int code = IPHASE[k];
        if (code < 1 || code > 3) continue;
        const double* x = X.data() + k * kMaxLoadedComponents;
        double sum = 0.0, mass = 0.0, volume = 0.0, h = 0.0, cp = 0.0;
        for (int i = 0; i < NC; ++i) {
            sum += x[i];
            mass += x[i] * loaded_[i].M;
            if (loaded_[i].rho > 0.0) volume += x[i] * loaded_[i].M / loaded_[i].rho;
            h += x[i] * (code == 2 ? vapour_enthalpy(i, T) : liquid_enthalpy(i, T));
            cp += x[i] * kR * cp_over_R(loaded_[i].M);
        }
        const double M = sum > 0.0 ? mass / sum : 0.0;
        result.molar_mass[k] = M;
        if (code == 2 || volume <= 0.0) {
            result.compressibility[k] = 1.0;
            result.density[k] = P * M / (kRcm3 * T);
        } else {
            result.density[k] = mass / volume;
            result.compressibility[k] = P * (volume / sum) / (kRcm3 * T);
        }
        const int c = code - 1;
        if (request.enthalpy[c] == 1) result.enthalpy[k] = sum > 0.0 ? h / sum : 0.0;
        if (request.heat_capacity[c] == 1) result.heat_capacity[k] = sum > 0.0 ? cp / sum : 0.0;
        if (request.cp_cv_ratio[c] == 1 && sum > 0.0) {
            const double cpm = cp / sum;
            result.cp_cv_ratio[k] = code == 2 ? cpm / (cpm - kR) : 1.0;
        }
    }
}

void IdealBackend::MIXMOLW(int I1, int I2, std::span<const double> Z, double& AMW) {
    double mass = 0.0, sum = 0.0;
    const int last = std::min({I2, static_cast<int>(loaded_.size()), static_cast<int>(Z.size())});
    for (int i = std::max(I1, 1); i <= last; ++i) {
        mass += Z[i - 1] * loaded_[i - 1].M;
        sum += Z[i - 1];
    }
    AMW = sum != 0.0 ? mass / sum : 0.0;
}

} // namespace orv::properties::testing
