/*
 * Drives the outside application's model as one unit through text tags. Init creates the client,
 * then sends the model command, the Mode commands and the Control values, and discards the client
 * if any of these throws. Calc needs that client. It writes the pipe lengths and free values, runs
 * each Calculate command with a bounded busy poll, and reads the results back. The poll's wait
 * goes through a replaceable function kept in a function-local static. CalculatePxModel turns a
 * FatalError from Calc into the unit's failure status.
 */
#include "flowsheet/units/px_model.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>
#include <utility>

#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "common/cformat.hpp"
#include "flowsheet/units/outside_call.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

namespace {

PxSleeper& InstalledSleeper() {
    // The sleeper is initialised on first use and starts empty, which selects the real wait.
    static PxSleeper sleeper;
    return sleeper;
}

void Sleep(std::chrono::milliseconds interval) {
    // An empty std::function tests false, including after nullptr has been installed.
    if (InstalledSleeper()) {
        InstalledSleeper()(interval);
    } else {
        std::this_thread::sleep_for(interval);
    }
}

// Prints the message and fails the calculation.
[[noreturn]] void FailCalculation(const std::string& message) { Fail(message, kPxModelCalculationFailed); }

} // namespace

void PxPrecalc::ComputePipeLengths() {
    const double x = point[0];
    const double y = point[1];
    // The planar distance in km times 1000 gives metres. The point (0, 0) gives S = 0 and P = 1000
    // x sqrt(0.587^2 + 5.019^2), about 5053.2 m.
    lengths_m[0] = 1000.0 * std::sqrt((x - 0.587) * (x - 0.587) + (y - 5.019) * (y - 5.019));
    lengths_m[1] = 1000.0 * std::sqrt((x - 1.059) * (x - 1.059) + (y + 0.755) * (y + 0.755));
    lengths_m[2] = 1000.0 * std::sqrt(x * x + y * y);
    std::cout << CFormat("\n Rørlengder P,R,S %12.4f %12.4f %12.4f \n", lengths_m[0], lengths_m[1], lengths_m[2]);
}

std::string FormatPxValue(double value) { return CFormat("%-13.5f", value); }

std::string PxApplication(const std::string& command) {
    const std::size_t dot = command.find('.');
    // The cut is at the first dot, kept with it: "A.B.C" gives "A.". A command without a dot gives
    // the empty string.
    return dot == std::string::npos ? std::string() : command.substr(0, dot + 1);
}

// The previous sleeper is returned so that the caller can restore it.
PxSleeper InstallPxSleeper(PxSleeper sleeper) { return std::exchange(InstalledSleeper(), std::move(sleeper)); }

void PxModel::Init() {
    client_.reset();
    client_.emplace(platform::OpenServerClient::Create());
    try {
        client_->DoCommand(model_command);
        for (const std::string& command : lists.mode) client_->DoCommand(command);
        for (const ControlItem& c : lists.control) SetTag(c.name, c.value);
    } catch (...) {
        client_.reset();
        throw;
    }
}

void PxModel::SetTag(const std::string& tag, double value) { client_->SetValue(tag, FormatPxValue(value)); }

double PxModel::ReadTag(const std::string& tag) {
    const std::string reply = client_->GetValue(tag);
    float value = 0.0f;
    // The reply is read into a float, so each value is narrowed to single precision. A reply with
    // no leading number, or one reading as infinity or NaN, fails the calculation.
    if (std::sscanf(reply.c_str(), "%f", &value) != 1 || !std::isfinite(value)) {
        FailCalculation(CFormat("\n\n OpenServer gave \"%s\" for the tag %s, which is no number.\n", reply.c_str(),
                                tag.c_str()));
    }
    return static_cast<double>(value);
}

void PxModel::RunCalculation(const std::string& command) {
    client_->DoSimulationCommand(command);
    const std::string application = PxApplication(command);
    // Polls counts busy checks, the first included. An application that never frees itself fails
    // on check kMaxBusyPolls, after kMaxBusyPolls - 1 waits.
    int polls = 1;
    while (client_->IsBusy(application) != 0) {
        if (polls >= kMaxBusyPolls) {
            FailCalculation(CFormat("\n\n OpenServer application %s is still busy after %d polls %d ms apart; "
                                    "the calculation %s is given up.\n",
                                    application.c_str(), polls, static_cast<int>(kBusyPollInterval.count()),
                                    command.c_str()));
        }
        Sleep(kBusyPollInterval);
        ++polls;
    }
}

void PxModel::Calc() {
    // Calc before Init, or after a failed Init, fails the calculation rather than reaching the
    // client.
    if (!client_) {
        FailCalculation("\n\n The OpenServer unit " + model_command + " has no OpenServer instance: it was not "
                        "initialised.\n");
    }
    precalc.ComputePipeLengths();
    // Lock entries take the pipe lengths in pairs through LockLength, so they are written after
    // ComputePipeLengths has updated them.
    for (int i = 0; i < precalc.lock.size(); ++i) SetTag(precalc.lock[i].tag, precalc.LockLength(i));
    for (int i = 0; i < lists.free.size(); ++i) SetTag(lists.free[i].name, lists.FreeValue(i));
    for (const std::string& command : lists.calculate) RunCalculation(command);
    // The reads follow all Calculate commands, each of which has waited until its application was
    // no longer busy.
    for (ConstraintItem& c : lists.constraint) c.value = ReadTag(c.name);
    for (OptimiseItem& o : lists.optimise) o.value = ReadTag(o.name);
    for (EqualiseItem& e : lists.equalise) e.value = ReadTag(e.name);
}

void InitialisePxModel(UnitEntry& unit) {
    PxModel& model = UnitObject(unit, unit.px_model);
    RunOutsideInitialisation(unit, [&] { model.Init(); });
}

void CalculatePxModel(Flowsheet&, UnitEntry& unit, int& status) {
    PxModel& model = UnitObject(unit, unit.px_model);
    try {
        RunOutsideCalculation(unit, status, kPxModelCalculationFailed, [&] { model.Calc(); });
    } catch (const orv::FatalError&) {
        // A reply that is no number, or a wait beyond the limit: printed.
        status = kPxModelCalculationFailed;
    }
}

} // namespace orv::flowsheet
