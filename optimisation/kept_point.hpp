// The best point an optimisation has run, kept for a run that ends with a
// failed evaluation: the run ends there with the failure's status, its
// tables show that point, and its message names the evaluation that failed
// and what it was (a trial step of the minimiser, a difference point of its
// derivatives, a run of the first-order test).
//
// Only the plant's own values count (a rigorous run, or a run in the run's
// kind where that is the plant): under the local models the surrogates'
// values are no point the plant has run.
#pragma once

#include "common/status_codes.hpp"
#include "optimisation/problem.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::optimisation {

class KeptPoint {
public:
    void Clear() { *this = KeptPoint{}; }
    // The plant's values at x: the objective (per hour), how far it breaks
    // its rows (residual_rows.hpp: Breach) and every constraint's value;
    // kept where better than the point kept so far (BetterPoint, with the
    // run's relative tolerance).
    void Note(std::span<const double> x, double f, double breach, double relative_tolerance,
              std::span<const double> g = {});
    bool Known() const { return known_; }
    const std::vector<double>& X() const { return x_; }
    double F() const { return f_; }
    double BreachOfRows() const { return breach_; }
    const std::vector<double>& G() const { return g_; }

private:
    std::vector<double> x_;
    std::vector<double> g_;
    double f_ = 0.0;
    double breach_ = 0.0;
    bool known_ = false;
};

// What a run that a failed evaluation stopped says, printed and noted as
// the run's failure ("\n\n <message>.\n", returned): `evaluating` names the
// evaluation that failed (empty: "an evaluation"), `status` its status.
// Where a point was kept, `again` is the status of its run again for the
// tables and `f` the objective (per hour) that run gave: "The optimisation
// stopped: <what> could not be run (status -912); the tables hold the best
// point that ran, After-cooler 80 C, Gas-splitter 0.6, objective -2451.69
// kNOK/d"; where it could not run again, the tables hold that last run;
// where no point ran before the failure, they stay empty.
std::string SayStop(const OptimisationProblem& problem, std::string_view evaluating, int status,
                    const KeptPoint& kept, int again, double f);

// The plant's run at the kept point again, for its tables: `run` returns
// its status. The point ran before from its neighbours' state; from the
// failed evaluation's its loop may need more passes than one run gives, so
// a loop that did not converge runs on once from where it stopped.
template <class Run>
int RunAgain(Run run) {
    const int first = run();
    return first == status::kLoopNotConverged ? run() : first;
}

} // namespace orv::optimisation
