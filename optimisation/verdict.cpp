#include "optimisation/verdict.hpp"

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "optimisation/residual_rows.hpp"
#include "optimisation/result_tables.hpp"
#include "optimisation/user_units.hpp"

#include <algorithm>

namespace orv::optimisation {

namespace mc = status::minimiser;

int StatusOfMinimiserCode(int code) {
    switch (code) {
    case mc::kConverged: return status::kOk;
    case mc::kNoFeasiblePoint: return status::kNoFeasiblePoint;
    case mc::kUnbounded: return status::kUnbounded;
    case mc::kNotFinite: return status::kNotFiniteForMinimiser;
    case mc::kIterationLimit:      // stopped short of the answer
    case mc::kLineSearchLimit:
    case mc::kRoundoffLimited:
    case mc::kToleranceNotReached: return status::kToleranceNotReached;
    default: return status::kMinimiserFailed;  // the method failed, refused the problem, was stopped
    }
}

namespace {

// "FlowOil flow 41.05 ton/h against its upper bound 30 ton/h, beyond it by
// 11.05 ton/h (tolerance 3e-05 ton/h)".
std::string Breach(const OptimisationProblem& problem, const ResidualRow& row, std::span<const double> g,
                   const RowViolation& worst) {
    const ConstraintEntry& c = problem.constraints[static_cast<std::size_t>(row.constraint)];
    const double value = g[static_cast<std::size_t>(row.constraint)];
    const char* side = row.equality ? "its required value" : row.sign > 0 ? "its lower bound" : "its upper bound";
    std::string name = c.name;
    name.erase(name.find_last_not_of(' ') + 1);
    return CFormat("%s %s %s against %s %s, beyond it by %s (tolerance %s)", name.c_str(),
                   ConstraintAttribute(c.code), Show(ConstraintInUserUnits(c.code, value)).c_str(), side,
                   Show(ConstraintInUserUnits(c.code, row.bound)).c_str(),
                   Show(ConstraintDifferenceInUserUnits(c.code, worst.violation)).c_str(),
                   Show(ConstraintDifferenceInUserUnits(c.code, worst.tolerance)).c_str());
}

// What the user can do where the minimiser stopped short of its answer.
const char* ShortStopRemedy(int code) {
    switch (code) {
    case mc::kIterationLimit: return "raise the first number of SetOptimalIteration, its iteration limit";
    case mc::kLineSearchLimit: return "raise the second number of SetOptimalIteration, its line-search limit";
    default: return "loosen the tolerance of SetOptimalIteration, or start from another point";
    }
}

// "FlowExport-gas flow 60 ton/h, FlowOil flow 39.2 ton/h": the active
// constraints' values at g.
std::string RowValues(const OptimisationProblem& problem, std::span<const double> g) {
    std::string text;
    for (int j = 0; j < problem.m && static_cast<std::size_t>(j) < g.size(); ++j) {
        const ConstraintEntry& c = problem.constraints[static_cast<std::size_t>(j)];
        if (c.active != 1) continue;
        std::string name = c.name;
        name.erase(name.find_last_not_of(' ') + 1);
        text += CFormat("%s%s %s %s", text.empty() ? "" : ", ", name.c_str(), ConstraintAttribute(c.code),
                        Show(ConstraintInUserUnits(c.code, g[static_cast<std::size_t>(j)])).c_str());
    }
    return text;
}

// Whether the point that ran stands further beyond some row than the end,
// within the rows' tolerances: what it gains may be that tolerance's worth.
bool UsesMoreOfTheRows(const std::vector<ResidualRow>& rows, std::span<const double> g_ran,
                       std::span<const double> g_end) {
    if (rows.empty()) return false;
    if (g_ran.empty()) return true;  // not known
    std::vector<double> ran(rows.size()), end(rows.size());
    Residuals(rows, g_ran, ran);
    Residuals(rows, g_end, end);
    const auto beyond = [&](std::size_t r, double residual) {
        return rows[r].equality ? std::fabs(residual) : std::max(0.0, -residual);
    };
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (beyond(r, ran[r]) > beyond(r, end[r])) return true;
    return false;
}

// Whether the point that ran beats the end (RunEnd): both hold every row,
// and its objective lies below the end's by more than the run's tolerance,
// and by kBeatShare of (1 + |f|) where it stands further beyond a row; by
// more than twice the runs' noise in any case.
bool Beats(const std::vector<ResidualRow>& rows, const RunEnd& end) {
    const KeptPoint* ran = end.ran;
    if (ran == nullptr || !ran->Known() || ran->BreachOfRows() > 0.0) return false;
    const double share = UsesMoreOfTheRows(rows, ran->G(), end.g)
                             ? std::max(end.relative_tolerance, kBeatShare)
                             : end.relative_tolerance;
    return ran->F() < end.f - std::max(share * (1.0 + std::fabs(end.f)), 2.0 * end.noise);
}

std::string KNokPerDay(double per_hour) { return Show({ThousandsPerDay(per_hour), "kNOK/d"}); }

// The end of a run that spent its budget of runs, naming the point the
// tables show (`shown`, at x_shown); what the first-order test last found
// is quoted with the point it judged (the end x_end where not known) where
// that is another.
std::string BudgetSpent(const OptimisationProblem& problem, const FinalPointJudgement& judgement,
                        std::span<const double> x_end, std::span<const double> x_shown, const std::string& shown) {
    std::string test;
    if (!judgement.not_optimal.empty()) {
        const std::span<const double> judged = judgement.at.empty() ? x_end : std::span<const double>(judgement.at);
        const bool elsewhere = !std::equal(judged.begin(), judged.end(), x_shown.begin(), x_shown.end());
        test = elsewhere ? "; where the test last stood, at " + PointInUserUnits(problem, judged) + ": " +
                               judgement.not_optimal
                         : ": " + judgement.not_optimal;
    }
    return "The optimisation spent its budget of runs before a point passed the first-order test" + test +
           "; the tables hold " + shown + ".";
}

} // namespace

bool SurrogateEndJudged(int code) {
    switch (code) {
    case mc::kConverged:            // the surrogate's optimum
    case mc::kIterationLimit:       // stopped short on the surrogate: its point stands to be judged
    case mc::kLineSearchLimit:
    case mc::kRoundoffLimited:
    case mc::kToleranceNotReached:
    case mc::kNoFeasiblePoint:      // the surrogate's rows, not the plant's
    case mc::kFailure:
        return true;
    default:                        // stopped, runaway, not finite, refused
        return false;
    }
}

bool ShortStopJudged(int code) {
    return code == mc::kToleranceNotReached || code == mc::kRoundoffLimited || code == mc::kLineSearchLimit;
}

int RunBudget(int first_start_evaluations, int n) {
    return kRunBudgetFactor * std::max(first_start_evaluations, 10 * (2 * n + 1));
}

EndJudgement JudgeEnd(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                      std::span<const double> tolerances, const RunEnd& end) {
    const SqpOutcome& outcome = end.outcome;
    const FinalPointJudgement& judgement = end.judgement;
    EndJudgement judged{{StatusOfMinimiserCode(outcome.code), outcome.code, outcome.type, {}},
                        std::vector<double>(end.x.begin(), end.x.end()),
                        false};
    OptimisationVerdict& verdict = judged.verdict;
    if (outcome.code == mc::kUnbounded || outcome.code == mc::kNotFinite) {
        verdict.message = "The optimisation stopped: " + outcome.message;
        return judged;
    }
    const RowViolation worst = WorstRow(rows, tolerances, end.g);
    if (worst.Breaks()) {
        verdict = {status::kNoFeasiblePoint, mc::kNoFeasiblePoint, mc::kFatal,
                   "No feasible point found: " +
                       Breach(problem, rows[static_cast<std::size_t>(worst.row)], end.g, worst) +
                       "; the tables hold this point."};
    } else if (verdict.status < 0) {
        verdict.message = "The optimisation did not reach its answer: " + outcome.message;
        if (verdict.status == status::kToleranceNotReached) {
            verdict.message += std::string("; ") + ShortStopRemedy(outcome.code) + "; the tables hold this point.";
        }
    } else if (judgement.budget_spent) {
        verdict = {status::kRunBudgetSpent, mc::kIterationLimit, mc::kWarning,
                   BudgetSpent(problem, judgement, end.x, end.x,
                               "the best point it found, " + PointInUserUnits(problem, end.x) + ", objective " +
                                   KNokPerDay(end.f))};
    } else if (judgement.undecided && !judgement.not_optimal.empty()) {
        verdict = {status::kOptimumUnconfirmed, mc::kToleranceNotReached, mc::kWarning,
                   judgement.not_optimal + "; the tables hold this point."};
    } else if (!judgement.not_optimal.empty()) {
        verdict = {status::kToleranceNotReached, mc::kToleranceNotReached, mc::kWarning,
                   judgement.not_optimal + "; the tables hold this point."};
    }
    // An end that breaks a row where a point that ran holds them all: the
    // tables stand there, and a feasible point was found.
    if (worst.Breaks()) {
        const KeptPoint* ran = end.ran;
        if (ran == nullptr || !ran->Known() || ran->BreachOfRows() > 0.0) return judged;
        judged.shown = ran->X();
        judged.beaten = true;
        const std::string rows_there = RowValues(problem, ran->G());
        verdict = {status::kToleranceNotReached, mc::kToleranceNotReached, mc::kWarning,
                   CFormat("The optimisation did not reach its answer: its end at %s breaks %s; a point that ran, "
                           "%s, objective %s%s, holds every constraint; the tables hold that point.",
                           PointInUserUnits(problem, end.x).c_str(),
                           Breach(problem, rows[static_cast<std::size_t>(worst.row)], end.g, worst).c_str(),
                           PointInUserUnits(problem, ran->X()).c_str(), KNokPerDay(ran->F()).c_str(),
                           rows_there.empty() ? "" : (" (" + rows_there + ")").c_str())};
        return judged;
    }
    const bool from_test = verdict.status == status::kToleranceNotReached && outcome.code == mc::kConverged;
    if (Beats(rows, end)) {
        // The tables stand where the plant did better.
        const KeptPoint& ran = *end.ran;
        judged.shown = ran.X();
        judged.beaten = true;
        const std::string rows_there = RowValues(problem, ran.G());
        const std::string where =
            CFormat("%s, objective %s%s", PointInUserUnits(problem, ran.X()).c_str(), KNokPerDay(ran.F()).c_str(),
                    rows_there.empty() ? "" : (" (" + rows_there + ")").c_str());
        if (verdict.status == 0 || verdict.status == status::kToleranceNotReached ||
            verdict.status == status::kOptimumUnconfirmed) {
            const double T = end.relative_tolerance * (1.0 + std::fabs(end.f));
            verdict = {status::kToleranceNotReached, mc::kToleranceNotReached, mc::kWarning,
                       CFormat("The optimisation did not reach its answer: a point that ran, %s, beats its end at "
                               "%s, objective %s, by %s, above its tolerance %s",
                               where.c_str(), PointInUserUnits(problem, end.x).c_str(), KNokPerDay(end.f).c_str(),
                               KNokPerDay(end.f - ran.F()).c_str(), KNokPerDay(T).c_str())};
            if (outcome.code != mc::kConverged) verdict.message += "; " + outcome.message;
            verdict.message += "; the tables hold that point.";
        } else {
            // The run's own code stands; only where the tables stand changes.
            if (verdict.status == status::kRunBudgetSpent) {
                verdict.message = BudgetSpent(problem, judgement, end.x, ran.X(), "the best point that ran, " + where);
            } else {
                const std::size_t tail = verdict.message.rfind("; the tables hold");
                if (tail != std::string::npos) verdict.message.erase(tail);
                verdict.message += "; the tables hold the best point that ran, " + where + ".";
            }
        }
        return judged;
    }
    // A test that fails where no point that ran beats the end claims a
    // gain the plant has not shown.
    if (from_test && !judgement.budget_spent && !judgement.undecided) {
        verdict = {status::kOptimumUnconfirmed, mc::kToleranceNotReached, mc::kWarning,
                   judgement.not_optimal +
                       (judgement.move_checked
                            ? "; the plant ran that move, keeping to its limits, and gains less than that along it"
                            : "") +
                       "; no point the plant ran beats this one by more than its tolerance: the tables hold this "
                       "point."};
    }
    return judged;
}

OptimisationVerdict JudgeOptimisation(const SqpOutcome& outcome, const OptimisationProblem& problem,
                                      const std::vector<ResidualRow>& rows, std::span<const double> tolerances,
                                      const FinalPointJudgement& judgement) {
    RunEnd end;
    end.outcome = outcome;
    end.judgement = judgement;
    end.x = std::span<const double>(problem.x).first(static_cast<std::size_t>(std::max(problem.n, 0)));
    end.f = problem.f;
    end.g = problem.g;
    return JudgeEnd(problem, rows, tolerances, end).verdict;
}

} // namespace orv::optimisation
