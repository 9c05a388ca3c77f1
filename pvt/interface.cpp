#include "pvt/interface.hpp"

#include "pvt/mp_flash.hpp"

#include "common/channels.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "pvt/answer_check.hpp"
#include "pvt/charfile.hpp"
#include "pvt/database.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/hs_flash.hpp"
#include "pvt/mp_flash.hpp"
#include "pvt/mp_hs_flash.hpp"
#include "pvt/mp_saturation.hpp"
#include "pvt/numerics.hpp"
#include "pvt/package_files.hpp"
#include "pvt/phase_label.hpp"
#include "pvt/phase_props.hpp"
#include "pvt/printout.hpp"
#include "pvt/saturation.hpp"
#include "pvt/tp_flash.hpp"
#include "pvt/transport.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace orv::pvt {

namespace {

constexpr std::size_t kColumn = static_cast<std::size_t>(NMX);

// Gas constant of the volumetric formulas, cm3 atm/(mol K).
constexpr double kRvol = kVolumeGasConstant;

// Equation-of-state request code of PHASEOS: second temperature level
// without ln(phi), and the same with ln(phi) and its T and P derivatives.
constexpr int kPhaseosVolumeDerivatives = 5;
constexpr int kPhaseosWithLnphi = 6;

// Detail level of the flash print-out: the component tables.
constexpr int kFlashPrintDetail = 2;

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// A composition of n entries that can be flashed or evaluated: finite,
// non-negative, with a positive sum.
bool usable_composition(std::span<const double> x, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double v = x[static_cast<std::size_t>(i)];
        if (!std::isfinite(v) || v < 0.0) return false;
        sum += v;
    }
    return sum > 0.0 && std::isfinite(sum);
}

// Writes the message (severity 1) and sets IER; returns false so that
// callers can write `return refuse(...)`.
bool refuse(std::string_view message, int& IER) {
    report_entry_failure(message, IER);
    return false;
}

// Checks the arguments common to FLASHDRV and PHASPROP against the loaded fluid.
bool check_loaded(const FlashContext& ctx, int NC, std::size_t composition_size, int& IER) {
    if (!fluid_loaded(ctx.fluid, ctx.eos)) return refuse(kMsgNotLoaded, IER);
    if (NC != ctx.fluid.NC || static_cast<std::size_t>(NC) > composition_size) {
        return refuse(kMsgComponentCount, IER);
    }
    return true;
}

// The parts of the package state that a load replaces, kept so that a
// failed load can put them back.
struct LoadSnapshot {
    LoadedFluid fluid;
    EosState eos;
    FlashControl flash;
    TransportSettings transport;
    UnitTables units;

    static std::unique_ptr<LoadSnapshot> take() {
        const PvtState& s = state();
        auto snapshot = std::make_unique<LoadSnapshot>();
        snapshot->fluid = s.fluid;
        snapshot->eos = s.eos;
        snapshot->flash = s.flash;
        snapshot->transport = s.transport;
        snapshot->units = s.units;
        return snapshot;
    }
    void restore() const {
        PvtState& s = state();
        s.fluid = fluid;
        s.eos = eos;
        s.flash = flash;
        s.transport = transport;
        s.units = units;
    }
};

// What the IAUTO rule chooses from the loaded components.
void choose_automatically(const SpecialPositions& p, int& IFLASH, int& IMODEL) {
    const bool inhibitor_or_salt =
        p.methanol > 0 || p.meg > 0 || p.deg > 0 || p.teg > 0 || p.nacl > 0 || p.cacl2 > 0;
    if (inhibitor_or_salt) {
        IFLASH = 1;
        IMODEL = 1;
    } else if (p.water > 0) {
        IFLASH = 1;
        IMODEL = 0;
    } else {
        IFLASH = 0;
        IMODEL = 0;
    }
}

// The body of INITIA; returns with IER set.
void load(std::string_view FNAME, int& IFLASH, int& IMODEL, int NOKIJ, int& NC,
          std::span<double, NMX> Z, double EPSLNI, int ITMLNI, int IAUTO, int& IER) {
    // 1. Read the file (no experimental data, zero fractions dropped); READCHR
    // refuses more than NMX retained components with its message.
    CharFile file;
    if (READCHR(FNAME, file, 0, 0) != 0) {
        IER = kEntryFailed;
        return;
    }
    if (file.NC() == 0) {
        refuse(kMsgNoComponents, IER);
        return;
    }
    if (NOKIJ == -1) {
        refuse(kMsgKijCountsOnly, IER);
        return;
    }
    SORTCOMP(file.components);
    const int flag1 = file.FK != 0 ? file.FLAG1() : 0;
    LOADFLUID(file.components, flag1);
    PvtState& s = state();
    const LoadedFluid& f = s.fluid;

    // 2. Flash kind and model from the components present.
    if (IAUTO == 1) choose_automatically(f.positions, IFLASH, IMODEL);

    // 3. Equation of state.
    int model = s.eos.model;
    switch (IMODEL) {
    case 0: model = kEosSrk; break;            // SRK
    case 1: model = kEosSrkHuronVidal; break;  // SRK with Huron-Vidal mixing
    default: break;                            // keeps the previous model
    }
    std::array<int, NMX> codes{};
    std::copy_n(f.code.begin(), f.NC, codes.begin());
    EOSPARM(0, {}, {}, model, NOKIJ, f.NC, codes, IER);
    if (IER > 0) return;

    // 4. Flash settings.
    switch (IFLASH) {
    case 0:  // two-phase
    case 2:  // two-phase with the wax set-up
        s.flash.flash_kind = kFlashKindTwoPhase;
        break;
    case 1:  // multiphase
        s.flash.flash_kind = kFlashKindMultiphase;
        break;
    default:  // keeps the previous kind
        break;
    }
    validate_flash_control(s.flash, EPSLNI, ITMLNI);

    // 5. The wax-component list of IFLASH 2 is read by no calculation of the
    // package and is not built.

    // 6. Transport-property settings: corresponding states, parachor
    // tensions, shifted densities.
    PROPSET(f.NC, kDefaultDensityMethod, kDefaultViscosityMethod, kDefaultConductivityMethod,
            kDefaultIftMethod, kDefaultSoundMethod[0], kDefaultSoundMethod[1],
            kDefaultSoundMethod[2], std::span<const double>(f.transport_M.data(), kColumn), 0,
            {}, IER);
    if (IER > 0) return;

    // 7. Print-out units.
    select_default_print_units(s.units);

    NC = f.NC;
    std::fill(Z.begin(), Z.end(), 0.0);
    for (std::size_t i = 0; i < file.components.size(); ++i) Z[i] = file.components[i].z;
}

// Two-phase PH or PS flash, with the message when it does not converge.
void flash_hs_two_phase(const FlashContext& ctx, int MODE, int NC, std::span<double> Z, double P,
                        double SPEC, double& T, std::span<double> x1, std::span<double> x2,
                        std::array<double, kPhasePositions>& Zf,
                        std::array<double, kPhasePositions>& beta, int& NPH, int& IER) {
    HSFLASH2(ctx, MODE, NC, Z, x1, x2, T, P, SPEC, P, Zf[0], Zf[1], beta[1], NPH, IER);
    if (IER > 0) {
        // The flash's own reason follows the message, on the same line.
        std::string message(MODE == kFlashPS ? kMsgPsNotConverged : kMsgPhNotConverged);
        const std::string& reason = ctx.hs.last.message;
        if (!reason.empty()) message += ": " + reason;
        RTNMSG(1, message);
        return;
    }
    beta[0] = 1.0 - beta[1];
}

// The phases of a flash's answer that are one (same_phase) merged into the
// first of them, fraction-weighted; the positions that remain close up. A
// single phase left is the feed.
void merge_returned_phases(int NC, std::span<const double> Z, int& NPH, std::span<double> x1,
                           std::span<double> x2, std::span<double> x3,
                           std::array<double, kPhasePositions>& Zf,
                           std::array<double, kPhasePositions>& beta) {
    const std::array<std::span<double>, kPhasePositions> x{x1, x2, x3};
    bool merged = false;
    for (int a = 0; a < NPH; ++a) {
        for (int b = a + 1; b < NPH; ++b) {
            const auto ua = static_cast<std::size_t>(a);
            const auto ub = static_cast<std::size_t>(b);
            if (!(beta[ua] > 0.0) || !(beta[ub] > 0.0)) continue;
            if (!same_phase(NC, x[ua], Zf[ua], x[ub], Zf[ub])) continue;
            const double sum = beta[ua] + beta[ub];
            for (int i = 0; i < NC; ++i) {
                const auto k = static_cast<std::size_t>(i);
                x[ua][k] = (beta[ua] * x[ua][k] + beta[ub] * x[ub][k]) / sum;
            }
            beta[ua] = sum;
            beta[ub] = 0.0;
            merged = true;
        }
    }
    if (!merged) return;
    int n = 0;
    for (int j = 0; j < NPH; ++j) {
        const auto uj = static_cast<std::size_t>(j);
        if (!(beta[uj] > 0.0)) continue;
        const auto un = static_cast<std::size_t>(n);
        if (j != n) {
            std::copy_n(x[uj].begin(), NC, x[un].begin());
            beta[un] = beta[uj];
            Zf[un] = Zf[uj];
        }
        ++n;
    }
    for (int j = n; j < kPhasePositions; ++j) beta[static_cast<std::size_t>(j)] = 0.0;
    NPH = n;
    if (n == 1) {
        std::copy_n(Z.begin(), NC, x1.begin());
        beta[0] = 1.0;
    }
}

// Writes a line of the print file: a blank and the label-value pairs.
void print_values(int channel, std::initializer_list<std::pair<const char*, double>> items) {
    std::string line;
    for (const auto& [label, value] : items) {
        line += ' ';
        line += label;
        line += fmt::edit_exp(value, 15, 7);
    }
    io::channels().write_line(channel, line);
}

// The equation-of-state derivatives of the density of one phase position.
void density_derivatives(int NC, double P, double T, std::span<const double> x, bool with_dx,
                         std::size_t k, PhasPropResult& r) {
    const EosState& eos = state().eos;
    const LoadedFluid& f = state().fluid;
    EosVector lnphi{};
    EosVector dlnphi_dT{};
    EosVector dlnphi_dP{};
    EosResultVector res{};
    int indicator = 0;
    PHASEOS(with_dx ? kPhaseosWithLnphi : kPhaseosVolumeDerivatives, kRootGibbs, x.first(NC), P,
            T, indicator, lnphi, dlnphi_dT, dlnphi_dP, {}, res);

    const double rho = r.density[k];
    const double M = r.M[k];
    const double factor = kRvol * rho * rho / M;
    r.density_dT[k] = -factor * res[kResDvdT];
    r.density_dP[k] = -factor / (res[kResDPdvOverT] * T);
    if (!with_dx) return;
    const double Z = r.Z[k];
    for (int i = 0; i < NC; ++i) {
        const auto u = static_cast<std::size_t>(i);
        // The component's own molar mass, whether or not the phase holds it.
        const double Mi = f.M_gmol[u];
        r.density_dx[k][u] =
            -(rho / Z) * (P * (dlnphi_dP[u] - eos.c_shift[u] / T) + 1.0 - Mi * Z / M);
    }
}

// The body of PHASPROP; returns with IER set.
void phase_properties(int NC, int NPH, double P, double T,
                      std::span<const int, kPhasePositions> IPHASE,
                      std::span<const double, NMX * kPhasePositions> X,
                      const PhasPropRequest& request, std::span<const double, kPhasePositions> BETA,
                      PhasPropResult& result, int& IER) {
    if (NPH < 1 || NPH > kPhasePositions) {
        refuse(kMsgPhaseCount, IER);
        return;
    }
    if (!check_loaded(flash_context(), NC, kColumn, IER)) return;
    if (!positive_finite(P)) {
        refuse(kMsgPressure, IER);
        return;
    }
    if (!positive_finite(T)) {
        refuse(kMsgTemperature, IER);
        return;
    }

    // 1. Requests and letters per position, by the position's phase code;
    // built afresh on every call.
    std::array<char, kPhasePositions> letter{' ', ' ', ' '};
    std::array<PhaseRequest, kPhasePositions> req{};
    struct Derivatives {
        bool dT = false, dP = false, dx = false;
        bool any() const { return dT || dP || dx; }
    };
    std::array<Derivatives, kPhasePositions> deriv{};
    std::array<bool, kPhasePositions> report_density{};
    auto column = [&](int k) {
        return X.subspan(static_cast<std::size_t>(k) * kColumn, kColumn);
    };
    for (int k = 0; k < NPH; ++k) {
        const auto u = static_cast<std::size_t>(k);
        const int code = IPHASE[u];
        if (code < 1 || code > kPhasePositions) continue;
        const auto c = static_cast<std::size_t>(code - 1);
        letter[u] = phase_letter(code);
        PhaseRequest& q = req[u];
        q.density = request.density[c];
        q.viscosity = request.viscosity[c];
        q.enthalpy = request.enthalpy[c];
        q.heat_capacity = request.heat_capacity[c];
        q.conductivity = request.conductivity[c];
        q.entropy = request.entropy[c];
        q.sound = request.sound_speed[c];
        q.cpcv = request.cp_cv[c];
        q.jt = request.joule_thomson[c];
        deriv[u] = {request.density_dT[c] == 1, request.density_dP[c] == 1,
                    request.density_dx[c] == 1};
        // The density is always evaluated, so that the compressibility
        // factor is filled for every evaluated position.
        report_density[u] = q.density == 1 || deriv[u].any();
        q.density = 1;
        // A phase that is to be evaluated needs a composition the equation
        // of state can take.
        if (!usable_composition(column(k), NC)) {
            refuse(kMsgComposition, IER);
            return;
        }
    }

    // 2. The properties of every position.
    PropcalcResult out;
    std::array<double, kPhasePositions> beta{BETA[0], BETA[1], BETA[2]};
    PROPCALC(NPH, NC, P, T, letter, column(0), column(1), column(2), beta, req,
             request.interfacial_tension, out, IER);
    if (IER > 0) return;

    // 3. Results by position in the interface's units.
    const int print = state().flash.print_channel;
    for (int k = 0; k < NPH; ++k) {
        const auto u = static_cast<std::size_t>(k);
        const PhaseProperties& p = out.phase[u];
        const PhaseRequest& q = req[u];
        if (print > 0) {
            PhaseRequest shown = q;
            shown.density = report_density[u] ? 1 : 0;
            PRTPHASE(P, T, letter[u], p, shown);
        }
        result.Z[u] = p.Z;
        result.M[u] = p.M;
        if (report_density[u]) result.density[u] = p.RHO;
        if (q.enthalpy == 1) result.enthalpy[u] = p.H * kGasConstant;
        if (q.entropy == 1) result.entropy[u] = p.S * kGasConstant;
        if (q.heat_capacity == 1) result.heat_capacity[u] = p.CP * kGasConstant;
        if (q.viscosity == 1) result.viscosity[u] = p.VISC;
        if (q.conductivity == 1) result.conductivity[u] = p.TCOND;
        if (q.sound == 1 || q.cpcv == 1 || q.jt == 1) {
            result.sound_speed[u] = p.SOUND;
            result.cp_cv[u] = p.KAPPA;
            result.joule_thomson[u] = p.JT;
        }
        const Derivatives& d = deriv[u];
        if (!d.any()) continue;
        density_derivatives(NC, P, T, column(k), d.dx, u, result);
        if (print > 0) {
            if (d.dT && d.dP) {
                print_values(print, {{"DENT", result.density_dT[u]}, {"DENP", result.density_dP[u]}});
            } else if (d.dT) {
                print_values(print, {{"DENT", result.density_dT[u]}});
            } else if (d.dP) {
                print_values(print, {{"DENP", result.density_dP[u]}});
            }
            if (d.dx) {
                std::string line = " DENX";
                for (int i = 0; i < NC; ++i) {
                    line += fmt::edit_exp(result.density_dx[u][static_cast<std::size_t>(i)], 15, 7);
                }
                io::channels().write_line(print, line);
            }
        }
    }
    if (request.interfacial_tension == 1) {
        result.interfacial_tension = {out.IFT_LV, out.IFT_LW, out.IFT_WV};
    }
    // 4. The tension lines close the print-out.
    if (print > 0) {
        PRTIFT(letter, {out.IFT_LV, out.IFT_LW, out.IFT_WV}, NPH, request.interfacial_tension, IER);
    }
}

// Checks of the flash arguments; false with IER set when one is refused.
bool check_flash_input(const FlashContext& ctx, int MODE, double P, double SPEC, int NC,
                       std::span<const double> Z, int& IER) {
    if (MODE < kFlashPT || MODE > kFlashTb) return refuse(kMsgFlashMode, IER);
    if (!check_loaded(ctx, NC, Z.size(), IER)) return false;
    if (!usable_composition(Z, NC)) return refuse(kMsgComposition, IER);
    switch (MODE) {
    case kFlashPT:  // SPEC is the temperature
        if (!positive_finite(P)) return refuse(kMsgPressure, IER);
        if (!positive_finite(SPEC)) return refuse(kMsgTemperature, IER);
        break;
    case kFlashPH:  // SPEC is an enthalpy or entropy of any sign
    case kFlashPS:
        if (!positive_finite(P)) return refuse(kMsgPressure, IER);
        if (!std::isfinite(SPEC)) return refuse(kMsgSpecification, IER);
        break;
    case kFlashPb:  // SPEC is the vapour fraction
        if (!positive_finite(P)) return refuse(kMsgPressure, IER);
        if (!(SPEC >= 0.0 && SPEC <= 1.0)) return refuse(kMsgVapourFraction, IER);
        break;
    case kFlashTb:  // SPEC is the temperature; the pressure is sought
        if (!positive_finite(SPEC)) return refuse(kMsgTemperature, IER);
        break;
    default:
        return refuse(kMsgFlashMode, IER);
    }
    return true;
}

} // namespace

void report_entry_failure(std::string_view message, int& IER) {
    RTNMSG(1, message);
    IER = kEntryFailed;
}

bool fluid_loaded() { return fluid_loaded(state().fluid, state().eos); }

bool fluid_loaded(const LoadedFluid& fluid, const EosState& eos) {
    return fluid.NC > 0 && eos.NC == fluid.NC;
}

void OPENOUT(int IOPEN, std::string_view FNAME, int LO, int HI, int& IER) {
    IER = 0;
    PvtState& s = state();
    // A print file of an earlier call is closed before its channel is freed.
    if (s.flash.print_channel > 0 && s.channels.in_use(s.flash.print_channel)) {
        int ier = 0;
        PKGCLOSE(s.flash.print_channel, 'K', ier);
    }
    s.channels.assign(LO, HI);
    s.flash.print_channel = 0;
    if (IOPEN != 1) return;
    int channel = 0;
    PKGOPEN(FNAME, channel, 'A', IER);
    if (IER != 0) {
        RTNMSG(2, kMsgPrintFileOpen);
        return;
    }
    s.flash.print_channel = channel;
}

void INITIA(std::string_view FNAME, int& IFLASH, int& IMODEL, int NOKIJ, int& NC,
            std::span<double, NMX> Z, double EPSLNI, int ITMLNI, int IAUTO, int& IER) {
    const auto before = LoadSnapshot::take();
    const int iflash_in = IFLASH;
    const int imodel_in = IMODEL;
    guarded_entry(IER, [&] { load(FNAME, IFLASH, IMODEL, NOKIJ, NC, Z, EPSLNI, ITMLNI, IAUTO, IER); });
    if (IER != 0) {
        before->restore();
        IFLASH = iflash_in;
        IMODEL = imodel_in;
    }
}

void FLASHSEL(int MODE, int NC, std::span<double> Z, double& P, double SPEC, int& IOPT,
              double& POUT, double& T, std::array<char, kPhasePositions>& letter,
              std::span<double> x1, std::span<double> x2, std::span<double> x3,
              std::array<double, kPhasePositions>& Zf, std::array<double, kPhasePositions>& beta,
              int& NPH, int& IER) {
    FLASHSEL(flash_context(), MODE, NC, Z, P, SPEC, IOPT, POUT, T, letter, x1, x2, x3, Zf, beta,
             NPH, IER);
}

void FLASHSEL(const FlashContext& ctx, int MODE, int NC, std::span<double> Z, double& P,
              double SPEC, int& IOPT, double& POUT, double& T,
              std::array<char, kPhasePositions>& letter, std::span<double> x1,
              std::span<double> x2, std::span<double> x3, std::array<double, kPhasePositions>& Zf,
              std::array<double, kPhasePositions>& beta, int& NPH, int& IER) {
    IER = 0;
    bool unresolved = false;  // a saturation point SATPNT could not resolve
    letter = {'H', 'H', 'H'};
    NORMVEC(1, Z.first(static_cast<std::size_t>(NC)));

    if (ctx.flash_kind == kFlashKindTwoPhase) {
        switch (MODE) {
        case kFlashPT:
            POUT = P;
            T = SPEC;
            TPFLASH2(ctx, NC, P, T, Z, IOPT, x1, x2, Zf[0], Zf[1], beta[1], NPH, IER);
            beta[0] = 1.0 - beta[1];
            break;
        case kFlashPH:
        case kFlashPS:
            POUT = P;
            flash_hs_two_phase(ctx, MODE, NC, Z, P, SPEC, T, x1, x2, Zf, beta, NPH, IER);
            if (IER > 0) return;
            break;
        case kFlashPb: {  // temperature at P and vapour fraction SPEC
            POUT = P;
            double t = T;
            double p = P;
            int found = 0;
            SATPNT(Z, p, t, NC, SPEC, kSatPressureGiven, x1, x2, found, IER);
            if (found == 0) {
                report_entry_failure(kMsgNoTwoPhaseSolution, IER);
                return;
            }
            unresolved = IER == kSatUnresolved;
            IER = 0;
            T = t;
            NPH = 2;
            beta[1] = SPEC;
            beta[0] = 1.0 - SPEC;
            break;
        }
        case kFlashTb: {  // bubble-point pressure at T = SPEC
            T = SPEC;
            double p = P;
            int found = 0;
            SATPNT(Z, p, T, NC, 0.0, kSatTemperatureGiven, x1, x2, found, IER);
            if (found == 0) {
                report_entry_failure(kMsgNoTwoPhaseSolution, IER);
                return;
            }
            unresolved = IER == kSatUnresolved;
            IER = 0;
            POUT = p;
            P = POUT;
            NPH = 2;
            beta[1] = 0.0;
            beta[0] = 1.0;
            break;
        }
        default:
            report_entry_failure(kMsgFlashMode, IER);
            return;
        }
        beta[2] = 0.0;
    } else {
        // The multiphase flash: PT, PH, PS and the saturation pressure; the
        // Pb request, which the multiphase flash never offered, fails
        // instead of returning unset results as a success.
        switch (MODE) {
        case kFlashPT:
            POUT = P;
            T = SPEC;
            TPFLASHM(IOPT, NC, Z, x1, x2, x3, P, T, Zf[0], Zf[1], Zf[2], beta[0], beta[1], NPH,
                     IER);
            if (IER != 0) {
                // The reason follows the message, on the same line, where
                // the flash knows it.
                std::string message(kMsgPtNotConverged);
                const MpUnsettled why = state().mp.flash_last.unsettled;
                if (why != MpUnsettled::kNone) message += std::string(": ") + to_string(why);
                RTNMSG(1, message);
                return;
            }
            beta[2] = 1.0 - beta[0] - beta[1];
            break;
        case kFlashPH:
        case kFlashPS: {
            POUT = P;
            double spec = SPEC;
            if (MODE == kFlashPH) {
                PHFLASHM(NC, Z, x1, x2, x3, P, spec, T, Zf[0], Zf[1], Zf[2], beta[0], beta[1],
                         NPH, IER);
            } else {
                PSFLASHM(NC, Z, x1, x2, x3, P, spec, T, Zf[0], Zf[1], Zf[2], beta[0], beta[1],
                         NPH, IER);
            }
            if (IER != 0) {
                RTNMSG(1, kMsgPhNotConverged);
                return;
            }
            beta[2] = 1.0 - beta[0] - beta[1];
            break;
        }
        case kFlashTb: {  // saturation pressure at T = SPEC
            T = SPEC;
            double p = P;
            TBFLASHM(NC, Z, x1, x2, x3, p, T, Zf[0], Zf[1], Zf[2], beta[0], beta[1], NPH, IER);
            if (IER != 0) {
                RTNMSG(1, kMsgSaturationPressure);
                return;
            }
            POUT = p;
            P = POUT;
            // The incipient phase, in the last slot, carries no share of the
            // feed.
            beta[2] = 0.0;
            break;
        }
        case kFlashPb: report_entry_failure(kMsgPbMultiphase, IER); return;
        default: report_entry_failure(kMsgFlashMode, IER); return;
        }
    }

    // Phases that are one are returned as one.
    merge_returned_phases(NC, Z, NPH, x1, x2, x3, Zf, beta);

    // Phase labels; the labelling may reorder the positions.
    PHASLAB(NC, POUT, T, NPH, x1, x2, x3, Zf[0], Zf[1], Zf[2], beta[0], beta[1], beta[2],
            letter[0], letter[1], letter[2], IER);
    // A saturation point so near the critical point that it could not be
    // resolved: the caller gets it, told so.
    if (unresolved && IER == 0) {
        RTNMSG(1, kMsgSaturationUnresolved);
        IER = kFlashNotConverged;
    }
}

void FLASHDRV(int MODE, double& P, double SPEC, int NC, std::span<double> Z, int& IOPT,
              double& T, int& NPH, std::span<int, kPhasePositions> IPHASE,
              std::span<double, kPhasePositions> BETA, std::span<double, NMX * kPhasePositions> X,
              double& POUT, int& IER) {
    NPH = 0;
    guarded_entry(IER, [&] {
        // The package state is read here, once; what lies below works on this.
        const FlashContext ctx = flash_context();
        if (!check_flash_input(ctx, MODE, P, SPEC, NC, Z, IER)) return;
        // The enthalpy and entropy specifications in reduced form.
        const double spec = (MODE == kFlashPH || MODE == kFlashPS) ? SPEC / kGasConstant : SPEC;
        std::array<char, kPhasePositions> letter{};
        std::array<double, kPhasePositions> Zf{};
        std::array<double, kPhasePositions> beta{BETA[0], BETA[1], BETA[2]};
        int nph = 0;
        FLASHSEL(ctx, MODE, NC, Z, P, spec, IOPT, POUT, T, letter, X.subspan(0, kColumn),
                 X.subspan(kColumn, kColumn), X.subspan(2 * kColumn, kColumn), Zf, beta, nph,
                 IER);
        if (IER > 0) return;
        // The two-phase PT flash never fails, but its last split may not have
        // met the tolerance: the caller gets it, told so; so does the caller
        // of a PH or PS flash whose result is such a split.
        if (ctx.flash_kind == kFlashKindTwoPhase &&
            ((MODE == kFlashPT && !ctx.tp.last.converged) ||
             ((MODE == kFlashPH || MODE == kFlashPS) && ctx.hs.last.split_not_converged))) {
            IER = kFlashNotConverged;
        } else if (ctx.flash_kind == kFlashKindTwoPhase &&
                   ((MODE == kFlashPT && ctx.tp.last.phase_lost) ||
                    ((MODE == kFlashPH || MODE == kFlashPS) && ctx.hs.last.phase_lost))) {
            // The best two-phase split, short of a third phase.
            IER = kFlashPhaseLost;
        }
        NPH = nph;
        LastFlash& last = state().last_flash;
        last.phase_letter = letter;
        last.Z = Zf;
        for (int k = 0; k < kPhasePositions; ++k) {
            const auto u = static_cast<std::size_t>(k);
            if (k < NPH) {
                IPHASE[u] = phase_code(letter[u]);
                BETA[u] = beta[u];
            } else {
                IPHASE[u] = 0;
                BETA[u] = 0.0;
                std::fill_n(X.begin() + static_cast<std::ptrdiff_t>(u * kColumn), kColumn, 0.0);
            }
        }
        // 4. The print-out of a successful flash.
        if (ctx.print_channel > 0) {
            print_flash_header(MODE, P, spec, T);
            PRTFLASH(NC, Z, X.subspan(0, kColumn), X.subspan(kColumn, kColumn),
                     X.subspan(2 * kColumn, kColumn), letter, NPH, kFlashPrintDetail,
                     std::max(IER, 0));
        }
    });
}

void PHASPROP(int NC, int NPH, double P, double T, std::span<const int, kPhasePositions> IPHASE,
              std::span<const double, NMX * kPhasePositions> X,
              std::span<const double, kPhasePositions> BETA, const PhasPropRequest& request,
              PhasPropResult& result, int& IER) {
    result = PhasPropResult{};
    guarded_entry(IER, [&] {
        phase_properties(NC, NPH, P, T, IPHASE, X, request, BETA, result, IER);
    });
}

} // namespace orv::pvt
