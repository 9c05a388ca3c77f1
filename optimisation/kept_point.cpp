#include "optimisation/kept_point.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "optimisation/optimality.hpp"
#include "optimisation/result_tables.hpp"
#include "optimisation/user_units.hpp"

#include <cmath>
#include <iostream>

namespace orv::optimisation {

void KeptPoint::Note(std::span<const double> x, double f, double breach, double relative_tolerance,
                     std::span<const double> g) {
    if (!std::isfinite(f)) return;
    if (known_ && !BetterPoint(f, breach, f_, breach_, relative_tolerance * (1.0 + std::fabs(f_)))) return;
    x_.assign(x.begin(), x.end());
    g_.assign(g.begin(), g.end());
    f_ = f;
    breach_ = breach;
    known_ = true;
}

namespace {

std::string KeptPointMessage(const OptimisationProblem& problem, std::string_view what, int status,
                             std::span<const double> x, double f) {
    return CFormat("The optimisation stopped: %.*s could not be run (status %d); the tables hold the best point "
                   "that ran, %s, objective %s",
                   static_cast<int>(what.size()), what.data(), status, PointInUserUnits(problem, x).c_str(),
                   Show({ThousandsPerDay(f), "kNOK/d"}).c_str());
}

std::string KeptPointLostMessage(const OptimisationProblem& problem, std::string_view what, int status,
                                 std::span<const double> x, double f, int again) {
    return CFormat("The optimisation stopped: %.*s could not be run (status %d); the best point that ran, %s, "
                   "objective %s, could not be run again for its tables (status %d): they hold that last run",
                   static_cast<int>(what.size()), what.data(), status, PointInUserUnits(problem, x).c_str(),
                   Show({ThousandsPerDay(f), "kNOK/d"}).c_str(), again);
}

std::string NoPointMessage(std::string_view what, int status) {
    return CFormat("The optimisation stopped: %.*s could not be run (status %d), before any point of the "
                   "optimisation had run: the tables stay empty",
                   static_cast<int>(what.size()), what.data(), status);
}

} // namespace

std::string SayStop(const OptimisationProblem& problem, std::string_view evaluating, int status,
                    const KeptPoint& kept, int again, double f) {
    const std::string_view what = evaluating.empty() ? std::string_view("an evaluation") : evaluating;
    std::string message;
    if (!kept.Known())
        message = NoPointMessage(what, status);
    else if (again >= 0)
        message = KeptPointMessage(problem, what, status, kept.X(), f);
    else
        message = KeptPointLostMessage(problem, what, status, kept.X(), kept.F(), again);
    message = "\n\n " + message + ".\n";
    std::cout << message;
    NoteFailureMessage(message);
    return message;
}

} // namespace orv::optimisation
