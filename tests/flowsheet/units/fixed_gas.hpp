// A stand-in PVT package for the compressor, expander and cooler tests: one
// gas phase with a fixed heat-capacity ratio, a fixed compressibility and a
// constant molar heat capacity, so the polytropic formulas have closed-form
// answers. Molar masses are those of the property calculator's component
// table; enthalpy is Cp (T - 298.15) J/mol; density P M / (Z R T); entropy
// Cp ln(T / 298.15) - Z R ln(P / 1 atm) J/(mol K), which with those obeys
// dh = T ds + v dP. A flash at given temperature returns that temperature,
// one at given enthalpy or entropy the temperature of that value. The
// fixture installs it as the package and marks the 19 stream components
// characterised.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "properties/characterisation.hpp"
#include "properties/property_package.hpp"
#include "properties/pvt_backend.hpp"
#include "properties/stream.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet::test {

class FixedGasBackend : public properties::PvtBackend {
public:
    static constexpr double kRcm3 = 82.05746;  // cm3 atm / (mol K)
    static constexpr double kTref = 298.15;    // K, zero of the enthalpy and of the entropy at 1 atm
    static constexpr double kR = kRcm3 * 0.101325;  // J/(mol K)

    // Molar entropy, J/(mol K), at T (K) and P (atm).
    double Entropy(double T, double P_atm) const { return cp_molar * std::log(T / kTref) - Z * kR * std::log(P_atm); }

    double ratio = 1.3;        // Cp/Cv
    double Z = 0.9;            // compressibility
    double cp_molar = 40.0;    // J/(mol K)
    int failing_mode = 0;      // flashes of this mode (1 PT, 2 PH, 3 PS) fail with error 1
    int phase_code = properties::kVapour;  // the one phase every flash finds (a "liquid" of the same properties)
    // Below 1: every flash finds a vapour of this molar (and, the
    // compositions being equal, mass) fraction and a liquid of the rest.
    double vapour_fraction = 1.0;

    // Mean molar mass (g/mol) of mole fractions in stream order.
    static double MolarMass(const double* x, int n) {
        double mass = 0.0, sum = 0.0;
        for (int i = 0; i < n && i < kComponentCount; ++i) {
            mass += x[i] * properties::PropertyPackage::kMolarMass[static_cast<std::size_t>(i)];
            sum += x[i];
        }
        return sum > 0.0 ? mass / sum : 0.0;
    }

    void OPENOUT(int, std::string_view, int, int, int& IER) override { IER = 1; }
    void WEAVEFLU(std::span<const std::string, properties::kMaxFluids + 1>, int, int, const properties::FluidInputs&,
                  std::span<const std::string, properties::kMaxFluids>, properties::WovenFluid&, int& IER) override {
        IER = 1;
    }
    void INITIA(std::string_view, int&, int&, int, int&, std::span<double, properties::kMaxLoadedComponents>, double,
                int, int, int& IER) override {
        IER = 1;
    }

    void FLASHDRV(int MODE, double& P, double SPEC, int NC, std::span<double> Zf, int&, double& T, int& NPH,
                  std::span<int, properties::kMaxPhases> IPHASE, std::span<double, properties::kMaxPhases> BETA,
                  std::span<double, properties::kMaxLoadedComponents * properties::kMaxPhases> X, double& POUT,
                  int& IER) override {
        IER = 0;
        ++flashes;
        const double sum = std::accumulate(Zf.begin(), Zf.begin() + NC, 0.0);
        if (MODE == failing_mode) {
            IER = 1;
            return;
        }
        if (MODE == 1) {
            T = SPEC;
        } else if (MODE == 2) {
            T = kTref + SPEC / cp_molar;
        } else if (MODE == 3) {
            T = kTref * std::exp((SPEC + Z * kR * std::log(P)) / cp_molar);
        } else {
            IER = 1;
            return;
        }
        NPH = 1;
        std::fill(IPHASE.begin(), IPHASE.end(), 0);
        std::fill(BETA.begin(), BETA.end(), 0.0);
        std::fill(X.begin(), X.end(), 0.0);
        IPHASE[0] = phase_code;
        BETA[0] = 1.0;
        for (int i = 0; i < NC; ++i) X[static_cast<std::size_t>(i)] = sum > 0.0 ? Zf[static_cast<std::size_t>(i)] / sum : 0.0;
        if (vapour_fraction < 1.0) {
            NPH = 2;
            IPHASE[0] = properties::kVapour;
            IPHASE[1] = properties::kLiquid;
            BETA[0] = vapour_fraction;
            BETA[1] = 1.0 - vapour_fraction;
            std::copy_n(X.begin(), NC, X.begin() + properties::kMaxLoadedComponents);
        }
        POUT = P;
    }

    void PHASPROP(int NC, int NPH, double P, double T, std::span<const int, properties::kMaxPhases>,
                  std::span<const double, properties::kMaxLoadedComponents * properties::kMaxPhases> X,
                  std::span<const double, properties::kMaxPhases>, const properties::PhasePropRequest&,
                  properties::PhasePropResult& result, int& IER) override {
        IER = 0;
        for (int k = 0; k < NPH; ++k) {
            const double M = MolarMass(X.data() + k * properties::kMaxLoadedComponents, NC);
            const double rho = P * M / (Z * kRcm3 * T);  // g/cm3
            result.molar_mass[k] = M;
            result.compressibility[k] = Z;
            result.density[k] = rho;
            result.density_dT[k] = -rho / T;
            result.density_dP[k] = rho / P;
            result.enthalpy[k] = cp_molar * (T - kTref);
            result.entropy[k] = Entropy(T, P);
            result.heat_capacity[k] = cp_molar;
            result.cp_cv_ratio[k] = ratio;
            result.joule_thomson[k] = 0.0;
        }
    }

    void MIXMOLW(int I1, int I2, std::span<const double> z, double& AMW) override {
        const int first = std::max(I1, 1);
        const int last = std::min<int>(I2, static_cast<int>(z.size()));
        AMW = first <= last ? MolarMass(z.data() + first - 1, last - first + 1) : 0.0;
    }

    int flashes = 0;
};

// The stand-in installed and the stream components characterised for the
// test's lifetime; a stream table to work on.
class FixedGasUnits : public ::testing::Test {
protected:
    FixedGasUnits() {
        properties::reset_characterisation();
        properties::characterisation_state().characterised = 1;
        properties::characterisation_state().component_count = kComponentCount;
    }
    ~FixedGasUnits() override { properties::reset_characterisation(); }

    // A gas of 10 t/h of water and methane whose mean molar mass is exactly
    // `M` kg/kmol (between the two components' molar masses).
    static Stream GasOfMolarMass(double M, double P_bar, double T_K, double total_tph = 10.0) {
        const double Mw = properties::PropertyPackage::kMolarMass[0];
        const double Mm = properties::PropertyPackage::kMolarMass[3];
        // total / (w / Mw + (total - w) / Mm) = M
        const double w = (total_tph / M - total_tph / Mm) / (1.0 / Mw - 1.0 / Mm);
        Stream s;
        s.flows[0] = w;
        s.flows[3] = total_tph - w;
        s.phase_known = 1;
        s.phase = kVapor;
        s.pressure_known = 1;
        s.pressure = P_bar;
        s.temperature_known = 1;
        s.temperature = T_K;
        return s;
    }

    Stream Row(int n) {
        Stream s;
        s.Load(table_, n);
        return s;
    }
    void Put(const Stream& s, int n) { s.Store(table_, n); }

    // Specific enthalpy (kJ/kg) of the stand-in at T for molar mass M.
    double Enthalpy(double T_K, double M) const { return gas_.cp_molar * (T_K - FixedGasBackend::kTref) / M; }
    // Density (kg/m3) of the stand-in.
    double Density(double P_bar, double T_K, double M) const {
        return 1000.0 * (P_bar / properties::kBarPerAtm) * M / (gas_.Z * FixedGasBackend::kRcm3 * T_K);
    }

    FixedGasBackend gas_;
    properties::ScopedPvtBackend installed_{gas_};
    StreamTable table_;
};

} // namespace orv::flowsheet::test
