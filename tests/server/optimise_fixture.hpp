// The optimising example plant (examples/plant-optimise.cfg) run in process
// on the system's PVT package through the automation object: the example's
// lines with some replaced, one Calculate, and the tables' cells.
#pragma once

#include "client/run_command.hpp"
#include "common/cformat.hpp"
#include "properties/gate_fixture.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"
#include "server/process_components.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orv::server::test {

inline const std::filesystem::path kExamples =
    std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";

inline const platform::Variant& Cell(const platform::Variant& v, std::size_t r, std::size_t c) {
    return v.AsArray().At(r, c);
}

// Whole lines of the example and what replaces each.
using Replacements = std::vector<std::pair<std::string, std::string>>;

// The example's lines with each whole line replaced (every replaced line
// must be there).
inline std::vector<std::string> ExampleLines(const Replacements& replacements) {
    std::vector<std::string> lines = client::ReadConfigurationFile(kExamples / "plant-optimise.cfg");
    for (const auto& [from, to] : replacements) {
        bool found = false;
        for (std::string& line : lines) {
            if (line == from) {
                line = to;
                found = true;
            }
        }
        EXPECT_TRUE(found) << from;
    }
    return lines;
}

inline const std::pair<std::string, std::string> kQuiet = {"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"};
inline const std::pair<std::string, std::string> kSimulate = {"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SIMULATE)"};

// The example's run settings under the model mode and the optimiser.
inline Replacements Settings(const std::string& model, const std::string& optimiser) {
    return {{"SetModelMode(COMPLETE)", "SetModelMode(" + model + ")"},
            {"SetOptimalMode(FAST)", "SetOptimalMode(" + optimiser + ")"}};
}

inline Replacements Joined(Replacements a, const Replacements& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The cooler's and the splitter's control lines at a point (C, fraction).
inline Replacements At(double T_C, double alpha) {
    return {{"SetCoolerControl(35)", CFormat("SetCoolerControl(%.10g)", T_C)},
            {"SetSplitterControl(ALFA,0.8)", CFormat("SetSplitterControl(ALFA,%.10g)", alpha)}};
}

// What an optimisation (or simulation) of the example ends with, as the
// automation object's tables give it.
struct ExampleOutcome {
    int status = 0;
    double f = 0.0;             // kNOK/d
    std::vector<double> x;      // free variables in the statements' units
    bool feasible = true;       // every constraint within its bounds (1e-6 relative)
    int converged = -1;         // the process block's converged flag (the run report's)
    int minimiser = 0;          // the minimiser's error code (GetError row 1)
    std::vector<double> g;      // the constraints' values
    // The derivative table (GetArray 101): per free variable, the
    // objective's (per hour) and each constraint's.
    std::vector<std::vector<double>> derivatives;
    std::string printed;
    std::string reason;         // why it failed, as the object keeps it (GetErrorText row 1)
};

class OptimiseInProcess : public properties::testing::GateFixture {
protected:
    void SetUp() override {
        ResetProcessDriver();
        InstallProcessComponents();  // the system's PVT package
        install_example_fluid();
    }
    void TearDown() override {
        ResetProcessDriver();
        SetComponentFactory(nullptr);
    }

    // The lines through InData and one Calculate; what it printed.
    static std::string Calculate(OrvFuncs& object, const std::vector<std::string>& lines) {
        object.InData(client::LineArray(lines));
        ::testing::internal::CaptureStdout();
        object.Calculate();
        return ::testing::internal::GetCapturedStdout();
    }

    // The example with the replacements, calculated until it has ended (at
    // most 100 calls, as orvclient does).
    static ExampleOutcome RunExample(const Replacements& replacements) {
        Replacements all = replacements;
        all.push_back(kQuiet);
        // A replacement may stand for several lines.
        std::vector<std::string> lines;
        for (const std::string& line : ExampleLines(all)) {
            std::size_t from = 0;
            for (std::size_t end; (end = line.find('\n', from)) != std::string::npos; from = end + 1)
                lines.push_back(line.substr(from, end - from));
            lines.push_back(line.substr(from));
        }
        return RunLines(lines);
    }

    // The same for a configuration's lines.
    static ExampleOutcome RunLines(const std::vector<std::string>& lines) {
        OrvFuncs object;
        ExampleOutcome o;
        o.printed = Calculate(object, lines);
        for (int calls = 1; calls < 100 && Cell(object.OutData(), 1, 0).AsDouble() == 1.0; ++calls) {
            ::testing::internal::CaptureStdout();
            object.Calculate();
            o.printed += ::testing::internal::GetCapturedStdout();
        }
        o.status = static_cast<int>(Cell(object.OutData(), 0, 0).AsDouble());
        o.minimiser = static_cast<int>(Cell(object.GetError(), 1, 0).AsDouble());
        o.reason = Cell(object.GetErrorText(), 1, 0).AsString();
        const AutomationResultTables& tables = object.Tables();
        if (tables.blockCount > 0) o.converged = tables.blockIndex[static_cast<std::size_t>(3 * tables.blockCount)];
        // A table a failed run never filled holds blanks.
        const auto number = [](const platform::Variant& v, std::size_t r, std::size_t c) {
            const platform::Variant& cell = Cell(v, r, c);
            return cell.Type() == platform::VarType::R8 ? cell.AsDouble() : std::nan("");
        };
        o.f = number(object.GetValuesF(), 0, 0);
        for (std::size_t i = 0; i < object.GetX().AsArray().Rows(); ++i)
            o.x.push_back(number(object.GetValuesX(), i, 1));
        // Bounds -9999 and 9999 are none.
        const platform::Variant g = object.GetValuesG();
        for (std::size_t k = 0; k < object.GetG().AsArray().Rows(); ++k) {
            const double lower = number(g, k, 0), value = number(g, k, 1), upper = number(g, k, 2);
            o.g.push_back(value);
            if (lower != -9999 && value < lower - 1e-6 * std::max(1.0, std::fabs(lower))) o.feasible = false;
            if (upper != 9999 && value > upper + 1e-6 * std::max(1.0, std::fabs(upper))) o.feasible = false;
        }
        const platform::Variant table = object.GetArray(101);
        for (std::size_t i = 0; i < o.x.size(); ++i) {
            o.derivatives.emplace_back();
            for (std::size_t k = 0; k <= o.g.size(); ++k) o.derivatives.back().push_back(number(table, i, k));
        }
        return o;
    }
};

} // namespace orv::server::test
