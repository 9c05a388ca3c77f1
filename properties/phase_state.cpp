#include "properties/phase_state.hpp"

#include "properties/characterisation.hpp"

#include <algorithm>
#include <iostream>

namespace orv::properties {

ThreePhaseState::ThreePhaseState() {
    vapour.phase_code = kVapour;
    liquid.phase_code = kLiquid;
    aqueous.phase_code = kAqueous;
}

void ThreePhaseState::FlashTP(PhaseState feed, int mode, double spec) {
    PhaseState* records[] = {&vapour, &liquid, &aqueous};

    // The characterisation never leaves more than the package can load; a
    // count outside that is refused before it can index the phase arrays.
    const int n = characterisation_state().component_count;
    if (n < 0 || n > kMaxLoadedComponents) {
        error_code = 1;
        phase_count = 0;
        for (PhaseState* r : records) r->phase_fraction = 0.0;
        return;
    }

    double P_atm = feed.P_bar / kBarPerAtm;
    std::array<double, kMaxLoadedComponents> z{};
    std::copy_n(feed.z.begin(), n, z.begin());

    // The flash pressure comes back in POUT, kept apart from the pressure
    // handed in (mode 5 replaces both by the bubble-point pressure).
    double POUT = P_atm;
    double T = feed.T_K;
    int IOPT = 0;
    int NPH = kMaxPhases;
    std::array<int, kMaxPhases> IPHASE{};
    std::array<double, kMaxPhases> BETA{};
    std::array<double, kMaxLoadedComponents * kMaxPhases> X{};
    int IER = 0;
    pvt_backend().FLASHDRV(mode, P_atm, spec, n, std::span<double>(z.data(), n), IOPT, T, NPH, IPHASE,
                           BETA, X, POUT, IER);
    error_code = IER;
    // A failed flash stores no phase, whatever the package left in its
    // outputs; an unconverged one stores its last split.
    phase_count = IER <= 0 ? std::clamp(NPH, 0, kMaxPhases) : 0;
    phase_loss = PhaseLossCheck{};
    if (phase_count == 2 && (mode == 1 || mode == 2) && IER == kFlashPhaseLostCode) {
        // What the two-phase answer lost; a check that cannot run leaves the
        // answer as the flash gave it.
        int ier = 0;
        pvt_backend().PHASLOSS(n, POUT, T, std::span<const double>(z.data(), n), phase_count, BETA, X,
                               kPhaseLossMassShare, phase_loss, ier);
        if (ier != 0) phase_loss = PhaseLossCheck{};
    }

    for (PhaseState* r : records) {
        r->P_bar = POUT * kBarPerAtm;
        r->T_K = T;
        r->component_count = n;
        r->phase_fraction = 0.0;
    }

    for (int k = 0; k < phase_count; ++k) {
        PhaseState* target = nullptr;
        switch (IPHASE[k]) {
        case kLiquid:
            target = &liquid;
            break;
        case kVapour:
            target = &vapour;
            break;
        case kAqueous:
            target = &aqueous;
            break;
        default:
            // Any other code (0 unlabelled, 4 solid) is not stored.
            break;
        }
        if (target == nullptr) continue;
        const double* x = X.data() + k * kMaxLoadedComponents;
        const double before = target->phase_fraction;
        if (before <= 0.0) {
            target->phase_fraction = BETA[k];
            std::copy_n(x, n, target->z.begin());
            continue;
        }
        // A second position with the same code (two hydrocarbon liquids, two
        // vapour-like phases) joins the first: fractions added, composition
        // their fraction-weighted mean, so no material is lost.
        const double total = before + BETA[k];
        for (int i = 0; i < n; ++i) {
            target->z[i] = (before * target->z[i] + BETA[k] * x[i]) / total;
        }
        target->phase_fraction = total;
    }
}

double GetMW(std::span<const double> z) {
    std::array<double, kMaxDatabaseComponents> work{};
    const int size = static_cast<int>(std::min<std::size_t>(z.size(), work.size()));
    std::copy_n(z.begin(), size, work.begin());
    // The package holds molar masses of at most 46 loaded components; the
    // range never asks for more.
    const int last = std::min(size, kMaxLoadedComponents);
    double MW = 0.0;
    pvt_backend().MIXMOLW(1, last, work, MW);
    if (MW < 16.0) {
        std::cout << "Warning in GetMW, suspicious value of MW (g/mol)= " << MW << std::endl;
    }
    return MW > 16.0 ? MW : 16.0;
}

double GetStandardVolumePerKg(std::span<const double> z) {
    constexpr double kStandardMolarVolume = 23.646;  // Sm3/kmol
    constexpr double kEmptyMolarMass = 19.0;         // g/mol
    const double MW = z.empty() ? kEmptyMolarMass : GetMW(z);
    return kStandardMolarVolume / (1e6 * MW);
}

double GetMW(Vector<double>& z) {
    return GetMW(std::span<const double>(z.data(), static_cast<std::size_t>(z.size())));
}

} // namespace orv::properties
