// Feed-stream and compressor-data units: the file readers, the refit pass
// that reads nothing, refused names and faulty files, each named with what
// is wrong with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "common/confined_open.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/compressor_data.hpp"
#include "flowsheet/units/data_file.hpp"
#include "flowsheet/units/feed_streams.hpp"
#include "fixed_gas.hpp"
#include "properties/stream_table.hpp"
#include "support/capture_stdout.hpp"
#include "support/temp_dir.hpp"

namespace orv::flowsheet {
namespace {

// Copies a fixture of tests/data/units into the working directory.
void CopyFixture(const std::string& name, const std::string& as) {
    std::filesystem::copy_file(std::filesystem::path(ORV_TEST_DATA_DIR) / "units" / name, as,
                               std::filesystem::copy_options::overwrite_existing);
}

void WriteFile(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

// Expects orv::FatalError with the code; returns what was printed.
template <class Call>
std::string ExpectFatal(Call&& call, int code) {
    orv::test::CaptureStdout out;
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const orv::FatalError& e) {
        EXPECT_EQ(e.code(), code) << e.what();
        EXPECT_EQ(std::string(e.what()), out.text());
    }
    return out.text();
}

TEST(DataFileNames, RelativeNamesBelowTheWorkingDirectoryOnly) {
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"Strømmer.data", true},
        {"data/feed.dat", true},
        {"a..b", true},  // dots inside a name climb nowhere
        {"./feed.dat", true},
        {"", false},
        {"/etc/passwd", false},
        {"\\\\server\\share", false},
        {"C:feed.dat", false},
        {"../feed.dat", false},
        {"data/../../feed.dat", false},
        {"data\\..\\feed.dat", false},
        {"..", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!DataFileNameProblem(c.name).has_value(), c.accepted) << c.name;
    }
    EXPECT_FALSE(DataFileNameProblem(std::string(39, 'f')).has_value());
    EXPECT_TRUE(DataFileNameProblem(std::string(40, 'f')).has_value());
}

// The reader over a gas of fixed properties, which the unit's check of a
// row's temperature against its enthalpy flashes.
class FeedStreamsFile : public flowsheet::test::FixedGasUnits {
protected:
    orv::test::ScopedTempDir dir_;
};

TEST_F(FeedStreamsFile, FlowsScaledByTheFactorStateAsItStands) {
    CopyFixture("feed_streams_factor2.data", "Strømmer.data");
    EXPECT_EQ(ReadFeedStreams(table_, "Strømmer.data", 10, 3), 2.0);

    const double first[row::kSize] = {1, 2, 1, 50, 1, 300, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                      2, 2, 2, 2, 2, 2, 2, 2, 2};
    const double second[row::kSize] = {1, 1, 1, 30.5, 1, 280.25, 1, -120.5, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 4.5};
    for (int k = 0; k < row::kSize; ++k) {
        EXPECT_EQ(table_.Row(10)[k], first[k]) << k;
        EXPECT_EQ(table_.Row(11)[k], second[k]) << k;
        EXPECT_EQ(table_.Row(12)[k], 0.0) << k;
        EXPECT_EQ(table_.Row(9)[k], 0.0) << k;
        EXPECT_EQ(table_.Row(13)[k], 0.0) << k;
    }
    // Rows are written directly: the count grows only when units touch them.
    EXPECT_EQ(table_.Count(), 0);
}

TEST_F(FeedStreamsFile, ReadAfreshAtEveryPassExceptTheRefitPass) {
    // 8 state numbers (the whole state: no flash; the fixed gas has 1.37
    // kJ/kg at 300 K) and 19 flows of 0.5 t/h.
    std::string text = "a b 1\n1 2 1 10 1 300 1 1.5";
    for (int i = 0; i < 19; ++i) text += " 0.5";
    WriteFile("f.dat", text);
    FeedStreams unit;
    unit.table = &table_;
    unit.file_name = "f.dat";
    unit.first = 1;
    unit.count = 1;
    unit.Calc();
    EXPECT_EQ(table_.RowTotalFlow(1), 9.5);

    table_.SetPassMode(pass_mode::kRefit);
    std::filesystem::remove("f.dat");
    unit.Calc();  // a missing file goes unnoticed in a refit pass
    EXPECT_EQ(table_.RowTotalFlow(1), 9.5);

    table_.SetPassMode(pass_mode::kResponseSurface);
    const std::string printed = ExpectFatal([&] { unit.Calc(); }, status::kDataFileRefused);
    // The heading names the file the statement names, the reason stands
    // below it.
    EXPECT_EQ(printed, "Kan ikke åpne f.dat for lesing. \n f.dat does not exist.\n");
}

// A file that opened but cannot give its streams: the fault named in the
// file's place (row of the file and stream of the table, column and what it
// holds), the rows untouched. Flows and the factor may not be negative, a
// pressure or temperature marked known lies above 0, and a stream that
// carries material has its pressure and its temperature or enthalpy.
TEST_F(FeedStreamsFile, FaultyFilesFailWithoutTouchingTheRows) {
    // n items of `item` after a prefix.
    const auto with = [](std::string text, int n, const char* item = "1") {
        for (int i = 0; i < n; ++i) text += std::string(" ") + item;
        return text;
    };
    const struct {
        const char* what;
        std::string text;
        const char* detail;
    } cases[] = {
        {"second stream missing", with("a b 2", 27), "it holds 30 words and numbers, 57 needed for 2 streams"},
        {"no factor", "a b", "it holds 2 words and numbers, 57 needed for 2 streams"},
        {"a word for a number", with(with("a b 2", 30) + " x", 23),
         "row 2 (stream 11), column 4 (pressure, bar): \"x\" is no finite number"},
        {"a number in front of a word", with("a b 2x", 54), "the flow factor: \"2x\" is no finite number"},
        {"a negative flow", with(with("a b 2", 11) + " -3", 42),
         "row 1 (stream 10), column 12 (flow of component 4, ton/h): -3 is negative"},
        {"a flow that is no number", with("a b 2", 53) + " nan",
         "row 2 (stream 11), column 27 (flow of component 19, ton/h): \"nan\" is no finite number"},
        {"an infinite flow", with("a b 2", 35) + " inf" + with("", 18),
         "row 2 (stream 11), column 9 (flow of component 1, ton/h): \"inf\" is no finite number"},
        {"a flow beyond single precision", with("a b 2", 40) + " 1e39" + with("", 13),
         "row 2 (stream 11), column 14 (flow of component 6, ton/h): \"1e39\" is no finite number"},
        {"a negative factor", with("a b -2", 54), "the flow factor: -2 is negative"},
        {"a pressure at 0 bar", with(with("a b 1 1 0 1 0", 50), 1, "0"),
         "row 1 (stream 10), column 4 (pressure, bar): 0 bar is at or below 0 bar. Give the pressure in bar, above 0"},
        {"a temperature below 0 K", with("a b 1 1 0 1 30 1 -5", 48),
         "row 1 (stream 10), column 6 (temperature, K): -5 K is at or below 0 K. Give the temperature in kelvin, above "
         "0"},
        // Values beyond the documented range, refused where they stand: a
        // flow of 1e30 ton/h once ran with code 0 and every flow printed 0
        // (the tables carry no value beyond 1e10).
        {"a flow of 1e30 ton/h", with("a b 1", 8) + " 1e30" + with("", 45),
         "row 1 (stream 10), column 9 (flow of component 1, ton/h): 1e+30 ton/h (1e+30 times the flow factor 1) lies "
         "above 1e+06 ton/h, more than any plant carries. Give the flows in ton/h"},
        {"a flow above the range through the factor", with("a b 10000", 20) + " 1000" + with("", 33),
         "row 1 (stream 10), column 21 (flow of component 13, ton/h): 1e+07 ton/h (1000 times the flow factor 10000) "
         "lies above 1e+06 ton/h"},
        {"a known flag of 2", with("a b 1", 4) + " 2" + with("", 49),
         "row 1 (stream 10), column 5 (temperature known): 2 is no known flag. Write 1 for a value that is known, 0 "
         "for one that is not"},
        {"a phase code of 5", with("a b 1 1 5", 52),
         "row 1 (stream 10), column 2 (phase code): 5 is no phase code. Write 0 (mixed), 1 (liquid), 2 (vapour) or "
         "3 (water)"},
        {"an enthalpy of a million kJ/kg", with("a b 1", 34) + " 1e6" + with("", 19),
         "row 2 (stream 11), column 8 (enthalpy, kJ/kg): 1e+06 kJ/kg lies beyond 100000 kJ/kg either way, which no "
         "process stream reaches. Give the enthalpy in kJ/kg"},
        {"material without a pressure", with("a b 1 1 0 0 30 1 300", 48),
         "row 1 (stream 10) carries 19 ton/h but its pressure is not marked known (column 3)"},
        {"material without temperature and enthalpy", with("a b 1 1 0 1 30 0 300 0 0", 46),
         "row 1 (stream 10) carries 19 ton/h but neither its temperature nor its enthalpy is marked known (columns 5 "
         "and 7)"},
    };
    for (const auto& c : cases) {
        WriteFile("f.dat", c.text);
        table_.Row(10)[row::kPressure] = 7.0;
        const std::string printed =
            ExpectFatal([&] { ReadFeedStreams(table_, "f.dat", 10, 2); }, status::kDataFileRefused);
        EXPECT_NE(printed.find("Feed-stream file f.dat (ReadFeedStreams): " + std::string(c.detail)),
                  std::string::npos)
            << c.what << ": " << printed;
        EXPECT_EQ(table_.Row(10)[row::kPressure], 7.0) << c.what;
    }
    // A pressure and a temperature not marked known, and a stream without
    // flow, are read as they stand.
    WriteFile("f.dat", with(with("a b 1 1 0 0 -5 0 -3", 2), 19, "0"));
    ReadFeedStreams(table_, "f.dat", 10, 1);
    EXPECT_EQ(table_.Row(10)[row::kPressure], -5.0);
    EXPECT_EQ(table_.Row(10)[row::kTemperature], -3.0);
}

TEST_F(FeedStreamsFile, RowsOutsideTheTableAndUnsafeNamesAreRefused) {
    std::string text = "a b 1";
    for (int i = 0; i < 27 * 3; ++i) text += " 1";
    WriteFile("f.dat", text);
    EXPECT_NO_THROW(ReadFeedStreams(table_, "f.dat", 498, 3));
    EXPECT_EQ(table_.Row(500)[row::kPressure], 1.0);
    for (int first : {499, 0, -2}) {
        const std::string printed = ExpectFatal([&] { ReadFeedStreams(table_, "f.dat", first, 3); }, -1);
        EXPECT_NE(printed.find("do not fit the stream table"), std::string::npos) << printed;
    }
    EXPECT_NE(ExpectFatal([&] { ReadFeedStreams(table_, "f.dat", 3, 2147483647); }, -1)
                  .find("streams 3 to 2147483649 do not fit"),
              std::string::npos);
    ExpectFatal([&] { ReadFeedStreams(table_, "f.dat", 1, -1); }, -1);
    EXPECT_NE(ExpectFatal([&] { ReadFeedStreams(table_, "../f.dat", 1, 1); }, -1).find("\"..\""),
              std::string::npos);
    ExpectFatal([&] { ReadFeedStreams(table_, "/tmp/f.dat", 1, 1); }, -1);
    // No stream to read: nothing is needed beyond the header.
    WriteFile("g.dat", "a b 1");
    EXPECT_NO_THROW(ReadFeedStreams(table_, "g.dat", 0, 0));
}

// What a data-file name may lead to: only a regular file beneath the working
// directory, no larger than the size limit, is read; the rest is refused
// naming the file, without waiting (a FIFO without a writer) and without
// reading (a device). Where openat2 is missing, no symbolic link is followed.
TEST_F(FeedStreamsFile, OnlyRegularFilesBeneathTheWorkingDirectoryWithinTheLimitAreRead) {
    std::string text = "a b 1";
    for (int i = 0; i < 27; ++i) text += " 1";
    WriteFile("f.dat", text);
    const std::filesystem::path outside = dir_.path().string() + "-outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "f.dat") << text;
    ASSERT_EQ(::mkfifo("fifo.dat", 0600), 0);
    std::filesystem::create_directory("folder.dat");
    std::filesystem::create_symlink("/dev/urandom", "random.dat");
    std::filesystem::create_symlink(outside / "f.dat", "out.dat");
    std::filesystem::create_symlink(outside, "out");
    std::filesystem::create_symlink("f.dat", "in.dat");
    std::filesystem::create_directory("sub");
    std::filesystem::create_symlink("../f.dat", "sub/up.dat");
    WriteFile("big.dat", text + std::string(200, ' '));

    const struct {
        const char* name;
        const char* reason;  // empty: read
        const char* reasonWithoutOpenat2;
    } cases[] = {
        {"f.dat", "", ""},
        {"in.dat", "", "in.dat leads out of its directory"},
        {"sub/up.dat", "", "sub/up.dat leads out of its directory"},
        {"fifo.dat", "fifo.dat is a FIFO, not a regular file", "fifo.dat is a FIFO, not a regular file"},
        {"folder.dat", "folder.dat is a directory", "folder.dat is a directory"},
        {"random.dat", "random.dat leads out of its directory", "random.dat leads out of its directory"},
        {"out.dat", "out.dat leads out of its directory", "out.dat leads out of its directory"},
        {"out/f.dat", "out/f.dat leads out of its directory", "out/f.dat leads out of its directory"},
        {"big.dat", "big.dat is larger than the data-file size limit of 100 bytes",
         "big.dat is larger than the data-file size limit of 100 bytes"},
    };
    SetDataFileSizeLimit(100);
    for (const bool walk : {false, true}) {
        orv::detail::ForceComponentWalk(walk);
        for (const auto& c : cases) {
            const std::string reason = walk ? c.reasonWithoutOpenat2 : c.reason;
            if (reason.empty()) {
                EXPECT_NO_THROW(ReadFeedStreams(table_, c.name, 1, 1)) << c.name << " walk " << walk;
                continue;
            }
            const std::string printed =
                ExpectFatal([&] { ReadFeedStreams(table_, c.name, 1, 1); }, status::kDataFileRefused);
            EXPECT_NE(printed.find("\n " + reason), std::string::npos) << printed << "walk " << walk;
        }
    }
    orv::detail::ForceComponentWalk(false);
    SetDataFileSizeLimit(0);
    EXPECT_EQ(DataFileSizeLimit(), 64u << 20);
    EXPECT_NO_THROW(ReadFeedStreams(table_, "big.dat", 1, 1));
    std::filesystem::remove_all(outside);
}

class CompressorDataFile : public ::testing::Test {
protected:
    orv::test::ScopedTempDir dir_;
    StreamTable table_;
};

TEST_F(CompressorDataFile, RecordsInFileOrder) {
    CopyFixture("compressor_data.data", "komp.data");
    CompressorData unit{&table_, "komp.data", 3};
    unit.Calc();
    ASSERT_EQ(table_.CompressorRecords().size(), 3u);
    EXPECT_EQ(table_.CompressorRecords()[0].name, "K1_speed");
    EXPECT_EQ(table_.CompressorRecords()[2].name, "K2_surge_margin");
    EXPECT_EQ(table_.CompressorValue(1), 9500.5);
    EXPECT_EQ(table_.CompressorValue(2), 1250.0);
    EXPECT_EQ(table_.CompressorValue(3), 0.125);

    // A shorter read overwrites the first records only.
    WriteFile("komp.data", "A 1\n");
    ReadCompressorData(table_, "komp.data", 1);
    EXPECT_EQ(table_.CompressorRecords()[0].name, "A");
    EXPECT_EQ(table_.CompressorValue(3), 0.125);
}

TEST_F(CompressorDataFile, RefitPassReadsNothing) {
    CompressorData unit{&table_, "missing.data", 2};
    table_.SetPassMode(pass_mode::kRefit);
    EXPECT_NO_THROW(unit.Calc());
    table_.SetPassMode(pass_mode::kRigorous);
    EXPECT_EQ(ExpectFatal([&] { unit.Calc(); }, status::kDataFileRefused),
              "Kan ikke aapne filen med kompressordata missing.data.\n missing.data does not exist.\n");
}

TEST_F(CompressorDataFile, FaultyFilesFailWithoutTouchingTheRecords) {
    const struct {
        const char* what;
        const char* text;
        const char* detail;
    } cases[] = {
        {"short", "K1 1\nK2", "it holds 3 names and numbers, 4 needed for 2 records"},
        {"value no number", "K1 1\nK2 fast", "record 2 (K2): its value \"fast\" is no finite number"},
        {"value not finite", "K1 1\nK2 -inf", "record 2 (K2): its value \"-inf\" is no finite number"},
        {"name too long", "K1 1\nAbcdefghijklmnopqrst 2",
         "record 2: the name Abcdefghijklmnopqrst is longer than 19 characters"},
    };
    for (const auto& c : cases) {
        WriteFile("k.data", c.text);
        const std::string printed =
            ExpectFatal([&] { ReadCompressorData(table_, "k.data", 2); }, status::kDataFileRefused);
        EXPECT_NE(printed.find("Compressor-data file k.data (ReadCompressorData): " + std::string(c.detail)),
                  std::string::npos)
            << c.what << ": " << printed;
        EXPECT_TRUE(table_.CompressorRecords().empty()) << c.what;
    }
    WriteFile("k.data", "Abcdefghijklmnopqrs 2");  // 19 characters fit
    EXPECT_NO_THROW(ReadCompressorData(table_, "k.data", 1));
    ExpectFatal([&] { ReadCompressorData(table_, "k.data", -1); }, -1);
    ExpectFatal([&] { ReadCompressorData(table_, "/k.data", 1); }, -1);
}

} // namespace
} // namespace orv::flowsheet
