/*
 * Handlers for the statements that create and configure the basic units: short-cut, feed-stream
 * and compressor-data files, feed, valve, separator, mixer and splitter. Creating handlers read
 * the name and streams with ReadConnections and build the unit with NewUnit. They then wire the
 * stream numbers in catalogue order and set a default mode. Settings handlers parse with Convert,
 * echo, validate with the shared Check helpers or Refuse, and then write into CurrentUnit of their
 * kind, so they rely on the matching creating statement having come first. The three Termo
 * handlers share TermoStatement, which writes a pressure interval into the unit's property
 * package.
 */
#include "configuration/unit_statements_basic.hpp"

#include <iostream>
#include <string>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "configuration/statement_helpers.hpp"
#include "flowsheet/flowsheet.hpp"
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
#include "properties/stream.hpp"
#include "properties/stream_table.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

void CheckDataFileName(const Statement& statement, const std::string& file) {
    // DataFileNameProblem returns a message only when the name is unacceptable. That message
    // becomes the refusal's reason.
    if (const auto problem = fs::DataFileNameProblem(file)) {
        statement.Refuse(*problem, "Name a file in the server's working directory or below it");
    }
}

// Property interval of a Termo statement (INTERVAL, low, high): the
// calculator's pressure perturbation goes to the interval's ends.
void TermoStatement(const Statement& statement, const char* echo, properties::PropertyPackage& package) {
    std::string word;
    double low = 0.0, high = 0.0;
    // The word is echoed but not compared, so any word in its place sets the interval.
    statement.Convert("%s %f %f", word, low, high);
    statement.Echo("\n %-20s %-10s %-10.2f %-10.2f", echo, word.c_str(), low, high);
    package.surface.pressure_mode = 2;
    package.surface.pressure_low = low;
    package.surface.pressure_high = high;
}

} // namespace

// --- Short-cut and data files ------------------------------------------

void ShortCutStatement(const Statement& statement) {
    // The catalogue row orders this unit's streams as inlet then outlet.
    const Connections c = ReadConnections(statement, "ShortCut");
    fs::ShortCut& u = NewUnit(statement, c.name, fs::unit_type::kShortCut, &fs::UnitEntry::short_cut);
    u.inlet = c.streams[0];
    u.outlet = c.streams[1];
}

void FeedStreamsStatement(const Statement& statement) {
    std::string file;
    int first = 0, count = 0;
    statement.Convert("%s %d %d", file, first, count);
    statement.Echo("\n\n %-20s %-20s %-5d %-5d", "FeedStreams", file.c_str(), first, count);
    CheckDataFileName(statement, file);
    // The streams first to first + count - 1 must lie within 1..kCapacity. The upper test is
    // written as first > kCapacity - count + 1 so that first + count is never formed in int. For
    // example, with count 10 the first stream may be at most kCapacity - 9. A count of 0 or less
    // skips the check.
    if (count > 0 && (first < 1 || first > fs::StreamTable::kCapacity - count + 1)) {
        // The last stream number is computed in long long so the message cannot overflow.
        statement.Refuse(CFormat("streams %d to %lld do not fit the stream table (1 to %d)", first,
                                 static_cast<long long>(first) + count - 1, fs::StreamTable::kCapacity),
                         CFormat("Give a first stream and a count that stay within 1 to %d", fs::StreamTable::kCapacity));
    }
    // The file name doubles as the unit name, so NewUnit's name-length check also applies to it.
    fs::FeedStreams& u = NewUnit(statement, file, fs::unit_type::kFeedStreams, &fs::UnitEntry::feed_streams);
    u.file_name = file;
    u.first = first;
    u.count = count;
}

void CompressorDataStatement(const Statement& statement) {
    std::string file;
    int count = 0;
    statement.Convert("%s %d", file, count);
    statement.Echo("\n\n %-20s %-20s %-5d", "CompressorData", file.c_str(), count);
    CheckDataFileName(statement, file);
    fs::CompressorData& u =
        NewUnit(statement, file, fs::unit_type::kCompressorData, &fs::UnitEntry::compressor_data);
    u.file_name = file;
    u.count = count;
}

// --- Feed ------------------------------------------------------------------

void FeedStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "Feed");
    fs::Feed& u = NewUnit(statement, c.name, fs::unit_type::kFeed, &fs::UnitEntry::feed);
    u.outlet = c.streams[0];
    // Flow control stays off until a FeedFlowControl statement switches it on.
    u.flow_switch = 0;
}

void FeedFlowControlStatement(const Statement& statement) {
    std::string word;
    double flow = 0.0;
    statement.Convert("%s %f", word, flow);
    // Any word other than "MOL" means weight basis, and the echo prints the basis that was chosen
    // rather than the word typed.
    const int basis = word == "MOL" ? fs::flow_basis::kMol : fs::flow_basis::kWeight;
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
    // The marks are checked before any values, so an unmarked pressure is refused for being
    // unmarked and its value is never tested.
    CheckFeedStateGiven(statement, pressure_known, temperature_known, enthalpy_known, "C");
    // Values the statement marks as not given are not looked at.
    if (pressure_known != 0) CheckPressure(statement, pressure, "feed pressure");
    if (temperature_known != 0) CheckTemperatureC(statement, temperature_C, "feed temperature");
    fs::Stream& record = statement.CurrentUnit(fs::unit_type::kFeed).feed->record;
    record.phase_known = phase_known;
    record.phase = phase;
    record.pressure_known = pressure_known;
    record.pressure = pressure;
    record.temperature_known = temperature_known;
    // The temperature is stored in K even when it is marked unknown. For example, 25 C is stored
    // as 25 + kZeroCelsius_K.
    record.temperature = temperature_C + kZeroCelsius_K;
    record.enthalpy_known = enthalpy_known;
    record.enthalpy = enthalpy;
}

void FeedCompControlStatement(const Statement& statement) {
    std::string word;
    int n = 0;
    statement.Convert("%s %d", word, n);
    // A count above kComponentCount is refused, and the system's own message is printed first.
    if (n >= fs::kComponentCount + 1) {
        RefuseAfter(statement, "\n\n SetFeedCompositionControl\n Too many components \n\n",
                    CFormat("the component count %d is above the %d components of a stream", n, fs::kComponentCount),
                    CFormat("Give at most %d component flows", fs::kComponentCount));
    }
    fs::Feed& feed = *statement.CurrentUnit(fs::unit_type::kFeed).feed;
    const std::vector<double> values = statement.ValueList(n, /*skip_first_blank=*/true);
    // Any word other than "WEIGHT" makes the values molar amounts, which are then converted below.
    const bool weight = word == "WEIGHT";

    std::string echo = CFormat("\n %-20s %-10s %-10d", "FeedCompControl", weight ? "WEIGHT" : "MOL", n);
    for (double v : values) echo += CFormat(" %-8.0f", v);
    statement.Echo("%s", echo.c_str());

    // Molar amounts (kmol/h) become mass flows (ton/h) through the molar
    // masses (kg/kmol).
    for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Only the first n component flows are written. Slots from n onward keep whatever they
        // held before.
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

// --- Valve -----------------------------------------------------------------

void ValveStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "Valve");
    fs::Valve& u = NewUnit(statement, c.name, fs::unit_type::kValve, &fs::UnitEntry::valve);
    u.inlet = c.streams[0];
    u.outlet = c.streams[1];
    u.flash_option = fs::flash_option::kTemperature;
}

void ValveControlStatement(const Statement& statement) {
    double value = 0.0;
    statement.Convert("%f", value);
    // The Delta qualifier decides between the drop and the outlet pressure, and it also chooses
    // which name the echo shows.
    const bool delta = statement.flags().Has(Qualifier::Delta);
    statement.Echo("\n %-20s %-10.2f", delta ? "ValveDeltaControl" : "ValveControl", value);
    fs::Valve& valve = *statement.CurrentUnit(fs::unit_type::kValve).valve;
    if (delta) {
        // A drop of exactly 0 bar passes, but an outlet pressure must be above 0. The negated test
        // also refuses NaN.
        if (!(value >= 0.0)) {
            statement.Refuse(CFormat("the valve pressure drop is %g bar, below 0 bar", value),
                             "Give a pressure drop of at least 0 bar");
        }
        // Only the field of the chosen mode is written, and the other field keeps its earlier
        // value.
        valve.control_mode = fs::valve_control::kPressureDrop;
        valve.pressure_drop = value;
    } else {
        CheckPressure(statement, value, "valve outlet pressure");
        valve.control_mode = fs::valve_control::kOutletPressure;
        valve.outlet_pressure = value;
    }
}

void ValveModeStatement(const Statement& statement) {
    const std::string word = FirstWord(statement);
    // Any word other than NOT_TEMPERATURE leaves the temperature flash that ValveStatement set,
    // and the echo then shows TEMPERATURE.
    const bool not_temperature = word == "NOT_TEMPERATURE";
    statement.Echo("\n %-20s %-20s", "ValveMode", not_temperature ? word.c_str() : "TEMPERATURE");
    // The mode is marked as given before the current unit is looked up.
    statement.SetValveModeGiven();
    fs::Valve& valve = *statement.CurrentUnit(fs::unit_type::kValve).valve;
    if (not_temperature) valve.flash_option = fs::flash_option::kNotTemperature;
}

void ValveTermoStatement(const Statement& statement) {
    TermoStatement(statement, "ValveTermo", statement.CurrentUnit(fs::unit_type::kValve).valve->package);
}

// --- Separator ---------------------------------------------------------

void SeparatorStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "Separator");
    fs::Separator& u = NewUnit(statement, c.name, fs::unit_type::kSeparator, &fs::UnitEntry::separator);
    u.inlet = c.streams[0];
    u.vapour = c.streams[1];
    u.liquid = c.streams[2];
    // The catalogue row orders the four streams as inlet, vapour, liquid and water.
    u.water = c.streams[3];
    // Enthalpy mode is the default until SeparatorMode TEMPERATURE changes it.
    u.mode = fs::separator_mode::kEnthalpy;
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
    // The flag records that a set pressure was given, separately from the value itself.
    separator.pressure_set = 1;
    separator.set_pressure = pressure;
}

void SeparatorModeStatement(const Statement& statement) {
    const std::string word = FirstWord(statement);
    const bool temperature = word == "TEMPERATURE";
    // Any word other than TEMPERATURE keeps enthalpy mode, and the echo then shows ENTALPHI.
    statement.Echo("\n %-20s %-20s", "SeparatorMode", temperature ? word.c_str() : "ENTALPHI");
    fs::Separator& separator = *statement.CurrentUnit(fs::unit_type::kSeparator).separator;
    if (temperature) separator.mode = fs::separator_mode::kTemperature;
}

void SeparatorTermoStatement(const Statement& statement) {
    TermoStatement(statement, "SeparatorTermo",
                   statement.CurrentUnit(fs::unit_type::kSeparator).separator->package);
}

// --- Mixer -----------------------------------------------------------------

void MixerStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "Mixer");
    fs::Mixer& u = NewUnit(statement, c.name, fs::unit_type::kMixer, &fs::UnitEntry::mixer);
    u.inlet1 = c.streams[0];
    u.inlet2 = c.streams[1];
    u.outlet = c.streams[2];
    // Temperature flash is the default until MixerMode NOT_TEMPERATURE changes it.
    u.mode = fs::flash_option::kTemperature;
}

void MixerModeStatement(const Statement& statement) {
    const std::string word = FirstWord(statement);
    const bool not_temperature = word == "NOT_TEMPERATURE";
    statement.Echo("\n %-20s %-20s", "MixerMode", not_temperature ? word.c_str() : "ENTALPHI");
    fs::Mixer& mixer = *statement.CurrentUnit(fs::unit_type::kMixer).mixer;
    if (not_temperature) mixer.mode = fs::flash_option::kNotTemperature;
}

void MixerTermoStatement(const Statement& statement) {
    TermoStatement(statement, "MixerTermo", statement.CurrentUnit(fs::unit_type::kMixer).mixer->package);
}

// --- Splitter --------------------------------------------------------------

void SplitterStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "Splitter");
    fs::Splitter& u = NewUnit(statement, c.name, fs::unit_type::kSplitter, &fs::UnitEntry::splitter);
    u.inlet = c.streams[0];
    u.outlet1 = c.streams[1];
    u.outlet2 = c.streams[2];
    // A new splitter starts with no pressure drop, and no statement in this file changes it.
    u.pressure_drop = 0.0;
}

void SplitterControlStatement(const Statement& statement) {
    std::string word;
    double value = 0.0;
    statement.Convert("%s %f", word, value);
    fs::Splitter& splitter = *statement.CurrentUnit(fs::unit_type::kSplitter).splitter;
    // This table maps each control word to its splitter mode. The word is matched exactly,
    // including case.
    const struct {
        const char* word;
        int mode;
    } modes[] = {{"ALFA", fs::splitter_mode::kAlfa}, {"FLOW", fs::splitter_mode::kFlow},
                 {"VOL", fs::splitter_mode::kVol}};
    // The catalogue lets only these words through.
    for (const auto& m : modes) {
        if (word != m.word) continue;
        // The echo, the mode and the given-flag are set before the fraction check. This means a
        // refused ALFA value still appears after its echoed line.
        statement.Echo("\n %-20s %-20s %-10.2f", "SplitterControl", word.c_str(), value);
        splitter.mode = m.mode;
        splitter.mode_given = true;
        if (m.mode == fs::splitter_mode::kAlfa) {
            // Only ALFA takes a fraction limited to 0..1. FLOW and VOL store their value in
            // flow_value without a range check.
            CheckFraction(statement, value, "split fraction");
            splitter.fraction = value;
        } else {
            splitter.flow_value = value;
        }
    }
}

} // namespace orv::configuration
