// The client of the HYSYS application ("HYSYS.Application") in the
// automation-client layer: one operation per role the HYSYS unit needs. The
// provider hands out references to the simulator's objects (case
// collection, case, solver, flowsheet, stream collections, streams) as
// opaque handles; a null handle is no object.
//
// A failing call raises AutomationError carrying the failure code and the
// identifier of the interface called (hysys_iid).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation_client.hpp"

namespace orv::platform {

// Interface identifiers of the HYSYS automation objects.
namespace hysys_iid {
inline constexpr std::string_view kApplication = "{5AA91F13-AEA2-11CF-8EB2-0020AF119B90}";
inline constexpr std::string_view kCaseCollection = "{D8662D41-AEA3-11CF-8EB2-0020AF119B90}";
inline constexpr std::string_view kCase = "{5AA91F11-AEA2-11CF-8EB2-0020AF119B90}";
inline constexpr std::string_view kCaseFlag = "{DFC1C588-AE9F-11CF-8EB2-0020AF119B90}";
inline constexpr std::string_view kFlowsheet = "{450AA621-AE98-11CF-8EB2-0020AF119B90}";
inline constexpr std::string_view kSolver = "{EF0D84B0-AE89-11CF-B003-B4669D109881}";
inline constexpr std::string_view kStreamCollection = "{DFC1C573-AE9F-11CF-8EB2-0020AF119B90}";
inline constexpr std::string_view kRealVariable = "{DFC1C579-AE9F-11CF-8EB2-0020AF119B90}";
} // namespace hysys_iid

// A reference to an object of the simulator; 0 is none.
struct HysysRef {
    std::int64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(const HysysRef&, const HysysRef&) = default;
};

// Variables of a stream read and written with a unit text ("" for the
// simulator's own unit).
enum class HysysVariable { Temperature, Pressure, MolarFlow, MassFlow, VapourFraction, HeatFlow };
// Component arrays of a material stream.
enum class HysysArray { MolarFlows, MassFlows, MoleFractions, MassFractions };

// A component array as the simulator gives it: its elements run from the
// lower bound up.
struct HysysComponents {
    int lower = 0;
    std::vector<double> values;
    int upper() const { return lower + static_cast<int>(values.size()) - 1; }
    friend bool operator==(const HysysComponents&, const HysysComponents&) = default;
};

// The HYSYS application as a provider offers it.
class HysysObject {
public:
    virtual ~HysysObject() = default;
    virtual void SetApplicationFlag(bool value) = 0;
    virtual HysysRef CaseCollection() = 0;
    virtual HysysRef OpenCase(HysysRef collection, const std::string& name) = 0;
    virtual void SetCaseFlag(HysysRef sim_case, bool value) = 0;
    virtual HysysRef Solver(HysysRef sim_case) = 0;
    virtual HysysRef Flowsheet(HysysRef sim_case) = 0;
    virtual void SetSolverActive(HysysRef solver, bool on) = 0;
    virtual HysysRef MaterialStreams(HysysRef flowsheet) = 0;
    virtual HysysRef EnergyStreams(HysysRef flowsheet) = 0;
    // The stream of that name in the collection; a null handle (or an
    // error) when the collection has none.
    virtual HysysRef Item(HysysRef collection, const std::string& name) = 0;
    virtual double GetValue(HysysRef stream, HysysVariable variable, const std::string& unit) = 0;
    virtual void SetValue(HysysRef stream, HysysVariable variable, double value, const std::string& unit) = 0;
    virtual HysysComponents GetComponents(HysysRef stream, HysysArray array) = 0;
    virtual void SetComponents(HysysRef stream, HysysArray array, const HysysComponents& components) = 0;
};

class HysysClient {
public:
    // Creates the instance from "HYSYS.Application" (in-process server,
    // in-process handler or local server, as the provider offers it).
    static HysysClient Create();

    void SetApplicationFlag(bool value);
    HysysRef CaseCollection();
    HysysRef OpenCase(HysysRef collection, const std::string& name);
    void SetCaseFlag(HysysRef sim_case, bool value);
    HysysRef Solver(HysysRef sim_case);
    HysysRef Flowsheet(HysysRef sim_case);
    void SetSolverActive(HysysRef solver, bool on);
    HysysRef MaterialStreams(HysysRef flowsheet);
    HysysRef EnergyStreams(HysysRef flowsheet);
    // Look-up by name; a null handle when the collection lacks the name
    // (a failing look-up counts as not found).
    HysysRef Find(HysysRef collection, const std::string& name);
    double GetValue(HysysRef stream, HysysVariable variable, const std::string& unit);
    void SetValue(HysysRef stream, HysysVariable variable, double value, const std::string& unit);
    HysysComponents GetComponents(HysysRef stream, HysysArray array);
    void SetComponents(HysysRef stream, HysysArray array, const HysysComponents& components);

private:
    explicit HysysClient(AutomationInstance<HysysObject> instance) : instance_(std::move(instance)) {}
    // A handle the simulator must give: a null one fails as the call.
    static HysysRef Required(HysysRef ref, std::string_view iid, const char* what);

    AutomationInstance<HysysObject> instance_;
};

} // namespace orv::platform
