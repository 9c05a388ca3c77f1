// A small stand-in for the PVT package in the property interface's tests:
// ideal gas and ideal liquid solution with Wilson K-values, split by
// Rachford-Rice. It characterises one fluid with given properties the way the
// package does (aqueous completion, database order, zero fractions dropped on
// loading), loads it, validates FlashControl, flashes at given pressure and
// temperature or enthalpy and gives densities, molar masses, enthalpies and
// heat capacities. It records the arguments it was called with.
//
// Characterisation "files" are kept in memory by name; nothing is written.
#pragma once

#include "properties/pvt_backend.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orv::properties::testing {

class IdealBackend : public PvtBackend {
public:
    // One component of a characterised fluid.
    struct Component {
        int code = 0;
        std::string name;  // 8 characters
        double z = 0.0;
        double M = 0.0;      // g/mol
        double pc = 0.0;     // atm
        double tc = 0.0;     // K
        double omega = 0.0;
        double rho = 0.0;    // g/cm3
        double tb = 0.0;     // K
    };

    // Arguments of the last calls.
    struct WeaveCall {
        std::vector<std::string> FNAME;
        int NFLU = 0;
        int BASIS = 0;
        FluidInputs fluids;
        std::vector<std::string> TAG;
    };
    struct InitiaCall {
        std::string FNAME;
        int IFLASH = 0;
        int IMODEL = 0;
        int NOKIJ = 0;
        double EPSLNI = 0.0;
        int ITMLNI = 0;
        int IAUTO = 0;
    };
    struct OpenoutCall {
        int IOPEN = 0;
        std::string FNAME;
        int LO = 0;
        int HI = 0;
    };

    void OPENOUT(int IOPEN, std::string_view FNAME, int LO, int HI, int& IER) override;
    void WEAVEFLU(std::span<const std::string, kMaxFluids + 1> FNAME, int NFLU, int BASIS,
                  const FluidInputs& fluids, std::span<const std::string, kMaxFluids> TAG, WovenFluid& woven,
                  int& IER) override;
    void INITIA(std::string_view FNAME, int& IFLASH, int& IMODEL, int NOKIJ, int& NC,
                std::span<double, kMaxLoadedComponents> Z, double EPSLNI, int ITMLNI, int IAUTO,
                int& IER) override;
    void FLASHDRV(int MODE, double& P, double SPEC, int NC, std::span<double> Z, int& IOPT, double& T, int& NPH,
                  std::span<int, kMaxPhases> IPHASE, std::span<double, kMaxPhases> BETA,
                  std::span<double, kMaxLoadedComponents * kMaxPhases> X, double& POUT, int& IER) override;
    void PHASPROP(int NC, int NPH, double P, double T, std::span<const int, kMaxPhases> IPHASE,
                  std::span<const double, kMaxLoadedComponents * kMaxPhases> X,
                  std::span<const double, kMaxPhases> BETA, const PhasePropRequest& request,
                  PhasePropResult& result, int& IER) override;
    void MIXMOLW(int I1, int I2, std::span<const double> Z, double& AMW) override;

    // The model behind the flashes, per loaded component (index from 0).
    double wilson_K(int i, double P_atm, double T_K) const;
    // Ideal-gas enthalpy (J/mol, 0 at 298.15 K) and the liquid's, lower by a
    // heat of vaporisation consistent with the Wilson K-value.
    double vapour_enthalpy(int i, double T_K) const;
    double liquid_enthalpy(int i, double T_K) const;

    const std::vector<Component>& loaded() const { return loaded_; }

    // Call counts and last arguments.
    int openout_calls = 0;
    int weave_calls = 0;
    int initia_calls = 0;
    int flash_calls = 0;
    OpenoutCall last_openout;
    WeaveCall last_weave;
    InitiaCall last_initia;

    // Failure codes to report instead of working (0: work normally).
    int openout_error = 0;
    int weave_error = 0;
    int load_error = 0;
    // Flashes (mode, pressure in atm, temperature in K of the answer) that
    // this says did not converge return their answer with IER -1, as the
    // package returns a two-phase split short of its tolerance.
    std::function<bool(int MODE, double P_atm, double T_K)> unconverged;

private:
    std::map<std::string, std::vector<Component>> files_;
    std::vector<Component> loaded_;
};

} // namespace orv::properties::testing
