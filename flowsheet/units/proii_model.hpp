// The unit of the outside simulator of kind 26 (unit type code 26). The
// system creates, initialises, calculates and closes the simulator through
// the automation-client layer, handing it the unit with its lists and the
// flowsheet's stream table; what the simulator reads and writes beyond the
// lists is its own affair. The optimisation problem reads the Free,
// Constraint and Optimise lists.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "flowsheet/units/outside_model_lists.hpp"
#include "common/status_codes.hpp"
#include "platform/automation_client.hpp"

namespace orv::flowsheet {

class Flowsheet;
class StreamTable;
struct UnitEntry;

// Three names that address a variable of the outside model.
using ProiiNames = std::array<std::string, 3>;

// InFlow kinds.
namespace proii_inflow {
inline constexpr int kWater = 3;  // the word contains "WATER"
inline constexpr int kDry = 4;
} // namespace proii_inflow

struct ProiiInFlowItem {
    int kind = proii_inflow::kDry;
    std::string first, second;
    int number = 0;
};
struct ProiiOutFlowItem {
    std::string first, second;
    int number = 0;
};
struct ProiiControlItem {
    ProiiNames names;
    double value = 0.0;
};
struct ProiiFreeItem {
    ProiiNames names;  // copied from the Control entry it is bound to
    int control = -1;
    double lower = 0.0;
    double upper = 0.0;
    double scale = 0.0;
};
struct ProiiConstraintItem {
    ProiiNames names;
    double value = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};
struct ProiiOptimiseItem {
    ProiiNames names;
    double value = 0.0;
    double price = 0.0;
};

class ProiiModel {
public:
    StreamTable* table = nullptr;
    std::string model_text;  // the creating statement's text

    OutsideList<ProiiInFlowItem> in_flow;
    OutsideList<ProiiOutFlowItem> out_flow;
    OutsideList<std::string> mode;
    OutsideList<std::string> calculate;
    OutsideList<ProiiControlItem> control;
    OutsideList<ProiiFreeItem> free;
    OutsideList<ProiiConstraintItem> constraint;
    OutsideList<ProiiOptimiseItem> optimise;

    // The value of a Free entry's Control entry.
    double& FreeValue(int i) { return control[free[i].control].value; }

    // The four calls of the simulator. Construct creates the instance and
    // runs its construction; Initialise, Calculate and Close need it. Each
    // throws platform::AutomationError. A failed construction or
    // initialisation releases the instance. Close runs the simulator's close
    // once, and only after an initialisation; it releases the instance in
    // any case, so a second close, or one on a unit never initialised, does
    // nothing.
    void Construct();
    void Initialise();
    void Calculate();
    void Close();

    bool HasInstance() const { return client_.has_value(); }

private:
    platform::ProcessSimulatorClient& Client();

    std::optional<platform::ProcessSimulatorClient> client_;
    bool initialised_ = false;
};

inline constexpr int kProiiModelCalculationFailed = status::kProcessSimulatorFailed;

// Operations of the unit kind. The initialisation prints a failing call,
// naming the unit, and fails the configuration with -1001; the calculation
// prints it and sets the status to -26; the close prints it and goes on.
void InitialiseProiiModel(UnitEntry& unit);
void CalculateProiiModel(Flowsheet& flowsheet, UnitEntry& unit, int& status);
void CloseProiiModel(UnitEntry& unit);

} // namespace orv::flowsheet
