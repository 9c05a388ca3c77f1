// One whole simulation of the example plant (examples/plant.cfg), and of
// the export plant with its recycle-compressor train
// (examples/export-plant.cfg): the
// configuration read into a new flowsheet, the first section, the recycle
// loop to convergence and the last section, as a simulation's set-up runs
// them; and the same with the characterisation of the example fluid. The
// properties come from the system's PVT package, and for comparison from the
// ideal stand-in that the tests use.
#include "configuration/configuration_lines.hpp"
#include "configuration/load.hpp"
#include "flowsheet/process_model.hpp"
#include "properties/data_directory.hpp"
#include "properties/stream_table.hpp"
// GCC 12 at -O2 reports a false -Wrestrict in std::string's operator+
// (GCC bug 105329) inside the stand-in's names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "properties/fakes/ideal_backend.cpp"
#pragma GCC diagnostic pop
#include "properties/package_backend.hpp"
#include "properties/pvt_backend.hpp"
#include "pvt/state.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

namespace fsys = std::filesystem;
using orv::flowsheet::ProcessModel;

// Absolute, before the world below changes the working directory (a
// compiler cache may leave __FILE__ relative).
const fsys::path kExamples = fsys::absolute(fsys::path(__FILE__).parent_path().parent_path() / "examples");

orv::configuration::ConfigurationLines ReadLines(const fsys::path& file) {
    orv::configuration::ConfigurationLines lines;
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    for (std::string line; std::getline(in, line);) {
        if (!lines.Append(line)) throw std::runtime_error("line does not fit: " + line);
    }
    return lines;
}

// A working and data directory of its own with the example fluid, the
// package installed, and standard output silenced (the parser echoes every
// statement); all restored afterwards.
class ExamplePlantWorld {
public:
    ExamplePlantWorld(orv::properties::PvtBackend& package, const char* configuration = "plant.cfg")
        : dir_(fsys::temp_directory_path() / ("orv-example-plant-" + std::to_string(::getpid()))),
          previous_dir_(fsys::current_path()),
          installed_(package),
          previous_out_(std::cout.rdbuf(silent_.rdbuf())) {
        fsys::create_directories(dir_);
        fsys::copy_file(kExamples / "fluid" / "FLUID.DEF", dir_ / "FLUID.DEF",
                        fsys::copy_options::overwrite_existing);
        fsys::current_path(dir_);  // "Log.rpt" is written in the working directory
        orv::properties::set_data_directory(dir_);
        lines_ = ReadLines(kExamples / configuration);
    }
    ~ExamplePlantWorld() {
        orv::properties::set_data_directory({});
        fsys::current_path(previous_dir_);
        std::cout.rdbuf(previous_out_);
        std::error_code ignored;
        fsys::remove_all(dir_, ignored);
    }

    // Loads the configuration; characterises the fluid when asked; runs the
    // three sections. Returns the passes of the loop; throws when the run
    // fails or does not converge.
    int Simulate(ProcessModel& model, bool characterise) {
        const std::array<double, orv::flowsheet::kMethanolConstantCount> constants{};
        if (orv::configuration::LoadConfiguration(model, 0, " ", lines_, constants) != 1) {
            throw std::runtime_error("configuration refused");
        }
        if (characterise) model.PrintCharacterisation();
        int status = 0;
        model.CalculatePreSection(orv::flowsheet::pass_mode::kRigorous, status);
        model.CalculateFromLoop(orv::flowsheet::pass_mode::kRigorous, status);
        if (status != 0 || model.converged != 1) throw std::runtime_error("the plant did not converge");
        silent_.str(std::string());
        return model.passes;
    }

private:
    fsys::path dir_;
    fsys::path previous_dir_;
    orv::properties::ScopedPvtBackend installed_;
    std::ostringstream silent_;
    std::streambuf* previous_out_;
    orv::configuration::ConfigurationLines lines_;
};

orv::properties::testing::IdealBackend& StandIn() {
    static orv::properties::testing::IdealBackend stand_in;
    return stand_in;
}

// Argument 0: the system's PVT package; 1: the ideal stand-in.
orv::properties::PvtBackend& PackageOf(const benchmark::State& state) {
    if (state.range(0) == 0) return orv::properties::package_backend();
    return StandIn();
}

void BM_ExamplePlantSimulation(benchmark::State& state) {
    ExamplePlantWorld world(PackageOf(state));
    ProcessModel model;
    world.Simulate(model, /*characterise=*/true);
    int passes = 0;
    for (auto _ : state) passes = world.Simulate(model, /*characterise=*/false);
    state.counters["passes"] = passes;
}
BENCHMARK(BM_ExamplePlantSimulation)->ArgName("stand_in")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ExamplePlantWithCharacterisation(benchmark::State& state) {
    ExamplePlantWorld world(PackageOf(state));
    ProcessModel model;
    for (auto _ : state) world.Simulate(model, /*characterise=*/true);
}
BENCHMARK(BM_ExamplePlantWithCharacterisation)->ArgName("stand_in")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The example on the system's package with and without the check of every
// PT answer against the phases it may lack (answer_check:1 and 0;
// FlashControl::check_answers). The aim: the whole run within 85 M
// instructions with the check (valgrind --tool=callgrind on orvclient's run
// of examples/plant.cfg counts them repeatably).
void BM_ExamplePlantAnswerCheck(benchmark::State& state) {
    ExamplePlantWorld world(orv::properties::package_backend());
    ProcessModel model;
    world.Simulate(model, /*characterise=*/true);
    orv::pvt::state().flash.check_answers = state.range(0) != 0;
    int passes = 0;
    for (auto _ : state) passes = world.Simulate(model, /*characterise=*/false);
    orv::pvt::state().flash.check_answers = true;
    state.counters["passes"] = passes;
}
BENCHMARK(BM_ExamplePlantAnswerCheck)->ArgName("answer_check")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The export plant on the system's package: the group secant of its train
// runs before the train in every loop pass.
void BM_ExportPlantSimulation(benchmark::State& state) {
    ExamplePlantWorld world(orv::properties::package_backend(), "export-plant.cfg");
    ProcessModel model;
    world.Simulate(model, /*characterise=*/true);
    int passes = 0;
    for (auto _ : state) passes = world.Simulate(model, /*characterise=*/false);
    state.counters["passes"] = passes;
}
BENCHMARK(BM_ExportPlantSimulation)->Unit(benchmark::kMillisecond);

} // namespace
