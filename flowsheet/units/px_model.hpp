// The OpenServer unit (unit type code 23): a model of the outside OpenServer
// application put into the flowsheet as one unit. It has no streams in the
// stream table; it addresses the outside model by text tags. At
// initialisation it starts the OpenServer instance, sends the model command
// and the Mode commands and writes the Control values; at each calculation it
// computes the pipe lengths of its pre-calculation, writes them and the free
// values, runs its Calculate commands waiting for each to finish, and reads
// back the Constraint, Optimise and Equalise values.
//
// Values go to OpenServer as text "%-13.5f" and come back as text read with
// "%f" into single precision, widened to double.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "flowsheet/units/outside_model_lists.hpp"
#include "common/status_codes.hpp"
#include "platform/automation_client.hpp"

namespace orv::flowsheet {

class Flowsheet;
struct UnitEntry;

// The unit's pre-calculation: three pipe lengths from a point that the
// optimiser may move.
struct PxPrecalc {
    static constexpr int kCapacity = 250;
    // Lock entries 0 and 1 take length P, 2 and 3 length R, 4 and 5 length S.
    static constexpr int kPipeLengthPlaces = 6;

    struct FreeEntry {
        int number = 0;  // 1 x, 2 y, 3 and 4 the further two numbers
        double lower = 0.0;
        double upper = 0.0;
    };
    struct LockEntry {
        std::string tag;
    };

    std::array<double, 3> lengths_m{};   // P, R, S
    std::array<double, 4> point{};       // x and y in km, then the two further numbers
    int control_count = -1;              // rises by 2 with each Control statement
    OutsideList<FreeEntry> free;
    OutsideList<LockEntry> lock;

    // The point number k (1 to 4) that a Free entry refers to.
    double& Value(int k) { return point.at(static_cast<std::size_t>(k - 1)); }
    // The pipe length that lock entry i (0 to 5) receives.
    double LockLength(int i) const { return lengths_m.at(static_cast<std::size_t>(i / 2)); }

    // Plane distances in metres from the point (x, y) in km to the reference
    // points P (0.587, 5.019), R (1.059, -0.755) and S (0, 0); prints
    // "\n Rørlengder P,R,S %12.4f %12.4f %12.4f \n".
    void ComputePipeLengths();
};

class PxModel {
public:
    // Polls of the busy state, 100 ms apart, before a Calculate command is
    // given up: one hour.
    static constexpr int kMaxBusyPolls = 36000;
    static constexpr std::chrono::milliseconds kBusyPollInterval{100};

    std::string model_command;  // the creating statement's text, sent first
    PxPrecalc precalc;
    OutsideModelLists lists;

    // Starts the instance and sends the model command, the Mode commands and
    // the Control values. Throws platform::AutomationError; a failure leaves
    // no instance behind.
    void Init();
    // Pipe lengths, lock tags, free tags, Calculate commands with their busy
    // waits, then the reads. Throws platform::AutomationError, or
    // orv::FatalError for a reply that is no number or a wait beyond the
    // limit.
    void Calc();

    bool HasInstance() const { return client_.has_value(); }

private:
    void SetTag(const std::string& tag, double value);
    double ReadTag(const std::string& tag);
    void RunCalculation(const std::string& command);

    std::optional<platform::OpenServerClient> client_;
};

// Values as OpenServer takes them: "%-13.5f".
std::string FormatPxValue(double value);
// The application part of a Calculate command: its text up to and including
// the first "."; empty when it has none.
std::string PxApplication(const std::string& command);

// The wait between two polls of a busy application. Installs the sleeper
// (nullptr restores the real wait) and returns the previous one.
using PxSleeper = std::function<void(std::chrono::milliseconds)>;
PxSleeper InstallPxSleeper(PxSleeper sleeper);

// Operations of the unit kind. The initialisation prints a failing call,
// naming the unit, and fails the configuration with -1001; the calculation
// prints it and sets the status to -23.
void InitialisePxModel(UnitEntry& unit);
void CalculatePxModel(Flowsheet& flowsheet, UnitEntry& unit, int& status);

inline constexpr int kPxModelCalculationFailed = status::kOpenServerFailed;

} // namespace orv::flowsheet
