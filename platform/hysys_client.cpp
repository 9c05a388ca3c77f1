/*
 * Wraps each operation of the provider's HysysObject in GuardedCall, tagged with the identifier of
 * the simulator interface the operation belongs to. Calls that hand back a handle pass through
 * Required, which turns a null handle into an AutomationError. Find is the exception: it maps both
 * a null handle and an AutomationError to a null handle. Callers walk down the object tree in
 * order (case collection, case, then solver or flowsheet, then stream collections and streams),
 * each call taking a handle an earlier one returned.
 */
#include "platform/hysys_client.hpp"

#include <utility>

namespace orv::platform {

HysysClient HysysClient::Create() {
    // The lambda is how the provider builds the application object; CreateAutomationInstance
    // receives it together with the ProgID and the application's interface identifier.
    return HysysClient(CreateAutomationInstance<HysysObject>(
        kHysysProgId, hysys_iid::kApplication,
        [](AutomationProvider& provider) { return provider.CreateHysys(kHysysProgId); }));
}

HysysRef HysysClient::Required(HysysRef ref, std::string_view iid, const char* what) {
    // The message names the missing object: what = "solver" gives "no solver". The code is kFail
    // because the guarded call itself returned, only without an object.
    if (!ref) throw AutomationError(automation_code::kFail, std::string(iid), std::string("no ") + what);
    return ref;
}

void HysysClient::SetApplicationFlag(bool value) {
    GuardedCall(hysys_iid::kApplication, [&] { instance_.object->SetApplicationFlag(value); });
}

HysysRef HysysClient::CaseCollection() {
    return Required(GuardedCall(hysys_iid::kApplication, [&] { return instance_.object->CaseCollection(); }),
                    hysys_iid::kApplication, "case collection");
}

HysysRef HysysClient::OpenCase(HysysRef collection, const std::string& name) {
    // The label is built per call so that the error names the case: a name of Plant gives "no case
    // Plant".
    return Required(GuardedCall(hysys_iid::kCaseCollection, [&] { return instance_.object->OpenCase(collection, name); }),
                    hysys_iid::kCaseCollection, ("case " + name).c_str());
}

void HysysClient::SetCaseFlag(HysysRef sim_case, bool value) {
    GuardedCall(hysys_iid::kCaseFlag, [&] { instance_.object->SetCaseFlag(sim_case, value); });
}

HysysRef HysysClient::Solver(HysysRef sim_case) {
    return Required(GuardedCall(hysys_iid::kCase, [&] { return instance_.object->Solver(sim_case); }), hysys_iid::kCase,
                    "solver");
}

HysysRef HysysClient::Flowsheet(HysysRef sim_case) {
    return Required(GuardedCall(hysys_iid::kCase, [&] { return instance_.object->Flowsheet(sim_case); }), hysys_iid::kCase,
                    "flowsheet");
}

void HysysClient::SetSolverActive(HysysRef solver, bool on) {
    GuardedCall(hysys_iid::kSolver, [&] { instance_.object->SetSolverActive(solver, on); });
}

HysysRef HysysClient::MaterialStreams(HysysRef flowsheet) {
    return Required(GuardedCall(hysys_iid::kFlowsheet, [&] { return instance_.object->MaterialStreams(flowsheet); }),
                    hysys_iid::kFlowsheet, "material-stream collection");
}

HysysRef HysysClient::EnergyStreams(HysysRef flowsheet) {
    return Required(GuardedCall(hysys_iid::kFlowsheet, [&] { return instance_.object->EnergyStreams(flowsheet); }),
                    hysys_iid::kFlowsheet, "energy-stream collection");
}

HysysRef HysysClient::Find(HysysRef collection, const std::string& name) {
    // No Required here, since a missing stream is an expected answer; the returned handle must be
    // tested for null instead.
    try {
        return GuardedCall(hysys_iid::kStreamCollection, [&] { return instance_.object->Item(collection, name); });
    } catch (const AutomationError&) {
        // Only AutomationError is turned into "not found"; an exception of any other type still
        // propagates.
        return HysysRef{};
    }
}

// Scalar values and component arrays all report failures under the real-variable interface
// identifier, whatever the variable or array.
double HysysClient::GetValue(HysysRef stream, HysysVariable variable, const std::string& unit) {
    return GuardedCall(hysys_iid::kRealVariable, [&] { return instance_.object->GetValue(stream, variable, unit); });
}

void HysysClient::SetValue(HysysRef stream, HysysVariable variable, double value, const std::string& unit) {
    GuardedCall(hysys_iid::kRealVariable, [&] { instance_.object->SetValue(stream, variable, value, unit); });
}

HysysComponents HysysClient::GetComponents(HysysRef stream, HysysArray array) {
    return GuardedCall(hysys_iid::kRealVariable, [&] { return instance_.object->GetComponents(stream, array); });
}

void HysysClient::SetComponents(HysysRef stream, HysysArray array, const HysysComponents& components) {
    GuardedCall(hysys_iid::kRealVariable, [&] { instance_.object->SetComponents(stream, array, components); });
}

} // namespace orv::platform
