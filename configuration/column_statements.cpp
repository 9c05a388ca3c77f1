/*
 * Handlers for the column statements. The creating statement reads a unit name and two inlet and
 * two outlet stream names, builds a column tied to the flowsheet's stream table, and has it read
 * its inside through ReadColumnConfiguration before any unit entry exists. The heater, cooler and
 * constraint statements reach the column through CurrentColumn, which asks for the current unit of
 * column type, so they must follow a creating statement. Temperatures are written in °C and stored
 * in K. Free statements also set the unit's free code, and the constraint statement puts the flow
 * code on both the unit entry and the column.
 */
#include "configuration/column_statements.hpp"

#include <string>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "configuration/column_dialect.hpp"
#include "configuration/statement_helpers.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/unit_codes.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// Returns the column held by the current column unit. When entry is given, it also hands back the
// unit entry so the caller can set the entry's own codes. The column pointer it dereferences is
// the one ColumnStatement moves in right after creating the entry.
fs::Column& CurrentColumn(const Statement& statement, fs::UnitEntry** entry = nullptr) {
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kColumn);
    if (entry != nullptr) *entry = &unit;
    return *unit.column;
}

// A column temperature (°C) in K.
double ReadTemperature(const Statement& statement, const char* echo) {
    double temperature_C = 0.0;
    // Reads one number; the echo shows it as written in °C, before the shift to K.
    statement.Convert("%f", temperature_C);
    statement.Echo("\n %-20s %-10.2f", echo, temperature_C);
    // Example: an input of 80 echoes as 80.00 and returns 80 + kZeroCelsius_K.
    return temperature_C + kZeroCelsius_K;
}

// The two bounds (°C) of a Free statement, in K; the unit's free code 1.
void ReadFreeBounds(const Statement& statement, const char* echo, int& flag, double& lower, double& upper) {
    double lower_C = 0.0, upper_C = 0.0;
    statement.Convert("%f %f", lower_C, upper_C);
    statement.Echo("\n %-20s %-10.2f %-10.2f", echo, lower_C, upper_C);
    fs::UnitEntry* unit = nullptr;
    // Called only to reach the unit entry; the returned column reference is not needed here.
    CurrentColumn(statement, &unit);
    unit->free_code = fs::free_code::kTemperature;
    // A flag of 1 marks the heater or cooler as free. Both bounds are shifted alike, so 20 and 60
    // become 20 + kZeroCelsius_K and 60 + kZeroCelsius_K.
    flag = 1;
    lower = lower_C + kZeroCelsius_K;
    upper = upper_C + kZeroCelsius_K;
}

} // namespace

void ColumnStatement(const Statement& statement) {
    std::string name, in1, in2, out1, out2;
    // Five words in order: unit name, first and second inlet stream, first and second outlet
    // stream.
    statement.Convert("%s %s %s %s %s", name, in1, in2, out1, out2);
    statement.Echo("\n\n %-20s %-20s %-20s %-20s %-20s %-20s", "Column", name.c_str(), in1.c_str(), in2.c_str(),
                   out1.c_str(), out2.c_str());
    // The name is checked against the parser's maximum before any column is built.
    statement.CheckLength(name, statement.MaxNameLength(), "unit name");
    auto column = fs::MakeUnit<fs::Column>();
    // The column keeps the outer flowsheet's stream table, and its four stream rows are looked up
    // by name in it.
    column->outer = statement.flowsheet().stream_table();
    column->inlet1 = statement.StreamRow(in1);
    column->inlet2 = statement.StreamRow(in2);
    column->outlet1 = statement.StreamRow(out1);
    column->outlet2 = statement.StreamRow(out2);
    // The column reads its inside now. Its unit entry is made only once the
    // whole file has been read, so that a refused column leaves nothing.
    std::string why;
    // ReadColumnConfiguration reads the column file into the column's sub-flowsheet and writes its
    // reason for a refusal into why.
    const auto read = [&why](fs::ColumnFlowsheet& sub_flowsheet, const std::string& path) {
        return ReadColumnConfiguration(sub_flowsheet, path, &why);
    };
    // A result of 0 means the inside could not be read. The refusal carries why and a hint that
    // names kFileName.
    if (column->Read(read) == 0) {
        statement.Refuse("the column file cannot be read: " + why,
                         CFormat("A column reads its units from the regular file %s in the working directory",
                                 fs::Column::kFileName));
    }
    // Ownership of the column moves into the new entry, so the local column is empty after this.
    fs::UnitEntry& unit = CreateUnit(statement, name, fs::unit_type::kColumn);
    unit.column = std::move(column);
}

void ColumnHeaterControlStatement(const Statement& statement) {
    const double temperature = ReadTemperature(statement, "ColumnHeaterControl");
    CurrentColumn(statement).heater_temperature = temperature;
}

void ColumnCoolerControlStatement(const Statement& statement) {
    const double temperature = ReadTemperature(statement, "ColumnCoolerControl");
    CurrentColumn(statement).cooler_temperature = temperature;
}

void ColumnHeaterFreeStatement(const Statement& statement) {
    fs::Column& column = CurrentColumn(statement);
    // The column's heater fields take the flag and the two K bounds; the cooler statement below
    // uses the cooler fields the same way.
    ReadFreeBounds(statement, "ColumnHeaterFree", column.heater_free, column.heater_lower, column.heater_upper);
}

void ColumnCoolerFreeStatement(const Statement& statement) {
    fs::Column& column = CurrentColumn(statement);
    ReadFreeBounds(statement, "ColumnCoolerFree", column.cooler_free, column.cooler_lower, column.cooler_upper);
}

void ColumnConstraintStatement(const Statement& statement) {
    // Only the first word is read and echoed. The code set below is the flow code whatever that
    // word is.
    const std::string word = FirstWord(statement);
    statement.Echo("\n %-20s %-10s", "ColumnConstraint", word.c_str());
    fs::UnitEntry* unit = nullptr;
    fs::Column& column = CurrentColumn(statement, &unit);
    // The code is set on both the unit entry and the column, so readers of either see it.
    unit->constraint_code = fs::constraint_code::kFlow;
    column.constraint_code = fs::constraint_code::kFlow;
}

} // namespace orv::configuration
