// The methanol model's process-wide state. One instance lives for the whole
// process (methanol::state()); the numerical routines read and write it from
// the one calculation thread.
//
// Everything the model keeps between calls lives here as a sub-record:
// initialised data of the routines (the reactor's constants) and values that
// carry over from one call to the next (start estimates, stored temperatures,
// the last pivot of the matrix inversion). Working values that a routine
// recomputes on every call are locals of the routine. reset() returns every
// sub-record to its initial contents; tests call it in their fixtures.
#pragma once

namespace orv::methanol {

// The tubular reactor's initialised data (REAKDATA). Units: J/(mol K).
struct ReakData {
    double R = 8.314;  // gas constant
    double Z = 1.0;    // compressibility factor of the gas; never changed
};

// The pivot that the Gauss-Jordan inversion chose last, in this or an earlier
// inversion (row and column from 1; 0 before any pivot was chosen). It is
// what the singular-pivot line shows when every remaining element is zero.
struct LastPivot {
    int row = 0;
    int column = 0;
};

struct MethanolState {
    ReakData reakdata;
    LastPivot gjinv_pivot;

    // Returns every sub-record to its initial contents.
    void reset();
};

// The process-wide state of the methanol model.
MethanolState& state();

} // namespace orv::methanol
