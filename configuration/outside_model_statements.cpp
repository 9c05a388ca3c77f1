/*
 * Handlers that read the statements of outside-model units into the flowsheet. They cover the list
 * statements shared by the methanol plant unit and the OpenServer unit, the OpenServer
 * pre-calculation, the ProiiModel unit and the HYSYS unit. A creating statement goes through
 * CreateOutsideUnit. Later statements fetch the current unit of their own type, convert and echo
 * their words, and append an item to a list whose Append takes a limit message. Free entries bind
 * to the latest Control entry of their unit, so a Free statement must follow a Control statement.
 */
#include "configuration/outside_model_statements.hpp"
#include "configuration/statement_helpers.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <string>

#include "common/error.hpp"
#include "common/text_width.hpp"
#include "flowsheet/flowsheet.hpp"
#include "common/cformat.hpp"
#include "flowsheet/units/hysys_model.hpp"
#include "flowsheet/units/outside_call.hpp"
#include "flowsheet/units/proii_model.hpp"
#include "flowsheet/units/px_model.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// Unit names are the first 76 characters of a creating statement's text.
constexpr std::size_t kUnitNameChars = 76;

// A name as the statement wrote it: "*" becomes a blank; it must fit its
// 80-character field.
void ConvertName(const Statement& statement, std::string& name) {
    // Every '*' becomes a blank, so the word "Gas*export" becomes "Gas export". CheckLength then
    // holds the result to kMaxNameLength.
    std::replace(name.begin(), name.end(), '*', ' ');
    statement.CheckLength(name, fs::Flowsheet::kMaxNameLength, "name");
}

// A fold expression applies ConvertName to each name in argument order, so a refusal names the
// first one that is too long.
template <class... Names>
void ConvertNames(const Statement& statement, Names&... names) {
    (ConvertName(statement, names), ...);
}

// The echo word is the dialect's model text with the qualifier added: a model text "PxModel" with
// "InFlow" gives "PxModelInFlow".
std::string Word(const OutsideListDialect& d, const char* qualifier) { return std::string(d.model) + qualifier; }

// Builds the limit message handed to a list's Append from the item wording and the model name.
std::string LimitMessage(const char* what, const char* model) { return std::string("For mange ") + what + " i " + model; }

// The Control entry a Free entry binds to: the unit's latest. Without one,
// the missing-control message, and the statement is refused.
int LatestControl(const Statement& statement, int last_control, const char* model) {
    // last_control is the list's last() index, negative when the unit holds no Control entry.
    // RefuseAfter is given an echo block, a reason and a hint naming the Control statement to add.
    if (last_control < 0) {
        RefuseAfter(statement, std::string("\n\n Set") + model + "Free.\n Mangler Control variabel i " + model + "\n\n",
                    std::string("the ") + model + " has no Control entry for this Free statement to free",
                    std::string("Write the Set") + model + "Control statement of the value right before it");
    }
    return last_control;
}

// Fetches the current unit as an OpenServer unit; UnitObject gives the object held in its
// px_model.
fs::PxModel& CurrentPxModel(const Statement& statement) {
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kPxModel);
    return fs::UnitObject(unit, unit.px_model);
}

fs::ProiiModel& CurrentProiiModel(const Statement& statement) {
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kProiiModel);
    return fs::UnitObject(unit, unit.proii_model);
}

// Reads a name and a whole number, for example "Oil*in 3" gives the name "Oil in" and the number
// 3, and stores both in one new item.
void NamedNumberStatement(const Statement& statement, fs::OutsideList<fs::NamedNumberItem>& list,
                          const std::string& word, const std::string& limit) {
    std::string name;
    int number = 0;
    statement.Convert("%s %d", name, number);
    ConvertName(statement, name);
    statement.Echo("\n %-20s %-40s %-5d", word.c_str(), name.c_str(), number);
    // Append takes the limit message and returns the new item, which is filled in place.
    fs::NamedNumberItem& item = list.Append(limit);
    item.name = name;
    item.number = number;
}

// Reads one word, converts it like a name and echoes it padded to width. The converted text is
// appended, and also handed back when converted is given.
void TextStatement(const Statement& statement, fs::OutsideList<std::string>& list, const std::string& word,
                   int width, const std::string& limit, std::string* converted = nullptr) {
    std::string text;
    statement.Convert("%s", text);
    ConvertName(statement, text);
    statement.Echo("\n %-20s %-*s", word.c_str(), width, text.c_str());
    list.Append(limit) = text;
    if (converted != nullptr) *converted = text;
}

} // namespace

fs::UnitEntry& CreateOutsideUnit(const Statement& statement, std::string& text, int type_code, const char* echo) {
    statement.Convert("%s", text);
    ConvertName(statement, text);
    statement.Echo("\n\n %-20s %-20s", echo, text.c_str());
    // The caller gets the whole converted text, while the unit's name is its first kUnitNameChars
    // characters: a 90-character text names the unit with its first 76.
    return CreateUnit(statement, std::string(text::first_chars(text, kUnitNameChars)), type_code);
}

// --- Lists shared by the methanol plant unit and the OpenServer unit -------

void OutsideInFlowStatement(const Statement& s, fs::OutsideModelLists& lists, const OutsideListDialect& d) {
    // InFlow and OutFlow share NamedNumberStatement; only the list, the echo word and the limit
    // message differ.
    NamedNumberStatement(s, lists.in_flow, Word(d, "InFlow"), LimitMessage("InFlow strømmer", d.model));
}

void OutsideOutFlowStatement(const Statement& s, fs::OutsideModelLists& lists, const OutsideListDialect& d) {
    NamedNumberStatement(s, lists.out_flow, Word(d, "OutFlow"), LimitMessage("OutFlow strømmer", d.model));
}

void OutsideModeStatement(const Statement& s, fs::OutsideModelLists& lists, const OutsideListDialect& d) {
    TextStatement(s, lists.mode, Word(d, "Mode"), d.name_width, LimitMessage("Mode kall", d.model));
}

void OutsideCalculateStatement(const Statement& s, fs::OutsideModelLists& lists, const OutsideListDialect& d) {
    std::string command;
    TextStatement(s, lists.calculate, Word(d, "Calculate"), d.name_width, LimitMessage("Calculation kall", d.model),
                  &command);
    // The unit waits for the application that the command's text names up to
    // its first "."; without one there is nothing to wait for.
    if (d.calculate_polls && fs::PxApplication(command).empty()) {
        s.Refuse("the Calculate command " + command + " names no application (\"NAME.\") to wait for",
                 "Begin the command with the application's name and a point, as GAP.SOLVENETWORK");
    }
}

void OutsideControlStatement(const Statement& s, fs::OutsideModelLists& lists, const OutsideListDialect& d) {
    std::string name;
    double value = 0.0;
    // Reads a name and a number; the echo pads the name to the dialect's width.
    s.Convert("%s %f", name, value);
    ConvertName(s, name);
    s.Echo("\n %-20s %-*s %-10.2f", Word(d, "Control").c_str(), d.name_width, name.c_str(), value);
    fs::ControlItem& item = lists.control.Append(LimitMessage("Control variable", d.model));
    item.name = name;
    item.value = value;
}

void OutsideFreeStatement(const Statement& s, fs::OutsideModelLists& lists, const OutsideListDialect& d) {
    std::string lower, upper;
    double scale = 0.0;
    s.Convert("%s %s %f", lower, upper, scale);
    s.Echo("\n %-20s %-10s %-10s %-10.2f", Word(d, "Free").c_str(), lower.c_str(), upper.c_str(), scale);
    fs::FreeItem& item = lists.free.Append(LimitMessage("frie variable", d.model));
    // Bounds are read as words and turned into numbers by Bound on their side, after the item has
    // been appended.
    item.lower = s.Bound(lower, BoundSide::Lower);
    item.upper = s.Bound(upper, BoundSide::Upper);
    item.scale = scale;
    // The Free entry binds to the latest Control entry and copies its name. A Free statement
    // before any Control statement of the unit is refused by LatestControl.
    item.control = LatestControl(s, lists.control.last(), d.model);
    item.name = lists.control[item.control].name;
}

void OutsideConstraintStatement(const Statement& s, fs::OutsideModelLists& lists, const OutsideListDialect& d) {
    std::string name, lower, upper;
    s.Convert("%s %s %s", name, lower, upper);
    ConvertName(s, name);
    s.Echo("\n %-20s %-*s %-10s %-10s", Word(d, "Constraint").c_str(), d.name_width, name.c_str(), lower.c_str(),
           upper.c_str());
    fs::ConstraintItem& item = lists.constraint.Append(LimitMessage("Constraint variable", d.model));
    item.name = name;
    // Only the lower bound is read with the dialect's accept_equal flag; the upper bound is read
    // without it.
    item.lower = s.Bound(lower, BoundSide::Lower, d.accept_equal);
    item.upper = s.Bound(upper, BoundSide::Upper);
}

void OutsideOptimiseStatement(const Statement& s, fs::OutsideModelLists& lists, const OutsideListDialect& d) {
    std::string name;
    double price = 0.0;
    // Reads a name and its price.
    s.Convert("%s %f", name, price);
    ConvertName(s, name);
    s.Echo("\n %-20s %-*s %-10.2f", Word(d, "Optimise").c_str(), d.name_width, name.c_str(), price);
    fs::OptimiseItem& item = lists.optimise.Append(LimitMessage("Optimise variable", d.model));
    item.name = name;
    item.price = price;
}

void OutsideEqualiseStatement(const Statement& s, fs::OutsideModelLists& lists, const OutsideListDialect& d) {
    std::string name;
    double reference = 0.0, weight = 0.0;
    // Reads a name, a reference value and a weight, stored as given.
    s.Convert("%s %f %f", name, reference, weight);
    ConvertName(s, name);
    s.Echo("\n %-20s %-*s %-10.2f %-10.2f", Word(d, "Equalise").c_str(), d.name_width, name.c_str(), reference,
           weight);
    fs::EqualiseItem& item = lists.equalise.Append(LimitMessage("Equalise variable", d.model));
    item.name = name;
    item.reference = reference;
    item.weight = weight;
}

// --- OpenServer unit ---------------------------------------------------------

void PxModelStatement(const Statement& statement) {
    std::string text;
    fs::UnitEntry& unit = CreateOutsideUnit(statement, text, fs::unit_type::kPxModel, "PxModel");
    // The creating text is kept whole as the model command, while the unit name is cut to 76
    // characters.
    unit.px_model = fs::MakeUnit<fs::PxModel>();
    unit.px_model->model_command = text;
}

// Each OpenServer list statement fetches the current OpenServer unit and runs the shared handler
// with kPxModelDialect.
void PxModelInFlowStatement(const Statement& s) { OutsideInFlowStatement(s, CurrentPxModel(s).lists, kPxModelDialect); }
void PxModelOutFlowStatement(const Statement& s) { OutsideOutFlowStatement(s, CurrentPxModel(s).lists, kPxModelDialect); }
void PxModelModeStatement(const Statement& s) { OutsideModeStatement(s, CurrentPxModel(s).lists, kPxModelDialect); }
void PxModelCalculateStatement(const Statement& s) {
    OutsideCalculateStatement(s, CurrentPxModel(s).lists, kPxModelDialect);
}
void PxModelControlStatement(const Statement& s) { OutsideControlStatement(s, CurrentPxModel(s).lists, kPxModelDialect); }
void PxModelFreeStatement(const Statement& s) { OutsideFreeStatement(s, CurrentPxModel(s).lists, kPxModelDialect); }
void PxModelConstraintStatement(const Statement& s) {
    OutsideConstraintStatement(s, CurrentPxModel(s).lists, kPxModelDialect);
}
void PxModelOptimiseStatement(const Statement& s) {
    OutsideOptimiseStatement(s, CurrentPxModel(s).lists, kPxModelDialect);
}
void PxModelEqualiseStatement(const Statement& s) {
    OutsideEqualiseStatement(s, CurrentPxModel(s).lists, kPxModelDialect);
}

void PxPrecalcControlStatement(const Statement& statement) {
    fs::PxPrecalc& precalc = CurrentPxModel(statement).precalc;
    std::array<double, 4> values{};
    // Four numbers form the pre-calculation point. A later statement replaces the whole point
    // while the count keeps rising.
    statement.Convert("%f %f %f %f", values[0], values[1], values[2], values[3]);
    statement.Echo("\n %-20s %-10.2f %-10.2f %-10.2f %-10.2f", "PxPrecalcControl", values[0], values[1], values[2],
                   values[3]);
    // Each statement counts twice against the limit.
    precalc.control_count += 2;
    // The count is raised before the check, so the statement that takes it past kCapacity is the
    // one reported.
    CheckListLimit(precalc.control_count, fs::PxPrecalc::kCapacity, "For mange Control variable i PxPrecalc");
    precalc.point = values;
}

void PxPrecalcFreeStatement(const Statement& statement) {
    fs::PxPrecalc& precalc = CurrentPxModel(statement).precalc;
    int number = 0;
    std::string lower, upper;
    statement.Convert("%d %s %s", number, lower, upper);
    statement.Echo("\n %-20s %-5d %-10s %-10s", "PxPrecalcFree", number, lower.c_str(), upper.c_str());
    // Value numbers count from 1 to the point's size; with four values, 0 and 5 are refused.
    if (number < 1 || number > static_cast<int>(precalc.point.size())) {
        statement.Refuse(CFormat("the pre-calculation has values 1 to %d, not %d",
                                 static_cast<int>(precalc.point.size()), number),
                         CFormat("Give a value number from 1 to %d", static_cast<int>(precalc.point.size())));
    }
    fs::PxPrecalc::FreeEntry& entry = precalc.free.Append("For mange Free variable i PxPrecalc");
    entry.number = number;
    entry.lower = statement.Bound(lower, BoundSide::Lower);
    entry.upper = statement.Bound(upper, BoundSide::Upper);
}

void PxPrecalcLockStatement(const Statement& statement) {
    fs::PxPrecalc& precalc = CurrentPxModel(statement).precalc;
    std::string tag;
    statement.Convert("%s", tag);
    ConvertName(statement, tag);
    statement.Echo("\n %-20s %-80s", "PxPrecalcLock", tag.c_str());
    // The check comes before the append, so the tag that would be number kPipeLengthPlaces + 1 is
    // refused with its position.
    if (precalc.lock.size() >= fs::PxPrecalc::kPipeLengthPlaces) {
        statement.Refuse(CFormat("the pre-calculation has %d places for pipe lengths, the tag %s would be "
                                 "number %d",
                                 fs::PxPrecalc::kPipeLengthPlaces, tag.c_str(), precalc.lock.size() + 1),
                         CFormat("Give at most %d Lock tags", fs::PxPrecalc::kPipeLengthPlaces));
    }
    precalc.lock.Append("For mange Lock variable i PxPrecalc").tag = tag;
}

// --- Unit of the simulator of kind 26 --------------------------------------

void ProiiModelStatement(const Statement& statement) {
    std::string text;
    fs::UnitEntry& unit = CreateOutsideUnit(statement, text, fs::unit_type::kProiiModel, "ProiiModel");
    unit.proii_model = fs::MakeUnit<fs::ProiiModel>();
    // The model gets the flowsheet's stream table and the creating text before Construct runs. An
    // AutomationError from Construct goes to FailOutsideLoad with the stage "construction".
    unit.proii_model->table = statement.flowsheet().stream_table();
    unit.proii_model->model_text = text;
    try {
        unit.proii_model->Construct();
    } catch (const platform::AutomationError& e) {
        fs::FailOutsideLoad(unit, "construction", e);
    }
}

void ProiiModelInFlowStatement(const Statement& statement) {
    fs::ProiiModel& model = CurrentProiiModel(statement);
    std::string word, first, second;
    int number = 0;
    statement.Convert("%s %s %s %d", word, first, second, number);
    ConvertNames(statement, first, second);
    // Any word other than exactly WATER, lower-case "water" included, gives the dry kind. The echo
    // shows the kind chosen, not the word written.
    const int kind = word == "WATER" ? fs::proii_inflow::kWater : fs::proii_inflow::kDry;
    statement.Echo("\n %-20s %-10s %-40s %-40s %-5d", "ProiiModelInFlow",
                   kind == fs::proii_inflow::kWater ? "WATER" : "DRY", first.c_str(), second.c_str(), number);
    fs::ProiiInFlowItem& item = model.in_flow.Append("For mange InFlow strømmer i ProiiModel");
    item.kind = kind;
    item.first = first;
    item.second = second;
    item.number = number;
}

void ProiiModelOutFlowStatement(const Statement& statement) {
    fs::ProiiModel& model = CurrentProiiModel(statement);
    std::string first, second;
    int number = 0;
    statement.Convert("%s %s %d", first, second, number);
    ConvertNames(statement, first, second);
    statement.Echo("\n %-20s %-40s %-40s %-5d", "ProiiModelOutFlow", first.c_str(), second.c_str(), number);
    fs::ProiiOutFlowItem& item = model.out_flow.Append("For mange OutFlow strømmer i ProiiModel");
    item.first = first;
    item.second = second;
    item.number = number;
}

void ProiiModelModeStatement(const Statement& statement) {
    // Mode and Calculate use a fixed echo width of 20 and no dialect.
    TextStatement(statement, CurrentProiiModel(statement).mode, "ProiiModelMode", 20,
                  "For mange Mode kall i ProiiModel");
}

void ProiiModelCalculateStatement(const Statement& statement) {
    TextStatement(statement, CurrentProiiModel(statement).calculate, "ProiiModelCalculate", 20,
                  "For mange Calculation kall i ProiiModel");
}

void ProiiModelControlStatement(const Statement& statement) {
    fs::ProiiModel& model = CurrentProiiModel(statement);
    fs::ProiiNames names;
    double value = 0.0;
    // Three names address the value; each passes through ConvertName before the echo.
    statement.Convert("%s %s %s %f", names[0], names[1], names[2], value);
    ConvertNames(statement, names[0], names[1], names[2]);
    statement.Echo("\n %-20s %-20s %-20s %-20s %-10.2f", "ProiiModelControl", names[0].c_str(), names[1].c_str(),
                   names[2].c_str(), value);
    fs::ProiiControlItem& item = model.control.Append("For mange Control variable i ProiiModel");
    item.names = names;
    item.value = value;
}

void ProiiModelFreeStatement(const Statement& statement) {
    fs::ProiiModel& model = CurrentProiiModel(statement);
    std::string lower, upper;
    double scale = 0.0;
    statement.Convert("%s %s %f", lower, upper, scale);
    statement.Echo("\n %-20s %-10s %-10s %-10.2f", "ProiiModelFree", lower.c_str(), upper.c_str(), scale);
    fs::ProiiFreeItem& item = model.free.Append("For mange frie variable i ProiiModel");
    item.lower = statement.Bound(lower, BoundSide::Lower);
    item.upper = statement.Bound(upper, BoundSide::Upper);
    item.scale = scale;
    item.control = LatestControl(statement, model.control.last(), "ProiiModel");
    // The Free entry copies all three names of the latest Control entry.
    item.names = model.control[item.control].names;
}

void ProiiModelConstraintStatement(const Statement& statement) {
    fs::ProiiModel& model = CurrentProiiModel(statement);
    fs::ProiiNames names;
    std::string lower, upper;
    statement.Convert("%s %s %s %s %s", names[0], names[1], names[2], lower, upper);
    ConvertNames(statement, names[0], names[1], names[2]);
    statement.Echo("\n %-20s %-20s %-20s %-20s %-10s %-10s", "ProiiModelConstraint", names[0].c_str(),
                   names[1].c_str(), names[2].c_str(), lower.c_str(), upper.c_str());
    fs::ProiiConstraintItem& item = model.constraint.Append("For mange Constraint variable i ProiiModel");
    item.names = names;
    // Unlike the shared constraint handler, neither bound is given an extra flag.
    item.lower = statement.Bound(lower, BoundSide::Lower);
    item.upper = statement.Bound(upper, BoundSide::Upper);
}

void ProiiModelOptimiseStatement(const Statement& statement) {
    fs::ProiiModel& model = CurrentProiiModel(statement);
    fs::ProiiNames names;
    double price = 0.0;
    statement.Convert("%s %s %s %f", names[0], names[1], names[2], price);
    ConvertNames(statement, names[0], names[1], names[2]);
    statement.Echo("\n %-20s %-20s %-20s %-20s %-10.2f", "ProiiModelOptimise", names[0].c_str(), names[1].c_str(),
                   names[2].c_str(), price);
    fs::ProiiOptimiseItem& item = model.optimise.Append("For mange Optimise variable i ProiiModel");
    item.names = names;
    item.price = price;
}

// --- HYSYS unit ----------------------------------------------------------------

namespace {

// Fetches the current unit as a HYSYS unit; UnitObject gives the object held in its hysys_model.
fs::HysysModel& CurrentHysysModel(const Statement& statement) {
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kHysysModel);
    return fs::UnitObject(unit, unit.hysys_model);
}

// Object kind, variable word, stream name and component index, the first
// four arguments of the value statements.
void ConvertAddress(const Statement& statement, fs::HysysAddress& a) {
    // Only the three text fields are converted; the component index is a number and stays as read.
    ConvertNames(statement, a.kind, a.word, a.stream);
}

} // namespace

void HysysModelStatement(const Statement& statement) {
    std::string text;
    fs::UnitEntry& unit = CreateOutsideUnit(statement, text, fs::unit_type::kHysysModel, "HysysModel");
    unit.hysys_model = fs::MakeUnit<fs::HysysModel>();
    unit.hysys_model->case_name = text;
}

void HysysModelInFlowStatement(const Statement& s) {
    NamedNumberStatement(s, CurrentHysysModel(s).in_flow, "HysysModelInFlow", "For mange InFlow strømmer i HysysModel");
}

void HysysModelOutFlowStatement(const Statement& s) {
    NamedNumberStatement(s, CurrentHysysModel(s).out_flow, "HysysModelOutFlow",
                         "For mange OutFlow strømmer i HysysModel");
}

void HysysModelModeStatement(const Statement& s) {
    TextStatement(s, CurrentHysysModel(s).mode, "HysysModelMode", 20, "For mange Mode kall i HysysModel");
}

void HysysModelCalculateStatement(const Statement& s) {
    TextStatement(s, CurrentHysysModel(s).calculate, "HysysModelCalculate", 20,
                  "For mange Calculation kall i HysysModel");
}

void HysysModelControlStatement(const Statement& s) {
    fs::HysysModel& model = CurrentHysysModel(s);
    fs::HysysAddress a;
    double value = 0.0;
    // The address fields are read straight into a and converted afterwards.
    s.Convert("%s %s %s %d %f", a.kind, a.word, a.stream, a.component, value);
    ConvertAddress(s, a);
    s.Echo("\n %-20s %-10s %-10s %-20s %-10d %-10.2f", "HysysModelControl", a.kind.c_str(), a.word.c_str(),
           a.stream.c_str(), a.component, value);
    fs::HysysControlItem& item = model.control.Append("For mange Control variable i HysysModel");
    // Assigning through the HysysAddress base copies the address part into the item; link starts
    // at -1.
    static_cast<fs::HysysAddress&>(item) = a;
    item.value = value;
    item.link = -1;
}

void HysysModelFreeStatement(const Statement& s) {
    fs::HysysModel& model = CurrentHysysModel(s);
    std::string lower, upper;
    double start = 0.0, end = 0.0, increment = 0.0;
    s.Convert("%s %s %f %f %f", lower, upper, start, end, increment);
    s.Echo("\n %-20s %-10s %-10s %-10.2f %-10.2f %-10.2f", "HysysModelFree", lower.c_str(), upper.c_str(), start, end,
           increment);
    fs::HysysFreeItem& item = model.free.Append("For mange frie variable i HysysModel");
    item.lower = s.Bound(lower, BoundSide::Lower);
    item.upper = s.Bound(upper, BoundSide::Upper);
    item.increment = increment;
    item.scaling_start = start;
    item.scaling_end = end;
    // The range is end minus start: 10 to 50 gives 40, and a start above the end gives a negative
    // range.
    item.scaling_range = end - start;
    // The Free entry keeps only the index of the latest Control entry, not a copy of its address.
    item.control = LatestControl(s, model.control.last(), "HysysModel");
}

void HysysModelConstraintStatement(const Statement& s) {
    fs::HysysModel& model = CurrentHysysModel(s);
    fs::HysysAddress a;
    std::string lower, upper;
    int flag = 0;
    s.Convert("%s %s %s %d %s %s %d", a.kind, a.word, a.stream, a.component, lower, upper, flag);
    ConvertAddress(s, a);
    s.Echo("\n %-15s %-15s %-15s %-20s %-10d %-10s %-10s %-10d", "HysysModelConstraint", a.kind.c_str(),
           a.word.c_str(), a.stream.c_str(), a.component, lower.c_str(), upper.c_str(), flag);
    fs::HysysConstraintItem& item = model.constraint.Append("For mange Constraint variable i HysysModel");
    static_cast<fs::HysysAddress&>(item) = a;
    item.lower = s.Bound(lower, BoundSide::Lower);
    item.upper = s.Bound(upper, BoundSide::Upper);
    // Only a flag of exactly 1 makes the constraint active; 0, 2 or -1 all give 0.
    item.active = flag == 1 ? 1 : 0;
}

void HysysModelOptimiseStatement(const Statement& s) {
    fs::HysysModel& model = CurrentHysysModel(s);
    fs::HysysAddress a;
    double price = 0.0;
    // Reads the address and a price; the echo uses narrower columns than the Control statement.
    s.Convert("%s %s %s %d %f", a.kind, a.word, a.stream, a.component, price);
    ConvertAddress(s, a);
    s.Echo("\n %-15s %-15s %-15s %-20s %-10d %-10.2f", "HysysModelOptimise", a.kind.c_str(), a.word.c_str(),
           a.stream.c_str(), a.component, price);
    fs::HysysOptimiseItem& item = model.optimise.Append("For mange Optimise variable i HysysModel");
    static_cast<fs::HysysAddress&>(item) = a;
    item.price = price;
}

void HysysModelEqualiseStatement(const Statement& s) {
    fs::HysysModel& model = CurrentHysysModel(s);
    fs::HysysAddress a;
    double reference = 0.0, weight = 0.0;
    // Reads the address, a reference value and a weight; all three numbers are stored as given.
    s.Convert("%s %s %s %d %f %f", a.kind, a.word, a.stream, a.component, reference, weight);
    ConvertAddress(s, a);
    s.Echo("\n %-15s %-15s %-15s %-20s %-10d %-10.2f %-10.2f", "HysysModelEqualise", a.kind.c_str(), a.word.c_str(),
           a.stream.c_str(), a.component, reference, weight);
    fs::HysysEqualiseItem& item = model.equalise.Append("For mange equalise variable i HysysModel");
    static_cast<fs::HysysAddress&>(item) = a;
    item.reference = reference;
    item.weight = weight;
}

} // namespace orv::configuration
