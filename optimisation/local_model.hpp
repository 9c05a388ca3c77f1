// The local model of a run under LOCAL (the response surfaces, evaluation
// kind 2) or APPROXIMATE (the reduced quadratic model, kind 4), and how a
// run on it is held to the rigorous plant.
//
// The minimiser works on the surrogate; when it has finished, the
// first-order test uses rigorous values and derivatives at its point (an
// evaluation of kind 1 and difference quotients about it). Where the test
// fails the run goes on with a new local model there: the surrogate
// refitted at the point (the response surfaces; the reduced model stays),
// then corrected to agree with the rigorous values and first derivatives
// of objective and constraints at the point (first-order model
// management, Alexandrov et al., 1998): f_c(x) = f_s(x) + (f_r - f_s)(x0)
// + (df_r - df_s)(x0) (x - x0), each constraint likewise; the objective
// and each constraint also take the rigorous curvature of each variable
// where both quotients show one, + (c_r - c_s)(x0) (x_i - x0_i)^2 / 2, so
// that the next start's steps are the plant's Newton steps rather than the
// surrogate's, and a curved constraint meets its bound where the plant's
// does. The
// corrected model's minimum is then a rigorous one wherever the test
// passes.
//
// The starts on a new local model keep to a trust region about its point,
// none at the first: each variable within a radius times its unit, the
// failed test's step to the optimum of its quadratic model (at least one
// difference increment), the radius 2 at first. At the next point the
// model's errors in the objective and the constraints are weighed against
// the changes it predicted there: errors above 3/4 of the changes halve
// the move for the next start, above 1/4 keep it, below let it double (the
// ratio test of trust-region methods, Conn, Gould and Toint, 2000); so the
// moves shrink until the corrections hold. A constraint's error is weighed
// against the changes the move made in it variable by variable, so that a
// move along a constraint held on its bound, which changes it by nothing
// in all, is not taken for a model that foretold nothing.
//
// The response surfaces (kind 2) cost about as much as the plant's own
// runs (a compressor flashes rigorously on them too): where a corrected
// surface foretold the plant badly, or once kSurfaceModels of them have not
// brought the run to a point that passes, the plant's own runs take over
// the run's kind for the rest of the run, without a trust region. So they
// do where the surfaces fail at a point whose plant run holds: the
// minimiser must see one function, and a point's value from the plant
// beside its difference runs on the surfaces is none (the surfaces' loop
// short of its tolerance within the pass limit once had the minimiser
// crawl through 1,800 such mixed evaluations).
//
// Every run of the plant the model makes (the test's values and
// quotients, the plant's runs that stand in or take over) is handed to
// the run's watcher (WatchPlantRuns), which keeps the best point that ran;
// the start, which the set-up ran on the plant, is run again on the
// plant's own only when the run needs it (StartOnPlant).
#pragma once

#include "optimisation/derivatives.hpp"
#include "optimisation/optimality.hpp"
#include "properties/stream_table.hpp"

#include <functional>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace orv::optimisation {

class LocalModel final : public PointEvaluator {
public:
    // Told of each run of the plant that held: its point, and the problem
    // holding its values.
    using PlantRun = std::function<void(std::span<const double> x, const OptimisationProblem& problem)>;

    // Response-surface models (the run's first and the renewed ones) of a
    // LOCAL run before the plant's own runs take over.
    static constexpr int kSurfaceModels = 2;

    // The surrogate and the run's quotients must outlive the model; `kind`
    // is the run's (2 or 4).
    LocalModel(PointEvaluator& surrogate, int kind, DifferenceQuotients& quotients)
        : surrogate_(surrogate), kind_(kind), quotients_(quotients) {}

    // Rigorous values and derivatives at x, the quotients as accurate as the
    // first-order test needs. Returns 0 or a negative status.
    int Rigorous(OptimisationProblem& problem, std::span<const double> x, FirstOrderPoint& point,
                 DerivativePurpose purpose = DerivativePurpose::kVerdict);
    // A new local model at the rigorous point, and the trust region about
    // it, whose units the test's descent step there gives (solver units).
    // Returns 0 or a negative status.
    int Renew(OptimisationProblem& problem, const FirstOrderPoint& rigorous, std::span<const double> descent);
    // The box the next start keeps to: the bounds (solver units) cut to the
    // trust region. False when the region has shrunk to nothing.
    bool Box(std::span<const double> lower, std::span<const double> upper, std::vector<double>& box_lower,
             std::vector<double>& box_upper) const;
    // The surrogate's own values, derivatives and curvature at x,
    // uncorrected.
    int Surrogate(OptimisationProblem& problem, std::span<const double> x, FirstOrderPoint& point);

    // Evaluations of the run's kind are corrected; other kinds are the
    // surrogate's. Where the response surfaces fail (a unit refuses, a
    // value is not a number, the loop does not converge on them) the
    // plant's own run at the point decides: its failure is the
    // evaluation's, else its values stand in, uncorrected.
    int Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) override;
    bool HasDerivatives() const override { return surrogate_.HasDerivatives(); }
    int Derivatives(std::span<const double> x, const OptimisationProblem& problem, std::span<double> df,
                    std::span<double> dg) override;
    void Apply(std::span<const double> x, OptimisationProblem& problem) override { surrogate_.Apply(x, problem); }
    void SetDifferenceRuns(double accuracy, int variable) override { surrogate_.SetDifferenceRuns(accuracy, variable); }
    double RelativeAccuracy(int kind, double accuracy) const override {
        return surrogate_.RelativeAccuracy(on_plant_ && kind == kind_ ? flowsheet::pass_mode::kRigorous : kind,
                                           accuracy);
    }
    bool HasLoop() const override { return surrogate_.HasLoop(); }
    int PartActedOn(const OptimisationProblem& problem, int variable) const override {
        return surrogate_.PartActedOn(problem, variable);
    }
    bool HasRigorous() const override { return surrogate_.HasRigorous(); }
    // The response surfaces have given way: evaluations of the run's kind
    // are the plant's own.
    bool OnPlant() const { return on_plant_; }

    // The watcher of the plant's runs; none by default.
    void WatchPlantRuns(PlantRun watcher) { plant_run_ = std::move(watcher); }
    // Whether a plant run at the start has held in this run.
    bool StartRan() const { return start_ran_; }
    // The run's start (solver units), which the set-up ran on the plant.
    void SetStart(std::span<const double> x) { start_.assign(x.begin(), x.end()); }
    // A run of the plant at the start unless one has held there in this
    // run: 0, or its negative status (also where the model has no plant's
    // own runs or no start).
    int StartOnPlant(OptimisationProblem& problem);

private:
    // A run of the plant at x; one that holds goes to the watcher.
    int Plant(std::span<const double> x, OptimisationProblem& problem);
    // A run of the plant at x that held, with its values in the problem.
    void Ran(std::span<const double> x, const OptimisationProblem& problem);
    // The corrected surrogate at x, the model's prediction.
    int Predict(std::span<const double> x, OptimisationProblem& problem);
    // The correction at x into f and g (all m).
    void Correct(std::span<const double> x, double& f, std::span<double> g) const;

    PointEvaluator& surrogate_;
    int kind_;
    DifferenceQuotients& quotients_;
    bool corrected_ = false;
    // The response surfaces gave way: evaluations of the run's kind are the
    // plant's own from then on, and no local model is built again.
    bool on_plant_ = false;
    int models_ = 1;     // local models so far: the run's first and each renewed one
    PlantRun plant_run_;
    std::vector<double> start_;
    bool start_ran_ = false;    // a plant run at the start has held in this run
    std::vector<double> at_;    // x0
    double f_at_ = 0.0;         // the rigorous objective and constraints there
    std::vector<double> g_at_;
    std::vector<double> g_gradient_;  // the rigorous dg there, constraint j to variable i at j * n + i
    double radius_ = 2.0;           // in the units below
    std::vector<double> unit_;      // per variable, solver units
    double f_shift_ = 0.0;
    std::vector<double> f_slope_;  // per variable
    std::vector<double> f_curvature_;  // per variable: the objective's curvature correction
    std::vector<double> g_shift_;  // per constraint
    std::vector<double> g_slope_;  // constraint j to variable i at j * n + i
    std::vector<double> g_curvature_;  // the same layout: each constraint's curvature correction
};

} // namespace orv::optimisation
