// The configured plant model: the ordered unit list that the configuration
// statements create, the stream-name table that turns names into stream
// numbers, the three section marks of the sequential solver and the run
// settings; and the dispatch of a unit's calculation and printing by its
// unit type code.
#pragma once

#include <algorithm>
#include <array>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "properties/stream.hpp"

namespace orv::methanol {
class ExModel;
}

namespace orv::flowsheet {

class StreamTable;

// The unit classes; each is declared by the source file of its unit kind.
class ZeroStream;
class ShortCut;
class PhaseCalc;
class FeedStreams;
class CompressorData;
class Feed;
class Expander;
class Compressor;
class ReCompTrain;
class ReCompCompressor;
class Valve;
class CounterExchanger;
class CoExchanger;
class Cooler;
class Heater;
class Separator;
class Mixer;
class Splitter;
class Pump;
class Pipe;
class Column;
class PxModel;
class HysysModel;
class ProiiModel;
class Flow;

// Unit type codes. No statement creates codes 1, 3, 9, 10 and 16; code 26 is
// the unit of an outside simulator whose calculation lies outside the system.
namespace unit_type {
inline constexpr int kZeroStream = 1;
inline constexpr int kShortCut = 2;
inline constexpr int kPhaseCalc = 3;
inline constexpr int kFeed = 4;
inline constexpr int kExpander = 5;
inline constexpr int kCompressor = 6;
inline constexpr int kValve = 7;
inline constexpr int kCounterExchanger = 8;
inline constexpr int kCoExchanger = 9;
inline constexpr int kHeater = 10;
inline constexpr int kCooler = 11;
inline constexpr int kSeparator = 12;
inline constexpr int kMixer = 13;
inline constexpr int kSplitter = 14;
inline constexpr int kPump = 15;
inline constexpr int kPipe = 16;
inline constexpr int kColumn = 17;
inline constexpr int kFlow = 18;
inline constexpr int kPxModel = 23;
inline constexpr int kHysysModel = 24;
inline constexpr int kExModel = 25;
inline constexpr int kProiiModel = 26;
inline constexpr int kFeedStreams = 41;
inline constexpr int kCompressorData = 42;
inline constexpr int kReCompTrain = 43;
inline constexpr int kSimpleCompressor = 44;
} // namespace unit_type

// True for the codes above; any other code is neither calculated nor printed.
bool IsUnitTypeCode(int code);
// The class name of a unit type code ("Valve"), or nullptr for other codes.
const char* UnitClassName(int code);

// Owning pointer to a unit object. The deleter is fixed where the object is
// made (MakeUnit), where its class is complete, so the flowsheet can own and
// release units of classes it only declares.
template <class T>
struct UnitDeleter {
    void (*destroy)(T*) = nullptr;
    void operator()(T* p) const {
        if (destroy != nullptr) destroy(p);
    }
};

template <class T>
using UnitPtr = std::unique_ptr<T, UnitDeleter<T>>;

template <class T, class... Args>
UnitPtr<T> MakeUnit(Args&&... args) {
    return UnitPtr<T>(new T(std::forward<Args>(args)...), UnitDeleter<T>{[](T* p) { delete p; }});
}

// Role codes and one object slot per unit class; the entry's type code says
// which slot is in use.
struct UnitEntry {
    std::string name;           // at most kMaxNameLength characters
    int type_code = 0;
    int free_code = 0;          // free-variable code
    int further_code = 0;       // cleared, used by nothing
    int lock_code = 0;
    std::string lock_group;     // at most kMaxNameLength characters
    int constraint_code = 0;
    double power_kW = 0.0;      // written and read by the objective evaluation
    int optimisation_code = 0;

    UnitPtr<ZeroStream> zero_stream;
    UnitPtr<ShortCut> short_cut;
    UnitPtr<PhaseCalc> phase_calc;
    UnitPtr<FeedStreams> feed_streams;
    UnitPtr<CompressorData> compressor_data;
    UnitPtr<Feed> feed;
    UnitPtr<Expander> expander;
    UnitPtr<Compressor> compressor;         // code 6
    UnitPtr<Compressor> simple_compressor;  // code 44
    UnitPtr<ReCompTrain> recomp_train;
    UnitPtr<ReCompCompressor> recomp_compressor;  // code 6 inside a column
    UnitPtr<Valve> valve;
    UnitPtr<CounterExchanger> counter_exchanger;
    UnitPtr<CoExchanger> co_exchanger;
    UnitPtr<Cooler> cooler;
    UnitPtr<Heater> heater;
    UnitPtr<Separator> separator;
    UnitPtr<Mixer> mixer;
    UnitPtr<Splitter> splitter;
    UnitPtr<Pump> pump;
    UnitPtr<Pipe> pipe;
    UnitPtr<Column> column;
    UnitPtr<methanol::ExModel> ex_model;
    UnitPtr<PxModel> px_model;
    UnitPtr<HysysModel> hysys_model;
    UnitPtr<ProiiModel> proii_model;
    UnitPtr<Flow> flow;
};

// Run-setting codes.
namespace calculation_mode {
inline constexpr int kSimulate = 1;
inline constexpr int kOptimise = 2;
inline constexpr int kSensitivity = 14;
} // namespace calculation_mode
namespace derivation_mode {
inline constexpr int kOneSide = 1;
inline constexpr int kTwoSide = 2;
inline constexpr int kPolynomial = 3;
} // namespace derivation_mode
namespace model_mode {
inline constexpr int kComplete = 3;
inline constexpr int kLocal = 4;
inline constexpr int kApproximate = 5;
inline constexpr int kCompleteGradient = 7;
inline constexpr int kExternal = 13;
} // namespace model_mode
namespace compressor_mode {
inline constexpr int kComplete = 3;  // compressors on their performance curves
inline constexpr int kSimple = 6;
} // namespace compressor_mode
namespace optimal_mode {
inline constexpr int kFast = 8;
inline constexpr int kRobust = 9;
inline constexpr int kNpsol = 10;
} // namespace optimal_mode

// The tightest tolerance a recycle loop can meet: the relative change of a
// tear signature in double precision is 0 or about 1e-16 and above, and
// round-off keeps a settled loop's change at a few of those. The loops
// under response surfaces use it.
inline constexpr double kTightestLoopTolerance = 1e-15;

struct ModelIterationSettings {
    // A configuration without a ModelIteration statement runs the recycle
    // loop once and tests no convergence.
    int max_passes = 1;
    double tolerance = 0.0;  // relative change of the tear signature that ends the loop
    int tear_stream = 0;     // stream number; 0: no tear stream, no convergence test
};

struct OptimalIterationSettings {
    int passes = 0;          // passes per calculation call of a pass-wise optimisation
    int second = 0;          // handed to the pass-wise minimiser
    double value = 0.0;      // handed to the pass-wise minimiser
    double fixed_tolerance = 0.0;  // 1e-10 once an OptimalIteration statement was read
};

struct TermoModeSettings {
    int model = 0;   // 0 SRK, 1 HVSRK
    int phases = 0;  // 0 TWOPHASE, 1 MULTIPHASE
};

struct CalculationSettings {
    int CalculationMode = calculation_mode::kSimulate;
    int DerivationMode = derivation_mode::kOneSide;
    int ModelMode = model_mode::kComplete;
    int CompressorMode = compressor_mode::kSimple;
    int OptimalMode = optimal_mode::kFast;
    ModelIterationSettings ModelIteration;
    OptimalIterationSettings OptimalIteration;
    TermoModeSettings TermoMode;
    int PrintMode = 0;        // 1 PRINT (console reports), 0 NO_PRINT
    int report_switch = 0;    // 1 once a report is named
    std::string report_name;  // report files are this name + ".txt", "ExModel.txt", "Imsl.txt"
};

class Flowsheet;

// What the dispatch calls for one unit kind. The calculation receives the
// status word; only a methanol plant unit writes it (negative: failure).
using UnitCalcFn = void (*)(Flowsheet& flowsheet, UnitEntry& unit, int& status);
using UnitPrintFn = void (*)(const UnitEntry& unit, std::ostream& out);

struct UnitKindOps {
    UnitCalcFn calc = nullptr;        // nullptr: the kind is not built
    UnitPrintFn print = nullptr;      // result lines on standard output; nullptr: none
    UnitPrintFn print_file = nullptr; // result lines in the report file; nullptr: none
};

// The streams of the stream table a unit uses, as its kind declares them:
// the material it takes from its inlets and gives to its outlets, and the
// streams it only reads (measures) without taking their material. Stream
// numbers as the unit holds them.
struct UnitStreams {
    std::vector<int> takes;
    std::vector<int> gives;
    std::vector<int> reads;
};
using UnitStreamsFn = UnitStreams (*)(const UnitEntry& unit);

// The streams of the unit by its kind's declaration; a kind that declares
// none (outside models, which keep their streams to themselves) gives none.
UnitStreams StreamsOf(const UnitEntry& unit);

// What a unit kind declares of the balances its result keeps, beyond the
// material it takes and gives (UnitStreams), for the check that closes
// every run (balance_check.hpp).
struct UnitBalance {
    // Its enthalpy balance: over the streams energy_in and energy_out, the
    // enthalpy flow out less the enthalpy flow in.
    enum class Energy {
        kNone,       // none to hold: a unit with a duty of its own (a cooler, a separator at its
                     // inlet's temperature), or one that balances elsewhere (an exchanger's first side)
        kKept,       // 0: a valve, mixer, splitter, separator without duty
        kExchanged,  // 0 over both sides: what the hot side gives the cold side takes
        kMachine,    // work_kW, the machine's power (negative where it gives power, an expander)
    };
    Energy energy = Energy::kNone;
    std::vector<int> energy_in;
    std::vector<int> energy_out;
    double work_kW = 0.0;
    // The table those streams lie in where it is the unit's own (a train's
    // compressor); nullptr: the table the unit takes and gives in.
    StreamTable* energy_table = nullptr;
    // Outlets the unit leaves without a temperature (or phase) on purpose:
    // a valve, mixer or exchanger side under NOT_TEMPERATURE.
    std::vector<int> unflashed;
    // The unit calculates from its inlets' temperature (machines,
    // exchangers, coolers), so an inlet must have one.
    bool needs_inlet_temperature = false;
    // The unit calculates from its inlets' enthalpy (valves, mixers,
    // exchangers, separators at their inlet's enthalpy), so an inlet must
    // have one.
    bool needs_inlet_enthalpy = false;
    // A unit that converges a loop of its own (a column, a train) keeps its
    // material only as closely as that loop was asked to: what its
    // tolerance leaves between the tear as the last pass took it and as it
    // left it, ton/h per component (tear_change.hpp: TearFlowAllowance).
    ComponentFlows own_loop_allowance{};
    // A column's own units, on its own table, hold to theirs as well; the
    // one that takes its tear stream (inside_tear) to the tear as the
    // column's last pass took it.
    Flowsheet* inside = nullptr;
    StreamTable* inside_table = nullptr;
    int inside_tear = 0;
    const Stream* inside_tear_taken = nullptr;
};
using UnitBalanceFn = UnitBalance (*)(UnitEntry& unit);

// A stream as messages name it: its name, or "stream <n>" for one without
// (a column's streams are numbers).
std::string StreamLabel(const Flowsheet& flowsheet, int n);

// The balances of the unit by its kind's declaration; a kind that declares
// none gives UnitBalance{}.
UnitBalance BalanceOf(UnitEntry& unit);

// The operations of a unit kind. The kinds of this library are listed in
// one table in flowsheet.cpp; a kind whose code lives in a library above
// this one (the methanol plant, outside simulators) registers itself with
// RegisterUnitKind before a flowsheet is calculated. Returns the previous
// operations (tests restore them); throws std::invalid_argument for a code
// that is no unit type code.
UnitKindOps RegisterUnitKind(int type_code, UnitKindOps ops);
UnitKindOps FindUnitKind(int type_code);

class Flowsheet {
public:
    static constexpr int kMaxUnits = 500;
    // Stream-name table entries; entry 0 holds no name, so 4999 names fit.
    static constexpr int kStreamNameEntries = 5000;
    // Unit, lock-group, stream and report names fit 80-character fields.
    static constexpr std::size_t kMaxNameLength = 79;

    Flowsheet();
    Flowsheet(const Flowsheet&) = delete;
    Flowsheet& operator=(const Flowsheet&) = delete;

    // The process model's stream table, handed to every unit created.
    void SetStreamTable(StreamTable* table) { stream_table_ = table; }
    StreamTable* stream_table() const { return stream_table_; }

    // Index of the last unit created; -1 when empty.
    int LastUnitIndex() const { return static_cast<int>(units_.size()) - 1; }
    int UnitCount() const { return static_cast<int>(units_.size()); }
    // Unit index (0 to LastUnitIndex); other indices throw orv::FatalError.
    UnitEntry& Unit(int index);
    const UnitEntry& Unit(int index) const;

    // Appends a unit entry with the name and type code (role codes 0) and
    // returns it. Refuses, with orv::FatalError code -1, a 501st unit (after
    // printing the unit-capacity message) and a name longer than 79
    // characters. Entries never move, so the reference stays valid.
    UnitEntry& AddUnit(std::string_view name, int type_code);

    // The stream number of the name (exact, case-sensitive comparison):
    // the first equal entry among 1 to the count, or a new entry appended.
    // Refuses names longer than 79 characters and a 5000th name.
    int FindOrAddStream(std::string_view name);
    int StreamNameCount() const { return stream_name_count_; }
    // Stream name n (0 to 4999); entries without a name read " ".
    const std::string& StreamName(int n) const;
    // Turns every "_" of the stream names into a blank, as the result export
    // shows them; the run report shows them so from then on.
    void BlankStreamNameUnderscores() {
        for (std::string& name : stream_names_) std::replace(name.begin(), name.end(), '_', ' ');
    }

    // Index of the first unit of that name. An unknown name prints
    // "ERROR Model 9001" with the name and throws orv::FatalError code 9001.
    int FindUnit(std::string_view name) const;

    // Section marks: each statement stores the number of units created so
    // far. A mark that no statement set reads as the unit count.
    void MarkPreCalc() { mark_pre_calc_ = UnitCount(); }
    void MarkCalc() { mark_calc_ = UnitCount(); }
    void MarkPostCalc() { mark_post_calc_ = UnitCount(); }
    int PreCalcMark() const { return mark_pre_calc_.value_or(UnitCount()); }
    int CalcMark() const { return mark_calc_.value_or(UnitCount()); }
    int PostCalcMark() const { return mark_post_calc_.value_or(UnitCount()); }

    CalculationSettings& Settings() { return settings_; }
    const CalculationSettings& Settings() const { return settings_; }

    // Calculates unit index by its type code. A code that is no unit type
    // code is skipped; a unit kind that is not built throws orv::FatalError
    // (code -1) naming the unit and its kind.
    void CalculateUnit(int index, int* status);
    // When unit index has that type code, prints its result lines on standard
    // output (PrintUnit) or in the report file (PrintUnitFile); kinds without
    // result lines print nothing, a kind that is not built throws as above.
    void PrintUnit(int index, int type) const;
    void PrintUnitFile(std::ostream& file, int index, int type) const;

    // The flowsheet's own flow-specification part, built before anything
    // else; no operation of the flowsheet uses it.
    Flow& FlowPart() { return *flow_part_; }

private:
    void PrintUnitTo(std::ostream& out, int index, int type, bool report_file) const;

    UnitPtr<Flow> flow_part_;
    StreamTable* stream_table_ = nullptr;
    std::vector<UnitEntry> units_;
    // Entry 0 and the names in use; the entries above them read " ".
    std::vector<std::string> stream_names_;
    int stream_name_count_ = 0;
    std::optional<int> mark_pre_calc_;
    std::optional<int> mark_calc_;
    std::optional<int> mark_post_calc_;
    CalculationSettings settings_;
};

} // namespace orv::flowsheet
