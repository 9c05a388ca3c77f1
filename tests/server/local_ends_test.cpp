// The optimising example under LOCAL and APPROXIMATE with its loop held to
// 10 passes, where the plant's own runs converge at some points only: each
// driver ends promptly with the loop's code, and its tables show a point the
// plant ran, as a simulation there gives it. Once LOCAL mixed the plant's
// values at points where the surfaces' loop fell short with the surfaces'
// own at their difference points, and crawled through 1,800 evaluations
// over 33 calls to an unconverged closing run; APPROXIMATE ended after its
// fit's three runs with empty tables. With 20 passes every driver and mode
// reaches the optimum, and the closing rigorous run of LOCAL and
// APPROXIMATE gets the second run an evaluation gets where its loop falls
// short: once that run alone ended them -912 at the optimum where COMPLETE
// ends 0.
#include "optimise_fixture.hpp"

#include "common/cformat.hpp"
#include "common/status_codes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {


struct End {
    int status = 0;
    int calls = 0;
    double f = std::nan("");       // kNOK/d
    std::vector<double> x;         // the statements' units
    std::string printed;
};

class LocalEnds : public OptimiseInProcess {
protected:
    // The example with the replacements and its loop's pass limit,
    // calculated until it has ended (at most 100 calls, as orvclient does).
    static End Run(Replacements replacements, int passes) {
        replacements.push_back({"SetModelIteration(50,1e-10,Recycle)",
                                CFormat("SetModelIteration(%d,1e-10,Recycle)", passes)});
        replacements.push_back({"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"});
        OrvFuncs object;
        End end;
        end.printed = Calculate(object, ExampleLines(replacements));
        for (end.calls = 1; end.calls < 100 && Cell(object.OutData(), 1, 0).AsDouble() == 1.0; ++end.calls) {
            ::testing::internal::CaptureStdout();
            object.Calculate();
            end.printed += ::testing::internal::GetCapturedStdout();
        }
        end.status = static_cast<int>(Cell(object.OutData(), 0, 0).AsDouble());
        const auto number = [](const platform::Variant& v, std::size_t r, std::size_t c) {
            const platform::Variant& cell = Cell(v, r, c);
            return cell.Type() == platform::VarType::R8 ? cell.AsDouble() : std::nan("");
        };
        end.f = number(object.GetValuesF(), 0, 0);
        for (std::size_t i = 0; i < object.GetX().AsArray().Rows(); ++i)
            end.x.push_back(number(object.GetValuesX(), i, 1));
        return end;
    }
    // The example optimised under the model mode and the optimiser.
    static End Optimised(const std::string& model, const std::string& optimiser, int passes) {
        return Run({{"SetModelMode(COMPLETE)", "SetModelMode(" + model + ")"},
                    {"SetOptimalMode(FAST)", "SetOptimalMode(" + optimiser + ")"}},
                   passes);
    }
    // The plant at a point (C, fraction), its loop run to its tolerance.
    static End PlantAt(const std::vector<double>& x) {
        return Run({{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SIMULATE)"},
                    {"SetCoolerControl(35)", CFormat("SetCoolerControl(%.10g)", x[0])},
                    {"SetSplitterControl(ALFA,0.8)", CFormat("SetSplitterControl(ALFA,%.10g)", x[1])}},
                   300);
    }
};

TEST_F(LocalEnds, ARunWhosePlantRunsFallShortEndsPromptlyAtAPointThePlantRan) {
    for (const char* model : {"LOCAL", "APPROXIMATE"}) {
        for (const char* optimiser : {"FAST", "NPSOL"}) {
            SCOPED_TRACE(std::string(model) + " " + optimiser);
            const End end = Optimised(model, optimiser, 10);
            EXPECT_EQ(end.status, status::kLoopNotConverged) << end.printed;
            EXPECT_LE(end.calls, 3) << end.printed;
            EXPECT_NE(end.printed.find("the tables hold the best point that ran"), std::string::npos) << end.printed;
            ASSERT_EQ(end.x.size(), 2u);
            ASSERT_TRUE(std::isfinite(end.f)) << end.printed;
            // The plant at the point the tables show.
            const End there = PlantAt(end.x);
            ASSERT_EQ(there.status, 0) << there.printed;
            EXPECT_NEAR(end.f, there.f, 1e-6 * std::fabs(there.f));
        }
    }
}

TEST_F(LocalEnds, TheClosingRunConvergesWhereTheEvaluationsDo) {
    const End complete = Optimised("COMPLETE", "FAST", 20);
    ASSERT_EQ(complete.status, 0) << complete.printed;
    ASSERT_EQ(complete.x.size(), 2u);
    const End there = PlantAt(complete.x);
    ASSERT_EQ(there.status, 0) << there.printed;
    for (const char* model : {"LOCAL", "APPROXIMATE"}) {
        for (const char* optimiser : {"FAST", "NPSOL"}) {
            SCOPED_TRACE(std::string(model) + " " + optimiser);
            const End end = Optimised(model, optimiser, 20);
            EXPECT_EQ(end.status, 0) << end.printed;
            ASSERT_EQ(end.x.size(), 2u);
            EXPECT_NEAR(end.x[0], complete.x[0], 1e-6);
            EXPECT_NEAR(end.x[1], complete.x[1], 1e-6);
            EXPECT_NEAR(end.f, there.f, 1e-6 * std::fabs(there.f));
        }
    }
}

} // namespace
} // namespace orv::server::test
