// The process model: loading a configuration, the sequential solver with its
// three sections and recycle loop, the outside units' initialisation and
// close, the characterisation gate and the reference flows.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/load.hpp"
#include "flowsheet/process_model.hpp"
#include "flowsheet/tear_change.hpp"
#include "flowsheet/units/short_cut.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "properties/characterisation.hpp"
#include "properties/data_directory.hpp"
#include "properties/pvt_backend.hpp"
#include "support/load_statements.hpp"
#include "support/capture_stdout.hpp"
#include "support/temp_dir.hpp"
#include "test_units.hpp"

namespace orv::flowsheet {
namespace {

using orv::test::LoadStatements;

using test_units::AddTestUnit;
using test_units::MakeStream;
using test_units::World;

const std::array<double, kMethanolConstantCount> kConstants = [] {
    std::array<double, kMethanolConstantCount> c{};
    for (int i = 0; i < kMethanolConstantCount; ++i) c[static_cast<std::size_t>(i)] = 100.0 + i;
    return c;
}();

configuration::ConfigurationLines Lines(const std::vector<std::string>& texts) {
    configuration::ConfigurationLines lines;
    for (const std::string& t : texts) lines.Append(t);
    return lines;
}

// The loop tolerance 0.0001 as the statement stores it (single precision).
const double kTolerance = static_cast<double>(0.0001f);

// The feed of the recycle fixture: 10 bar, 300 K, -50 kJ/kg, 60 + 40 ton/h.
constexpr double kFeedFlow = 100.0;

// A recycle where half of feed + recycle returns: after pass k the recycle
// holds F (1 - 2^-k), every component in the feed's proportion, at the
// feed's state.
double Recycle(int k) { return kFeedFlow * (1.0 - std::ldexp(1.0, -k)); }

// The change of the tear over pass k of a first run: the tear was empty
// before pass 1, so material came (1); after that each component flow
// moves by its share of R(k) - R(k - 1), against its own flow.
double RelativeChange(int k) { return k == 1 ? 1.0 : (Recycle(k) - Recycle(k - 1)) / Recycle(k); }

// The first pass (from the second on) whose change falls below tol.
int PassesToConverge(double tol) {
    int k = 2;
    while (!(RelativeChange(k) < tol)) ++k;
    return k;
}

// Feed | MarkPreCalc | Mix, Split (tear Recycle) | MarkCalc | Out |
// MarkPostCalc | Never.
class RecycleFixture : public ::testing::Test {
protected:
    void Load(int limit, const std::string& tolerance = "0.0001") {
        ASSERT_EQ(LoadStatements(
                      model_, 0, " ",
                      Lines({"SetModelIteration(" + std::to_string(limit) + "," + tolerance + ",Recycle)"}),
                      kConstants),
                  1);
        Flowsheet& fs = *model_.flowsheet();
        for (const char* name : {"Feed", "Mixed", "Product", "Out"}) fs.FindOrAddStream(name);
        AddTestUnit(fs, "Feed", test_units::Source("Feed", MakeStream(10.0, 300.0, -50.0, kVapor, {60.0, 40.0})));
        fs.MarkPreCalc();
        AddTestUnit(fs, "Mix", test_units::Mix("Feed", "Recycle", "Mixed"));
        AddTestUnit(fs, "Split", test_units::Split("Mixed", 0.5, "Product", "Recycle"));
        fs.MarkCalc();
        AddTestUnit(fs, "Out", [](Flowsheet& f, int&) {
            f.stream_table()->Copy(f.FindOrAddStream("Product"), f.FindOrAddStream("Out"));
        });
        fs.MarkPostCalc();
        AddTestUnit(fs, "Never");
    }
    double Flow(const char* name) {
        return model_.stream_table().RowTotalFlow(model_.flowsheet()->FindOrAddStream(name));
    }
    std::vector<std::string> LoopCalls(int passes) {
        std::vector<std::string> calls;
        for (int k = 0; k < passes; ++k) {
            calls.push_back("Mix");
            calls.push_back("Split");
        }
        return calls;
    }

    orv::test::CaptureStdout out_;
    test_units::ScopedTestUnits units_;
    ProcessModel model_;
};

TEST_F(RecycleFixture, ThreeSectionsConvergeTheLoopAndSkipUnitsAfterTheLastMark) {
    Load(50);
    int status = 0;
    model_.CalculatePreSection(pass_mode::kRigorous, status);
    EXPECT_EQ(World().calls, std::vector<std::string>{"Feed"});

    World().calls.clear();
    model_.CalculateFromLoop(pass_mode::kRigorous, status);
    const int p = PassesToConverge(kTolerance);
    std::vector<std::string> expected = LoopCalls(p);
    expected.push_back("Out");
    EXPECT_EQ(World().calls, expected);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(model_.converged, 1);
    EXPECT_EQ(model_.passes, p);
    EXPECT_NEAR(model_.relative_change, RelativeChange(p), 1e-12);
    EXPECT_LT(model_.relative_change, kTolerance);

    // Balances: the mixer and splitter conserve mass exactly; the product
    // approaches the feed as the recycle settles.
    EXPECT_NEAR(Flow("Mixed"), Flow("Product") + Flow("Recycle"), 1e-12);
    EXPECT_NEAR(Flow("Out"), Recycle(p), 1e-9);

    // A second run starts at the loop from the settled state: the first
    // comparison can only come after the second pass.
    World().calls.clear();
    model_.CalculateFromLoop(pass_mode::kRigorous, status);
    EXPECT_EQ(model_.converged, 1);
    EXPECT_EQ(model_.passes, 2);
    expected = LoopCalls(2);
    expected.push_back("Out");
    EXPECT_EQ(World().calls, expected);

    // CalculateAll runs the first section again.
    World().calls.clear();
    model_.CalculateAll(pass_mode::kRigorous, status);
    ASSERT_FALSE(World().calls.empty());
    EXPECT_EQ(World().calls.front(), "Feed");
    EXPECT_EQ(World().calls.back(), "Out");
    EXPECT_EQ(model_.stream_table().PassMode(), pass_mode::kRigorous);
}

TEST_F(RecycleFixture, IterationLimitAndPassModeDecideTheLoop) {
    const int p = PassesToConverge(kTolerance);
    struct Case {
        int limit;
        int pass_mode;
        double target;  // a tighter aim, 0 none
        int passes;
        int converged;
    };
    const Case cases[] = {
        {1, pass_mode::kRigorous, 0, 1, 0},   // one pass never converges
        {5, pass_mode::kRigorous, 0, 5, 0},   // the limit ends the loop
        {50, pass_mode::kRefit, 0, 1, 0},     // a refit pass runs the loop once
        {50, pass_mode::kRigorous, 0, p, 1},
        {p, pass_mode::kRigorous, 0, p, 1},
        // Aiming at 1e-15 (the response surfaces' tolerance, a difference
        // run's target) the loop makes every pass; within the configured
        // 1e-4 it has converged, as a simulation would have; short of it
        // not.
        {20, pass_mode::kResponseSurface, 0, 20, 1},
        {20, pass_mode::kRigorous, 1e-15, 20, 1},
        {p - 1, pass_mode::kRigorous, 1e-15, p - 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", pass mode " + std::to_string(c.pass_mode) +
                     ", target " + std::to_string(c.target));
        Load(c.limit);
        model_.loop_target = c.target;
        int status = 0;
        model_.CalculatePreSection(pass_mode::kRigorous, status);
        model_.CalculateFromLoop(c.pass_mode, status);
        EXPECT_EQ(model_.passes, c.passes);
        EXPECT_EQ(model_.converged, c.converged);
        EXPECT_EQ(model_.stream_table().PassMode(), c.pass_mode);
        EXPECT_NEAR(model_.relative_change, RelativeChange(c.passes), 1e-12);
    }
}

// On the response surfaces the loop aims at 1e-15, which a unit's own
// rounding can keep it from (a compressor flashes rigorously there): where
// its change, within the configured tolerance, falls below none before it,
// the loop has settled and stops (once every such run made all its passes);
// a loop whose change still falls goes on to its aim.
TEST_F(RecycleFixture, OnTheResponseSurfacesALoopStopsWhereItsRoundingSettles) {
    int settled = 0;
    for (const double rounding : {1e-9, 0.0}) {
        SCOPED_TRACE(rounding);
        Load(200);
        // The split's fraction wavers by the rounding from call to call.
        World().behaviours["Split"] = [rounding, n = 0](Flowsheet& fs, int& status) mutable {
            test_units::Split("Mixed", 0.5 + rounding * (++n % 2), "Product", "Recycle")(fs, status);
        };
        int status = 0;
        model_.CalculatePreSection(pass_mode::kRigorous, status);
        model_.CalculateFromLoop(pass_mode::kResponseSurface, status);
        EXPECT_EQ(model_.converged, 1);
        EXPECT_LT(model_.relative_change, 1e-4);
        if (rounding > 0.0) {
            settled = model_.passes;
            EXPECT_LT(settled, 40);
        } else {
            EXPECT_LT(model_.relative_change, 1e-15);
            EXPECT_GT(model_.passes, settled + 10);
        }
    }
}

TEST_F(RecycleFixture, NegativeStatusStopsTheSectionAtOnce) {
    const std::vector<std::string> converged_loop = LoopCalls(PassesToConverge(kTolerance));
    struct Case {
        const char* failing;  // unit that sets the status
        int on_call;          // on its n-th calculation
        std::vector<std::string> calls;
    };
    std::vector<std::string> up_to_out = {"Feed"};
    up_to_out.insert(up_to_out.end(), converged_loop.begin(), converged_loop.end());
    up_to_out.push_back("Out");
    const Case cases[] = {
        {"Feed", 1, {"Feed"}},
        {"Split", 3, {"Feed", "Mix", "Split", "Mix", "Split", "Mix", "Split"}},
        {"Out", 1, up_to_out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        Load(50);
        World().calls.clear();
        const test_units::Behaviour normal = World().behaviours[c.failing];
        World().behaviours[c.failing] = [normal, n = 0, on_call = c.on_call](Flowsheet& fs,
                                                                           int& status) mutable {
            if (normal) normal(fs, status);
            if (++n == on_call) status = -25;
        };
        model_.passes = 99;
        int status = 0;
        model_.CalculateAll(pass_mode::kRigorous, status);
        EXPECT_EQ(status, -25);
        EXPECT_EQ(World().calls, c.calls);
        if (std::string(c.failing) == "Split") {
            EXPECT_EQ(model_.passes, 99);  // a failed loop run stores no passes
            EXPECT_EQ(model_.converged, 0);
        }
    }
}

// What units find wrong with their own results is judged at the latest
// calculation of each: a finding the loop meets only on its way to
// convergence (the splitter's while the recycle is below 90 ton/h, passes 1
// to 3) is not a shortfall, one of the last pass is; each finding is a
// shortfall of its own, worst first, with its text; warnings stand apart.
TEST_F(RecycleFixture, FindingsAreJudgedAtTheLastCalculationOfEachUnit) {
    // The splitter finds fault while the recycle it leaves lies between
    // `from` and 90 ton/h (50, 75, 87.5 ton/h in passes 1 to 3), naming the
    // recycle where `with_flow`.
    const auto judged = [this](int limit, double from = 0.0, bool with_flow = false) {
        Load(limit);
        const test_units::Behaviour split = World().behaviours["Split"];
        World().behaviours["Split"] = [split, from, with_flow, this](Flowsheet& fs, int& status) {
            split(fs, status);
            const double recycle = Flow("Recycle");
            if (recycle > from && recycle < 90.0) {
                NoteFinding(status::kImpossibleOperation,
                            with_flow ? CFormat("Split early at %g ton/h", recycle) : std::string("Split early"));
            }
        };
        World().behaviours["Out"] = [](Flowsheet&, int&) {
            NoteFinding(0, "a warning of Out");
            NoteFinding(status::kImpossibleOperation, "Out after the loop");
        };
        int status = 0;
        model_.CalculateAll(pass_mode::kRigorous, status);
        ASSERT_EQ(status, 0);
    };
    judged(50);
    EXPECT_EQ(model_.converged, 1);
    std::vector<Shortfall> shortfalls = model_.Shortfalls();
    ASSERT_EQ(shortfalls.size(), 1u);
    EXPECT_EQ(shortfalls[0].code, status::kImpossibleOperation);
    EXPECT_EQ(shortfalls[0].text, "Out after the loop");
    EXPECT_EQ(model_.Warnings(), std::vector<std::string>{"a warning of Out"});
    // The run report names both, each on a line of its own.
    std::ostringstream report;
    model_.SetReport(1, &report, 17);
    model_.PrintReportFile();
    EXPECT_NE(report.str().find("Enhetene fant feil ved sitt resultat: 1 \n  Out after the loop \n\n"
                                "Advarsel: a warning of Out \n"),
              std::string::npos)
        << report.str();

    // Stopped at pass 3 the splitter's finding is its last pass's; the loop
    // did not converge, so the run is named by the loop, and the findings on
    // that pass on the way follow it.
    judged(3, 80.0);
    shortfalls = model_.Shortfalls();
    ASSERT_EQ(shortfalls.size(), 3u);
    EXPECT_EQ(shortfalls[0].code, status::kLoopNotConverged);
    EXPECT_EQ(shortfalls[1].text, "Split early");
    EXPECT_EQ(shortfalls[2].text, "Out after the loop");

    // A unit that falls short in every pass (or every pass after the first,
    // which takes the tear's start value) keeps the loop from converging:
    // it is named first, saying so, and once (its first pass's values are
    // no line of their own). Once a plant whose loop ran 100 passes named
    // such a valve third, after the loop.
    for (const double from : {0.0, 60.0}) {
        judged(3, from, /*with_flow=*/true);
        shortfalls = model_.Shortfalls();
        ASSERT_EQ(shortfalls.size(), 3u);
        EXPECT_EQ(shortfalls[0].code, status::kImpossibleOperation);
        EXPECT_EQ(shortfalls[0].text, from == 0.0 ? "Split early at 87.5 ton/h; it did so in each of the recycle "
                                                    "loop's 3 passes, and the loop did not converge"
                                                  : "Split early at 87.5 ton/h; it did so in each of the recycle "
                                                    "loop's 3 passes after the first, and the loop did not converge");
        EXPECT_EQ(shortfalls[1].code, status::kLoopNotConverged);
        EXPECT_EQ(shortfalls[2].text, "Out after the loop");
    }
}

// A unit whose own setting cannot be met (a compressor whose curve does
// not reach its outlet pressure at its speed) is named first, wherever it
// stands; among the others, the one that began to fall short first: a unit
// calculated before it in the list that only falls short from the next
// pass on owes it to what the first left in the recycle (a valve fed the
// column's gas at the column's pressure). Once they were named in list
// order, a consequence first. A simulation's second loop run keeps the
// order.
TEST_F(RecycleFixture, TheUnitThatFellShortFirstIsNamedFirst) {
    Load(50);
    World().behaviours["Out"] = [](Flowsheet& fs, int&) {
        fs.stream_table()->Copy(fs.FindOrAddStream("Product"), fs.FindOrAddStream("Out"));
        NoteFinding(status::kImpossibleOperation, "Out cannot reach its pressure", FindingCause::kItsOwnSetting);
    };
    const test_units::Behaviour mix = World().behaviours["Mix"];
    World().behaviours["Mix"] = [mix, this](Flowsheet& fs, int& status) {
        mix(fs, status);
        if (Flow("Recycle") > 0.0) NoteFinding(status::kImpossibleOperation, "Mix raises the pressure");
    };
    const test_units::Behaviour split = World().behaviours["Split"];
    World().behaviours["Split"] = [split](Flowsheet& fs, int& status) {
        split(fs, status);
        NoteFinding(status::kImpossibleOperation, "Split raises the pressure");
    };
    int status = 0;
    model_.CalculateAll(pass_mode::kRigorous, status);
    ASSERT_EQ(model_.converged, 1);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const std::vector<Shortfall> shortfalls = model_.Shortfalls();
        ASSERT_EQ(shortfalls.size(), 3u);
        EXPECT_EQ(shortfalls[0].text, "Out cannot reach its pressure");
        EXPECT_EQ(shortfalls[1].text, "Split raises the pressure");
        EXPECT_EQ(shortfalls[2].text, "Mix raises the pressure");
        model_.CalculateFromLoop(pass_mode::kRigorous, status);
    }
}

// A feed that gives no material is the cause where the loop's tear stream
// then holds no stream, named in its place; elsewhere (another feed carries
// the plant) it is no shortfall. A state outside the equation of state's
// range always is, first.
TEST_F(RecycleFixture, AFeedWithoutMaterialIsNamedInPlaceOfTheEmptyTearStream) {
    Load(50);
    World().behaviours["Feed"] = [](Flowsheet&, int&) {
        NoteFinding(status::kNoMaterial, "Feed gives no material");
    };
    int status = 0;
    model_.CalculateAll(pass_mode::kRigorous, status);
    EXPECT_EQ(model_.LastLoop().end, LoopEnd::kTearWithoutState);
    std::vector<Shortfall> shortfalls = model_.Shortfalls();
    ASSERT_EQ(shortfalls.size(), 1u);
    EXPECT_EQ(shortfalls[0].code, status::kNoMaterial);
    EXPECT_EQ(shortfalls[0].text, "Feed gives no material");

    Load(50);
    const test_units::Behaviour feed = World().behaviours["Feed"];
    World().behaviours["Feed"] = [feed](Flowsheet& fs, int& status) {
        feed(fs, status);
        NoteFinding(status::kNoMaterial, "another feed gives no material");
        NoteFinding(status::kImpossibleOperation, "a later fault");
        NoteFinding(status::kOutsideEosRange, "a feed far outside the range");
    };
    model_.CalculateAll(pass_mode::kRigorous, status);
    EXPECT_EQ(model_.LastLoop().end, LoopEnd::kConverged);
    shortfalls = model_.Shortfalls();
    ASSERT_EQ(shortfalls.size(), 2u);
    EXPECT_EQ(shortfalls[0].code, status::kOutsideEosRange);
    EXPECT_EQ(shortfalls[1].text, "a later fault");
}

// Without a loop, a feed that gives no material is named where the plant
// then carries nothing at all; a plant of outside models (ModelMode
// EXTERNAL) has no fluid of its own to carry, and one whose other feed
// carries material is sound.
TEST(ProcessModelMaterial, APlantThatCarriesNothingNamesItsFeeds) {
    orv::test::CaptureStdout out;
    test_units::ScopedTestUnits units;
    const struct {
        const char* what;
        std::vector<std::string> statements;
        bool other_feed;
        bool named;
    } cases[] = {
        {"nothing carried", {}, false, true},
        {"outside models only", {"SetModelMode(EXTERNAL)"}, false, false},
        {"another feed carries the plant", {}, true, false},
    };
    for (const auto& c : cases) {
        ProcessModel model;
        ASSERT_EQ(LoadStatements(model, 0, " ", Lines(c.statements), kConstants), 1) << c.what;
        Flowsheet& fs = *model.flowsheet();
        AddTestUnit(fs, "Empty", [](Flowsheet&, int&) { NoteFinding(status::kNoMaterial, "Empty gives no material"); });
        if (c.other_feed) {
            AddTestUnit(fs, "Well", test_units::Source("Well", MakeStream(10.0, 300.0, -50.0, kVapor, {1.0})));
        }
        fs.MarkPreCalc();
        fs.MarkCalc();
        fs.MarkPostCalc();
        int status = 0;
        model.CalculateAll(pass_mode::kRigorous, status);
        EXPECT_EQ(model.LastLoop().end, LoopEnd::kNoLoop) << c.what;
        const std::vector<Shortfall> shortfalls = model.Shortfalls();
        ASSERT_EQ(shortfalls.size(), c.named ? 1u : 0u) << c.what;
        if (c.named) {
            EXPECT_EQ(shortfalls[0].code, status::kNoMaterial);
            EXPECT_EQ(shortfalls[0].text, "Empty gives no material");
        }
    }
}

// A loop of a well stream mixed with its recycle: Well | MarkPreCalc |
// Inlet-mixer (Feed + Recycle = Mixed), then the units the test adds; the
// tear stream Recycle, at the pass limit and 1e-10.
Flowsheet& LoadWellLoop(ProcessModel& model, int limit, const Stream& well) {
    EXPECT_EQ(LoadStatements(model, 0, " ",
                             Lines({"SetModelIteration(" + std::to_string(limit) + ",1e-10,Recycle)"}), kConstants),
              1);
    Flowsheet& fs = *model.flowsheet();
    for (const char* name : {"Feed", "Recycle", "Mixed"}) fs.FindOrAddStream(name);
    AddTestUnit(fs, "Well", test_units::Source("Feed", well));
    fs.MarkPreCalc();
    AddTestUnit(fs, "Inlet-mixer", test_units::Mix("Feed", "Recycle", "Mixed"));
    return fs;
}

// The loop converges only on a pass that leaves the tear stream as its
// units took it. A tear that alternates (a wet feed mixed with a recycle of
// cold condensate that only forms while the recycle is empty: 10.4 ton/h,
// nothing, 10.4 ton/h ...) never settles, whatever the pass limit, and the
// loop names the alternation; once its comparison skipped the empty pass
// and said "Konvergert" from the third pass on, the mixer's outlet holding
// the feed alone while the recycle carried 10.4 ton/h.
TEST(ProcessModelLoop, ATearThatAlternatesNeverConverges) {
    orv::test::CaptureStdout out;
    test_units::ScopedTestUnits units;
    for (const int limit : {1, 2, 3, 4, 50}) {
        SCOPED_TRACE("pass limit " + std::to_string(limit));
        ProcessModel model;
        Flowsheet& fs = LoadWellLoop(model, limit, MakeStream(75.0, 320.0, -120.0, kMixed, {90.0, 10.0}));
        AddTestUnit(fs, "Cold-pump", [](Flowsheet& f, int&) {
            StreamTable& t = *f.stream_table();
            const bool recycled = t.RowTotalFlow(f.FindOrAddStream("Mixed")) > 100.0;
            const Stream condensate = recycled ? Stream{} : MakeStream(80.0, 260.0, -300.0, kLiquid, {10.4});
            condensate.Store(t, f.FindOrAddStream("Recycle"));
        });
        fs.MarkCalc();
        fs.MarkPostCalc();
        int status = 0;
        model.CalculateAll(pass_mode::kRigorous, status);
        EXPECT_EQ(model.converged, 0);
        EXPECT_EQ(model.passes, limit);
        EXPECT_EQ(model.relative_change, 1.0);
        const std::vector<Shortfall> shortfalls = model.Shortfalls();
        ASSERT_FALSE(shortfalls.empty());
        EXPECT_EQ(shortfalls[0].code, status::kLoopNotConverged);
        EXPECT_NE(shortfalls[0].text.find("the recycle loop did not converge: tear stream Recycle, last change "
                                          "1.0e+00 in its flow after " + std::to_string(limit) + " passes"),
                  std::string::npos)
            << shortfalls[0].text;
        // Two passes show no alternation yet; from three on it is named, the
        // state the last pass left second.
        const std::string states = limit % 2 == 1 ? "nothing and 10.4 ton/h at 80 bar, 260 K"
                                                  : "10.4 ton/h at 80 bar, 260 K and nothing";
        const std::size_t named = shortfalls[0].text.find(": it goes back and forth between " + states +
                                                          " from pass to pass");
        if (limit >= 3) {
            EXPECT_NE(named, std::string::npos) << shortfalls[0].text;
        } else {
            EXPECT_EQ(named, std::string::npos) << shortfalls[0].text;
        }
    }
}

// A loop sent astray by a unit that meets a set point far outside the
// equation of state's range: its recycle runs away, and from pass 40 on the
// unit has no state left to take, so it meets nothing, and the loop ends
// with a tear that holds no stream. Whatever the pass limit the run names that first cause first;
// once a limit of 100 passes named only the empty tear and a failed flash.
TEST(ProcessModelLoop, TheFirstCauseIsNamedWhateverThePassLimit) {
    orv::test::CaptureStdout out;
    test_units::ScopedTestUnits units;
    const std::string cause = "Valve Recycle-valve: outlet pressure 500000 bar lies far outside the equation of "
                              "state's range (up to 1000 bar)";
    for (const int limit : {30, 100}) {
        SCOPED_TRACE("pass limit " + std::to_string(limit));
        ProcessModel model;
        Flowsheet& fs = LoadWellLoop(model, limit, MakeStream(30.0, 320.0, -80.0, kMixed, {120.0}));
        AddTestUnit(fs, "Recycle-valve", [&cause, pass = 0](Flowsheet& f, int&) mutable {
            StreamTable& t = *f.stream_table();
            Stream recycle;
            if (++pass < 40) {
                NoteFinding(status::kOutsideEosRange, cause);
                recycle.Load(t, f.FindOrAddStream("Mixed"));  // all of it: the loop runs away
            }
            recycle.Store(t, f.FindOrAddStream("Recycle"));
        });
        fs.MarkCalc();
        fs.MarkPostCalc();
        int status = 0;
        model.CalculateAll(pass_mode::kRigorous, status);
        const std::vector<Shortfall> shortfalls = model.Shortfalls();
        ASSERT_GE(shortfalls.size(), 2u);
        EXPECT_EQ(shortfalls[0].code, status::kOutsideEosRange);
        EXPECT_EQ(shortfalls[0].text, limit < 40 ? cause : cause + " (in pass 1 of 100, on the loop's way)");
        EXPECT_EQ(shortfalls[1].code, status::kLoopNotConverged);
    }
}

// A tear that a unit of the loop writes, and that stays empty while the
// plant carries material, is a recycle of nothing: converged at the second
// pass, as a recycle that settles at once does.
TEST(ProcessModelLoop, AnEmptyRecycleAndASettledOneConvergeAtTheSecondPass) {
    orv::test::CaptureStdout out;
    test_units::ScopedTestUnits units;
    for (const bool condensate : {false, true}) {
        ProcessModel model;
        ASSERT_EQ(LoadStatements(model, 0, " ", Lines({"SetModelIteration(5,1e-10,Recycle)"}), kConstants), 1);
        Flowsheet& fs = *model.flowsheet();
        AddTestUnit(fs, "Well", test_units::Source("Feed", MakeStream(75.0, 320.0, -120.0, kMixed, {90.0})));
        fs.MarkPreCalc();
        // A separator of the loop writes the tear (its declared streams).
        UnitEntry& separator = fs.AddUnit("Drum", unit_type::kShortCut);
        separator.short_cut = MakeUnit<ShortCut>();
        separator.short_cut->table = &model.stream_table();
        separator.short_cut->inlet = fs.FindOrAddStream(condensate ? "Feed" : "Nothing");
        separator.short_cut->outlet = fs.FindOrAddStream("Recycle");
        fs.MarkCalc();
        fs.MarkPostCalc();
        int status = 0;
        model.CalculateAll(pass_mode::kRigorous, status);
        EXPECT_EQ(model.converged, 1) << condensate;
        EXPECT_EQ(model.passes, 2) << condensate;
        EXPECT_EQ(model.relative_change, 0.0) << condensate;
        EXPECT_TRUE(model.Shortfalls().empty()) << condensate;
    }
}

// Each quantity of the tear is judged against its own scale, so that
// changes never cancel: a column's reflux still rising from 4.0356953 to
// 4.0358242 ton/h while its enthalpy falls from -320.618237 to -320.618108
// kJ/kg moved by 9.1e-11 of its signature (pressure + temperature + |H| +
// flow), and the column said "Konvergert"; each quantity says 3.2e-5.
TEST(TearChange, EachQuantityAgainstItsOwnScale) {
    using test_units::MakeStream;
    const Stream reflux = MakeStream(1.5, 310.0, -320.618237, kLiquid, {4.0356953});
    const Stream moved = MakeStream(1.5, 310.0, -320.618108, kLiquid, {4.0358242});
    EXPECT_LT(std::fabs(moved.Signature() - reflux.Signature()) / reflux.Signature(), 1e-9);
    const TearChange reflux_change = CompareTear(reflux, moved);
    EXPECT_NEAR(reflux_change.change, (4.0358242 - 4.0356953) / 4.0358242, 1e-15);
    EXPECT_EQ(reflux_change.quantity, "flow of component 1");

    Stream unknown_pressure = reflux;
    unknown_pressure.pressure_known = 0;
    Stream unknown_temperature = reflux;
    unknown_temperature.temperature_known = 0;
    Stream empty_with_state = reflux;
    empty_with_state.flows.fill(0.0);
    Stream negative = reflux;
    negative.flows[0] = -4.0356953;
    const Stream gas = MakeStream(30.0, 300.0, -1.0, kVapor, {100.0, 1e-12});
    const struct {
        const char* what;
        Stream taken, left;
        double change;
        const char* quantity;
    } cases[] = {
        {"the same stream", gas, gas, 0.0, ""},
        {"nothing either way, with and without a state", Stream{}, empty_with_state, 0.0, ""},
        {"material came", Stream{}, reflux, 1.0, "flow"},
        {"material went", reflux, empty_with_state, 1.0, "flow"},
        {"a negative flow is no nothing", Stream{}, negative, 1.0, "flow"},
        {"the pressure became known", unknown_pressure, reflux, 1.0, "state"},
        {"the temperature became unknown", reflux, unknown_temperature, 1.0, "state"},
        {"pressure", gas, MakeStream(30.3, 300.0, -1.0, kVapor, {100.0, 1e-12}), 0.3 / 30.3, "pressure"},
        {"temperature in K", gas, MakeStream(30.0, 303.0, -1.0, kVapor, {100.0, 1e-12}), 3.0 / 303.0,
         "temperature"},
        {"an enthalpy near 0 against 100 kJ/kg", gas, MakeStream(30.0, 300.0, -2.0, kVapor, {100.0, 1e-12}),
         1.0 / kTearEnthalpyScale_kJkg, "enthalpy"},
        {"a component against its own flow", gas, MakeStream(30.0, 300.0, -1.0, kVapor, {99.0, 1e-12}),
         1.0 / 100.0, "flow of component 1"},
        {"a trace against a hundredth of the stream", gas, MakeStream(30.0, 300.0, -1.0, kVapor, {100.0, 2e-12}),
         1e-12 / (kTearTraceShare * 100.0), "flow of component 2"},
    };
    for (const auto& c : cases) {
        const TearChange t = CompareTear(c.taken, c.left);
        EXPECT_NEAR(t.change, c.change, 1e-12 * c.change) << c.what;
        EXPECT_EQ(t.quantity, c.quantity) << c.what;
    }
    Stream not_a_number = gas;
    not_a_number.flows[0] = std::nan("");
    EXPECT_TRUE(std::isnan(CompareTear(gas, not_a_number).change));
    EXPECT_FALSE(CompareTear(gas, not_a_number).change < 1.0);
}

TEST(ProcessModelLoop, TrainGroupOperationsFrameEveryPass) {
    orv::test::CaptureStdout out;
    test_units::ScopedTestUnits units;
    static std::vector<std::string>* log = nullptr;
    std::vector<std::string> calls;
    log = &calls;
    struct Restore {
        TrainGroupOps saved;
        ~Restore() { RegisterTrainGroupOps(saved); }
    } restore{RegisterTrainGroupOps({
        [](ProcessModel&) { log->push_back("group"); },
        [](ProcessModel&) { log->push_back("share"); },
        [](ProcessModel&, int u, int&) { log->push_back("solve " + std::to_string(u)); },
    })};

    ProcessModel model;
    ASSERT_EQ(LoadStatements(model, 0, " ", Lines({"SetModelIteration(2,0.0001,S)"}), kConstants), 1);
    Flowsheet& fs = *model.flowsheet();
    AddTestUnit(fs, "A");
    fs.MarkPreCalc();
    AddTestUnit(fs, "B", [&calls](Flowsheet&, int&) { calls.push_back("B"); });
    fs.MarkCalc();
    fs.MarkPostCalc();
    int status = 0;
    model.CalculateFromLoop(pass_mode::kRigorous, status);
    EXPECT_EQ(calls, (std::vector<std::string>{"group", "solve 1", "B", "share", "solve 1", "B", "share"}));
}

// Without the group operations a train outside the loop is no concern, but a
// train inside it is refused before the first pass, naming the unit.
TEST(ProcessModelLoop, ATrainInTheLoopWithoutGroupOperationsIsRefused) {
    orv::test::CaptureStdout out;
    const TrainGroupOps saved = RegisterTrainGroupOps({});
    test_units::ScopedKind train(unit_type::kReCompTrain, {[](Flowsheet&, UnitEntry&, int&) {}}, {});
    for (const bool in_loop : {false, true}) {
        ProcessModel model;
        ASSERT_EQ(LoadStatements(model, 0, " ", Lines({"SetModelIteration(2,0.0001,S)"}), kConstants), 1);
        Flowsheet& fs = *model.flowsheet();
        if (!in_loop) fs.AddUnit("T-100", unit_type::kReCompTrain);
        fs.MarkPreCalc();
        if (in_loop) fs.AddUnit("T-100", unit_type::kReCompTrain);
        fs.MarkCalc();
        fs.MarkPostCalc();
        int status = 0;
        if (in_loop) {
            try {
                model.CalculateFromLoop(pass_mode::kRigorous, status);
                ADD_FAILURE() << "a train in the loop ran without its group operations";
            } catch (const orv::FatalError& e) {
                EXPECT_NE(std::string(e.what()).find("Unit T-100 is of kind 43"), std::string::npos) << e.what();
            }
        } else {
            model.CalculateFromLoop(pass_mode::kRigorous, status);
            EXPECT_EQ(model.passes, 2);
        }
    }
    RegisterTrainGroupOps(saved);
}

TEST(ProcessModelLoad, ResetsTheTableReadsTheStatementsAndCopiesTheSettings) {
    orv::test::CaptureStdout out;
    ProcessModel model;
    Stream old = MakeStream(5.0, 280.0, 1.0, kLiquid, {3.0});
    old.Store(model.stream_table(), 7);

    const auto lines = Lines({"SetModelIteration(25,0.0001,Tear)", "SetOptimalIteration(3,7,0.5)",
                              "SetPrintMode(PRINT)", "SetReportMode(run1)", "SetCompressorMode(COMPLETE)"});
    ASSERT_EQ(LoadStatements(model, 0, " ", lines, kConstants), 1);
    ASSERT_NE(model.flowsheet(), nullptr);
    EXPECT_EQ(model.flowsheet()->stream_table(), &model.stream_table());
    EXPECT_EQ(model.stream_table().Count(), 0);
    EXPECT_EQ(model.stream_table().RowTotalFlow(7), 0.0);
    EXPECT_EQ(model.loop_limit, 25);
    EXPECT_EQ(model.loop_tolerance, 9.999999747378752e-05);
    EXPECT_EQ(model.tear_stream, 1);
    EXPECT_EQ(model.optMaxIt, 3);
    EXPECT_EQ(model.optimal_second, 7);
    EXPECT_EQ(model.optimal_value, 0.5);
    EXPECT_EQ(model.fixed_optimiser_tolerance, 1e-10);
    EXPECT_EQ(model.console_report, 1);
    EXPECT_EQ(model.report_switch, 1);
    EXPECT_EQ(model.report_name, "run1");
    EXPECT_EQ(model.compressor_mode, compressor_mode::kComplete);

    // A refused statement: 0, a new flowsheet, the settings of before kept.
    const Flowsheet* first = model.flowsheet();
    EXPECT_EQ(LoadStatements(model, 0, " ", Lines({"SetPrintMode(NO_PRINT)", "SetModelIteration(x)"}),
                                      kConstants),
              0);
    ASSERT_NE(model.flowsheet(), nullptr);
    EXPECT_NE(model.flowsheet(), first);
    EXPECT_EQ(model.console_report, 1);
    EXPECT_EQ(model.loop_limit, 25);

    model.ReleaseFlowsheet();
    EXPECT_EQ(model.flowsheet(), nullptr);
}

// Outside-model units initialise kind by kind (methanol plant, OpenServer,
// HYSYS, kind 26), and units of kind 26 are closed at the stop.
TEST(ProcessModelOutsideUnits, InitialiseInKindOrderAndCloseKind26) {
    orv::test::CaptureStdout out;
    static std::vector<std::string>* log = nullptr;
    std::vector<std::string> calls;
    log = &calls;
    ModelKindOps ops;
    ops.initialise = [](Flowsheet&, UnitEntry& unit, MethanolConstants constants) {
        log->push_back("init " + unit.name + " " + std::to_string(static_cast<int>(constants[32])));
    };
    ops.close = [](UnitEntry& unit) { log->push_back("close " + unit.name); };
    test_units::ScopedKind ex(unit_type::kExModel, {}, ops);
    test_units::ScopedKind px(unit_type::kPxModel, {}, ops);
    test_units::ScopedKind hysys(unit_type::kHysysModel, {}, ops);
    test_units::ScopedKind proii(unit_type::kProiiModel, {}, ops);

    ProcessModel model;
    ASSERT_EQ(LoadStatements(model, 0, " ", Lines({}), kConstants), 1);
    Flowsheet& fs = *model.flowsheet();
    fs.AddUnit("P1", unit_type::kProiiModel);
    fs.AddUnit("H1", unit_type::kHysysModel);
    fs.AddUnit("M1", unit_type::kExModel);
    fs.AddUnit("X1", unit_type::kPxModel);
    fs.AddUnit("M2", unit_type::kExModel);
    fs.AddUnit("P2", unit_type::kProiiModel);
    model.InitialiseOutsideUnits(kConstants);
    model.CloseProiiModels();
    EXPECT_EQ(calls, (std::vector<std::string>{"init M1 132", "init M2 132", "init X1 132", "init H1 132",
                                               "init P1 132", "init P2 132", "close P1", "close P2"}));

    // A kind that cannot initialise is refused, naming the unit.
    test_units::ScopedKind bare(unit_type::kHysysModel, {}, {});
    try {
        model.InitialiseOutsideUnits(kConstants);
        ADD_FAILURE() << "no error";
    } catch (const orv::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("H1"), std::string::npos) << e.what();
    }
}

TEST(ProcessModelReferenceFlows, DeviationsOfTheInstallationStreams) {
    orv::test::CaptureStdout out;
    ProcessModel model;
    MakeStream(10.0, 300.0, 0.0, kVapor, {307.747 * 1.1}).Store(model.stream_table(), 2);
    MakeStream(10.0, 300.0, 0.0, kVapor, {1532.358 / 2}).Store(model.stream_table(), 78);
    model.CheckReferenceFlows();

    const auto rows = model.ReferenceFlows();
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows[0].label, "Føde A");
    EXPECT_NEAR(rows[0].deviation_percent, 10.0, 1e-12);
    EXPECT_EQ(rows[16].label, "Separator        væske");
    EXPECT_EQ(rows[4].label, "Separator         væske");
    EXPECT_EQ(rows[29].label, "Produkt væske");
    EXPECT_NEAR(rows[29].deviation_percent, -50.0, 1e-12);
    EXPECT_EQ(rows[1].deviation_percent, -100.0);  // stream 54 holds no flow
    EXPECT_NEAR(model.MeanAbsoluteDeviation(), (28 * 100.0 + 10.0 + 50.0) / 30.0, 1e-12);
    EXPECT_EQ(model.stream_table().Count(), 208);  // loading the streams raised the count

    // The list holds 100 rows; a full list takes no more.
    for (int i = 0; i < 70; ++i) model.AddReferenceFlow("extra", 2, 1.0);
    ASSERT_EQ(model.ReferenceFlows().size(), 100u);
    model.AddReferenceFlow("one too many", 2, 1.0);
    EXPECT_EQ(model.ReferenceFlows().size(), 100u);
    EXPECT_EQ(model.ReferenceFlows().back().label, "extra");
}

// A package whose weave fails: the characterisation runs and records the
// failure.
class FailingWeave final : public properties::PvtBackend {
public:
    void OPENOUT(int, std::string_view, int, int, int& IER) override { IER = 0; }
    void WEAVEFLU(std::span<const std::string, properties::kMaxFluids + 1>, int, int,
                  const properties::FluidInputs&, std::span<const std::string, properties::kMaxFluids>,
                  properties::WovenFluid& woven, int& IER) override {
        woven.NC = 0;
        IER = 3;
    }
    void INITIA(std::string_view, int&, int&, int, int& NC, std::span<double, properties::kMaxLoadedComponents>,
                double, int, int, int& IER) override {
        NC = 0;
        IER = 1;
    }
    void FLASHDRV(int, double&, double, int, std::span<double>, int&, double&, int&,
                  std::span<int, properties::kMaxPhases>, std::span<double, properties::kMaxPhases>,
                  std::span<double, properties::kMaxLoadedComponents * properties::kMaxPhases>, double&,
                  int& IER) override {
        IER = 1;
    }
    void PHASPROP(int, int, double, double, std::span<const int, properties::kMaxPhases>,
                  std::span<const double, properties::kMaxLoadedComponents * properties::kMaxPhases>,
                  std::span<const double, properties::kMaxPhases>, const properties::PhasePropRequest&,
                  properties::PhasePropResult&, int& IER) override {
        IER = 1;
    }
    void MIXMOLW(int, int, std::span<const double>, double& AMW) override { AMW = 0.0; }
};

TEST(ProcessModelCharacterisation, ExternalModelSkipsItAndAFailureStopsTheRun) {
    orv::test::ScopedTempDir dir;
    properties::set_data_directory(dir.path());
    properties::reset_characterisation();
    FailingWeave package;
    properties::ScopedPvtBackend installed(package);

    ProcessModel model;
    {
        orv::test::CaptureStdout out;
        ASSERT_EQ(LoadStatements(model, 0, " ", Lines({"SetModelMode(EXTERNAL)"}), kConstants), 1);
        model.PrintCharacterisation();
        EXPECT_EQ(properties::characterisation_state().characterised, 0);
        EXPECT_EQ(out.text().find("KARAKTERISERING"), std::string::npos);
    }
    {
        orv::test::CaptureStdout echo;
        ASSERT_EQ(LoadStatements(model, 0, " ", Lines({"SetTermoMode(HVSRK,TWOPHASE)"}), kConstants), 1);
    }
    {
        orv::test::CaptureStdout out;
        try {
            model.PrintCharacterisation();
            ADD_FAILURE() << "no error";
        } catch (const orv::FatalError& e) {
            EXPECT_EQ(e.code(), kCharacterisationFailed);
        }
        EXPECT_EQ(properties::characterisation_state().characterised, 1);
        EXPECT_EQ(properties::characterisation_state().model, 1);  // the flowsheet's TermoMode
        EXPECT_EQ(out.text().rfind("\n\n\nKARAKTERISERING", 0), 0u) << out.text();
        EXPECT_NE(out.text().find("Karakteriseringen feilet"), std::string::npos);
    }
    properties::reset_characterisation();
    properties::set_data_directory({});
}

} // namespace
} // namespace orv::flowsheet
