#include "methanol/stiff_integrator.hpp"

#include "methanol/conventions.hpp"

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <cmath>
#include <exception>
#include <limits>
#include <string>

namespace orv::methanol {

const char* to_string(IntegratorState state) {
    switch (state) {
    case kIntegratorStart:
        return "start";
    case kIntegratorSuccess:
        return "success";
    case kIntegratorTooMuchWork:
        return "too many internal steps";
    case kIntegratorTooMuchAccuracy:
        return "too much accuracy requested";
    case kIntegratorIllegalInput:
        return "illegal input";
    case kIntegratorErrorTestFailures:
        return "repeated error-test failures";
    case kIntegratorConvergenceFailures:
        return "repeated convergence failures";
    case kIntegratorRhsFailure:
        return "right-hand side failed";
    }
    return "unknown state";
}

int integrator_state_of(int flag) {
    switch (flag) {
    case CV_SUCCESS:      // reached the output position
    case CV_TSTOP_RETURN: // reached the stop position, which is the output position
        return kIntegratorSuccess;
    case CV_TOO_MUCH_WORK:  // the step limit per output interval
        return kIntegratorTooMuchWork;
    case CV_TOO_MUCH_ACC:  // tolerances below what the arithmetic can give
        return kIntegratorTooMuchAccuracy;
    case CV_ERR_FAILURE:  // error test failed repeatedly or at the minimum step
        return kIntegratorErrorTestFailures;
    case CV_CONV_FAILURE:   // Newton iteration failed repeatedly
    case CV_LINIT_FAIL:     // the linear solver's initialisation failed
    case CV_LSETUP_FAIL:    // the difference-quotient Jacobian or its factorisation failed
    case CV_LSOLVE_FAIL:    // the linear solve failed
    case CV_NLS_INIT_FAIL:  // the nonlinear solver's initialisation failed
    case CV_NLS_SETUP_FAIL: // the nonlinear solver's set-up failed
    case CV_NLS_FAIL:       // the nonlinear solver failed unrecoverably
        return kIntegratorConvergenceFailures;
    case CV_RHSFUNC_FAIL:       // the right-hand side failed unrecoverably
    case CV_FIRST_RHSFUNC_ERR:  // it failed at the first call
    case CV_REPTD_RHSFUNC_ERR:  // it failed repeatedly though the step was cut
    case CV_UNREC_RHSFUNC_ERR:  // it failed and the step could not be cut
        return kIntegratorRhsFailure;
    case CV_ILL_INPUT:  // a bad argument or setting
    case CV_TOO_CLOSE:  // output position too close to the start
    case CV_MEM_FAIL:   // memory could not be allocated
    case CV_MEM_NULL:   // no integrator memory
    case CV_NO_MALLOC:  // the integrator was not initialised
    default:            // any other failure of a call: the input was not usable
        return kIntegratorIllegalInput;
    }
}

struct StiffIntegrator::Impl {
    int neq = 0;
    SUNContext context = nullptr;
    N_Vector y = nullptr;
    SUNMatrix matrix = nullptr;
    SUNLinearSolver solver = nullptr;
    void* cvode = nullptr;
    bool ready = false;        // CVODE memory created and set up
    bool initialised = false;  // an integration was started
    bool stop_set = false;     // a stop position is in force
    const Rhs* rhs = nullptr;  // the right-hand side of the current call

    ~Impl() {
        if (cvode) CVodeFree(&cvode);
        if (solver) SUNLinSolFree(solver);
        if (matrix) SUNMatDestroy(matrix);
        if (y) N_VDestroy(y);
        if (context) SUNContext_Free(&context);
    }

    static int evaluate(sunrealtype z, N_Vector y, N_Vector ydot, void* user_data) {
        auto* self = static_cast<Impl*>(user_data);
        const std::size_t n = static_cast<std::size_t>(self->neq);
        const std::span<const double> yv(N_VGetArrayPointer(y), n);
        const std::span<double> dv(N_VGetArrayPointer(ydot), n);
        try {
            const int status = (*self->rhs)(z, yv, dv);
            if (status != 0) return status;
            for (double d : dv)
                if (!std::isfinite(d)) return 1;
            return 0;
        } catch (const std::exception& e) {
            // Nothing may cross the integrator's C code: report and stop.
            write_message(std::string(" Right-hand side of the integrator failed: ") + e.what());
            return -1;
        } catch (...) {
            write_message(" Right-hand side of the integrator failed");
            return -1;
        }
    }

    static void report(int, const char* module, const char* function, char* msg, void*) {
        write_message(std::string(" ") + (module ? module : "CVODE") + " " + (function ? function : "") + ": " +
                      (msg ? msg : ""));
    }

    // Creates the CVODE memory, vector, matrix and linear solver; false (with
    // a message) when any of them cannot be made.
    bool set_up(double z0) {
        if (SUNContext_Create(nullptr, &context) != 0) {
            write_message(" CVODE: the SUNDIALS context could not be created");
            return false;
        }
        y = N_VNew_Serial(neq, context);
        matrix = y ? SUNDenseMatrix(neq, neq, context) : nullptr;
        solver = matrix ? SUNLinSol_Dense(y, matrix, context) : nullptr;
        cvode = solver ? CVodeCreate(CV_BDF, context) : nullptr;
        if (!cvode) {
            write_message(" CVODE: the integrator memory could not be created");
            return false;
        }
        CVodeSetErrHandlerFn(cvode, report, nullptr);
        N_VConst(0.0, y);
        if (CVodeInit(cvode, evaluate, z0, y) != CV_SUCCESS) return false;
        if (CVodeSetUserData(cvode, this) != CV_SUCCESS) return false;
        if (CVodeSetLinearSolver(cvode, solver, matrix) != CV_SUCCESS) return false;
        return true;
    }
};

StiffIntegrator::StiffIntegrator(int neq) : impl_(std::make_unique<Impl>()) {
    if (neq < 1) refuse("StiffIntegrator", "equation count " + std::to_string(neq) + " below 1");
    impl_->neq = neq;
}

StiffIntegrator::~StiffIntegrator() = default;

long StiffIntegrator::steps() const {
    long n = 0;
    if (impl_->cvode) CVodeGetNumSteps(impl_->cvode, &n);
    return n;
}

void StiffIntegrator::advance(const Rhs& f, std::span<double> y, double& z, double z_out, int& state,
                              const Settings& settings, double stop) {
    Impl& m = *impl_;
    if (y.size() < static_cast<std::size_t>(m.neq)) {
        state = kIntegratorIllegalInput;
        return;
    }
    if (!m.ready) {
        if (!m.set_up(z)) {
            state = kIntegratorIllegalInput;
            return;
        }
        m.ready = true;
    }
    m.rhs = &f;
    double* data = N_VGetArrayPointer(m.y);
    if (state == kIntegratorStart || !m.initialised) {
        for (int i = 0; i < m.neq; ++i) data[i] = y[static_cast<std::size_t>(i)];
        int flag = CVodeReInit(m.cvode, z, m.y);
        if (flag == CV_SUCCESS) flag = CVodeSStolerances(m.cvode, settings.rtol, settings.atol);
        if (flag == CV_SUCCESS) flag = CVodeSetMaxNumSteps(m.cvode, settings.max_steps);
        if (flag != CV_SUCCESS) {
            m.rhs = nullptr;
            state = integrator_state_of(flag);
            return;
        }
        m.initialised = true;
    }
    const bool stopping = std::isfinite(stop);
    if (stopping || m.stop_set) {
        // A stop position stays in force in CVODE 6.4 even across a fresh
        // start: one that is no longer wanted moves out of reach.
        const int flag = CVodeSetStopTime(m.cvode, stopping ? stop : std::numeric_limits<double>::max());
        m.stop_set = stopping;
        if (flag != CV_SUCCESS) {
            m.rhs = nullptr;
            state = integrator_state_of(flag);
            return;
        }
    }
    sunrealtype reached = z;
    const int flag = CVode(m.cvode, z_out, m.y, &reached, CV_NORMAL);
    m.rhs = nullptr;
    state = integrator_state_of(flag);
    if (state == kIntegratorSuccess || std::isfinite(reached)) z = reached;
    // The state at the point reached; a failed step leaves the last good one.
    for (int i = 0; i < m.neq; ++i) y[static_cast<std::size_t>(i)] = data[i];
    if (state != kIntegratorSuccess) m.initialised = false;
}

} // namespace orv::methanol
