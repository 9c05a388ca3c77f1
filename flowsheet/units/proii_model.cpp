/*
 * Wraps the outside simulator's automation client for one unit. Construct makes a fresh client and
 * runs its construction; Initialise and Calculate reach the client through Client(), which throws
 * when there is none. Close runs the simulator's close only after a successful initialisation. A
 * throw from construction or initialisation empties the optional, so later calls fail with
 * AutomationError instead of using a half-built client. The free functions fit the model into the
 * unit dispatch through the outside-call runners.
 */
#include "flowsheet/units/proii_model.hpp"

#include <iostream>

#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "common/cformat.hpp"
#include "flowsheet/units/outside_call.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

platform::ProcessSimulatorClient& ProiiModel::Client() {
    if (!client_) {
        throw platform::AutomationError(platform::automation_code::kFail,
                                        std::string(platform::kProcessSimulatorProgId),
                                        "the unit " + model_text + " has no simulator instance");
    }
    return *client_;
}

void ProiiModel::Construct() {
    // Resetting first drops any earlier instance and its initialised flag, so constructing again
    // always starts from nothing.
    client_.reset();
    initialised_ = false;
    client_.emplace(platform::ProcessSimulatorClient::Create());
    try {
        client_->Construct(*this, table);
    } catch (...) {
        client_.reset();
        throw;
    }
}

void ProiiModel::Initialise() {
    try {
        Client().Initialise(*this, table);
    } catch (...) {
        client_.reset();
        throw;
    }
    // Set only once Initialise has returned, so Close runs the simulator's close only for an
    // instance that got through initialisation.
    initialised_ = true;
}

void ProiiModel::Calculate() { Client().Calculate(*this, table); }

void ProiiModel::Close() {
    if (!client_) return;
    const bool run_close = initialised_;
    initialised_ = false;
    // The instance goes whatever its close does.
    std::optional<platform::ProcessSimulatorClient> client = std::move(client_);
    // A moved-from optional still holds a value; this reset is what makes HasInstance false, even
    // when the close below throws.
    client_.reset();
    if (run_close) client->Close(*this, table);
}

void InitialiseProiiModel(UnitEntry& unit) {
    ProiiModel& model = UnitObject(unit, unit.proii_model);
    RunOutsideInitialisation(unit, [&] { model.Initialise(); });
}

void CalculateProiiModel(Flowsheet&, UnitEntry& unit, int& status) {
    ProiiModel& model = UnitObject(unit, unit.proii_model);
    RunOutsideCalculation(unit, status, kProiiModelCalculationFailed, [&] { model.Calculate(); });
}

void CloseProiiModel(UnitEntry& unit) {
    if (!unit.proii_model) return;
    try {
        unit.proii_model->Close();
    } catch (const platform::AutomationError& e) {
        PrintOutsideCallFailure(unit, "close", e);
    }
}

} // namespace orv::flowsheet
