// The PVT package's file layer: channel allocation from the package range,
// opening by status letter, the message file and the warning prints.
#include "pvt/package_files.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/channels.hpp"
#include "pvt/state.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace orv::pvt;
namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

class PackageFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        orv::io::channels().reset();
        state().reset();
        state().channels.assign(10, 14);
    }
    void TearDown() override {
        orv::io::channels().reset();
        state().reset();
    }

    orv::test::ScopedTempDir dir_;
};

TEST_F(PackageFilesTest, AppendOnMissingFileCreatesIt) {
    int ch = 0;
    int ier = -1;
    PKGOPEN("print.out", ch, 'A', ier);
    ASSERT_EQ(ier, 0);
    EXPECT_GE(ch, 10);
    EXPECT_LE(ch, 14);
    EXPECT_TRUE(state().channels.in_use(ch));
    orv::io::channels().write_line(ch, "first line");
    PKGCLOSE(ch, 'K', ier);
    EXPECT_EQ(ier, 0);
    EXPECT_FALSE(state().channels.in_use(ch));
    EXPECT_EQ(slurp("print.out"), "first line\n");
}

// An append keeps every old line byte for byte (a line of 200 characters
// included) and writes after the last one; no scratch copy is left behind.
TEST_F(PackageFilesTest, AppendKeepsExistingLinesAndWritesAfterThem) {
    const std::string long_line(200, 'x');
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"short and long lines", "short\n" + long_line + "\n\ntail\n",
         "short\n" + long_line + "\n\ntail\nadded\n"},
        {"last line without line end", "a\n" + long_line, "a\n" + long_line + "\nadded\n"},
        {"empty file", "", "added\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spit("old.out", c.before);
        int ch = 0;
        int ier = -1;
        PKGOPEN("old.out", ch, 'A', ier);
        ASSERT_EQ(ier, 0);
        orv::io::channels().write_line(ch, "added");
        PKGCLOSE(ch, 'K', ier);
        ASSERT_EQ(ier, 0);
        EXPECT_EQ(slurp("old.out"), c.after);
        EXPECT_FALSE(fs::exists("QARN.TMP"));
    }
}

TEST_F(PackageFilesTest, StatusLettersCheckExistence) {
    struct Case {
        char status;
        bool exists;
        int ier;
    };
    const Case cases[] = {
        {'N', true, kFileExists}, {'N', false, 0},
        {'O', false, kFileMissing}, {'O', true, 0},
        {'U', true, 0}, {'U', false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("status ") + c.status + (c.exists ? " on existing" : " on missing"));
        fs::remove("f.dat");
        if (c.exists) spit("f.dat", "keep me\n");
        int ch = 0;
        int ier = -1;
        PKGOPEN("f.dat", ch, c.status, ier);
        EXPECT_EQ(ier, c.ier);
        if (c.ier != 0) {
            // A refused open leaves the file as it was and takes no channel.
            EXPECT_EQ(fs::exists("f.dat"), c.exists);
            if (c.exists) {
                EXPECT_EQ(slurp("f.dat"), "keep me\n");
            }
            for (int n = 10; n <= 14; ++n) EXPECT_FALSE(state().channels.in_use(n));
            continue;
        }
        EXPECT_TRUE(fs::exists("f.dat"));
        PKGCLOSE(ch, 'K', ier);
        EXPECT_EQ(ier, 0);
    }
}

TEST_F(PackageFilesTest, OldOpensForReadingFromTheStart) {
    spit("in.dat", "one\ntwo\n");
    int ch = 0;
    int ier = -1;
    OPENFREE("in.dat", ch, 'O', ier);
    ASSERT_EQ(ier, 0);
    std::string line;
    ASSERT_TRUE(orv::io::channels().read_line(ch, line));
    EXPECT_EQ(line, "one");
    PKGCLOSE(ch, 'K', ier);
    EXPECT_EQ(ier, 0);
}

TEST_F(PackageFilesTest, ChannelsComeFromTheRangeUntilItIsExhausted) {
    state().channels.assign(12, 12);
    int ch = 0;
    int ier = -1;
    PKGOPEN("a.out", ch, 'U', ier);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(ch, 12);
    int ch2 = 0;
    PKGOPEN("b.out", ch2, 'U', ier);
    EXPECT_EQ(ier, kNoFreeChannel);
    EXPECT_FALSE(fs::exists("b.out"));

    // Closing frees the number for the next open.
    PKGCLOSE(ch, 'K', ier);
    ASSERT_EQ(ier, 0);
    PKGOPEN("b.out", ch2, 'U', ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(ch2, 12);
}

// A number that another part of the process has open is passed over, so the
// package never disturbs a file it did not open.
TEST_F(PackageFilesTest, ChannelOpenElsewhereInTheProcessIsSkipped) {
    ASSERT_EQ(orv::io::channels().open(10, "report.txt", orv::io::OpenStatus::Unknown),
              orv::io::ChannelResult::Ok);
    state().channels.assign(10, 11);
    int ch = 0;
    int ier = -1;
    PKGOPEN("pkg.out", ch, 'U', ier);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(ch, 11);
    EXPECT_EQ(orv::io::channels().file_of(10), fs::path("report.txt"));

    state().channels.assign(10, 10);
    PKGOPEN("other.out", ch, 'U', ier);
    EXPECT_EQ(ier, kNoFreeChannel);
}

TEST_F(PackageFilesTest, RangeOutsideTheChannelNumbersGivesNoChannel) {
    for (auto [lo, hi] : {std::pair{0, 0}, std::pair{201, 250}, std::pair{14, 10}}) {
        state().channels.assign(lo, hi);
        int ch = 0;
        int ier = -1;
        PKGOPEN("x.out", ch, 'U', ier);
        EXPECT_EQ(ier, kNoFreeChannel) << lo << ".." << hi;
    }
}

TEST_F(PackageFilesTest, CloseKeepsOrDeletesAndRefusesUnusedChannels) {
    int ch = 0;
    int ier = -1;
    PKGOPEN("keep.out", ch, 'N', ier);
    ASSERT_EQ(ier, 0);
    PKGCLOSE(ch, 'K', ier);
    EXPECT_EQ(ier, 0);
    EXPECT_TRUE(fs::exists("keep.out"));

    PKGOPEN("keep.out", ch, 'O', ier);
    ASSERT_EQ(ier, 0);
    PKGCLOSE(ch, 'D', ier);
    EXPECT_EQ(ier, 0);
    EXPECT_FALSE(fs::exists("keep.out"));

    // Closed twice, never opened, or outside the channel numbers.
    for (int n : {ch, 13, 0, -1, 201}) {
        PKGCLOSE(n, 'K', ier);
        EXPECT_EQ(ier, kCloseNotInUse) << "channel " << n;
    }
}

TEST_F(PackageFilesTest, FileNamesAreBlankPaddedFields) {
    spit("abc.dat", "x\n");
    char exists = ' ';
    int ier = -1;
    FILEEXIST("abc.dat             ", exists, ier);  // the full 20-character field
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(exists, 'O');
    FILEEXIST("missing.dat", exists, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(exists, 'N');

    int ch = 0;
    PKGOPEN("abc.dat             ", ch, 'O', ier);
    EXPECT_EQ(ier, 0);
    PKGCLOSE(ch, 'K', ier);

    // A name that does not fit its field is refused, never cut to another name.
    spit("a_name_of_twenty_one", "x\n");
    FILEEXIST("a_name_of_twenty_one_", exists, ier);
    EXPECT_EQ(ier, kInquireFailed);
    PKGOPEN("a_name_of_twenty_one_", ch, 'U', ier);
    EXPECT_EQ(ier, kInquireFailed);
    FILEEXIST("                    ", exists, ier);
    EXPECT_EQ(ier, kInquireFailed);
}

TEST_F(PackageFilesTest, MessageFileHoldsOnlyTheLastMessage) {
    state().channels.assign(10, 10);  // each message must free its channel again
    RTNMSG(2, "Unable to open the output file.");
    RTNMSG(1, "PH flash not converged");
    EXPECT_EQ(slurp("QARN.RTN"), "-1\nPH flash not converged\n");
    RTNMSG(0, std::string(120, 'm') + "  ");
    EXPECT_EQ(slurp("QARN.RTN"), "0\n" + std::string(120, 'm') + "  \n");
    EXPECT_FALSE(state().channels.in_use(10));
}

// A message the file already holds is not written again (a refusal repeated
// at every evaluation of a long run once created the file anew each time):
// the file keeps its modification time; another message rewrites it.
TEST_F(PackageFilesTest, MessageFileHoldingTheMessageIsLeftAsItIs) {
    state().channels.assign(10, 10);
    const std::string message = "Composition must be non-negative with a positive sum";
    RTNMSG(1, message);
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time("QARN.RTN", long_ago);
    RTNMSG(1, message);
    EXPECT_EQ(fs::last_write_time("QARN.RTN"), long_ago);
    RTNMSG(0, message);
    EXPECT_NE(fs::last_write_time("QARN.RTN"), long_ago);
    EXPECT_EQ(slurp("QARN.RTN"), "0\n" + message + "\n");
    EXPECT_FALSE(state().channels.in_use(10));
}

// The file as the package left it is not read again for the same message;
// one removed or changed since (even to a message of the same size) is
// written again.
TEST_F(PackageFilesTest, MessageFileChangedSinceItWasWrittenIsWrittenAgain) {
    state().channels.assign(10, 10);
    const std::string message = "No two phase solution at current pressure";
    RTNMSG(1, message);
    fs::remove("QARN.RTN");
    RTNMSG(1, message);
    EXPECT_EQ(slurp("QARN.RTN"), "-1\n" + message + "\n");

    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    spit("QARN.RTN", "-1\nSome other message of the very same size.\n");
    fs::last_write_time("QARN.RTN", long_ago);
    RTNMSG(1, message);
    EXPECT_EQ(slurp("QARN.RTN"), "-1\n" + message + "\n");
    EXPECT_FALSE(state().channels.in_use(10));
}

TEST_F(PackageFilesTest, MessageFileFailureIsIgnored) {
    state().channels.assign(0, 0);
    RTNMSG(1, "lost");  // no channel: nothing written, nothing thrown
    EXPECT_FALSE(fs::exists("QARN.RTN"));
}

TEST_F(PackageFilesTest, WarningsAndErrorsGoToThePrintChannel) {
    struct Case {
        int kind;
        const char* expected;
    };
    const Case cases[] = {
        {1, "\n*** WARNING ***\nTwo-phase flash: no convergence\n\n"},
        {2, "\n*** ERROR ***\nTwo-phase flash: no convergence\n\n"},
        {3, "Two-phase flash: no convergence\n\n"},
    };
    // Print channel 0: the console.
    for (const Case& c : cases) {
        std::ostringstream console;
        orv::io::channels().set_default_output(&console);
        ERRWARN(c.kind, "Two-phase flash: no convergence");
        orv::io::channels().set_default_output(nullptr);
        EXPECT_EQ(console.str(), c.expected) << "kind " << c.kind;
    }

    // A print file opened by the package.
    int ch = 0;
    int ier = -1;
    PKGOPEN("print.out", ch, 'A', ier);
    ASSERT_EQ(ier, 0);
    state().flash.print_channel = ch;
    std::ostringstream console;
    orv::io::channels().set_default_output(&console);
    ERRWARN(1, "Two-phase flash: no convergence");
    orv::io::channels().set_default_output(nullptr);
    PKGCLOSE(ch, 'K', ier);
    EXPECT_EQ(console.str(), "");
    EXPECT_EQ(slurp("print.out"), cases[0].expected);
}

} // namespace
