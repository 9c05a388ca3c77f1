#include "properties/package_backend.hpp"

#include "common/error.hpp"
#include "properties/characterisation.hpp"
#include "pvt/interface.hpp"
#include "pvt/phase_loss.hpp"
#include "pvt/state.hpp"
#include "pvt/weave.hpp"

#include <memory>
#include <stdexcept>

namespace orv::properties {

static_assert(kMaxLoadedComponents == pvt::NMX);
static_assert(kMaxPhases == pvt::kPhasePositions);
static_assert(kMaxDatabaseComponents == pvt::kDatabaseSize);
static_assert(kMaxFluids == pvt::kMaxWeaveFluids);

namespace {

pvt::WeaveInputs weave_inputs(const FluidInputs& in) {
    pvt::WeaveInputs out;
    out.WEIGHT = in.WEIGHT;
    out.MODE = in.MODE;
    out.PLUS1 = in.PLUS1;
    out.PLUS2 = in.PLUS2;
    out.PLUS3 = in.PLUS3;
    out.NCF = in.NCF;
    out.CODES = in.CODES;
    out.ZF = in.ZF;
    out.MF = in.MF;
    out.DF = in.DF;
    out.PCF = in.PCF;
    out.TCF = in.TCF;
    out.OMF = in.OMF;
    out.TBF = in.TBF;
    return out;
}

void copy_woven(const pvt::WovenComposition& in, WovenFluid& out) {
    out.NC = in.NC;
    out.Z = in.Z;
    out.CODE = in.CODE;
    out.M = in.M;
    out.TP = in.TP;
    out.RHO = in.RHO;
    out.PC = in.PC;
    out.TC = in.TC;
    out.OMEGA = in.OMEGA;
    out.TB = in.TB;
    out.NAME = in.NAME;
}

pvt::PhasPropRequest package_request(const PhasePropRequest& in) {
    pvt::PhasPropRequest out;
    out.density = in.density;
    out.density_dP = in.density_dP;
    out.density_dT = in.density_dT;
    out.density_dx = in.density_dx;
    out.viscosity = in.viscosity;
    out.interfacial_tension = in.interfacial_tension;
    out.enthalpy = in.enthalpy;
    out.heat_capacity = in.heat_capacity;
    out.conductivity = in.thermal_conductivity;
    out.entropy = in.entropy;
    out.cp_cv = in.cp_cv_ratio;
    out.sound_speed = in.sound_speed;
    out.joule_thomson = in.joule_thomson;
    return out;
}

void copy_result(const pvt::PhasPropResult& in, PhasePropResult& out) {
    out.compressibility = in.Z;
    out.density = in.density;
    out.density_dT = in.density_dT;
    out.density_dP = in.density_dP;
    out.density_dx = in.density_dx;
    out.molar_mass = in.M;
    out.enthalpy = in.enthalpy;
    out.entropy = in.entropy;
    out.heat_capacity = in.heat_capacity;
    out.viscosity = in.viscosity;
    out.thermal_conductivity = in.conductivity;
    out.sound_speed = in.sound_speed;
    out.cp_cv_ratio = in.cp_cv;
    out.joule_thomson = in.joule_thomson;
    out.interfacial_tension = in.interfacial_tension;
}

} // namespace

void PackageBackend::OPENOUT(int IOPEN, std::string_view FNAME, int LO, int HI, int& IER) {
    pvt::OPENOUT(IOPEN, FNAME, LO, HI, IER);
}

void PackageBackend::WEAVEFLU(std::span<const std::string, kMaxFluids + 1> FNAME, int NFLU,
                              int BASIS, const FluidInputs& fluids,
                              std::span<const std::string, kMaxFluids> TAG, WovenFluid& woven,
                              int& IER) {
    // The package's records are large; they live on the heap for the call.
    const auto inputs = std::make_unique<pvt::WeaveInputs>(weave_inputs(fluids));
    auto result = std::make_unique<pvt::WovenComposition>();
    pvt::guarded_entry(IER, [&] {
        pvt::WEAVEFLU(FNAME, NFLU, BASIS, *inputs, TAG, *result, IER);
    });
    copy_woven(*result, woven);
}

void PackageBackend::INITIA(std::string_view FNAME, int& IFLASH, int& IMODEL, int NOKIJ, int& NC,
                            std::span<double, kMaxLoadedComponents> Z, double EPSLNI, int ITMLNI,
                            int IAUTO, int& IER) {
    pvt::INITIA(FNAME, IFLASH, IMODEL, NOKIJ, NC, Z, EPSLNI, ITMLNI, IAUTO, IER);
}

void PackageBackend::FLASHDRV(int MODE, double& P, double SPEC, int NC, std::span<double> Z,
                              int& IOPT, double& T, int& NPH, std::span<int, kMaxPhases> IPHASE,
                              std::span<double, kMaxPhases> BETA,
                              std::span<double, kMaxLoadedComponents * kMaxPhases> X,
                              double& POUT, int& IER) {
    pvt::FLASHDRV(MODE, P, SPEC, NC, Z, IOPT, T, NPH, IPHASE, BETA, X, POUT, IER);
}

void PackageBackend::PHASPROP(int NC, int NPH, double P, double T,
                              std::span<const int, kMaxPhases> IPHASE,
                              std::span<const double, kMaxLoadedComponents * kMaxPhases> X,
                              std::span<const double, kMaxPhases> BETA,
                              const PhasePropRequest& request, PhasePropResult& result, int& IER) {
    pvt::PhasPropResult out;
    pvt::PHASPROP(NC, NPH, P, T, IPHASE, X, BETA, package_request(request), out, IER);
    copy_result(out, result);
}

void PackageBackend::MIXMOLW(int I1, int I2, std::span<const double> Z, double& AMW) {
    try {
        pvt::MIXMOLW(I1, I2, Z, AMW);
    } catch (const std::out_of_range& e) {
        throw orv::FatalError(e.what(), -1);
    }
}

void PackageBackend::PHASLOSS(int NC, double P, double T, std::span<const double> Z, int NPH,
                              std::span<const double, kMaxPhases> BETA,
                              std::span<const double, kMaxLoadedComponents * kMaxPhases> X, double SHARE,
                              PhaseLossCheck& result, int& IER) {
    pvt::PhaseLoss loss;
    pvt::PHASLOSS(NC, P, T, Z, NPH, BETA, X, SHARE, loss, IER);
    // The package's kinds (liquid 1, vapour 2, water 3) are the stream phase codes.
    result = PhaseLossCheck{loss.unstable, loss.phases, loss.smallest_mass_fraction, loss.lost_phase};
}

PackageBackend& package_backend() {
    static PackageBackend backend;
    return backend;
}

void install_package_backend() { set_pvt_backend(&package_backend()); }

} // namespace orv::properties
