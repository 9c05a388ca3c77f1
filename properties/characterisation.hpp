// The characterisation gate: prepares the PVT package for a calculation. It
// gives the package its channel range, reads the plant fluid from the fluid
// definition file, has the package characterise it into "QARNMIX.CHR" and load
// that file with the chosen equation-of-state model, phase setting and flash
// limits, and records how many components the fluid has and that the
// characterisation has run.
//
// Console lines go to standard output; the trace files "TestLog.test" (channel
// 27) and "Qarnchar.out" (channel 60) are written in the data directory, and
// "Log.rpt" gets one line per characterisation in the working directory.
#pragma once

#include <string>
#include <string_view>

namespace orv::properties {

// Components of every stream, in the fixed stream order: water, nitrogen,
// carbon dioxide, methane to n-pentane, hexanes, then eight heavier fractions
// of increasing molar mass.
constexpr int kStreamComponents = 19;

// Why the last characterisation failed; the run that asked for it is to stop.
enum class CharacterisationError {
    None = 0,
    FluidFileUnreadable,   // the fluid definition file could not be opened or read
    WeaveOrLoadFailed,     // the package's weave or load reported an error
    TooManyComponents,     // more components than the package can load
    NotStreamComponents    // the fluid is not the 19 stream components in stream order
};

const char* to_string(CharacterisationError error);

// The gate's process-wide record.
struct CharacterisationState {
    int component_count = 0;           // components of the characterised fluid
    int characterised = 0;             // 1 once a characterisation has run
    double flash_tolerance = 1e-12;    // handed to FlashControl and to the load
    int flash_iterations = 100;        // handed to FlashControl and to the load
    double inverse_tolerance = 1e-12;  // convergence bound of the local models' inverse evaluation
    int inverse_iterations = 10;       // iteration limit of that evaluation
    // Variables of the local models' linear model (LMVAR): 4 temperature and
    // pressure, 5 also the composition.
    int linear_model_variables = 4;
    int model = 0;                     // 0 SRK, 1 SRK with Huron-Vidal mixing
    int phases = 0;                    // 0 two-phase, 1 multiphase, 2 two-phase with additional set-up

    // Outcome of the last characterisation. The run goes on after a failure
    // (the console says the results will not be correct); the process model
    // reads this to stop the run with an error code.
    CharacterisationError error = CharacterisationError::None;
    int package_error = 0;   // the weave and load result, 100 x |load error| + weave error
    std::string error_message;

    bool failed() const { return error != CharacterisationError::None; }
    void reset() { *this = CharacterisationState{}; }
};

// The record of the process.
CharacterisationState& characterisation_state();

// Resets the record and the gate's working data (the fluid read, the woven
// fluid) to their state at process start, and the local models' tally of
// warnings (tp_func.hpp).
void reset_characterisation();

// Setters of the record. The two flash setters also write the flash
// tolerance and iterations into the package's FlashControl at once, through
// the validation the load applies (out-of-range values give the defaults).
void SetFlashTolerance(double tolerance);
void SetFlashIterations(int iterations);
void SetInverseTolerance(double tolerance);
void SetInverseIterations(int iterations);
void SetCharModel(int model);
void SetCharPhases(int phases);

// Runs the characterisation and records its outcome.
void DoChar();

// Writes TOL and MAXIT into the package's FlashControl through the load's
// validation: 1e-20 < TOL < 0.01 else 1e-12, 5 < MAXIT < 1000 else 20.
void SETFLTOL(double TOL, int MAXIT);

// Opens the package's channels LO..HI (and the print file FNAME when IOUT is
// 1) and returns the package's error code; PRINTCH receives the package's
// print channel. LEN plays no part.
int XINITLG(int IOUT, std::string_view FNAME, int LEN, int LO, int HI, int& PRINTCH);

// Reads the fluid definition file, has the package characterise and weave it
// into "QARNMIX.CHR" and loads that file. NCOMP receives the woven component
// count (0 when nothing could be loaded). Returns 100 x |load error| + weave
// error, 0 on success.
int QARNCHAR(int IMODEL, int PHASES, double TOL, int MXI, int& NCOMP);

} // namespace orv::properties
