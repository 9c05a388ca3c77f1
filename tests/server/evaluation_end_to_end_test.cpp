// The example plant (examples/plant.cfg) given optimisation roles and run as
// a simulation through the automation object, with the example fluid
// characterised by the ideal stand-in of the PVT package: the F, X and G
// tables hold what the flowsheet produced, checked against the process
// block of the stream table and the compressor table read back through
// GetArray, and the iteration report appears on standard output and in the
// report file.
#include "client/run_command.hpp"
#include "properties/gate_fixture.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"
#include "server/process_components.hpp"
#include "support/temp_dir.hpp"

#include "in_process_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

using platform::Variant;

const Variant& Cell(const Variant& v, std::size_t r, std::size_t c) { return v.AsArray().At(r, c); }

// Statement numbers are single precision, widened.
double F(float v) { return static_cast<double>(v); }

// Molar masses of the 19 stream components, g/mol, in stream order.
constexpr double kMolarMass[19] = {18.016, 28.013, 44.01,  16.043, 30.07,  44.097, 58.124, 58.124, 72.151, 72.151,
                                   85.5,   91.85,  104.98, 117.57, 160.38, 239.8,  322.39, 432.53, 659.0};

class EvaluationEndToEnd : public InProcessFixture {
protected:
    // The example's lines with the cooler temperature and the splitter
    // fraction free, constraints and priced products on streams calculated
    // after the loop, fuel for the compressor, console and report file.
    static std::vector<std::string> Configuration() {
        const std::vector<std::string> example = client::ReadConfigurationFile(
            std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / "plant.cfg");
        std::vector<std::string> lines;
        for (const std::string& line : example) {
            if (line == "MarkPostCalc()") {
                for (const char* role :
                     {"SetFlowConstraint(Export-gas,UNBOUND,90)", "SetFlowPressureConstraint(Recycle,25,35)",
                      "SetFlowTemperatureConstraint(Oil,UNBOUND,60)", "SetFlowTwoPressureConstraint(Oil,Recycle)",
                      "SetProductOptimise(Export-gas,GAS,1.2)", "SetFlowOptimise(Oil,MAX,3)",
                      "SetFuelMinimise(Export-gas,0.5)"}) {
                    lines.push_back(role);
                }
            }
            lines.push_back(line == "SetPrintMode(NO_PRINT)" ? "SetPrintMode(PRINT)" : line);
            if (line == "SetCoolerControl(35)") lines.push_back("SetCoolerFree(TEMPERATURE,20,50,10)");
            if (line == "SetSplitterControl(ALFA,0.8)") lines.push_back("SetSplitterFree(0.5,0.95,0.1)");
        }
        lines.push_back("SetReportMode(plant)");
        return lines;
    }
};

TEST_F(EvaluationEndToEnd, SimulationFillsFXAndGWithTheFlowsheetsValues) {
    OrvFuncs object;
    object.InData(client::LineArray(Configuration()));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0) << printed;

    // The process block: row = stream number - 1; columns pressure (bar),
    // temperature (degrees C), total flow (ton/h), then the 19 mole
    // fractions from column 6.
    const Variant names = object.GetArray(table_id::kStreamNames);
    const Variant streams = object.GetArray(table_id::kProcessStreams);
    std::map<std::string, std::size_t> row;
    for (std::size_t r = 0; r < names.AsArray().Rows(); ++r) row[Cell(names, r, 0).AsString()] = r;
    const auto value = [&](const char* stream, std::size_t column) {
        return Cell(streams, row.at(stream), column).AsDouble();
    };
    const auto pressure = [&](const char* s) { return value(s, 1); };
    const auto temperature_C = [&](const char* s) { return value(s, 2); };
    const auto total_tph = [&](const char* s) { return value(s, 4); };

    // The export gas in Sm3/h from its molar flow (23.6459 Sm3/kmol).
    double mean_molar_mass = 0.0;
    for (std::size_t i = 0; i < 19; ++i) mean_molar_mass += value("Export-gas", 6 + i) * kMolarMass[i];
    const double gas_Sm3h = total_tph("Export-gas") * 1000.0 / mean_molar_mass * 23.6459;
    ASSERT_GT(gas_Sm3h, 1000.0);
    ASSERT_GT(total_tph("Oil"), 0.0);
    // The compressor's power, kW.
    const double power_kW = Cell(object.GetArray(table_id::kCompressors), 0, 8).AsDouble();
    ASSERT_GT(power_kW, 0.0);

    // F: names and units, values.
    const Variant f_names = object.GetF();
    const Variant f = object.GetValuesF();
    ASSERT_EQ(f_names.AsArray().Rows(), 7u);
    const char* rows[] = {"Objekt funksjon", "Produkt", "CO2 avgift", "Oljestrøm", "Gasstrøm", "Effekt", "Fyrgass"};
    const char* units[] = {"kNOK/d", "kNOK/d", "kNOK/d", "ton/h", "MSm3/d", "MW", "MSm3/d"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(Cell(f_names, i, 0).AsString(), rows[i]);
        EXPECT_EQ(Cell(f_names, i, 1).AsString(), units[i]);
    }
    const double product_per_hour = F(1.2f) * gas_Sm3h + 3.0 * total_tph("Oil");
    EXPECT_NEAR(Cell(f, 1, 0).AsDouble(), product_per_hour * 24.0 / 1000.0, 1e-9 * product_per_hour);
    EXPECT_NEAR(Cell(f, 4, 0).AsDouble(), gas_Sm3h * 24.0 / 1e6, 1e-9 * gas_Sm3h);
    EXPECT_EQ(Cell(f, 3, 0).AsDouble(), 0.0);
    EXPECT_NEAR(Cell(f, 5, 0).AsDouble(), power_kW / 1000.0, 1e-12 * power_kW);
    // Fuel is charged at its price: the tax is the fuel at 0.5 per Sm3, and
    // the objective is the tax less the product.
    const double fuel_MSm3d = Cell(f, 6, 0).AsDouble();
    EXPECT_GT(fuel_MSm3d, 0.0);
    EXPECT_NEAR(Cell(f, 2, 0).AsDouble(), fuel_MSm3d * 1e6 * F(0.5f) / 1000.0, 1e-9);
    EXPECT_NEAR(Cell(f, 0, 0).AsDouble(), Cell(f, 2, 0).AsDouble() - Cell(f, 1, 0).AsDouble(), 1e-9);

    // X: the configured values, the temperature in degrees C.
    const Variant x_names = object.GetX();
    const Variant x = object.GetValuesX();
    ASSERT_EQ(x_names.AsArray().Rows(), 2u);
    EXPECT_EQ(Cell(x_names, 0, 0).AsString(), "After-cooler");
    EXPECT_EQ(Cell(x_names, 0, 1).AsString(), "temp");
    EXPECT_EQ(Cell(x_names, 1, 0).AsString(), "Gas-splitter");
    EXPECT_EQ(Cell(x_names, 1, 1).AsString(), "splitt");
    const double x_expected[2][3] = {{20.0, 35.0, 50.0}, {F(0.5f), F(0.8f), F(0.95f)}};
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(Cell(x, i, j).AsDouble(), x_expected[i][j], 1e-9) << i << j;
    }
    // The cooler did cool to the temperature the X table shows.
    EXPECT_NEAR(temperature_C("Cooled"), Cell(x, 0, 1).AsDouble(), 1e-9);

    // G: the streams' values, -9999 and 9999 where a bound is none.
    const Variant g_names = object.GetG();
    const Variant g = object.GetValuesG();
    ASSERT_EQ(g_names.AsArray().Rows(), 4u);
    const struct {
        const char* name;
        const char* attribute;
        double lower, value, upper;
    } g_expected[] = {
        {"FlowExport-gas          ", "flow", -9999.0, total_tph("Export-gas"), 90.0},
        {"FlowRecycle             ", "trykk", 25.0, pressure("Recycle"), 35.0},
        {"FlowOil                 ", "temp", -9999.0, temperature_C("Oil"), 60.0},
        // Two streams: the second's pressure less the first's, at least 0.
        {"Oil       < Recycle   ", "trykk", 0.0, pressure("Recycle") - pressure("Oil"), 9999.0},
    };
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Cell(g_names, k, 0).AsString(), g_expected[k].name);
        EXPECT_EQ(Cell(g_names, k, 1).AsString(), g_expected[k].attribute);
        EXPECT_NEAR(Cell(g, k, 0).AsDouble(), g_expected[k].lower, 1e-9);
        EXPECT_NEAR(Cell(g, k, 1).AsDouble(), g_expected[k].value, 1e-9);
        EXPECT_NEAR(Cell(g, k, 2).AsDouble(), g_expected[k].upper, 1e-9);
    }
    EXPECT_EQ(pressure("Oil"), 5.0);
    EXPECT_EQ(pressure("Recycle"), 30.0);

    // The iteration report, on standard output and in the report file alike.
    const std::string::size_type start = printed.find("\n\n\n\nNY ITERASJON  1    \n\nOBJEKTFUNKSJON\n");
    ASSERT_NE(start, std::string::npos) << printed;
    const std::string::size_type constraints = printed.find("\n\nBESKRANKNINGER", start);
    ASSERT_NE(constraints, std::string::npos);
    // The last row: name (30), attribute (20) and three fields of 12.
    const std::string last_row = "\nOil       < Recycle   " + std::string(30 - 22, ' ') + " trykk";
    const std::string::size_type last = printed.find(last_row, constraints);
    ASSERT_NE(last, std::string::npos) << printed.substr(start);
    const std::string report = printed.substr(start, last + 1 + 30 + 1 + 20 + 3 * 12 - start);
    EXPECT_NE(report.find("\n\nFRIE VARIABLE\nAfter-cooler                   temp                        20.00        35.00"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\nFlowExport-gas                 flow                           -"), std::string::npos)
        << report;
    const std::string file = properties::testing::read_text("plant.txt");
    EXPECT_NE(file.find(report), std::string::npos) << report << "\n----\n" << file;
}

// In a simulation a result that is not a number is a printed warning, and
// the run goes on: a fuel term on a stream of nitrogen, which has no heating
// value, in a plant without compressors divides no power by no heating
// value.
using EvaluationInASimulation = InProcessFixture;

TEST_F(EvaluationInASimulation, ValueThatIsNotANumberIsAWarning) {
    CallState state;
    configuration::ConfigurationLines lines;
    for (const char* line :
         {"SetFeed(Gas,S1)", "SetFeedStateControl(1,0,1,30,1,40,0,0)", "SetFeedCompControl(MOL,4,0,0,0,1)",
          "SetFeedFlowControl(WEIGHT,100)", "SetFeed(Nitrogen,S2)", "SetFeedStateControl(1,0,1,30,1,40,0,0)",
          "SetFeedCompControl(MOL,2,0,1)", "SetFeedFlowControl(WEIGHT,10)", "SetFuelMinimise(S2,1)", "MarkPreCalc()",
          "MarkCalc()", "MarkPostCalc()"}) {
        lines.Append(line);
    }
    auto tables = std::make_unique<AutomationResultTables>();
    ::testing::internal::CaptureStdout();
    CalculateEntry(state, lines, MethanolDefaults{}, *tables);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(state.errorCode, 0) << state.errorText << printed;
    EXPECT_NE(printed.find("Warning: the objective function is"), std::string::npos) << printed;
    ASSERT_GE(tables->fCount, 1);
    EXPECT_TRUE(std::isnan(tables->fValues[0]));
}

// The export plant's recycle-compressor train with constraints and its
// power in the objective: after a simulation the G rows and the power read
// back through the automation object equal the train's values in the
// compressor table (GetArray 20: speed, recycle %, ..., power kW).
TEST_F(EvaluationEndToEnd, TrainRowsEqualTheTrainsResults) {
    const std::vector<std::string> example = client::ReadConfigurationFile(
        std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / "export-plant.cfg");
    std::vector<std::string> lines;
    for (const std::string& line : example) {
        lines.push_back(line == "SetPrintMode(PRINT)" ? "SetPrintMode(NO_PRINT)" : line);
        if (line == "SetReCompTrainControl(40,30,0.01)") {
            for (const char* role : {"SetReCompPressureConstrain(35,45)", "SetReCompPowerConstrain(0,5000)",
                                     "SetReCompRecycleConstrain(0,50)", "SetReCompPowerMinimise(0.5)"}) {
                lines.push_back(role);
            }
        }
    }
    OrvFuncs object;
    object.InData(client::LineArray(lines));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0) << printed;

    const Variant compressors = object.GetArray(table_id::kCompressors);
    const double recycle_percent = Cell(compressors, 0, 1).AsDouble();
    const double power_kW = Cell(compressors, 0, 8).AsDouble();
    ASSERT_GT(power_kW, 0.0);

    const Variant g_names = object.GetG();
    const Variant g = object.GetValuesG();
    // Pressure, power, recycle, surge margin (from the example's surge
    // statement), in that order.
    ASSERT_EQ(g_names.AsArray().Rows(), 4u);
    EXPECT_EQ(Cell(g_names, 0, 1).AsString(), "trykk");
    EXPECT_NEAR(Cell(g, 0, 1).AsDouble(), 40.0, F(0.01f));
    EXPECT_EQ(Cell(g_names, 1, 1).AsString(), "effekt");
    EXPECT_NEAR(Cell(g, 1, 1).AsDouble(), power_kW, 1e-9 * power_kW);
    EXPECT_EQ(Cell(g_names, 2, 1).AsString(), "recycle");
    EXPECT_NEAR(Cell(g, 2, 1).AsDouble(), recycle_percent / 100.0, 1e-12);
    EXPECT_EQ(Cell(g_names, 3, 1).AsString(), "surge margin");
    // The power term, the objective's only term: power x price, per hour,
    // as kNOK/d.
    const double objective = power_kW * F(0.5f) * 24.0 / 1000.0;
    EXPECT_NEAR(Cell(object.GetValuesF(), 0, 0).AsDouble(), objective, 1e-9 * objective);
}

// A package that refuses every density it is asked for (the compressor's
// density model at each of its evaluations, in every pass of the loop).
class RefusingDensities final : public properties::testing::IdealBackend {
public:
    void PHASPROP(int NC, int NPH, double P, double T, std::span<const int, properties::kMaxPhases> IPHASE,
                  std::span<const double, properties::kMaxLoadedComponents * properties::kMaxPhases> X,
                  std::span<const double, properties::kMaxPhases> BETA, const properties::PhasePropRequest& request,
                  properties::PhasePropResult& result, int& IER) override {
        IdealBackend::PHASPROP(NC, NPH, P, T, IPHASE, X, BETA, request, result, IER);
        for (const int asked : request.density)
            if (asked != 0) IER = 1;
    }
};

// The local models' warning of a refused density is printed once in a
// calculation, and the calculation's output ends with how often it came;
// once it printed a line at every evaluation (29,400 in one run).
TEST_F(EvaluationEndToEnd, ARepeatedWarningIsPrintedOnceWithItsCount) {
    RefusingDensities package;
    properties::set_pvt_backend(&package);
    OrvFuncs object;
    object.InData(client::LineArray(client::ReadConfigurationFile(
        std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / "plant.cfg")));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string warning = "WARNING DensFunc: ier = 1\n";
    const std::size_t first = printed.find(warning);
    ASSERT_NE(first, std::string::npos) << printed;
    EXPECT_EQ(printed.find(warning, first + 1), std::string::npos) << printed;
    const std::size_t count = printed.find("WARNING DensFunc: ier = 1  (");
    ASSERT_NE(count, std::string::npos) << printed;
    const long times = std::stol(printed.substr(count + 28));
    EXPECT_GT(times, 10);
    EXPECT_NE(printed.find(" times in this calculation, printed once)\n", count), std::string::npos);
}

} // namespace
} // namespace orv::server::test
