#include "properties/fluid_definition.hpp"

#include "gate_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace orv::properties::testing {
namespace {

class ReadFluid : public GateFixture {
protected:
    // Reads the data directory's FLUID.DEF into fluid position 1.
    int read(int ier_on_entry = 0, int fluid = 1) {
        int ier = ier_on_entry;
        READFLUID(fluid_file().string(), fluid, fluids, ier);
        return ier;
    }

    std::string echo() const { return read_text(data_dir() / "TestRead.test"); }

    std::vector<std::string> echo_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(echo());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    FluidInputs fluids;
};

// The echo of a file with a header over two lines, a ten-character name,
// extra values after a record's ninth, a quoted name with a blank and a
// record with every value implausible. Expected file written by gfortran
// with the same edit descriptors.
TEST_F(ReadFluid, EchoMatchesTheReferenceTrace) {
    std::filesystem::copy_file(test_data("echo.def"), fluid_file());
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(echo(), read_text(test_data("echo.TestRead.expected")));

    EXPECT_EQ(fluids.WEIGHT[0], 2.5);
    EXPECT_EQ(fluids.MODE[0], 1);
    EXPECT_EQ(fluids.PLUS1[0], 3);
    EXPECT_EQ(fluids.PLUS2[0], 4);
    EXPECT_EQ(fluids.PLUS3[0], 5);
    EXPECT_EQ(fluids.NCF[0], 3);
    // Values are stored as read, implausible or not, in file order.
    EXPECT_EQ(fluids.CODES[0][0], 101);
    EXPECT_EQ(fluids.CODES[0][1], 202);
    EXPECT_EQ(fluids.CODES[0][2], 923);
    EXPECT_EQ(fluids.ZF[0][1], 0.25);
    EXPECT_EQ(fluids.MF[0][0], 16.043);
    EXPECT_EQ(fluids.PCF[0][0], 45.4);
    EXPECT_EQ(fluids.TCF[0][2], 1001.0);
    EXPECT_EQ(fluids.OMF[0][2], 1.6);
    EXPECT_EQ(fluids.DF[0][2], -0.002);
    EXPECT_EQ(fluids.TBF[0][0], 111.7);
    EXPECT_FALSE(io::channels().is_open(kFluidFileChannel));
    EXPECT_FALSE(io::channels().is_open(kFluidEchoChannel));
}

// One value of a plausible component record moved to each side of its range
// end: the warning appears exactly when the value is outside.
TEST_F(ReadFluid, RangeEndsOfEveryValue) {
    struct Row {
        const char* record;  // name code z M Pc Tc omega density Tb
        const char* warning; // nullptr: no warning
    };
    const Row rows[] = {
        {"X 7 0.5 100 30 500 0.3 0.7 400", nullptr},
        {"X 80 0.5 100 30 500 0.3 0.7 400", nullptr},
        {"X 101 0.5 100 30 500 0.3 0.7 400", nullptr},
        {"X 108 0.5 100 30 500 0.3 0.7 400", nullptr},
        {"X 201 0.5 100 30 500 0.3 0.7 400", nullptr},
        {"X 204 0.5 100 30 500 0.3 0.7 400", nullptr},
        {"X 901 0.5 100 30 500 0.3 0.7 400", nullptr},
        {"X 911 0.5 100 30 500 0.3 0.7 400", nullptr},
        {"X 922 0.5 100 30 500 0.3 0.7 400", nullptr},
        {"X 6 0.5 100 30 500 0.3 0.7 400", "Suspicious component ID number."},
        {"X 81 0.5 100 30 500 0.3 0.7 400", "Suspicious component ID number."},
        {"X 100 0.5 100 30 500 0.3 0.7 400", "Suspicious component ID number."},
        {"X 109 0.5 100 30 500 0.3 0.7 400", "Suspicious component ID number."},
        {"X 200 0.5 100 30 500 0.3 0.7 400", "Suspicious component ID number."},
        {"X 205 0.5 100 30 500 0.3 0.7 400", "Suspicious component ID number."},
        {"X 900 0.5 100 30 500 0.3 0.7 400", "Suspicious component ID number."},
        {"X 923 0.5 100 30 500 0.3 0.7 400", "Suspicious component ID number."},
        {"X 7 0 100 30 500 0.3 0.7 400", nullptr},
        {"X 7 1 100 30 500 0.3 0.7 400", nullptr},
        {"X 7 -0.0001 100 30 500 0.3 0.7 400", "Illegal fraction, must be in [0,1]"},
        {"X 7 1.0001 100 30 500 0.3 0.7 400", "Illegal fraction, must be in [0,1]"},
        {"X 7 0.5 2 30 500 0.3 0.7 400", nullptr},
        {"X 7 0.5 2000 30 500 0.3 0.7 400", nullptr},
        {"X 7 0.5 1.999 30 500 0.3 0.7 400", "Suspicious mole weight"},
        {"X 7 0.5 2000.001 30 500 0.3 0.7 400", "Suspicious mole weight"},
        {"X 7 0.5 100 0 500 0.3 0.7 400", "Suspicious critical pressure"},
        {"X 7 0.5 100 0.0001 500 0.3 0.7 400", nullptr},
        {"X 7 0.5 100 1000 500 0.3 0.7 400", nullptr},
        {"X 7 0.5 100 1000.001 500 0.3 0.7 400", "Suspicious critical pressure"},
        {"X 7 0.5 100 30 0 0.3 0.7 400", "Suspicious critical temperature"},
        {"X 7 0.5 100 30 1000 0.3 0.7 400", nullptr},
        {"X 7 0.5 100 30 1000.001 0.3 0.7 400", "Suspicious critical temperature"},
        {"X 7 0.5 100 30 500 0 0.7 400", nullptr},
        {"X 7 0.5 100 30 500 1.5 0.7 400", nullptr},
        {"X 7 0.5 100 30 500 -0.0001 0.7 400", "Suspicious accentric factor"},
        {"X 7 0.5 100 30 500 1.5001 0.7 400", "Suspicious accentric factor"},
        {"X 7 0.5 100 30 500 0.3 0 400", nullptr},
        {"X 7 0.5 100 30 500 0.3 -0.001 400", nullptr},  // above the single-precision -0.001
        {"X 7 0.5 100 30 500 0.3 -0.002 400", "Suspicious density"},
        {"X 7 0.5 100 30 500 0.3 5 400", nullptr},
        {"X 7 0.5 100 30 500 0.3 5.001 400", "Suspicious density"},
        {"X 7 0.5 100 30 500 0.3 0.7 50", "Suspicious boiling point"},
        {"X 7 0.5 100 30 500 0.3 0.7 50.01", nullptr},
        {"X 7 0.5 100 30 500 0.3 0.7 1000", nullptr},
        {"X 7 0.5 100 30 500 0.3 0.7 1000.01", "Suspicious boiling point"},
    };
    for (const Row& row : rows) {
        write_fluid(std::string("1.0 1 0 0 0 1\n") + row.record + "\n");
        ASSERT_EQ(read(), 0) << row.record;
        const std::vector<std::string> lines = echo_lines();
        ASSERT_GE(lines.size(), 2u) << row.record;
        const std::vector<std::string> warnings(lines.begin() + 2, lines.end());
        if (row.warning == nullptr) {
            EXPECT_TRUE(warnings.empty()) << row.record << ": " << warnings.front();
        } else {
            EXPECT_EQ(warnings, std::vector<std::string>{std::string(" ") + row.warning}) << row.record;
        }
    }
}

// Files that end early or cannot be read: error 1, what was read before the
// failure stays, and both channels are closed again so the next read works.
TEST_F(ReadFluid, FailuresKeepWhatWasReadAndFreeTheChannels) {
    const std::string good = "1.0 1 0 0 0 1\nC1 101 1.0 16.04 45.4 190.6 0.008 0.3 111.7\n";
    struct Case {
        const char* name;
        std::string text;  // empty: no file
        int components_kept;
    };
    const Case cases[] = {
        {"missing file", "", 0},
        {"short header", "1.0 1 0 0\n", 0},
        {"three of five components",
         "1.0 1 0 0 0 5\n"
         "A 101 0.2 16 45 190 0.01 0.3 111\n"
         "B 102 0.2 30 48 305 0.1 0.35 184\n"
         "C 103 0.2 44 42 370 0.15 0.5 231\n",
         3},
        {"short component record", "1.0 1 0 0 0 2\nA 101 0.2 16 45 190 0.01 0.3 111\nB 102 0.2 30\n", 1},
        {"text where a number belongs", "1.0 1 0 0 0 1\nA 101 abc 16 45 190 0.01 0.3 111\n", 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(fluid_file());
        if (!c.text.empty()) write_fluid(c.text);
        fluids = FluidInputs{};
        EXPECT_EQ(read(), 1) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(fluids.CODES[0][i], i < c.components_kept ? 101 + i : 0) << c.name << " " << i;
        }
        EXPECT_FALSE(io::channels().is_open(kFluidFileChannel)) << c.name;
        EXPECT_FALSE(io::channels().is_open(kFluidEchoChannel)) << c.name;

        write_fluid(good);
        EXPECT_EQ(read(), 0) << "after " << c.name;
        EXPECT_EQ(fluids.CODES[0][0], 101);
    }
}

// The fluid definition file is read under the limits of every input file:
// one above the data-file size limit (here a 100 MB file of one line, made
// sparse) is refused at the open without being read, a line longer than 750
// characters where it is read; the reason names the file.
TEST_F(ReadFluid, FilesBeyondTheInputLimitsAreRefusedNamingTheFile) {
    const std::string header = "1.0 1 0 0 0 1\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string why;
    };
    const Case cases[] = {
        {"a 100 MB line",
         [&] {
             write_fluid(header);
             std::filesystem::resize_file(fluid_file(), std::uintmax_t{100} << 20);
         },
         fluid_file().string() + " is larger than the data-file size limit of 67108864 bytes"},
        {"a long first line", [&] { write_fluid("1.0 1 0 0 0 1" + std::string(1000, ' ') + "\n"); },
         fluid_file().string() + " line 1 is longer than 750 characters"},
        {"a long component record",
         [&] { write_fluid(header + "C1 101 1.0 16.04 45.4 190.6 0.008 0.3 111.7" + std::string(800, ' ') + "\n"); },
         fluid_file().string() + " line 2 is longer than 750 characters"},
    };
    for (const Case& c : cases) {
        c.make();
        int ier = 0;
        std::string why;
        READFLUID(fluid_file().string(), 1, fluids, ier, why);
        EXPECT_EQ(ier, 1) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        EXPECT_FALSE(io::channels().is_open(kFluidFileChannel)) << c.name;
    }
}

TEST_F(ReadFluid, EmptyFluidEchoesTheHeaderOnly) {
    write_fluid("1.0 1 0 0 0 0\n");
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(echo(), "       1.0           1       0       0       0       0\n");
    EXPECT_EQ(fluids.NCF[0], 0);
}

// A header that declares more than the 92 components the arrays hold reads
// no component and leaves no count that would reach past the arrays.
TEST_F(ReadFluid, MoreThan92ComponentsIsRefused) {
    std::string text = "1.0 1 0 0 0 93\n";
    for (int i = 0; i < 93; ++i) text += "X 7 0.01 100 30 500 0.3 0.7 400\n";
    write_fluid(text);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(fluids.NCF[0], 0);
    EXPECT_EQ(fluids.CODES[0][0], 0);

    text = "1.0 1 0 0 0 92\n";
    for (int i = 0; i < 92; ++i) text += "X 7 0.01 100 30 500 0.3 0.7 400\n";
    write_fluid(text);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(fluids.NCF[0], 92);
    EXPECT_EQ(fluids.CODES[0][91], 7);
}

TEST_F(ReadFluid, ErrorOnEntryReadsNothingButRewritesTheEcho) {
    write_fluid("1.0 1 0 0 0 1\nC1 101 1.0 16.04 45.4 190.6 0.008 0.3 111.7\n");
    std::ofstream(data_dir() / "TestRead.test") << "old echo\n";
    EXPECT_EQ(read(7), 7);
    EXPECT_EQ(fluids.NCF[0], 0);
    EXPECT_EQ(echo(), "");
    // The file must still be there: a missing file is a failure of its own.
    std::filesystem::remove(fluid_file());
    EXPECT_EQ(read(7), 1);
}

TEST_F(ReadFluid, FluidNumberSelectsThePositionOnly) {
    write_fluid("3.0 0 1 2 3 1\nC1 101 1.0 16.04 45.4 190.6 0.008 0.3 111.7\n");
    EXPECT_EQ(read(0, 3), 0);
    EXPECT_EQ(fluids.WEIGHT[2], 3.0);
    EXPECT_EQ(fluids.CODES[2][0], 101);
    EXPECT_EQ(fluids.NCF[0], 0);
    for (int fluid : {0, 6}) {
        FluidInputs untouched = fluids;
        EXPECT_EQ(read(0, fluid), 1) << fluid;
        EXPECT_EQ(fluids.NCF, untouched.NCF);
    }
}

// The example plant fluid reads without a single warning.
TEST_F(ReadFluid, ExampleFluidIsPlausible) {
    install_example_fluid();
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(fluids.NCF[0], kStreamComponents);
    EXPECT_EQ(echo_lines().size(), 1u + kStreamComponents);
}

} // namespace
} // namespace orv::properties::testing
