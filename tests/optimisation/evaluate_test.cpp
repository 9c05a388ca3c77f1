// The objective and the constraint values evaluated on streams and unit
// results written as a run would leave them: flow and product terms,
// estimation terms with and without the root, powers of lock groups, fuel,
// values that are not numbers, and what the evaluation refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "evaluation_fixture.hpp"
#include "properties/package_backend.hpp"
#include "properties/property_package.hpp"
#include "properties/pvt_backend.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/unit_codes.hpp"

namespace orv::optimisation::testing {
namespace {

using Evaluation = EvaluationFixture;

// Flow and product terms on a stream of 100 ton/h (60 methane, 40 propane).
// Prices are money per ton (per Sm3 for gas), so f is money per hour and the
// summary shows x 24 / 1000 per day.
TEST_F(Evaluation, FlowAndProductTermsPriceTheirStreams) {
    const struct {
        const char* statement;
        double f;
        std::optional<double> term_value;
        double oil_tph, gas_MSm3d;
    } cases[] = {
        {"SetFlowOptimise(S1,MAX,2)", -200.0, std::nullopt, 0.0, 0.0},
        {"SetFlowOptimise(S1,MIN,2)", 200.0, std::nullopt, 0.0, 0.0},
        {"SetProductOptimise(S1,OIL,2.5)", -250.0, -100.0, 100.0, 0.0},
        // The gas term reads the flow unit's gas volume: 80000 Sm3/h.
        {"SetProductOptimise(S1,GAS,0.5)", -40000.0, -80000.0, 0.0, 1.92},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        Configure({c.statement});
        fs::ComponentFlows flows{};
        flows[kMethane] = 60.0;
        flows[kPropane] = 40.0;
        SetStream("S1", flows);
        ASSERT_EQ(problem_->term_count, 1);
        if (problem_->terms[0].value.IsSet()) FlowUnit(problem_->terms[0].value).standard_volume_flow = 80000.0;

        EXPECT_EQ(Evaluate().status, 0);
        EXPECT_NEAR(problem_->f, c.f, 1e-9);
        EXPECT_NEAR(problem_->product_value, -c.f, 1e-9);
        if (c.term_value) {
            EXPECT_NEAR(problem_->terms[0].term_value, *c.term_value, 1e-9);
        }

        MakeTables();
        EXPECT_NEAR(Summary("Objekt funksjon").value, c.f * 24.0 / 1000.0, 1e-9);
        EXPECT_NEAR(Summary("Produkt").value, -c.f * 24.0 / 1000.0, 1e-9);
        EXPECT_NEAR(Summary("Oljestrøm").value, c.oil_tph, 1e-9);
        EXPECT_NEAR(Summary("Gasstrøm").value, c.gas_MSm3d, 1e-12);
        EXPECT_EQ(Summary("Effekt").value, 0.0);
    }
    // The Part's figures for MAX at price 2: -4.8 and 4.8 kNOK/d.
    Configure({"SetFlowOptimise(S1,MAX,2)"});
    SetStream("S1", kMethane, 100.0);
    Evaluate();
    MakeTables();
    EXPECT_DOUBLE_EQ(Summary("Objekt funksjon").value, -4.8);
    EXPECT_DOUBLE_EQ(Summary("Produkt").value, 4.8);
}

// Estimation terms: those read from a model value are squared percentage
// deviations, and the root is taken of everything read from model values;
// those on a stream add the squared deviation of their basis flow after the
// root. Stream S2 carries 50 kmol/h of methane as a vapour.
TEST_F(Evaluation, EstimationTermsAndTheRootOfTheModelValueTerms) {
    const double methane_tph = 50.0 * 16.043 / 1000.0;
    const double vapour_Sm3h = 50.0 * 23.6449;
    const struct {
        const char* name;
        std::vector<std::string> statements;
        bool value_term;        // the estimation term on the feed's flow, 110 against 100, weight 1
        bool priced_value_term; // a MAX term on the same value at price 0.5, before the root
        double f;
    } cases[] = {
        {"value term alone", {}, true, false, 10.0},
        {"root of all value terms", {}, true, true, std::sqrt(100.0 - 55.0)},
        {"molar flow after the root", {"SetFlowEqualise(MOL,S2,48,0.5)"}, true, false, 10.0 + 0.5 * 2.0 * 2.0},
        {"mass flow, no root", {"SetFlowEqualise(WEIGHT,S2,0.75,2)"}, false, false,
         2.0 * (methane_tph - 0.75) * (methane_tph - 0.75)},
        {"gas volume, no root", {"SetFlowEqualise(VOL,S2,1180,1)"}, false, false,
         (vapour_Sm3h - 1180.0) * (vapour_Sm3h - 1180.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> statements = {"SetFeed(F1,S0)", "SetFeedFlowControl(WEIGHT,110)"};
        statements.insert(statements.end(), c.statements.begin(), c.statements.end());
        Configure(statements);
        Unit("F1").feed->flow = 110.0;
        SetStream("S2", kMethane, methane_tph);
        if (c.value_term) AddFeedTerm("F1", fs::optimisation_code::kEstimation, 100.0, 1.0);
        if (c.priced_value_term) AddFeedTerm("F1", fs::optimisation_code::kMaximise, 0.0, 0.5);

        EXPECT_EQ(Evaluate().status, 0);
        EXPECT_NEAR(problem_->f, c.f, 1e-9);
        MakeTables();
        // Only the estimation term read from a model value has a row.
        if (c.value_term) {
            EXPECT_DOUBLE_EQ(problem_->terms[problem_->term_count - (c.priced_value_term ? 2 : 1)].term_value, 10.0);
            ASSERT_EQ(problem_->estimation_row_count, 1);
            const EstimationRow& row = problem_->estimation_rows[0];
            EXPECT_EQ(row.name, "F1");
            EXPECT_EQ(row.value, 110.0);
            EXPECT_EQ(row.reference, 100.0);
            EXPECT_EQ(row.weight, 1.0);
        } else {
            EXPECT_EQ(problem_->estimation_row_count, 0);
        }
    }
    // The molar term's value is its deviation, 50 - 48 kmol/h.
    Configure({"SetFlowEqualise(MOL,S2,48,0.5)"});
    SetStream("S2", kMethane, methane_tph);
    Evaluate();
    EXPECT_NEAR(problem_->terms[0].term_value, 2.0, 1e-12);
}

// Two compressors locked in one group (the master C1 named after itself) with
// 3000 and 2000 kW, and a third behind the PostCalc mark that the solver
// never calculates. The group's master carries 5000 kW, the member 0; fuel
// is charged on the calculated compressors' power, once per fuel term.
TEST_F(Evaluation, LockGroupPowerPricedPowerAndFuel) {
    for (const int fuel_terms : {1, 2}) {
        SCOPED_TRACE(fuel_terms);
        std::vector<std::string> statements = {"SetCompressor(C1,S1,S2)", "SetCompressor(C2,S2,S3)"};
        for (int i = 0; i < fuel_terms; ++i) statements.push_back("SetFuelMinimise(S3,2)");
        statements.push_back("MarkPostCalc()");
        statements.push_back("SetCompressor(C3,S3,S4)");
        Configure(statements);
        Unit("C1").compressor->power = 3000.0;
        Unit("C2").compressor->power = 2000.0;
        Unit("C3").compressor->power = 7000.0;
        ASSERT_EQ(problem_->fuel_count, fuel_terms);
        for (FuelTerm& t : problem_->FuelTerms()) FlowUnit(t.heating_value).heating_value = 40.0;  // MJ/Sm3

        const ModelValue::Locate speed = [](fs::UnitEntry& e, int) -> double* {
            return e.compressor ? &e.compressor->speed : nullptr;
        };
        problem_->AddLockLink(Sheet(), UnitIndex("C1"), {speed, UnitIndex("C1"), 0}, "C1");
        problem_->AddLockLink(Sheet(), UnitIndex("C2"), {speed, UnitIndex("C2"), 0}, "C1");
        for (const char* name : {"C1", "C2"}) {
            ConstraintEntry& c = problem_->AddConstraint(Sheet(), UnitIndex(name), fs::constraint_code::kPower, 0.0,
                                                         6000.0);
            c.stream = kUnitPower;
        }
        // C1's power priced at 0.1 per kWh.
        PowerTerm& priced = problem_->AddPowerTerm();
        priced.power = {[](fs::UnitEntry& e, int) -> double* { return e.compressor ? &e.compressor->power : nullptr; },
                        UnitIndex("C1"), 0};
        priced.price = 0.1;

        EXPECT_EQ(Evaluate().status, 0);
        EXPECT_EQ(problem_->g[0], 5000.0);
        EXPECT_EQ(problem_->g[1], 0.0);
        EXPECT_EQ(Unit("C3").power_kW, 0.0);

        const double fuel_Sm3h = 5000.0 * 3.6 / 40.0;  // 450
        EXPECT_DOUBLE_EQ(problem_->total_power_kW, fuel_terms * 5000.0);
        EXPECT_DOUBLE_EQ(problem_->fuel_gas_Sm3h, fuel_terms * fuel_Sm3h);
        EXPECT_DOUBLE_EQ(problem_->co2_tax, fuel_terms * fuel_Sm3h * 2.0);
        EXPECT_DOUBLE_EQ(problem_->product_value, 0.0);
        EXPECT_DOUBLE_EQ(problem_->f, 3000.0 * 0.1 + fuel_terms * fuel_Sm3h * 2.0);

        MakeTables();
        EXPECT_DOUBLE_EQ(Summary("Effekt").value, fuel_terms * 5.0);
        EXPECT_DOUBLE_EQ(Summary("Fyrgass").value, fuel_terms * fuel_Sm3h * 24.0 / 1e6);
        EXPECT_DOUBLE_EQ(Summary("CO2 avgift").value, fuel_terms * fuel_Sm3h * 2.0 * 24.0 / 1000.0);
        // Counting the power once per fuel term is kept, and said.
        EXPECT_EQ(printed_.find("counted") != std::string::npos, fuel_terms == 2) << printed_;
    }
}

// Every compressor the run calculates draws the fuel: one on curves, a
// simple one and a recycle-compressor train, each once (the train's own
// compressor is the train's power, not a unit of its own). The simple one
// was left out: its 3015 kW burnt no fuel, its power constraint read 0.
TEST_F(Evaluation, EveryCompressorKindDrawsFuel) {
    Configure({"SetCompressor(C1,S1,S2)", "SetSimpleCompressor(K1,S2,S3)", "SetFuelMinimise(S3,2)"});
    FlowUnit(problem_->fuel_terms[0].heating_value).heating_value = 40.0;  // MJ/Sm3
    fs::UnitEntry& train = Sheet().AddUnit("T1", fs::unit_type::kReCompTrain);
    const TrainPower previous = RegisterTrainPower([](const fs::UnitEntry&) { return 1800.0; });
    Unit("C1").compressor->power = 2000.0;
    Unit("K1").simple_compressor->power = 3015.0;
    ConstraintEntry& c = problem_->AddConstraint(Sheet(), UnitIndex("K1"), fs::constraint_code::kPower, 0.0, 5000.0);
    c.stream = kUnitPower;

    EXPECT_EQ(Evaluate().status, 0);
    RegisterTrainPower(previous);
    const double power_kW = 2000.0 + 3015.0 + 1800.0;
    const double fuel_Sm3h = power_kW * 3.6 / 40.0;
    EXPECT_DOUBLE_EQ(problem_->total_power_kW, power_kW);
    EXPECT_DOUBLE_EQ(problem_->fuel_gas_Sm3h, fuel_Sm3h);
    EXPECT_DOUBLE_EQ(problem_->f, fuel_Sm3h * 2.0);
    EXPECT_EQ(Unit("K1").power_kW, 3015.0);
    EXPECT_EQ(train.power_kW, 1800.0);
    EXPECT_EQ(problem_->g[0], 3015.0);
    MakeTables();
    EXPECT_DOUBLE_EQ(Summary("Effekt").value, power_kW / 1000.0);
    EXPECT_DOUBLE_EQ(Summary("CO2 avgift").value, fuel_Sm3h * 2.0 * 24.0 / 1000.0);
}

// A recycle-compressor train's power comes from its unit kind; without it an
// evaluation that meets a train among the calculated units is refused.
TEST_F(Evaluation, TrainPowerComesFromItsUnitKind) {
    Configure({"SetFuelMinimise(S1,1)"});
    FlowUnit(problem_->fuel_terms[0].heating_value).heating_value = 36.0;
    fs::UnitEntry& train = Sheet().AddUnit("T1", fs::unit_type::kReCompTrain);

    const TrainPower previous = RegisterTrainPower(nullptr);
    try {
        problem_->Evaluate(model_);
        ADD_FAILURE() << "a train without its power was evaluated";
    } catch (const orv::FatalError& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_NE(std::string(e.what()).find("T1"), std::string::npos);
    }

    RegisterTrainPower([](const fs::UnitEntry&) { return 1800.0; });
    EXPECT_EQ(Evaluate().status, 0);
    EXPECT_EQ(train.power_kW, 1800.0);
    EXPECT_DOUBLE_EQ(problem_->fuel_gas_Sm3h, 1800.0 * 3.6 / 36.0);
    RegisterTrainPower(previous);
}

// A value that is not a number makes the evaluation a failed one, with the
// value named.
TEST_F(Evaluation, ValuesThatAreNotNumbersFailTheEvaluation) {
    const struct {
        const char* name;
        const char* named;
    } cases[] = {
        {"fuel term on a heating value of 0", "objective"},
        {"negative sum under the root", "objective"},
        {"constraint value", "constraint 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Configure({"SetCompressor(C1,S1,S2)", "SetFuelMinimise(S2,1)", "SetFeed(F1,S0)",
                   "SetFlowGCVConstraint(S2,38,UNBOUND)"});
        Unit("C1").compressor->power = 1000.0;
        Unit("F1").feed->flow = 110.0;
        fs::Flow& fuel = FlowUnit(problem_->fuel_terms[0].heating_value);
        fuel.heating_value = 40.0;
        fs::Flow& gcv = FlowUnit(problem_->constraints[0].value);
        gcv.heating_value = 40.0;
        const std::string what = c.name;
        if (what.starts_with("fuel")) fuel.heating_value = 0.0;
        if (what.starts_with("negative")) {
            AddFeedTerm("F1", fs::optimisation_code::kMaximise, 0.0, 1.0);       // -110
            AddFeedTerm("F1", fs::optimisation_code::kEstimation, 100.0, 1.0);  // +100
        }
        if (what.starts_with("constraint")) gcv.heating_value = std::numeric_limits<double>::infinity();
        const EvaluationOutcome outcome = Evaluate();
        EXPECT_EQ(outcome.status, kEvaluationNotFinite);
        EXPECT_NE(outcome.message.find(c.named), std::string::npos) << outcome.message;
    }
}

// A point whose model run had failed flashes is a failed evaluation that
// names the units, though its values are numbers. The flash fails here
// because the system's package has no fluid loaded: no flash can be made.
TEST_F(Evaluation, FailedFlashesFailTheEvaluation) {
    properties::ScopedPvtBackend package(properties::package_backend());
    static const auto flash_without_fluid = [](fs::Flowsheet&, fs::UnitEntry&, int&) {
        properties::PropertyPackage package;
        package.SetMethod(fs::pass_mode::kRigorous);
        fs::Stream in;
        in.flows[kMethane] = 10.0;
        in.pressure = 30.0;
        in.pressure_known = 1;
        in.temperature = 300.0;
        in.temperature_known = 1;
        fs::Stream out;
        package.RigFlash(in, 1, &out);
    };
    const fs::UnitKindOps saved = fs::RegisterUnitKind(fs::unit_type::kZeroStream, {flash_without_fluid});
    Configure({"SetFlowOptimise(S1,MAX,2)"});
    Sheet().AddUnit("Flash-1", fs::unit_type::kZeroStream);
    int status = 0;
    {
        test::CaptureStdout out;
        model_.CalculateAll(fs::pass_mode::kRigorous, status);
    }
    fs::RegisterUnitKind(fs::unit_type::kZeroStream, saved);
    ASSERT_EQ(model_.FailedFlashes(), 1);
    const EvaluationOutcome outcome = Evaluate();
    EXPECT_EQ(outcome.status, status::kFlashFailed);
    EXPECT_NE(outcome.message.find("Flash-1"), std::string::npos) << outcome.message;
}

// A point whose model run ended with its recycle loop untested (a loop
// section without a tear stream) is a failed evaluation too, with the loop's
// status; with a tear stream that settles the same point is taken.
TEST_F(Evaluation, AnUnconvergedLoopFailsTheEvaluation) {
    for (const bool tear : {false, true}) {
        std::vector<std::string> statements = {"SetFlowOptimise(S1,MAX,2)", "MarkPreCalc()", "SetShortCut(SC,S1,S2)",
                                               "MarkCalc()"};
        if (tear) statements.push_back("SetModelIteration(10,1e-10,S2)");
        Configure(statements);
        SetStream("S1", kMethane, 10.0);
        int status = 0;
        model_.CalculateAll(fs::pass_mode::kRigorous, status);
        ASSERT_EQ(status, 0);
        const EvaluationOutcome outcome = Evaluate();
        if (tear) {
            EXPECT_EQ(outcome.status, 0) << outcome.message;
        } else {
            EXPECT_EQ(outcome.status, status::kLoopNotConverged);
            EXPECT_NE(outcome.message.find("SetModelIteration names no tear stream"), std::string::npos)
                << outcome.message;
        }
    }
}

TEST_F(Evaluation, RefusedOnAFlowsheetItWasNotBuiltOn) {
    Configure({"SetFlowOptimise(S1,MAX,2)"});
    // A new configuration replaces the flowsheet the first problem was built
    // on; a problem never built has no flowsheet at all.
    std::unique_ptr<OptimisationProblem> stale = std::move(problem_);
    Configure({"SetFlowOptimise(S1,MIN,2)"});
    std::unique_ptr<OptimisationProblem> never_built = std::make_unique<OptimisationProblem>();
    for (OptimisationProblem* p : {stale.get(), never_built.get()}) {
        test::CaptureStdout out;
        try {
            p->Evaluate(model_);
            ADD_FAILURE() << "evaluated";
        } catch (const orv::FatalError& e) {
            EXPECT_EQ(e.code(), -1);
        }
    }
}

} // namespace
} // namespace orv::optimisation::testing
