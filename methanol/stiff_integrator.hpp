// Stiff integrator of the tubular reactor: CVODE of SUNDIALS (Hindmarsh et
// al., 2005) with backward differentiation formulas, a dense Newton solver
// and a difference-quotient Jacobian, behind the state word of LSODE
// (Hindmarsh, 1983) that the reactor and its callers speak:
//   1  start a fresh integration at the current position and state
//   2  success (and: continue from where the last call stopped)
//  -1  too many internal steps for one output interval
//  -2  too much accuracy requested
//  -3  illegal input, or the integrator could not be set up
//  -4  repeated error-test failures
//  -5  repeated convergence failures (of the Newton iteration or the
//      linear solver)
//  -6  the right-hand side could not be evaluated
// Each output position is reached exactly (CV_NORMAL: the state is
// interpolated there). The CVODE memory is created on first use and
// re-initialised for every fresh start. CVODE's messages go to channel 10.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>

namespace orv::methanol {

enum IntegratorState : int {
    kIntegratorStart = 1,
    kIntegratorSuccess = 2,
    kIntegratorTooMuchWork = -1,
    kIntegratorTooMuchAccuracy = -2,
    kIntegratorIllegalInput = -3,
    kIntegratorErrorTestFailures = -4,
    kIntegratorConvergenceFailures = -5,
    kIntegratorRhsFailure = -6
};

// Meaning of a state word, for messages.
const char* to_string(IntegratorState state);

// The return flag of a CVODE call as a state word.
int integrator_state_of(int cvode_flag);

class StiffIntegrator {
public:
    // ydot := f(z, y). Returns 0 on success, a positive value when y cannot
    // be evaluated (the integrator may retry with a smaller step), a negative
    // value when it must stop.
    using Rhs = std::function<int(double z, std::span<const double> y, std::span<double> ydot)>;

    struct Settings {
        double rtol = 1e-10;
        double atol = 1e-11;
        long max_steps = 2000;  // internal steps per output interval
    };

    explicit StiffIntegrator(int neq);
    ~StiffIntegrator();
    StiffIntegrator(const StiffIntegrator&) = delete;
    StiffIntegrator& operator=(const StiffIntegrator&) = delete;

    // Integrates y from z to z_out with the right-hand side f. state 1 starts
    // afresh at z; state 2 continues the previous integration (which ended at
    // z). On return z and y hold the values at z_out and state is 2, or state
    // is negative and z, y hold the last point reached. A finite stop (at or
    // beyond z_out, ahead of z) keeps the integrator's internal steps from
    // crossing it, as for a discontinuity of f there; the position reached is
    // then the stop when it equals z_out.
    void advance(const Rhs& f, std::span<double> y, double& z, double z_out, int& state, const Settings& settings,
                 double stop = std::numeric_limits<double>::quiet_NaN());

    // Internal steps taken since the last fresh start.
    long steps() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orv::methanol
