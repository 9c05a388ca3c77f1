// The status codes a calculation ends with, each with what it means: the
// one list that the server, the command-line client and the user's guide
// read. A run that went well ends with 0; every failure ends negative.
//
// The automation interface's GetError shows a code only when its magnitude
// is below 1000, so the system's own codes lie between -900 and -999. The
// configuration failure -1001 and the unknown unit name -9001 keep the
// values clients know them by; OutData shows every code.
#pragma once

#include <string>
#include <string_view>

namespace orv::status {

inline constexpr int kOk = 0;
// A unit or a stage refused to go on; the output says why.
inline constexpr int kStopped = -1;
// A call to an outside simulator failed during a calculation: its unit
// type code, negated.
inline constexpr int kOpenServerFailed = -23;
inline constexpr int kHysysFailed = -24;
inline constexpr int kProcessSimulatorFailed = -26;
inline constexpr int kReportFileFailed = -901;
inline constexpr int kNoRunToContinue = -902;
inline constexpr int kCharacterisationFailed = -903;
inline constexpr int kEvaluationNotFinite = -904;
inline constexpr int kFlashFailed = -905;
inline constexpr int kNoFreeVariables = -906;
inline constexpr int kBoundsCross = -907;
inline constexpr int kBadIncrement = -908;
inline constexpr int kGradientFailed = -909;
inline constexpr int kReducedModelMissing = -910;
inline constexpr int kReducedModelRefused = -911;
inline constexpr int kLoopNotConverged = -912;
inline constexpr int kPhaseLosingFlashes = -913;
inline constexpr int kImpossibleState = -914;
inline constexpr int kOutsideStreamMissing = -915;
// A unit was set to do what no plant can: a valve, expander, separator or
// cooler raising the pressure, a cooler's drop reaching its inlet's
// pressure, a compressor or pump lowering it, an
// exchanger whose temperatures cross, a splitter asked for more than it gets.
inline constexpr int kImpossibleOperation = -916;
// The plant has no material to carry: its feeds give none.
inline constexpr int kNoMaterial = -917;
// A feed's pressure or temperature, a unit's set one, or a compressor's
// outlet lies far outside the range of the equation of state.
inline constexpr int kOutsideEosRange = -918;
// How an optimisation ended when it did not reach its answer; the tables
// hold the point it ended at.
inline constexpr int kNoFeasiblePoint = -920;
inline constexpr int kUnbounded = -921;
inline constexpr int kNotFiniteForMinimiser = -922;
inline constexpr int kToleranceNotReached = -923;
inline constexpr int kMinimiserFailed = -924;
// Set by a client that stopped calling Calculate while a pass-wise
// optimisation was still running; the server itself never ends with it.
inline constexpr int kOptimisationUnfinished = -925;
// A run that reached its answer otherwise, whose result breaks a balance the
// check after every run holds: a unit's mass, its enthalpy (no duty of its
// own), an exchanger's duties, a machine's power; a negative flow; a stream
// that carries material without a known pressure or temperature (or a unit
// fed one); a value beyond what the tables carry. The tables hold the run.
inline constexpr int kBalanceBroken = -926;
// The optimisation spent its budget of runs (a few times those of its first
// minimisation) before its point passed the first-order test; the tables
// hold the best point it found.
inline constexpr int kRunBudgetSpent = -928;
// The first-order test could not confirm the final point: the derivatives'
// error could hide a gain above the tolerance.
inline constexpr int kOptimumUnconfirmed = -929;
// A sensitivity could not be given to its accuracy (0.5 %): the runs' noise
// over the step, or a slope that changes within every step tried. The
// tables hold the run, its derivatives as far as they are known.
inline constexpr int kSensitivityInaccurate = -935;
// Inputs at which the methanol plant has no plant (a physical limit).
inline constexpr int kNoBoilingWater = -940;
inline constexpr int kSecondaryTooHot = -941;
inline constexpr int kSecondaryTooCold = -942;
inline constexpr int kPurgeShortfall = -943;
// The methanol plant's answer is no plant that can exist: the run keeps its
// last good tables.
inline constexpr int kMethanolPlantImpossible = -944;
// The methanol plant's coolant boils so near water's critical point that its
// heat of vaporisation lies below what the reactor's steam figure needs.
inline constexpr int kCoolantNearCritical = -945;
// The methanol plant's reactor inlet would lie outside the temperatures its
// model takes.
inline constexpr int kReactorInletOutOfRange = -946;
// The methanol plant has no feed to convert: no synthesis gas (the loop) or
// no natural gas (the whole plant).
inline constexpr int kMethanolPlantWithoutFeed = -947;
// The methanol plant's synthesis reactor cannot pass the loop's gas: its
// pressure drop would take its whole inlet pressure.
inline constexpr int kReactorPressureExhausted = -948;
// The methanol plant's process steam is less per carbon atom of its natural
// gas's hydrocarbons than its reformers take.
inline constexpr int kSteamToCarbonTooLow = -949;
// The methanol plant's secondary reformer would form methane from the gas
// the primary reformer leaves it, against its own hotter outlet: too little
// oxygen for that gas.
inline constexpr int kSecondaryFormsMethane = -950;
// A file the run had to write (report, numbered channel, trace or
// characterisation file, Log.rpt) could not be written; the output names it.
inline constexpr int kFileNotWritten = -930;
// A data file the configuration names (ReadFeedStreams, ReadCompressorData)
// could not be read, or holds what its unit cannot take.
inline constexpr int kDataFileRefused = -936;
inline constexpr int kConfigurationFailed = -1001;
inline constexpr int kUnknownUnit = -9001;

// A code, or a range of codes from `code` down to `through`, with what it
// means.
struct StatusCode {
    int code;
    std::string_view message;
    int through = code;
};

// The methanol plant unit ends a failed run with minus its model's code.
// The model's codes are ranges by the routine that failed (as its report
// chooses its error texts); some share a value with a code above.
inline constexpr StatusCode kStatusCodes[] = {
    {kOk, "the calculation ended normally"},
    {kStopped, "the calculation stopped: the output says why"},
    {-11, "the methanol plant's recycle solve needed more solver calls than allowed"},
    {-12,
     "the methanol plant's recycle solver failed (-13 its start Jacobian is singular, -15 the bounds stop its "
     "progress, -19 its workspace is too small)",
     -20},
    {-21,
     "the methanol plant's tubular reactor could not be integrated (the integrator's state is 20 plus the code; -23 "
     "also: activity or grid positions that do not increase)",
     -26},
    {kOpenServerFailed, "a call to the OpenServer application failed: the output names it"},
    {kHysysFailed, "a call to the HYSYS simulator failed: the output names it"},
    {kProcessSimulatorFailed, "a call to the simulator of unit kind 26 failed: the output names it"},
    {-101,
     "the methanol plant's pre-reformer found no equilibrium (-101 more solver calls than allowed, -103 singular "
     "start, -105 the bounds stop progress)",
     -109},
    {-201,
     "the methanol plant's primary reformer found no equilibrium (-201 more solver calls than allowed, -203 "
     "singular start, -205 the bounds stop progress)",
     -209},
    {-301,
     "the methanol plant's secondary reformer found no equilibrium (-301 more solver calls than allowed, -303 "
     "singular start, -305 the bounds stop progress)",
     -309},
    {-311,
     "the methanol plant's secondary reformer found no outlet temperature (-311 more solver calls than allowed, "
     "-313 singular start, -315 the bounds stop progress)",
     -319},
    {-401, "the methanol plant's mixer found no outlet temperature (-431 in the stand-alone loop model)", -499},
    {-501, "the methanol plant's feed/effluent exchanger did not converge (-541 in the stand-alone loop model)", -599},
    {-611,
     "the methanol plant's equilibrium methanol reactor found no equilibrium (-611 more solver calls than allowed, "
     "-613 singular start, -615 the bounds stop progress)",
     -619},
    {-701, "a separator flash of the methanol plant found a compressibility factor at or below its covolume", -799},
    {kReportFileFailed, "the report file named by the configuration could not be created: the output names it and why"},
    {kNoRunToContinue, "no loaded run to continue, or a calculation mode other than 1, 2 or 3"},
    {kCharacterisationFailed,
     "the fluid characterisation failed: the output names the file or the step that failed"},
    {kEvaluationNotFinite, "objective or a constraint is not a finite number at this point"},
    {kFlashFailed,
     "rigorous flashes failed or did not converge in the last pass: the tables hold the inlets unflashed or the "
     "last split; the output names the units"},
    {kNoFreeVariables, "the optimisation or sensitivity calculation has no free variable"},
    {kBoundsCross, "a free variable's lower bound lies above its upper bound, or more equalities than variables"},
    {kBadIncrement, "a free variable's difference increment is not a positive number"},
    {kGradientFailed, "a derivative could not be formed (coinciding points of a difference quotient)"},
    {kReducedModelMissing, "an evaluation of the reduced quadratic model found no model fitted for the problem"},
    {kReducedModelRefused,
     "the reduced quadratic model (ModelMode APPROXIMATE) cannot be fitted: the output names the variable or the "
     "failure"},
    {kLoopNotConverged,
     "the recycle loop, or a column's or a train's own loop, did not converge in the last pass (or its convergence "
     "could not be tested), a compressor found no operating point (a column compressor at its speed or its "
     "recycle) or no settled outlet on its curves, or a train's target outlet pressure was not met: the output "
     "names the tear stream, the last change and the passes, or the train or compressor"},
    {kPhaseLosingFlashes,
     "two-phase flashes lost a phase holding more than 1 % of their feed: the multiphase kind holds this fluid "
     "(SetTermoMode(...,MULTIPHASE)); the output names the units and the phase each lost"},
    {kImpossibleState,
     "a unit's result was at or below 0 bar: the unit passed its inlet on; the output names the unit"},
    {kOutsideStreamMissing, "a stream named in an outside unit's lists is not in the outside case: the output names "
                            "the unit and the stream"},
    {kImpossibleOperation,
     "a unit was set to do what no plant can (a valve, expander, separator or cooler raising the pressure, a "
     "cooler's pressure drop reaching its inlet's pressure, a "
     "compressor or pump lowering it, a gas machine fed liquid or a pump fed gas, an exchanger whose temperatures "
     "cross or whose side 2 is empty, a splitter asked for more than it gets): the output names the unit, its "
     "values and the statement"},
    {kNoMaterial, "the plant has no material to carry: the output names the feed and why it gives none"},
    {kOutsideEosRange,
     "a feed's pressure or temperature, a unit's set one, or a compressor's outlet lies far outside the equation of "
     "state's range: the output names the feed or unit and the value"},
    {kNoFeasiblePoint,
     "no feasible point found: the optimisation's final point breaks a constraint beyond its tolerance (the "
     "output names it)"},
    {kUnbounded, "the optimisation is unbounded: the objective fell without bound or a free variable ran to a "
                 "bound that is none"},
    {kNotFiniteForMinimiser, "a value handed to the minimiser is not a finite number: the minimisation stopped"},
    {kToleranceNotReached,
     "the optimisation did not reach its tolerance (an iteration or line-search limit, round-off, a best point "
     "short of the last iterate, or a final point that is no optimum: the output names the largest violation)"},
    {kMinimiserFailed, "the minimiser failed or refused the problem: the minimiser error code says why"},
    {kOptimisationUnfinished,
     "the pass-wise optimisation had not finished when the client stopped calling Calculate"},
    {kBalanceBroken,
     "the run's result breaks a balance (a unit's mass or enthalpy, an exchanger's duties, a machine's power), "
     "holds a negative flow, a stream with material but no known pressure or temperature, or a value beyond what "
     "the tables carry: the output names the unit or stream, the balance and the figures"},
    {kRunBudgetSpent,
     "the optimisation spent its budget of runs (four times those of its first minimisation) before a point passed "
     "the first-order test: the tables hold the best point it found, the output names it with its objective and "
     "what still falls short where the test last stood"},
    {kOptimumUnconfirmed,
     "the optimisation cannot confirm its optimum: the derivatives are too inaccurate for its tolerance (the "
     "output names the variable; loosen SetOptimalIteration's tolerance, or on a plant with a recycle loop tighten "
     "SetModelIteration's)"},
    {kNoBoilingWater,
     "the methanol plant's coolant pressure (Kjølevann_trykk) lies outside where water boils (0.00611657 to 220.639 "
     "bar, just below its critical point)"},
    {kSecondaryTooHot,
     "no methanol plant at these inputs: its secondary reformer's outlet would be hotter than its upper limit "
     "(too much oxygen for the gas and steam); the output names the inputs"},
    {kSecondaryTooCold,
     "no methanol plant at these inputs: its secondary reformer's outlet would be colder than its lower limit "
     "(too little oxygen for the gas and steam); the output names the inputs"},
    {kPurgeShortfall,
     "no methanol plant at these inputs: the synthesis loop's purge is below what the plant takes from it (the "
     "purge returned to the reformer, Purge_føde, or the set recycle); the output names the flows"},
    {kMethanolPlantImpossible,
     "the methanol plant's answer is no plant that can exist (a negative flow, a mole fraction outside 0 to 1, "
     "elements not kept, a stream rising in pressure through no machine, a compressor with negative power): the "
     "tables keep the last good run; the output names the stream and the value"},
    {kCoolantNearCritical,
     "the methanol plant's coolant pressure (Kjølevann_trykk) lies so near water's critical point that its heat of "
     "vaporisation is below 500 kJ/kg (above about 206.6 bar): the reactor's steam would grow without bound"},
    {kReactorInletOutOfRange,
     "no methanol plant at these inputs: its reactor inlet would be colder than 100 C or hotter than 300 C, outside "
     "the temperatures its model takes (a feed/effluent exchanger too small for the loop, UA, or a coolant too cold "
     "for it; or a hot coolant with a large UA); the output names the inputs and the coolant"},
    {kMethanolPlantWithoutFeed,
     "the methanol plant has no feed to convert: its make-up gas (Syngass_mengde) or natural gas (Naturgass_mengde) "
     "is 0, or not given"},
    {kReactorPressureExhausted,
     "no methanol plant at these inputs: its synthesis reactor cannot pass the loop's gas, whose pressure drop "
     "would take the reactor's whole inlet pressure (much make-up gas with a large recycle); the output names the "
     "flow"},
    {kSteamToCarbonTooLow,
     "no methanol plant at these inputs: its process steam (Preref_vann) is less than 1 mole per carbon atom of the "
     "natural gas's hydrocarbons, the least its reformers take; the output names the inputs"},
    {kSecondaryFormsMethane,
     "no methanol plant at these inputs: its secondary reformer would form methane from the gas the primary "
     "reformer leaves it, not reform it (too little oxygen for the gas and steam); the output names the inputs"},
    {kFileNotWritten,
     "a file the run had to write could not be written (no space, a file-size limit, a read-only folder, a name "
     "that is no regular file or leads out of its folder): the output names the file and why"},
    {kSensitivityInaccurate,
     "a sensitivity could not be given to its accuracy of 0.5 %: the output names the slope, its error and why (the "
     "runs' noise over the step, or a slope that changes within every step tried); the tables hold the run"},
    {kDataFileRefused,
     "a feed-stream or compressor-data file the configuration names is missing, cannot be read, holds too few "
     "numbers or a value it may not (a negative flow, an enthalpy its temperature does not give): the output names "
     "the file and what is wrong"},
    {kConfigurationFailed,
     "the configuration list could not be loaded (Feil ved konfigurasjonsliste): the output names the line or the unit "
     "and what is wrong"},
    {kUnknownUnit, "a statement names a unit that does not exist"},
};

// What the code means; every meaning of a shared code, joined by "; or: ".
// Empty for a code not in the list.
inline std::string StatusMessage(int code) {
    std::string meaning;
    for (const StatusCode& s : kStatusCodes) {
        if (code > s.code || code < s.through) continue;
        if (!meaning.empty()) meaning += "; or: ";
        meaning += s.message;
    }
    return meaning;
}

// The minimiser's own error code (GetError row 1): why the optimiser ended.
// Its type (row 2) is 0 without error, 3 for a warning, 4 for a failure.
namespace minimiser {
inline constexpr int kConverged = 0;
inline constexpr int kIterationLimit = 1;
inline constexpr int kLineSearchLimit = 2;
inline constexpr int kRoundoffLimited = 3;
inline constexpr int kFailure = 4;
inline constexpr int kInvalidArguments = 5;
inline constexpr int kOutOfMemory = 6;
inline constexpr int kStopped = 7;
inline constexpr int kNoFeasiblePoint = 8;
inline constexpr int kUnbounded = 9;
inline constexpr int kNotFinite = 10;
inline constexpr int kToleranceNotReached = 11;

inline constexpr int kNoError = 0;
inline constexpr int kWarning = 3;
inline constexpr int kFatal = 4;

inline constexpr StatusCode kCodes[] = {
    {kConverged, "converged"},
    {kIterationLimit, "iteration limit reached"},
    {kLineSearchLimit, "too many evaluations in one line search"},
    {kRoundoffLimited, "round-off limits further progress"},
    {kFailure, "the method failed"},
    {kInvalidArguments, "invalid arguments (bounds that cross, more equalities than variables)"},
    {kOutOfMemory, "out of memory"},
    {kStopped, "stopped after a failed evaluation"},
    {kNoFeasiblePoint, "no feasible point found"},
    {kUnbounded, "unbounded"},
    {kNotFinite, "a value handed to the minimiser is not a finite number"},
    {kToleranceNotReached, "did not reach tolerance"},
};

// What the minimiser's code means; empty for a code not in the list.
constexpr std::string_view Message(int code) {
    for (const StatusCode& s : kCodes) {
        if (s.code == code) return s.message;
    }
    return {};
}
} // namespace minimiser

} // namespace orv::status
