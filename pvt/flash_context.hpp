// What the two-phase flashes work with below their entries. TPFLASH2 and
// HSFLASH2 read the package state once, into this context, and hand it down:
// every stage of the PT flash (TPFLSTAB) and of the PH/PS flash (HSFLASH2),
// and the building blocks they call, read their settings, the fluid and the
// equation of state from the context alone, so that a stage runs as well on
// a context put together by hand, with the package state untouched.
#pragma once

#include "pvt/eos_state.hpp"
#include "pvt/hs_flash_state.hpp"
#include "pvt/tp_flash_state.hpp"

namespace orv::pvt {

struct LoadedFluid;

struct FlashContext {
    double tol;         // flash tolerance in effect (see flash_tol)
    int maxit;          // iteration limit in effect (see flash_maxit)
    int print_channel;  // where a warning goes; 0 the console
    int flash_kind;     // 1 two-phase flash, 3 multiphase flash (FLASHSEL)
    const LoadedFluid& fluid;  // critical data and the positions of the aqueous components
    // The equation of state. Not const: an evaluation refreshes its
    // temperature cache, and the caloric steps set its mixture heat capacity.
    EosState& eos;
    TpFlashState& tp;  // work areas and outcome record of the PT flash
    HsFlashState& hs;  // work areas and outcome record of the PH/PS flash
    bool check_answers = true;  // see FlashControl::check_answers
};

// The context of the package state, with the flash settings in effect.
FlashContext flash_context();

} // namespace orv::pvt
