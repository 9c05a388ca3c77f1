#include "configuration/unit_statements_basic.hpp"
#include "configuration/statement_helpers.hpp"

#include <iostream>
#include <string>

#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/stream.hpp"
#include "flowsheet/stream_table.hpp"
#include "flowsheet/units/compressor_data.hpp"
#include "flowsheet/units/data_file.hpp"
#include "flowsheet/units/feed.hpp"
#include "flowsheet/units/feed_streams.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "flowsheet/units/mixer.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/short_cut.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/valve.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

void CheckDataFileName(const Statement& statement, const std::string& file) {
    if (const auto problem = fs::DataFileNameProblem(file)) statement.Refuse(*problem);
}

// A handler limit: the message, then the configuration fails with -1.
[[noreturn]] void Fail(const std::string& message) {
    std::cout << message;
    throw orv::FatalError(message, -1);
}

// The first word of the argument text, for statements that do nothing
// unless their word holds a given text.
std::string FirstWord(const Statement& statement) {
    std::string word;
    statement.Convert("%s", word);
    return word;
}

// A lock-group name fits an 80-character field.
void CheckGroup(const Statement& statement, const std::string& group) {
    statement.CheckLength(group, fs::Flowsheet::kMaxNameLength, "lock-group name");
}

// Property interval of a Termo statement: only with the word INTERVAL, the
// calculator's pressure perturbation goes to the interval's ends.
void TermoStatement(const Statement& statement, const char* echo, properties::PropertyPackage& package) {
    if (!Contains(FirstWord(statement), "INTERVAL")) return;
    std::string word;
    double low = 0.0, high = 0.0;
    statement.Convert("%s %f %f", word, low, high);
    statement.Echo("\n %-20s %-10s %-10.2f %-10.2f", echo, word.c_str(), low, high);
    package.surface.pressure_mode = 2;
    package.surface.pressure_low = low;
    package.surface.pressure_high = high;
}

// Flow units: a new unit of kind 18 named as its statement asks, on the
// flowsheet's stream table.
fs::Flow& CreateFlow(const Statement& statement, const std::string& name, fs::UnitEntry** entry = nullptr) {
    fs::UnitEntry& unit = CreateUnit(statement, name, fs::unit_type::kFlow);
    unit.flow = fs::MakeUnit<fs::Flow>();
    unit.flow->table = statement.flowsheet().stream_table();
    if (entry != nullptr) *entry = &unit;
    return *unit.flow;
}

// Unit name of a constraint on a stream: "Flow" and the stream name in 20
// columns.
std::string ConstraintName(const std::string& stream) { return fs::CFormat("Flow%-20s", stream.c_str()); }
// Unit name of an objective or estimation term: "Flow" and the new unit's
// index in 5 columns.
std::string TermName(const Statement& statement) {
    return fs::CFormat("Flow%-5d", statement.flowsheet().UnitCount());
}

// One-stream constraints: (stream, lower, upper) with bound words; the
// bounds are handed on for the unit's fields. Returns the new flow unit.
struct OneStreamConstraint {
    std::string stream, lower_text, upper_text;
    double lower = 0.0, upper = 0.0;
};

OneStreamConstraint ReadConstraint(const Statement& statement, const char* echo) {
    OneStreamConstraint c;
    statement.Convert("%s %s %s", c.stream, c.lower_text, c.upper_text);
    statement.Echo("\n\n %-20s %-20s %-10s %-10s", echo, c.stream.c_str(), c.lower_text.c_str(),
                   c.upper_text.c_str());
    c.lower = statement.Bound(c.lower_text, BoundSide::Lower);
    c.upper = statement.Bound(c.upper_text, BoundSide::Upper);
    return c;
}

fs::Flow& CreateConstraint(const Statement& statement, const std::string& name, const std::string& stream,
                           int kind) {
    fs::UnitEntry* unit = nullptr;
    fs::Flow& flow = CreateFlow(statement, name, &unit);
    flow.stream = statement.StreamRow(stream);
    flow.constraint_kind = kind;
    unit->constraint_code = kind;
    return flow;
}

} // namespace

// --- Short-cut and data files ------------------------------------------

void ShortCutStatement(const Statement& statement) {
    std::string name, in, out;
    statement.Convert("%s %s %s", name, in, out);
    statement.Echo("\n\n %-20s %-20s %-20s %-20s", "ShortCut", name.c_str(), in.c_str(), out.c_str());
    fs::UnitEntry& unit = CreateUnit(statement, name, fs::unit_type::kShortCut);
    auto object = fs::MakeUnit<fs::ShortCut>();
    object->table = statement.flowsheet().stream_table();
    object->inlet = statement.StreamRow(in);
    object->outlet = statement.StreamRow(out);
    unit.short_cut = std::move(object);
}

void FeedStreamsStatement(const Statement& statement) {
    std::string file;
    int first = 0, count = 0;
    statement.Convert("%s %d %d", file, first, count);
    statement.Echo("\n\n %-20s %-20s %-5d %-5d", "FeedStreams", file.c_str(), first, count);
    CheckDataFileName(statement, file);
    if (count < 0) statement.Refuse(fs::CFormat("the stream count %d is negative", count));
    if (count > 0 && (first < 1 || first > fs::StreamTable::kCapacity - count + 1)) {
        statement.Refuse(fs::CFormat("streams %d to %lld do not fit the stream table (1 to %d)", first,
                                     static_cast<long long>(first) + count - 1, fs::StreamTable::kCapacity));
    }
    fs::UnitEntry& unit = CreateUnit(statement, file, fs::unit_type::kFeedStreams);
    auto object = fs::MakeUnit<fs::FeedStreams>();
    object->table = statement.flowsheet().stream_table();
    object->file_name = file;
    object->first = first;
    object->count = count;
    unit.feed_streams = std::move(object);
}

void CompressorDataStatement(const Statement& statement) {
    std::string file;
    int count = 0;
    statement.Convert("%s %d", file, count);
    statement.Echo("\n\n %-20s %-20s %-5d", "CompressorData", file.c_str(), count);
    CheckDataFileName(statement, file);
    if (count < 0) statement.Refuse(fs::CFormat("the record count %d is negative", count));
    fs::UnitEntry& unit = CreateUnit(statement, file, fs::unit_type::kCompressorData);
    auto object = fs::MakeUnit<fs::CompressorData>();
    object->table = statement.flowsheet().stream_table();
    object->file_name = file;
    object->count = count;
    unit.compressor_data = std::move(object);
}

// --- Feed ------------------------------------------------------------------

void FeedStatement(const Statement& statement) {
    std::string name, out;
    statement.Convert("%s %s", name, out);
    statement.Echo("\n\n %-20s %-20s %-20s", "Feed", name.c_str(), out.c_str());
    fs::UnitEntry& unit = CreateUnit(statement, name, fs::unit_type::kFeed);
    auto object = fs::MakeUnit<fs::Feed>();
    object->table = statement.flowsheet().stream_table();
    object->outlet = statement.StreamRow(out);
    object->flow_switch = 0;
    unit.feed = std::move(object);
}

void FeedFlowControlStatement(const Statement& statement) {
    std::string word;
    double flow = 0.0;
    statement.Convert("%s %f", word, flow);
    const int basis = Contains(word, "MOL") ? fs::flow_basis::kMol : fs::flow_basis::kWeight;
    statement.Echo("\n %-20s %-10s %-10.2f", "FeedFlowControl", basis == fs::flow_basis::kMol ? "MOL" : "WEIGHT",
                   flow);
    fs::Feed& feed = *statement.CurrentUnit(fs::unit_type::kFeed).feed;
    feed.flow_switch = 1;
    feed.flow = flow;
    feed.flow_basis = basis;
}

void FeedStateControlStatement(const Statement& statement) {
    int phase_known = 0, phase = 0, pressure_known = 0, temperature_known = 0, enthalpy_known = 0;
    double pressure = 0.0, temperature_C = 0.0, enthalpy = 0.0;
    statement.Convert("%d %d %d %f %d %f %d %f ", phase_known, phase, pressure_known, pressure,
                      temperature_known, temperature_C, enthalpy_known, enthalpy);
    statement.Echo("\n %-20s %-10d %-10d %-10d %-10.2f %-10d %-10.2f %-10d %-10.2f", "FeedStateControl",
                   phase_known, phase, pressure_known, pressure, temperature_known, temperature_C,
                   enthalpy_known, enthalpy);
    fs::Stream& record = statement.CurrentUnit(fs::unit_type::kFeed).feed->record;
    record.phase_known = phase_known;
    record.phase = phase;
    record.pressure_known = pressure_known;
    record.pressure = pressure;
    record.temperature_known = temperature_known;
    record.temperature = temperature_C + kCelsiusToKelvin;
    record.enthalpy_known = enthalpy_known;
    record.enthalpy = enthalpy;
}

void FeedCompControlStatement(const Statement& statement) {
    std::string word;
    int n = 0;
    statement.Convert("%s %d", word, n);
    if (n >= fs::kComponentCount + 1) Fail("\n\n SetFeedCompositionControl\n Too many components \n\n");
    if (n < 0) statement.Refuse(fs::CFormat("the component count %d is negative", n));
    fs::Feed& feed = *statement.CurrentUnit(fs::unit_type::kFeed).feed;
    const std::vector<double> values = statement.ValueList(n, /*skip_first_blank=*/true);
    const bool weight = Contains(word, "WEIGHT");

    std::string echo = fs::CFormat("\n %-20s %-10s %-10d", "FeedCompControl", weight ? "WEIGHT" : "MOL", n);
    for (double v : values) echo += fs::CFormat(" %-8.0f", v);
    statement.Echo("%s", echo.c_str());

    // Molar amounts (kmol/h) become mass flows (ton/h) through the molar
    // masses (kg/kmol).
    for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        feed.record.flows[k] = weight ? values[k] : values[k] * properties::PropertyPackage::kMolarMass[k];
    }
    feed.component_count = n;
}

void FeedScaleStatement(const Statement& statement) {
    double factor = 0.0;
    statement.Convert("%f", factor);
    statement.Echo("\n %-20s %-10.2f", "FeedScale", factor);
    statement.CurrentUnit(fs::unit_type::kFeed).feed->scale_factor = factor;
}

void FeedFreeStatement(const Statement& statement) {
    double lower = 0.0, upper = 0.0, typical = 0.0;
    statement.Convert("%f %f %f", lower, upper, typical);
    statement.Echo("\n %-20s %-10.2f %-10.2f %-10.2f", "FeedFree", lower, upper, typical);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kFeed);
    fs::Feed& feed = *unit.feed;
    unit.free_code = fs::free_code::kFeedFlow;
    feed.free_code = fs::free_code::kFeedFlow;
    feed.free_basis = feed.flow_basis;
    feed.lower_bound = lower;
    feed.upper_bound = upper;
    feed.typical_value = typical;
}

// --- Valve -----------------------------------------------------------------

void ValveStatement(const Statement& statement) {
    std::string name, in, out;
    statement.Convert("%s %s %s", name, in, out);
    statement.Echo("\n\n %-20s %-20s %-20s %-20s", "Valve", name.c_str(), in.c_str(), out.c_str());
    fs::UnitEntry& unit = CreateUnit(statement, name, fs::unit_type::kValve);
    auto object = fs::MakeUnit<fs::Valve>();
    object->table = statement.flowsheet().stream_table();
    object->inlet = statement.StreamRow(in);
    object->outlet = statement.StreamRow(out);
    object->flash_option = fs::flash_option::kTemperature;
    unit.valve = std::move(object);
}

void ValveControlStatement(const Statement& statement) {
    double value = 0.0;
    statement.Convert("%f", value);
    const bool delta = statement.flags().Has(Qualifier::Delta);
    statement.Echo("\n %-20s %-10.2f", delta ? "ValveDeltaControl" : "ValveControl", value);
    fs::Valve& valve = *statement.CurrentUnit(fs::unit_type::kValve).valve;
    if (delta) {
        valve.control_mode = fs::valve_control::kPressureDrop;
        valve.pressure_drop = value;
    } else {
        valve.control_mode = fs::valve_control::kOutletPressure;
        valve.outlet_pressure = value;
    }
}

void ValveModeStatement(const Statement& statement) {
    const std::string word = FirstWord(statement);
    const bool not_temperature = Contains(word, "NOT_TEMPERATURE");
    statement.Echo("\n %-20s %-20s", "ValveMode", not_temperature ? word.c_str() : "TEMPERATURE");
    statement.SetValveModeGiven();
    fs::Valve& valve = *statement.CurrentUnit(fs::unit_type::kValve).valve;
    if (not_temperature) valve.flash_option = fs::flash_option::kNotTemperature;
}

void ValveTermoStatement(const Statement& statement) {
    if (!Contains(FirstWord(statement), "INTERVAL")) return;
    TermoStatement(statement, "ValveTermo", statement.CurrentUnit(fs::unit_type::kValve).valve->package);
}

void ValveFreeStatement(const Statement& statement) {
    std::string word;
    double lower = 0.0, upper = 0.0, typical = 0.0;
    statement.Convert("%s %f %f %f", word, lower, upper, typical);
    statement.Echo("\n %-20s %-10s %-10.2f %-10.2f %-10.2f", "ValveFree", word.c_str(), lower, upper, typical);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kValve);
    fs::Valve& valve = *unit.valve;
    const int code = Contains(word, "DELTAPRESSURE") ? fs::free_code::kPressureDrop : fs::free_code::kPressure;
    unit.free_code = code;
    valve.free_code = code;
    if (code == fs::free_code::kPressureDrop) {
        valve.drop_lower = lower;
        valve.drop_upper = upper;
    } else {
        valve.pressure_lower = lower;
        valve.pressure_upper = upper;
    }
    valve.typical_value = typical;
}

void ValveLockStatement(const Statement& statement) {
    if (!Contains(FirstWord(statement), "PRESSURE")) return;
    std::string word, group;
    statement.Convert("%s %s", word, group);
    statement.Echo("\n %-20s %-10s %-10s", "ValveLock", word.c_str(), group.c_str());
    CheckGroup(statement, group);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kValve);
    unit.lock_code = fs::lock_code::kPressure;
    unit.lock_group = group;
}

// --- Separator ---------------------------------------------------------

void SeparatorStatement(const Statement& statement) {
    std::string name, in, vapour, liquid, water;
    statement.Convert("%s %s %s %s %s", name, in, vapour, liquid, water);
    statement.Echo("\n\n %-20s %-20s %-20s %-20s %-20s %-20s", "Separator", name.c_str(), in.c_str(),
                   vapour.c_str(), liquid.c_str(), water.c_str());
    fs::UnitEntry& unit = CreateUnit(statement, name, fs::unit_type::kSeparator);
    auto object = fs::MakeUnit<fs::Separator>();
    object->table = statement.flowsheet().stream_table();
    object->inlet = statement.StreamRow(in);
    object->vapour = statement.StreamRow(vapour);
    object->liquid = statement.StreamRow(liquid);
    object->water = statement.StreamRow(water);
    object->mode = fs::separator_mode::kEnthalpy;
    unit.separator = std::move(object);
}

void SeparatorDesignStatement(const Statement& statement) {
    double drop = 0.0;
    statement.Convert("%f", drop);
    statement.Echo("\n %-20s %-10.2f", "SeparatorDesign", drop);
    statement.CurrentUnit(fs::unit_type::kSeparator).separator->pressure_drop = drop;
}

void SeparatorControlStatement(const Statement& statement) {
    double pressure = 0.0;
    statement.Convert("%f", pressure);
    statement.Echo("\n %-20s %-10.2f", "SeparatorControl", pressure);
    fs::Separator& separator = *statement.CurrentUnit(fs::unit_type::kSeparator).separator;
    separator.pressure_set = 1;
    separator.set_pressure = pressure;
}

void SeparatorModeStatement(const Statement& statement) {
    const std::string word = FirstWord(statement);
    const bool temperature = Contains(word, "TEMPERATURE");
    statement.Echo("\n %-20s %-20s", "SeparatorMode", temperature ? word.c_str() : "ENTALPHI");
    fs::Separator& separator = *statement.CurrentUnit(fs::unit_type::kSeparator).separator;
    if (temperature) separator.mode = fs::separator_mode::kTemperature;
}

void SeparatorTermoStatement(const Statement& statement) {
    if (!Contains(FirstWord(statement), "INTERVAL")) return;
    TermoStatement(statement, "SeparatorTermo",
                   statement.CurrentUnit(fs::unit_type::kSeparator).separator->package);
}

void SeparatorLockStatement(const Statement& statement) {
    if (!Contains(FirstWord(statement), "PRESSURE")) return;
    std::string word, group;
    statement.Convert("%s %s", word, group);
    statement.Echo("\n %-20s %-10s %-10s", "SeparatorLock", word.c_str(), group.c_str());
    CheckGroup(statement, group);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kSeparator);
    unit.lock_code = fs::lock_code::kPressure;
    unit.lock_group = group;
    unit.separator->pressure_set = 1;
}

void SeparatorFreeStatement(const Statement& statement) {
    if (!Contains(FirstWord(statement), "PRESSURE")) return;
    std::string word;
    double lower = 0.0, upper = 0.0, typical = 0.0;
    statement.Convert("%s %f %f %f", word, lower, upper, typical);
    statement.Echo("\n %-20s %-10s %-10.2f %-10.2f %-10.2f", "SeparatorFree", word.c_str(), lower, upper,
                   typical);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kSeparator);
    fs::Separator& separator = *unit.separator;
    unit.free_code = fs::free_code::kPressure;
    separator.free_code = fs::free_code::kPressure;
    separator.lower_bound = lower;
    separator.upper_bound = upper;
    separator.typical_value = typical;
}

// --- Mixer -----------------------------------------------------------------

void MixerStatement(const Statement& statement) {
    std::string name, in1, in2, out;
    statement.Convert("%s %s %s %s", name, in1, in2, out);
    statement.Echo("\n\n %-20s %-20s %-20s %-20s %-20s", "Mixer", name.c_str(), in1.c_str(), in2.c_str(),
                   out.c_str());
    fs::UnitEntry& unit = CreateUnit(statement, name, fs::unit_type::kMixer);
    auto object = fs::MakeUnit<fs::Mixer>();
    object->table = statement.flowsheet().stream_table();
    object->inlet1 = statement.StreamRow(in1);
    object->inlet2 = statement.StreamRow(in2);
    object->outlet = statement.StreamRow(out);
    object->mode = fs::flash_option::kTemperature;
    unit.mixer = std::move(object);
}

void MixerModeStatement(const Statement& statement) {
    const std::string word = FirstWord(statement);
    const bool not_temperature = Contains(word, "NOT_TEMPERATURE");
    statement.Echo("\n %-20s %-20s", "MixerMode", not_temperature ? word.c_str() : "ENTALPHI");
    fs::Mixer& mixer = *statement.CurrentUnit(fs::unit_type::kMixer).mixer;
    if (not_temperature) mixer.mode = fs::flash_option::kNotTemperature;
}

void MixerTermoStatement(const Statement& statement) {
    if (!Contains(FirstWord(statement), "INTERVAL")) return;
    TermoStatement(statement, "MixerTermo", statement.CurrentUnit(fs::unit_type::kMixer).mixer->package);
}

// --- Splitter --------------------------------------------------------------

void SplitterStatement(const Statement& statement) {
    std::string name, in, out1, out2;
    statement.Convert("%s %s %s %s", name, in, out1, out2);
    statement.Echo("\n\n %-20s %-20s %-20s %-20s %-20s", "Splitter", name.c_str(), in.c_str(), out1.c_str(),
                   out2.c_str());
    fs::UnitEntry& unit = CreateUnit(statement, name, fs::unit_type::kSplitter);
    auto object = fs::MakeUnit<fs::Splitter>();
    object->table = statement.flowsheet().stream_table();
    object->inlet = statement.StreamRow(in);
    object->outlet1 = statement.StreamRow(out1);
    object->outlet2 = statement.StreamRow(out2);
    object->pressure_drop = 0.0;
    unit.splitter = std::move(object);
}

void SplitterControlStatement(const Statement& statement) {
    std::string word;
    double value = 0.0;
    statement.Convert("%s %f", word, value);
    fs::Splitter& splitter = *statement.CurrentUnit(fs::unit_type::kSplitter).splitter;
    // Each word found applies in turn, so the last one holds.
    const struct {
        const char* word;
        int mode;
    } modes[] = {{"ALFA", fs::splitter_mode::kAlfa}, {"FLOW", fs::splitter_mode::kFlow},
                 {"VOL", fs::splitter_mode::kVol}};
    bool found = false;
    for (const auto& m : modes) {
        if (!Contains(word, m.word)) continue;
        found = true;
        statement.Echo("\n %-20s %-20s %-10.2f", "SplitterControl", word.c_str(), value);
        splitter.mode = m.mode;
        splitter.mode_given = true;
        if (m.mode == fs::splitter_mode::kAlfa) {
            splitter.fraction = value;
        } else {
            splitter.flow_value = value;
        }
    }
    // A mode word the splitter does not know is reported; the splitter keeps
    // its mode and values and the configuration goes on.
    if (!found) std::cout << fs::CFormat("\n %-20s", "SplitterControl error. Mode = ALFA, FLOW or VOL");
}

void SplitterFreeStatement(const Statement& statement) {
    double lower = 0.0, upper = 0.0, typical = 0.0;
    statement.Convert("%f %f %f", lower, upper, typical);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kSplitter);
    fs::Splitter& splitter = *unit.splitter;
    if (!splitter.mode_given) {
        statement.Refuse("the splitter's Free statement needs its Control statement first: the mode "
                         "decides what is free");
    }
    statement.Echo("\n %-20s %-10.2f %-10.2f %-10.2f", "SplitterFree", lower, upper, typical);
    unit.free_code = splitter.mode;
    splitter.free_code = splitter.mode;
    if (splitter.mode == fs::splitter_mode::kAlfa) {
        splitter.fraction_lower = lower;
        splitter.fraction_upper = upper;
        splitter.fraction_typical = typical;
    } else if (splitter.mode == fs::splitter_mode::kFlow) {
        splitter.flow_lower = lower;
        splitter.flow_upper = upper;
        splitter.flow_typical = typical;
    }
}

// --- Flow-specification units ------------------------------------------

void FlowConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowConstraint");
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(c.stream), c.stream, fs::constraint_code::kFlow);
    flow.flow_lower = c.lower;
    flow.flow_upper = c.upper;
}

void FlowTemperatureConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowTemperatureConstraint");
    fs::Flow& flow =
        CreateConstraint(statement, ConstraintName(c.stream), c.stream, fs::constraint_code::kTemperature);
    flow.temperature_lower = c.lower + kCelsiusToKelvin;
    flow.temperature_upper = c.upper + kCelsiusToKelvin;
}

void FlowPressureConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowPressureConstraint");
    fs::Flow& flow =
        CreateConstraint(statement, ConstraintName(c.stream), c.stream, fs::constraint_code::kPressure);
    flow.pressure_lower = c.lower;
    flow.pressure_upper = c.upper;
}

void FlowTwoTemperatureConstraintStatement(const Statement& statement) {
    std::string stream1, stream2, value_text;
    statement.Convert("%s %s %s", stream1, stream2, value_text);
    statement.Echo("\n\n %-20s %-20s %-20s %-10s", "FlowTwoTemperatureConstraint", stream1.c_str(),
                   stream2.c_str(), value_text.c_str());
    double value = 0.0;
    const ScanTarget target[] = {&value};
    if (ScanArguments(value_text, "%f", target) != 1) {
        statement.Refuse("the temperature difference \"" + value_text + "\" is no number");
    }
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(stream1), stream1,
                                      fs::constraint_code::kTemperatureDifference);
    flow.second_stream = statement.StreamRow(stream2);
    flow.two_temperature_value = value;
}

void FlowTwoPressureConstraintStatement(const Statement& statement) {
    std::string stream1, stream2;
    statement.Convert("%s %s", stream1, stream2);
    statement.Echo("\n\n %-20s %-20s %-20s", "FlowTwoPressureConstraint", stream1.c_str(), stream2.c_str());
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(stream1), stream1,
                                      fs::constraint_code::kPressureDifference);
    flow.second_stream = statement.StreamRow(stream2);
}

void FlowGCVConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowGCVConstraint");
    fs::Flow& flow = CreateConstraint(statement, c.stream, c.stream, fs::constraint_code::kHeatingValue);
    flow.heating_value_lower = c.lower;
    flow.heating_value_upper = c.upper;
}

void FlowTVPConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowTVPConstraint");
    fs::Flow& flow = CreateConstraint(statement, c.stream, c.stream, fs::constraint_code::kTrueVapourPressure);
    flow.vapour_pressure_lower = c.lower;
    flow.vapour_pressure_upper = c.upper;
}

void FlowComponentConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowComponentConstraint");
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(c.stream), c.stream,
                                      fs::constraint_code::kComponentFraction);
    flow.fraction_lower = c.lower;
    flow.fraction_upper = c.upper;
    flow.component_basis = fs::flow_basis::kWeight;
}

void FlowComponentModeStatement(const Statement& statement) {
    const std::string word = FirstWord(statement);
    const bool mol = Contains(word, "MOL");
    statement.Echo("\n %-20s %-20s", "FlowComponentMode", mol ? word.c_str() : "WEIGHT");
    fs::Flow& flow = *statement.CurrentUnit(fs::unit_type::kFlow).flow;
    if (mol) flow.component_basis = fs::flow_basis::kMol;
}

void FlowComponentStatement(const Statement& statement) {
    int component = 0;
    statement.Convert("%d", component);
    fs::Flow& flow = *statement.CurrentUnit(fs::unit_type::kFlow).flow;
    if (flow.component_count >= fs::Flow::kMaxComponents) {
        Fail("\n\n SetFlowComponent\n Too many components \n\n");
    }
    if (component < 1 || component > fs::kComponentCount) {
        statement.Refuse(fs::CFormat("component number %d is not one of the %d stream components", component,
                                     fs::kComponentCount));
    }
    statement.Echo("\n %-20s %-5d", "FlowComponent", component);
    flow.AddComponent(component);
}

void FlowOptimiseStatement(const Statement& statement) {
    std::string stream, word;
    double price = 0.0;
    statement.Convert("%s %s %f", stream, word, price);
    int code = 0;
    if (Contains(word, "MAX")) code = fs::optimisation_code::kMaximise;
    if (Contains(word, "MIN")) code = fs::optimisation_code::kMinimise;
    if (code == 0) statement.Refuse("the word " + word + " holds neither MAX nor MIN");
    statement.Echo("\n\n %-20s %-20s %-10s %-10.2f", "FlowOptimise", stream.c_str(), word.c_str(), price);
    fs::UnitEntry* unit = nullptr;
    fs::Flow& flow = CreateFlow(statement, TermName(statement), &unit);
    flow.stream = statement.StreamRow(stream);
    flow.optimise_kind = fs::optimisation_code::kFlowPrice;
    flow.price = price;
    unit->optimisation_code = code;
}

void ProductOptimiseStatement(const Statement& statement) {
    std::string stream, word;
    double price = 0.0;
    statement.Convert("%s %s %f", stream, word, price);
    int kind = 0;
    if (Contains(word, "OIL")) kind = fs::optimisation_code::kOil;
    if (Contains(word, "GAS")) kind = fs::optimisation_code::kGas;
    if (kind == 0) statement.Refuse("the word " + word + " holds neither OIL nor GAS");
    statement.Echo("\n\n %-20s %-20s %-10s %-10.2f", "ProductOptimise", stream.c_str(), word.c_str(), price);
    fs::UnitEntry* unit = nullptr;
    fs::Flow& flow = CreateFlow(statement, TermName(statement), &unit);
    flow.stream = statement.StreamRow(stream);
    flow.optimise_kind = kind;
    flow.price = price;
    unit->optimisation_code = kind;
}

void FuelMinimiseStatement(const Statement& statement) {
    std::string stream;
    double price = 0.0;
    statement.Convert("%s %f", stream, price);
    statement.Echo("\n\n %-20s %-20s %-10.2f", "FuelOptimise", stream.c_str(), price);
    fs::UnitEntry* unit = nullptr;
    fs::Flow& flow = CreateFlow(statement, TermName(statement), &unit);
    flow.stream = statement.StreamRow(stream);
    flow.optimise_kind = fs::optimisation_code::kFuel;
    flow.price = price;
    unit->optimisation_code = fs::optimisation_code::kFuel;
}

void FlowEqualiseStatement(const Statement& statement) {
    std::string word, stream;
    double reference = 0.0, weight = 0.0;
    statement.Convert("%s %s %f %f", word, stream, reference, weight);
    int basis = fs::flow_basis::kWeight;
    const char* basis_word = "WEIGHT";
    if (Contains(word, "MOL")) {
        basis = fs::flow_basis::kMol;
        basis_word = "MOL";
    }
    if (Contains(word, "VOL")) {
        basis = fs::flow_basis::kVol;
        basis_word = "VOL";
    }
    statement.Echo("\n\n %-20s %-10s %-20s %-10.2f %-10.2f", "FlowEqualise", basis_word, stream.c_str(), reference,
                   weight);
    fs::UnitEntry* unit = nullptr;
    fs::Flow& flow = CreateFlow(statement, TermName(statement), &unit);
    flow.stream = statement.StreamRow(stream);
    flow.estimation_basis = basis;
    flow.optimise_kind = fs::optimisation_code::kEstimation;
    flow.reference_value = reference;
    flow.weight = weight;
    unit->optimisation_code = fs::optimisation_code::kEstimation;
}

} // namespace orv::configuration
