// The automation object over the process-wide calculation driver with
// recording fakes of the model and the optimisation side.
#include "server/orvfuncs.hpp"

#include "fakes/recording_fakes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orv::server::test {
namespace {

using platform::SafeArray;
using platform::Variant;
using platform::VarType;
using namespace setting;

Variant ClientLines(const std::vector<std::string>& texts) {
    SafeArray array = SafeArray::Vector(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) array.Cells()[i] = Variant(texts[i]);
    return Variant(std::move(array));
}

const Variant& Cell(const Variant& v, std::size_t r, std::size_t c) {
    return v.AsArray().At(r, c);
}

// Rows x columns of a returned array.
std::pair<std::size_t, std::size_t> Shape(const Variant& v) {
    return {v.AsArray().Rows(), v.AsArray().Columns()};
}

using Shape2 = std::pair<std::size_t, std::size_t>;

// Every object of a test shares one driver over one set of fakes. A first
// calculation builds the driver, so the fakes can be scripted afterwards.
class OrvFuncsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessDriver();
        SetComponentFactory([this] {
            ++built;
            return fakes.MakeComponents();
        });
        OrvFuncs warmUp;
        warmUp.Calculate();
        fakes.world->calls.clear();
    }
    void TearDown() override {
        ResetProcessDriver();
        SetComponentFactory(nullptr);
    }

    std::size_t Loads() const { return fakes.world->Only({"model.LoadConfiguration"}).size(); }

    orv::test::ScopedTempDir dir;
    FakeSet fakes;
    int built = 0;
    const Variant config = ClientLines({"SetCalculationMode SIMULATE", "EOF"});
};

TEST_F(OrvFuncsTest, BeforeTheFirstInDataTheObjectStopsWithNoLinesAndZeroTables) {
    OrvFuncs object;
    EXPECT_EQ(object.Status().mode, 3);
    EXPECT_EQ(object.Lines().last_index, -1);
    EXPECT_EQ(Shape(object.GetX()), Shape2(0, 2));
    const Variant values = object.GetValuesX();
    EXPECT_EQ(Shape(values), Shape2(50, 3));
    for (const Variant& cell : values.AsArray().Cells()) EXPECT_EQ(cell, Variant(" "));
    EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0);
    EXPECT_TRUE(object.GetArray(0).IsEmpty());  // no block yet

    // Mode 3 is read as a new run: an empty configuration is loaded.
    object.Calculate();
    EXPECT_EQ(Loads(), 1u);
    ASSERT_NE(fakes.model->loadedLines, nullptr);
    EXPECT_EQ(fakes.model->loadedLines->last_index, -1);
    EXPECT_EQ(object.Status().mode, 3);
    EXPECT_EQ(object.Status().errorCode, 0);
}

TEST_F(OrvFuncsTest, InDataStoresTheLinesAndTheCalculationHandsThemOnWithTheDefaults) {
    OrvFuncs object;
    object.Calculate();
    ASSERT_EQ(object.Tables().xCount, 2);

    object.InData(ClientLines({"SetReport 'R1'", "SetCalculationMode SIMULATE", "EOF", "x"}));
    EXPECT_EQ(object.Status().mode, 1);
    ASSERT_EQ(object.Lines().last_index, 1);
    EXPECT_EQ(object.Lines().lines[0], "SetReport  R1'");
    EXPECT_EQ(object.Tables().xCount, 2);  // InData leaves the tables alone

    object.Calculate();
    EXPECT_EQ(fakes.model->loadedLines, &object.Lines());
    const auto& defaults = fakes.model->loadedDefaults.values;
    EXPECT_EQ(defaults, kMethanolPlantDefaults);
    // parameters 1, 3, 22 and 33 in their places
    EXPECT_EQ(defaults[0], 11970.8);
    EXPECT_EQ(defaults[2], 4000000.0);
    EXPECT_EQ(defaults[21], 1e-8);
    EXPECT_EQ(defaults[32], 1.0);
}

struct FailureCase {
    const char* name;
    bool loadFails;     // the configuration cannot be loaded
    Variant lines;      // what InData receives
    bool reachesModel;  // the model is asked to load
};

TEST_F(OrvFuncsTest, ConfigurationFailureReadsMinus1001InOutDataAndZeroInGetError) {
    const std::string tooLong(400, 'x');
    const std::vector<FailureCase> cases = {
        {"statements the model refuses", true, ClientLines({"SetNonsense", "EOF"}), true},
        // a line that cannot be held whole is never cut into another statement
        {"a line longer than 399 bytes", false, ClientLines({"SetCalculationMode SIMULATE", tooLong}),
         false},
        {"an element that is not a text", false,
         Variant([] {
             SafeArray a = SafeArray::Vector(2);
             a.Cells()[0] = Variant("SetCalculationMode SIMULATE");
             a.Cells()[1] = Variant(3.0);
             return a;
         }()),
         false},
        {"an input that is not an array", false, Variant("SetCalculationMode SIMULATE"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.world->calls.clear();
        fakes.model->loadResult = c.loadFails ? 0 : 1;
        OrvFuncs object;
        object.InData(c.lines);
        object.Calculate();

        EXPECT_EQ(Loads(), c.reachesModel ? 1u : 0u);
        EXPECT_EQ(object.Status().mode, 3);
        EXPECT_EQ(object.Status().errorText, "Feil ved konfigurasjonsliste");

        const Variant out = object.OutData();
        EXPECT_EQ(Shape(out), Shape2(2, 2));
        EXPECT_EQ(Cell(out, 0, 0).AsDouble(), -1001.0);
        EXPECT_EQ(Cell(out, 1, 0).AsDouble(), 0.0);
        EXPECT_EQ(Cell(out, 0, 1).AsDouble(), 0.0);
        EXPECT_EQ(Cell(out, 1, 1).AsDouble(), 0.0);

        const Variant error = object.GetError();
        ASSERT_EQ(Shape(error), Shape2(50, 1));
        for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(Cell(error, r, 0), Variant(0.0)) << r;
        for (std::size_t r = 3; r < 50; ++r) EXPECT_EQ(Cell(error, r, 0), Variant(" ")) << r;

        // The same object calculates once it is given lines it can hold.
        fakes.model->loadResult = 1;
        object.InData(config);
        object.Calculate();
        EXPECT_EQ(object.Status().errorCode, 0);
    }
}

struct ErrorWordsCase {
    const char* name;
    int runStatus;               // status of the flowsheet run (simulation)
    std::optional<MinimiserError> minimiser;  // a pass-wise optimisation reporting this
    std::array<double, 3> rows;  // GetError rows 0 to 2
};

TEST_F(OrvFuncsTest, GetErrorPassesOnlyWordsOfMagnitudeBelow1000) {
    const std::vector<ErrorWordsCase> cases = {
        {"run status -999 kept", -999, std::nullopt, {-999, 0, 0}},
        {"run status -1000 read as 0", -1000, std::nullopt, {0, 0, 0}},
        {"minimiser words below 1000 kept", 0, MinimiserError{999, -999}, {0, 999, -999}},
        {"minimiser words from 1000 read as 0", 0, MinimiserError{1000, -1000}, {0, 0, 0}},
        {"each word on its own", 0, MinimiserError{-5, 2000}, {0, -5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& next = fakes.model->next;
        next.run.calculationMode = c.minimiser ? OPTIMISE : SIMULATE;
        fakes.model->fromLoopStatus = c.runStatus;
        fakes.imsl->onIterate = [&c](int, int&, MinimiserError& error) {
            if (c.minimiser) error = *c.minimiser;
        };
        OrvFuncs object;
        object.InData(config);
        object.Calculate();

        EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), c.runStatus);
        const Variant error = object.GetError();
        for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(Cell(error, r, 0).AsDouble(), c.rows[r]) << r;
    }
}

TEST_F(OrvFuncsTest, SixtyFreeVariablesGiveFiftyValueRowsAndSixtyNames) {
    fakes.problem->xCount = 60;
    for (std::size_t j = 0; j < 60; ++j) fakes.problem->x[j] = j + 0.5;
    OrvFuncs object;
    object.InData(config);
    object.Calculate();

    const Variant values = object.GetValuesX();
    ASSERT_EQ(Shape(values), Shape2(50, 3));
    // The value column lies at 60 + j in a table of 60 rows.
    for (std::size_t r = 0; r < 50; ++r) EXPECT_EQ(Cell(values, r, 1).AsDouble(), r + 0.5) << r;

    const Variant names = object.GetX();
    ASSERT_EQ(Shape(names), Shape2(60, 2));
    EXPECT_EQ(Cell(names, 0, 0).AsString(), "X0");
    EXPECT_EQ(Cell(names, 49, 0).AsString(), "X49");
}

struct TableCase {
    std::int32_t id;
    std::optional<Shape2> shape;  // nullopt: empty result
    std::vector<std::tuple<std::size_t, std::size_t, Variant>> cells;
};

TEST_F(OrvFuncsTest, GetArrayReturnsEachTableByNumberAndNothingForOtherNumbers) {
    auto* problem = fakes.problem;
    problem->df[0] = 1.0;
    problem->df[1] = 2.0;
    problem->dg[0] = 3.0;
    problem->dg[1] = 4.0;
    OrvFuncs object;
    object.InData(config);
    object.Calculate();
    ASSERT_EQ(object.Status().errorCode, 0);

    // The fakes give one stream block of 2 rows x 25 columns with value 0.5 i
    // at element i, two stream names, one compressor with two values, 2 free
    // variables, 1 constraint, one summary row and one history row of 9.
    const Variant blank(" ");
    const std::vector<TableCase> cases = {
        {0, Shape2(500, 25), {{1, 0, Variant(0.5)}, {0, 1, Variant(1.0)}, {1, 24, Variant(24.5)},
                              {2, 0, blank}}},
        {1, std::nullopt, {}},   // the first block beyond the count
        {10, std::nullopt, {}},
        {11, Shape2(2, 1), {{0, 0, Variant("Fode")}, {1, 0, Variant("Gass ut")}}},
        {12, std::nullopt, {}},
        {20, Shape2(50, 2), {{0, 0, Variant(9500.0)}, {0, 1, Variant(3.2)}, {1, 0, blank}}},
        {101, Shape2(50, 2), {{0, 0, Variant(1.0)}, {1, 0, Variant(2.0)}, {0, 1, Variant(3.0)},
                              {1, 1, Variant(4.0)}, {2, 0, blank}}},
        {201, Shape2(50, 2), {{0, 0, Variant(-42.0)}, {1, 0, blank}}},
        {301, Shape2(500, 9), {{0, 0, Variant(1.0)}, {1, 0, blank}}},
        {-1, std::nullopt, {}},
        {21, std::nullopt, {}},
        {302, std::nullopt, {}},
        // The known flags of block 0, in its rows, as numbers: 2 rows x 5.
        {1000, Shape2(500, 5), {{0, 0, Variant(1.0)}, {1, 4, Variant(1.0)}, {2, 0, blank}}},
        {1001, std::nullopt, {}},  // no block 1
        {1011, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        const Variant result = object.GetArray(c.id);
        if (!c.shape) {
            EXPECT_TRUE(result.IsEmpty());
            continue;
        }
        ASSERT_EQ(result.Type(), VarType::ArrayOfVariant);
        EXPECT_EQ(Shape(result), *c.shape);
        for (const auto& [r, col, expected] : c.cells) EXPECT_EQ(Cell(result, r, col), expected);
    }
    EXPECT_EQ(object.Tables().compressorColumns, 2);  // noted by the compressor table
}

TEST(FindStreamBlock, ReadsFiveIndexRowsOfBlockCountEntries) {
    // three blocks: first elements 0, 50, 80; rows 2, 3, 4; columns 25, 10, 5
    const std::vector<int> index = {0, 50, 80, 2, 3, 4, 25, 10, 5, 1, -1, -1, 7, 3, -1};
    struct Case {
        int count;
        int block;
        std::optional<std::array<int, 3>> extent;
    };
    const std::vector<Case> cases = {
        {3, 0, std::array{0, 2, 25}},
        {3, 2, std::array{80, 4, 5}},
        {3, 3, std::nullopt},   // at the count
        {3, -1, std::nullopt},
        {0, 0, std::nullopt},
        {6, 5, std::nullopt},   // entries beyond the table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + " block " + std::to_string(c.block));
        const auto extent = FindStreamBlock(index, c.count, c.block);
        ASSERT_EQ(extent.has_value(), c.extent.has_value());
        if (!extent) continue;
        EXPECT_EQ(extent->first, (*c.extent)[0]);
        EXPECT_EQ(extent->rows, (*c.extent)[1]);
        EXPECT_EQ(extent->columns, (*c.extent)[2]);
    }
}

TEST_F(OrvFuncsTest, DoCalcBlanksTheNameTablesAndAFailureKeepsTheLastCollection) {
    OrvFuncs object;
    object.InData(config);
    object.Calculate();
    ASSERT_EQ(Cell(object.GetX(), 0, 0).AsString(), "X0");
    const Variant valuesBefore = object.GetValuesX();

    // A failing load after the blanking: no collection writes the names back.
    fakes.model->loadResult = 0;
    object.DoCalc(1);
    EXPECT_EQ(Loads(), 2u);
    EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), -1001.0);
    for (const Variant& names : {object.GetX(), object.GetF(), object.GetE(), object.GetG(),
                                 object.GetArray(11)}) {
        ASSERT_GT(names.AsArray().Size(), 0u);
        for (const Variant& cell : names.AsArray().Cells()) EXPECT_EQ(cell, Variant(" "));
    }
    EXPECT_EQ(object.GetValuesX(), valuesBefore);

    // With a load that works the collection fills the names again.
    fakes.model->loadResult = 1;
    object.DoCalc(1);
    EXPECT_EQ(Cell(object.GetX(), 1, 0).AsString(), "X1");
    EXPECT_EQ(Cell(object.GetArray(11), 0, 0).AsString(), "Fode");
}

TEST_F(OrvFuncsTest, TwoObjectsShareOneDriverAndKeepTheirOwnTables) {
    fakes.model->next.run.calculationMode = OPTIMISE;  // pass-wise, one pass per call
    OrvFuncs a;
    OrvFuncs b;
    a.InData(config);
    a.Calculate();
    ASSERT_EQ(a.Status().mode, 2);
    const Variant aValues = a.GetValuesX();

    // B continues the run that A set up; the collection goes to B alone.
    fakes.problem->xCount = 3;
    b.DoCalc(2);
    EXPECT_EQ(b.Status().mode, 2);
    EXPECT_EQ(b.Status().errorCode, 0);
    EXPECT_EQ(Shape(b.GetX()), Shape2(3, 2));
    EXPECT_EQ(Shape(a.GetX()), Shape2(2, 2));
    EXPECT_EQ(a.GetValuesX(), aValues);

    // A goes on with the same run.
    a.Calculate();
    EXPECT_EQ(a.Status().mode, 2);
    EXPECT_EQ(Shape(a.GetX()), Shape2(3, 2));
    EXPECT_EQ(fakes.imsl->iterations, 3);
    EXPECT_EQ(Loads(), 1u);
    EXPECT_EQ(built, 1);
}

// OutData cell (1,0) says where an optimisation stands; once it has ended,
// Calculate changes nothing until InData or DoCalc starts a new run.
TEST_F(OrvFuncsTest, AnEndedOptimisationKeepsItsTablesAtALaterCalculate) {
    fakes.model->next.run.calculationMode = OPTIMISE;  // pass-wise, one pass per call
    fakes.imsl->onIterate = [this](int iteration, int&, MinimiserError&) { fakes.imsl->runEnded = iteration == 2; };
    OrvFuncs object;
    object.InData(config);
    object.Calculate();
    EXPECT_EQ(Cell(object.OutData(), 1, 0).AsDouble(), 1.0);  // unfinished
    object.Calculate();
    EXPECT_EQ(object.Status().mode, 3);
    EXPECT_EQ(Cell(object.OutData(), 1, 0).AsDouble(), 2.0);  // ended
    EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0);
    EXPECT_EQ(Cell(object.OutData(), 0, 1).AsDouble(), 0.0);
    EXPECT_EQ(Cell(object.OutData(), 1, 1).AsDouble(), 0.0);
    const Variant values = object.GetValuesX();

    // A client that calls on finds the finished run.
    fakes.problem->xCount = 3;
    object.Calculate();
    object.Calculate();
    EXPECT_EQ(fakes.imsl->iterations, 2);
    EXPECT_EQ(Loads(), 1u);
    EXPECT_EQ(object.GetValuesX(), values);
    EXPECT_EQ(Cell(object.OutData(), 1, 0).AsDouble(), 2.0);

    // InData starts a new run, and so does DoCalc.
    fakes.imsl->runEnded = false;
    object.InData(config);
    object.Calculate();
    EXPECT_EQ(Loads(), 2u);
    EXPECT_EQ(Cell(object.OutData(), 1, 0).AsDouble(), 1.0);
    object.Calculate();
    ASSERT_EQ(Cell(object.OutData(), 1, 0).AsDouble(), 2.0);
    object.DoCalc(1);
    EXPECT_EQ(Loads(), 3u);

    // A simulation is no optimisation.
    fakes.model->next.run.calculationMode = SIMULATE;
    object.InData(config);
    object.Calculate();
    EXPECT_EQ(Cell(object.OutData(), 1, 0).AsDouble(), 0.0);
}

} // namespace
} // namespace orv::server::test
