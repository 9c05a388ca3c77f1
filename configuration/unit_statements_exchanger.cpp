/*
 * Reads the statements of the counter-current exchanger and the pump into the flowsheet. Creating
 * statements append a unit and fill in its streams, and settings statements fetch the current unit
 * of the right kind and write one field. A sequence of SECOND does not touch the current unit: it
 * appends another entry holding an exchanger built from the named one, so that exchanger stands
 * twice in the unit order.
 */
#include "configuration/unit_statements_exchanger.hpp"
#include "configuration/statement_helpers.hpp"

#include "common/cformat.hpp"
#include "common/constants.hpp"

#include <string>

#include "flowsheet/flowsheet.hpp"
#include "properties/stream.hpp"
#include "flowsheet/units/counter_exchanger.hpp"
#include "flowsheet/units/pump.hpp"
#include "flowsheet/units/unit_codes.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// CurrentUnit is asked for the exchanger type, so these settings apply only while a
// counter-current exchanger is the last created unit.
fs::CounterExchanger& CurrentExchanger(const Statement& statement) {
    return *statement.CurrentUnit(fs::unit_type::kCounterExchanger).counter_exchanger;
}

} // namespace

// --- Counter-current exchanger ------------------------------------------

void CounterExchangerStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "CounterExchanger");
    fs::CounterExchanger& u =
        NewUnit(statement, c.name, fs::unit_type::kCounterExchanger, &fs::UnitEntry::counter_exchanger);
    // The stream names come as side-1 inlet, side-2 inlet, side-1 outlet, side-2 outlet, so
    // streams[1] is side 2's inlet and streams[2] is side 1's outlet.
    u.in1 = c.streams[0];
    u.in2 = c.streams[1];
    u.out1 = c.streams[2];
    u.out2 = c.streams[3];
    // Defaults that the Mode and Sequence statements may change later.
    u.option = fs::flash_option::kTemperature;
    u.sequence = fs::exchanger_sequence::kFull;
}

void CounterExchangerControlStatement(const Statement& statement) {
    double temperature_C = 0.0;
    statement.Convert("%f", temperature_C);
    statement.Echo("\n %-20s %-10.2f", "CounterExchangerControl", temperature_C);
    CurrentExchanger(statement).set_temperature = temperature_C + kZeroCelsius_K;
}

void CounterExchangerModeStatement(const Statement& statement) {
    std::string word;
    statement.Convert("%s", word);
    // Only the exact word NOT_TEMPERATURE changes the option. Any other word is echoed as
    // TEMPERATURE and leaves the option as it was.
    const bool not_temperature = word == "NOT_TEMPERATURE";
    statement.Echo("\n %-20s %-20s", "CounterExchangerMode", not_temperature ? word.c_str() : "TEMPERATURE");
    fs::CounterExchanger& exchanger = CurrentExchanger(statement);
    if (not_temperature) exchanger.option = fs::flash_option::kNotTemperature;
}

void CounterExchangerSequenceStatement(const Statement& statement) {
    std::string name, word;
    statement.Convert("%s %s", name, word);
    // Any word other than SECOND or FULL counts as FIRST, while the echo shows the word as
    // written.
    int sequence = fs::exchanger_sequence::kFirst;
    if (word == "SECOND") sequence = fs::exchanger_sequence::kSecond;
    if (word == "FULL") sequence = fs::exchanger_sequence::kFull;
    statement.Echo("\n %-20s %-20s %-10s", "CounterExchangerSequence", name.c_str(), word.c_str());
    // For FIRST and FULL the name that was read is not looked up.
    if (sequence != fs::exchanger_sequence::kSecond) {
        CurrentExchanger(statement).sequence = sequence;
        return;
    }

    // The first unit of that name, looked up here so that an unknown name
    // refuses the statement instead of ending the configuration elsewhere.
    fs::Flowsheet& flowsheet = statement.flowsheet();
    const fs::UnitEntry* original = nullptr;
    // The scan runs from the top and stops at the first match, so among units of one name the
    // earliest is copied.
    for (int i = 0; i < flowsheet.UnitCount() && original == nullptr; ++i) {
        if (flowsheet.Unit(i).name == name) original = &flowsheet.Unit(i);
    }
    if (original == nullptr) {
        statement.Refuse(CFormat("no unit above is named %s, so there is no exchanger to calculate the second "
                                 "side of",
                                 name.c_str()),
                         "Name the exchanger of the SetCounterExchanger statement above");
    }
    // A unit of that name of another kind, or one without an exchanger object, is refused as well.
    if (original->type_code != fs::unit_type::kCounterExchanger || !original->counter_exchanger) {
        statement.Refuse(CFormat("unit %s is no counter-current exchanger", name.c_str()),
                         "Name the exchanger of the SetCounterExchanger statement above");
    }
    // A complete copy: stream table, streams, settings, working records and
    // both property calculators, each with its own fitted surface.
    auto copy = fs::MakeUnit<fs::CounterExchanger>(*original->counter_exchanger);
    // Only the copy's sequence differs. The whole-configuration checks skip a SECOND unit when
    // they look for duplicate names and required statements.
    copy->sequence = fs::exchanger_sequence::kSecond;
    // The new entry becomes the last created unit, so later settings statements write into the
    // copy, not the original.
    fs::UnitEntry& unit = CreateUnit(statement, name, fs::unit_type::kCounterExchanger);
    unit.counter_exchanger = std::move(copy);
}

// --- Pump ---------------------------------------------------------------

void PumpStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "Pump");
    fs::Pump& u = NewUnit(statement, c.name, fs::unit_type::kPump, &fs::UnitEntry::pump);
    u.inlet = c.streams[0];
    u.outlet = c.streams[1];
}

void PumpControlStatement(const Statement& statement) {
    double pressure = 0.0;
    statement.Convert("%f", pressure);
    statement.Echo("\n %-20s %-10.2f", "PumpControl", pressure);
    // The pressure is in bar and is stored as given, with no conversion.
    statement.CurrentUnit(fs::unit_type::kPump).pump->P_set = pressure;
}

} // namespace orv::configuration
