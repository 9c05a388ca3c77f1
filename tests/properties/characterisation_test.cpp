#include "properties/characterisation.hpp"

#include "common/error.hpp"
#include "gate_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::properties::testing {
namespace {

const std::string kDoneConsole = "Calling xinitlg\nDone xinitlg\nCalling qarnchar\nDone qarnchar\n";

std::string log_line(int model, int phases, const char* tol, int mxi, int ncompi) {
    char line[200];
    std::snprintf(line, sizeof line, "\n Neste test: imodel,phases,tol,mxi,ncompi %10d %10d %12s %10d %10d \n",
                  model, phases, tol, mxi, ncompi);
    return line;
}

class Characterisation : public GateFixture {};

// The example fluid through the whole gate: the package is opened on
// channels 30 to 40 without a print file, the fluid is woven as one fluid on
// a molar basis without the second plus-fraction option, loaded with the
// gate's settings, and comes out as the 19 stream components in stream order.
TEST_F(Characterisation, ExampleFluidGivesTheNineteenStreamComponents) {
    install_example_fluid();
    EXPECT_EQ(run_characterisation(), kDoneConsole);

    const CharacterisationState& s = characterisation_state();
    EXPECT_EQ(s.component_count, kStreamComponents);
    EXPECT_EQ(s.characterised, 1);
    EXPECT_FALSE(s.failed()) << s.error_message;
    EXPECT_EQ(s.package_error, 0);

    EXPECT_EQ(package_.last_openout.IOPEN, 0);
    EXPECT_EQ(package_.last_openout.FNAME, "QARN.OUT            ");
    EXPECT_EQ(package_.last_openout.LO, 30);
    EXPECT_EQ(package_.last_openout.HI, 40);

    const auto& weave = package_.last_weave;
    EXPECT_EQ(weave.FNAME, (std::vector<std::string>{"QARNMIX.CHR", "QARNSTR1.CHR", "QARNSTR2.CHR", "QARNSTR3.CHR",
                                                      "QARNSTR4.CHR", "QARNSTR5.CHR"}));
    EXPECT_EQ(weave.NFLU, 1);
    EXPECT_EQ(weave.BASIS, 2);
    EXPECT_EQ(weave.TAG, (std::vector<std::string>{"EXT1", "EXT2", "EXT3", "EXT4", "EXT5"}));
    EXPECT_EQ(weave.fluids.NCF[0], kStreamComponents);
    EXPECT_EQ(weave.fluids.MF[0][11], 91.85);
    EXPECT_EQ(weave.fluids.MF[0][18], 659.0);

    const auto& load = package_.last_initia;
    EXPECT_EQ(load.FNAME, "QARNMIX.CHR");
    EXPECT_EQ(load.IFLASH, 0);
    EXPECT_EQ(load.IMODEL, 0);
    EXPECT_EQ(load.NOKIJ, 0);
    EXPECT_EQ(load.EPSLNI, 1e-12);
    EXPECT_EQ(load.ITMLNI, 100);
    EXPECT_EQ(load.IAUTO, 0);

    const std::vector<int> stream_codes = {201, 202, 203, 101, 102, 103, 104, 105, 106, 107,
                                           108, 7,   8,   9,   10,  12,  15,  20,  30};
    ASSERT_EQ(package_.loaded().size(), stream_codes.size());
    double previous_M = 0.0;
    for (std::size_t i = 0; i < stream_codes.size(); ++i) {
        EXPECT_EQ(package_.loaded()[i].code, stream_codes[i]) << i;
        EXPECT_GT(package_.loaded()[i].z, 0.0) << i;
        if (i >= 11) {
            EXPECT_GT(package_.loaded()[i].M, previous_M) << i;
        }
        previous_M = package_.loaded()[i].M;
    }

    EXPECT_EQ(read_text(data_dir() / "TestLog.test"),
              "Start qarngate\nFortsett qarngate\nFerdig readfluid\nInput file read OK:FLUID.DEF\n");
    // Tables written with the same edit descriptors by gfortran.
    EXPECT_EQ(read_text(data_dir() / "Qarnchar.out"), read_text(test_data("example.Qarnchar.expected")));
    for (int unit : {27, 28, 50, 60}) EXPECT_FALSE(io::channels().is_open(unit)) << unit;
}

// "Log.rpt" in the working directory gets one line per characterisation:
// the previous component count (0 at the first), the tolerance as %12.2f.
TEST_F(Characterisation, LogLineCarriesThePreviousComponentCount) {
    install_example_fluid();
    run_characterisation();
    EXPECT_EQ(read_text("Log.rpt"), log_line(0, 0, "0.00", 100, 0));
    SetCharModel(1);
    SetCharPhases(2);
    SetFlashIterations(250);
    run_characterisation();
    EXPECT_EQ(read_text("Log.rpt"), log_line(0, 0, "0.00", 100, 0) + log_line(1, 2, "0.00", 250, 19));
    EXPECT_EQ(package_.last_initia.IMODEL, 1);
    EXPECT_EQ(package_.last_initia.IFLASH, 2);
    EXPECT_EQ(package_.last_initia.ITMLNI, 250);
}

// A missing fluid definition file: the run goes on to weaving and loading
// with the arrays as they are (all zero at the first characterisation) and
// still marks the characterisation as run, but the failure is recorded.
TEST_F(Characterisation, MissingFluidFileIsRecordedAsFailure) {
    const std::string console = run_characterisation();
    EXPECT_EQ(read_text(data_dir() / "TestLog.test"),
              "Start qarngate\nFortsett qarngate\nFerdig readfluid\nError in 1st input file\n");
    EXPECT_EQ(package_.weave_calls, 1);
    EXPECT_EQ(package_.last_weave.fluids.NCF[0], 0);
    EXPECT_EQ(package_.initia_calls, 1);

    const CharacterisationState& s = characterisation_state();
    EXPECT_EQ(s.characterised, 1);
    EXPECT_EQ(s.error, CharacterisationError::FluidFileUnreadable);
    EXPECT_NE(s.error_message.find("FLUID.DEF"), std::string::npos);
    EXPECT_NE(console.find("***FATAL ERROR in characterisation: " + s.error_message), std::string::npos);
}

// One failed read must not make every later characterisation of the process
// skip the file; and a failure of an earlier run is not carried into a good one.
TEST_F(Characterisation, EveryRunReadsTheFileAfresh) {
    run_characterisation();
    ASSERT_EQ(characterisation_state().error, CharacterisationError::FluidFileUnreadable);

    install_example_fluid();
    EXPECT_EQ(run_characterisation(), kDoneConsole);
    EXPECT_FALSE(characterisation_state().failed());
    EXPECT_EQ(characterisation_state().component_count, kStreamComponents);

    // A later unreadable file is a failure again, even though the arrays
    // still hold the good fluid of the run before.
    write_fluid("1.0 1 0 0\n");
    run_characterisation();
    EXPECT_EQ(characterisation_state().error, CharacterisationError::FluidFileUnreadable);
}

TEST_F(Characterisation, PackageFailuresPrintTheFatalLinesAndAreRecorded) {
    const std::string fatal = "Calling xinitlg\nDone xinitlg\nCalling qarnchar\n"
                              "***FATAL ERROR in qarnchar: ier = %d\n"
                              "***Simulation results WILL NOT BE CORRECT\n"
                              "***See QARNCHAR.OUT for details\n\n";
    struct Case {
        int weave_error;
        int load_error;
        int ier;
    };
    for (const Case c : {Case{3, 0, 3}, Case{0, 2, 200}, Case{0, -2, 200}, Case{1, 1, 101}}) {
        // A good run first, so that a characterisation file is there to load.
        install_example_fluid();
        package_.weave_error = 0;
        package_.load_error = 0;
        ASSERT_EQ(run_characterisation(), kDoneConsole);
        package_.weave_error = c.weave_error;
        package_.load_error = c.load_error;
        const std::string console = run_characterisation();
        char expected[400];
        std::snprintf(expected, sizeof expected, fatal.c_str(), c.ier);
        EXPECT_EQ(console, expected);
        const CharacterisationState& s = characterisation_state();
        EXPECT_EQ(s.characterised, 1);
        EXPECT_EQ(s.error, CharacterisationError::WeaveOrLoadFailed);
        EXPECT_EQ(s.package_error, c.ier);
    }
}

TEST_F(Characterisation, XinitlgFailureOnlyWarns) {
    install_example_fluid();
    package_.openout_error = 4;
    EXPECT_EQ(run_characterisation(),
              "Calling xinitlg\nWARNING in xinitlg: ier = 4\nCalling qarnchar\nDone qarnchar\n");
    EXPECT_FALSE(characterisation_state().failed());
}

// Fluids that do not characterise into the 19 stream components in stream
// order fail with a clear message; the component count is what was loaded.
TEST_F(Characterisation, FluidOutsideTheStreamOrderFails) {
    const std::string example = read_text(example_fluid());
    const auto replace = [&example](const std::string& from, const std::string& to) {
        std::string text = example;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        int loaded;
        const char* message_part;
    };
    const Case cases[] = {
        {"zero fraction drops water", replace("201   0.0050", "201   0.0000"), 18, "has 18 components"},
        {"hydrogen sulphide in place of CO2", replace("CO2       203", "H2S       204"), 19, "code 204"},
        {"heavy fractions out of molar-mass order", replace("160.380", "100.000"), 19,
         "component 15 has code 10 and molar mass 100"},
    };
    for (const Case& c : cases) {
        write_fluid(c.text);
        const std::string console = run_characterisation();
        const CharacterisationState& s = characterisation_state();
        EXPECT_EQ(s.error, CharacterisationError::NotStreamComponents) << c.name;
        EXPECT_NE(s.error_message.find(c.message_part), std::string::npos) << c.name << ": " << s.error_message;
        EXPECT_NE(console.find("***FATAL ERROR in characterisation: "), std::string::npos) << c.name;
        EXPECT_EQ(s.component_count, c.loaded) << c.name;
        EXPECT_EQ(s.characterised, 1);
    }
}

// More components than the package can load: the load is refused and no
// component count beyond the package's arrays is left behind.
TEST_F(Characterisation, MoreThan46ComponentsAreNotLoaded) {
    std::string text = "1.0 1 0 0 0 47\n";
    for (int code = 7; code < 54; ++code) {
        text += "X " + std::to_string(code) + " 0.02 " + std::to_string(14 * code) + " 20 600 0.5 0.8 500\n";
    }
    write_fluid(text);
    const std::string console = run_characterisation();
    const CharacterisationState& s = characterisation_state();
    EXPECT_EQ(package_.initia_calls, 0);
    EXPECT_EQ(s.component_count, 0);
    EXPECT_EQ(s.error, CharacterisationError::TooManyComponents);
    EXPECT_EQ(s.package_error, 100);
    EXPECT_NE(console.find("***FATAL ERROR in qarnchar: ier = 100"), std::string::npos);
    EXPECT_NE(console.find("has 47 components"), std::string::npos);

    // 46 components still load (and then fail the stream-order check).
    text = "1.0 1 0 0 0 46\n";
    for (int code = 7; code < 53; ++code) {
        text += "X " + std::to_string(code) + " 0.02 " + std::to_string(14 * code) + " 20 600 0.5 0.8 500\n";
    }
    write_fluid(text);
    run_characterisation();
    EXPECT_EQ(package_.initia_calls, 1);
    EXPECT_EQ(characterisation_state().component_count, 46);
    EXPECT_EQ(characterisation_state().error, CharacterisationError::NotStreamComponents);
}

// The flash setters write FlashControl at once through the load's
// validation, so an out-of-range value never reaches a flash; the load
// applies the same rule to the values the gate hands it.
TEST_F(Characterisation, FlashSettingsReachFlashControlValidatedAtOnceAndAtTheLoad) {
    install_example_fluid();
    SetFlashTolerance(1e-9);
    EXPECT_EQ(pvt::state().flash.TOL, 1e-9);
    EXPECT_EQ(pvt::state().flash.MAXIT, 100);
    SetFlashIterations(999);
    EXPECT_EQ(pvt::state().flash.MAXIT, 999);
    SetFlashTolerance(0.5);
    EXPECT_EQ(pvt::state().flash.TOL, 1e-12);
    EXPECT_EQ(pvt::state().flash.MAXIT, 999);
    SetFlashIterations(5);
    EXPECT_EQ(pvt::state().flash.MAXIT, 20);
    EXPECT_EQ(pvt::state().flash.TOL, 1e-12);

    run_characterisation();
    EXPECT_EQ(package_.last_initia.EPSLNI, 0.5);
    EXPECT_EQ(package_.last_initia.ITMLNI, 5);
    EXPECT_EQ(pvt::state().flash.TOL, 1e-12);
    EXPECT_EQ(pvt::state().flash.MAXIT, 20);

    SetInverseTolerance(1e-8);
    SetInverseIterations(100);
    EXPECT_EQ(characterisation_state().inverse_tolerance, 1e-8);
    EXPECT_EQ(characterisation_state().inverse_iterations, 100);
    EXPECT_EQ(pvt::state().flash.TOL, 1e-12);  // the inverse settings stay in the gate
}

TEST(CharacterisationState, StartsWithTheGateDefaults) {
    const CharacterisationState s;
    EXPECT_EQ(s.component_count, 0);
    EXPECT_EQ(s.characterised, 0);
    EXPECT_EQ(s.flash_tolerance, 1e-12);
    EXPECT_EQ(s.flash_iterations, 100);
    EXPECT_EQ(s.inverse_tolerance, 1e-12);
    EXPECT_EQ(s.inverse_iterations, 10);
    EXPECT_EQ(s.model, 0);
    EXPECT_EQ(s.phases, 0);
    EXPECT_FALSE(s.failed());
}

// Without an installed package every call refuses with a clear error.
TEST(PvtBackend, DefaultBackendReportsThePackageAsNotAvailable) {
    test::ScopedTempDir dir;
    set_data_directory(dir.path());
    reset_characterisation();
    ::testing::internal::CaptureStdout();
    try {
        DoChar();
        ADD_FAILURE() << "DoChar succeeded without a package";
    } catch (const orv::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("PVT package not available"), std::string::npos) << e.what();
    }
    ::testing::internal::GetCapturedStdout();
    set_data_directory({});
    reset_characterisation();
}

// A package that throws in the middle of the run leaves no channel of the
// gate open, so the next characterisation can open its files again.
TEST_F(Characterisation, ExceptionFromThePackageLeavesNoChannelOpen) {
    struct ThrowingWeave : IdealBackend {
        void WEAVEFLU(std::span<const std::string, kMaxFluids + 1>, int, int, const FluidInputs&,
                      std::span<const std::string, kMaxFluids>, WovenFluid&, int&) override {
            throw orv::FatalError("weave aborted", -1);
        }
    } throwing;
    install_example_fluid();
    {
        ScopedPvtBackend use(throwing);
        ::testing::internal::CaptureStdout();
        EXPECT_THROW(DoChar(), orv::FatalError);
        ::testing::internal::GetCapturedStdout();
    }
    for (int unit : {27, 28, 50, 60}) EXPECT_FALSE(io::channels().is_open(unit)) << unit;
    EXPECT_EQ(run_characterisation(), kDoneConsole);
}

TEST(DataDirectory, SettingAndDefault) {
    EXPECT_EQ(data_directory(), default_data_directory());
    set_data_directory("/srv/plant");
    EXPECT_EQ(data_file("FLUID.DEF"), std::filesystem::path("/srv/plant/FLUID.DEF"));
    set_data_directory({});
    EXPECT_EQ(data_directory(), default_data_directory());
}

} // namespace
} // namespace orv::properties::testing
