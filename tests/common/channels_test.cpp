// Numbered channels: open statuses, reading and writing, the default output,
// and the OPEN_FILE / CLOSE_FILE operations of the report files.
#include "common/channels.hpp"
#include "common/confined_open.hpp"
#include "common/file_channels.hpp"
#include "common/written_files.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

using orv::io::ChannelResult;
using orv::io::channels;
using orv::io::CloseStatus;
using orv::io::OpenStatus;

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put(const std::filesystem::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
}

// Every test starts with all channels closed and the default output captured.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        channels().reset();
        channels().set_default_output(&console_);
    }
    void TearDown() override { channels().reset(); }

    orv::test::ScopedTempDir dir_;
    std::ostringstream console_;
};

struct OpenCase {
    const char* name;
    OpenStatus status;
    std::optional<std::string> before;  // file content before the open; nullopt: absent
    ChannelResult result;
    std::optional<std::string> after;   // content after writing "X" and closing
};

TEST_F(ChannelTest, OpenStatusesOnPresentAndAbsentFiles) {
    const std::vector<OpenCase> cases = {
        {"old absent", OpenStatus::Old, std::nullopt, ChannelResult::Missing, std::nullopt},
        // the written record becomes the last one: no stale tail of the old content
        {"old present", OpenStatus::Old, "first line\nsecond\n", ChannelResult::Ok, "X\n"},
        {"new absent", OpenStatus::New, std::nullopt, ChannelResult::Ok, "X\n"},
        {"new present", OpenStatus::New, "keep me\n", ChannelResult::Exists, "keep me\n"},
        {"unknown absent", OpenStatus::Unknown, std::nullopt, ChannelResult::Ok, "X\n"},
        {"unknown present", OpenStatus::Unknown, "old\nold\n", ChannelResult::Ok, "X\n"},
        {"append absent", OpenStatus::Append, std::nullopt, ChannelResult::Ok, "X\n"},
        {"append present", OpenStatus::Append, "a\nb\n", ChannelResult::Ok, "a\nb\nX\n"},
        // a last line without its line end stays whole; the record starts a new line
        {"append unterminated", OpenStatus::Append, "a\nb", ChannelResult::Ok, "a\nb\nX\n"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = std::string(c.name) + ".txt";
        if (c.before) put(file, *c.before);

        EXPECT_EQ(channels().open(21, file, c.status), c.result);
        EXPECT_EQ(channels().is_open(21), c.result == ChannelResult::Ok);
        if (c.result == ChannelResult::Ok) {
            EXPECT_EQ(channels().file_of(21), file);
            channels().write_line(21, "X");
            EXPECT_EQ(channels().close(21), ChannelResult::Ok);
        }
        if (c.after) {
            EXPECT_EQ(slurp(file), *c.after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(file));
        }
    }
    EXPECT_EQ(console_.str(), "");
}

// A present file opened as Unknown starts empty: nothing of its
// old content may be read or kept, whether the channel reads first, is
// closed unwritten, or writes less than the file held.
TEST_F(ChannelTest, UnknownKeepsNothingOfThePresentFile) {
    put("read.txt", "old\nold\n");
    ASSERT_EQ(channels().open(21, "read.txt", OpenStatus::Unknown), ChannelResult::Ok);
    std::string line;
    EXPECT_FALSE(channels().read_line(21, line));
    channels().write_line(21, "X");
    channels().rewind(21);
    EXPECT_TRUE(channels().read_line(21, line));
    EXPECT_EQ(line, "X");
    EXPECT_FALSE(channels().read_line(21, line));
    EXPECT_EQ(channels().close(21), ChannelResult::Ok);
    EXPECT_EQ(slurp("read.txt"), "X\n");

    put("unwritten.txt", "old\n");
    ASSERT_EQ(channels().open(22, "unwritten.txt", OpenStatus::Unknown), ChannelResult::Ok);
    EXPECT_EQ(channels().close(22), ChannelResult::Ok);
    EXPECT_EQ(slurp("unwritten.txt"), "");
}

TEST_F(ChannelTest, OpenAndCloseErrors) {
    EXPECT_EQ(channels().open(-1, "a.txt", OpenStatus::Unknown), ChannelResult::BadUnit);
    EXPECT_EQ(channels().open(orv::io::kMaxChannel + 1, "a.txt", OpenStatus::Unknown),
              ChannelResult::BadUnit);
    EXPECT_EQ(channels().open(30, "no-such-dir/a.txt", OpenStatus::Unknown),
              ChannelResult::OpenFailed);
    EXPECT_FALSE(channels().is_open(30));

    ASSERT_EQ(channels().open(30, "a.txt", OpenStatus::Unknown), ChannelResult::Ok);
    EXPECT_EQ(channels().open(30, "b.txt", OpenStatus::Unknown), ChannelResult::InUse);
    EXPECT_EQ(channels().file_of(30), std::filesystem::path("a.txt"));

    EXPECT_EQ(channels().close(31), ChannelResult::NotOpen);
    EXPECT_EQ(channels().close(-5), ChannelResult::BadUnit);
    EXPECT_EQ(channels().close(30, CloseStatus::Delete), ChannelResult::Ok);
    EXPECT_FALSE(std::filesystem::exists("a.txt"));
    EXPECT_EQ(channels().close(30), ChannelResult::NotOpen);
}

// The file created by a first New open, still empty, already blocks a second.
// Whatever the status, a channel opens only a regular file beneath its
// directory: a link planted out of it, a FIFO (without waiting for a writer)
// and a directory fail, and nothing outside is written or created.
TEST_F(ChannelTest, OnlyRegularFilesBeneathTheDirectoryOpen) {
    const std::filesystem::path outside = dir_.path().string() + "-outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "target") << "untouched";
    std::filesystem::create_symlink(outside / "target", "link.txt");
    std::filesystem::create_symlink(outside / "absent", "dangling.txt");
    std::filesystem::create_symlink(outside, "out");
    ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
    std::filesystem::create_directory("folder.txt");
    for (const OpenStatus status : {OpenStatus::Old, OpenStatus::New, OpenStatus::Unknown, OpenStatus::Append}) {
        for (const char* name : {"link.txt", "dangling.txt", "out/target", "out/new", "fifo.txt", "folder.txt"}) {
            const ChannelResult result = channels().open(20, name, status);
            EXPECT_NE(result, ChannelResult::Ok) << name << " status " << static_cast<int>(status);
            if (result == ChannelResult::Ok) channels().close(20);
        }
    }
    std::ifstream in(outside / "target");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
    EXPECT_FALSE(std::filesystem::exists(outside / "absent"));
    EXPECT_FALSE(std::filesystem::exists(outside / "new"));
    // An absolute name stays in its own folder, which may be anywhere.
    EXPECT_EQ(channels().open(20, outside / "target", OpenStatus::Append), ChannelResult::Ok);
    channels().close(20);
    std::filesystem::remove_all(outside);
}

// Files may hold no more than `bytes` while the object lives, as on a disk
// that is full (the limit holds for root too); a write beyond it fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// A file to be written that cannot be opened, and one whose writes do not
// fit, are noted as the run's write failures, once per file, and the close
// of the latter fails; a file to be read that is refused is the reader's
// affair.
TEST_F(ChannelTest, FilesThatCannotBeWrittenAreNoted) {
    orv::io::ClearWriteFailures();
    EXPECT_EQ(channels().open(20, "absent.txt", OpenStatus::Old), ChannelResult::Missing);
    EXPECT_EQ(channels().why(), "absent.txt does not exist");
    EXPECT_FALSE(orv::io::FirstWriteFailure());

    std::filesystem::create_directory("folder.txt");
    EXPECT_EQ(channels().open(20, "folder.txt", OpenStatus::Unknown), ChannelResult::OpenFailed);
    EXPECT_EQ(orv::io::FirstWriteFailure().value_or("").rfind("folder.txt is a directory", 0), 0u);

    orv::io::ClearWriteFailures();
    {
        FileSizeLimit full(1000);
        ASSERT_EQ(channels().open(21, "big.txt", OpenStatus::Unknown), ChannelResult::Ok);
        for (int i = 0; i < 100; ++i) channels().write_line(21, std::string(99, 'x'));
        EXPECT_EQ(channels().close(21), ChannelResult::CloseFailed);
        EXPECT_FALSE(orv::io::AppendToFile("big.txt", "more"));
        std::FILE* stream = std::fopen("other.txt", "w");
        ASSERT_NE(stream, nullptr);
        for (int i = 0; i < 100; ++i) std::fputs(std::string(99, 'y').c_str(), stream);
        EXPECT_FALSE(orv::io::CloseWritten(stream, "other.txt"));
    }
    EXPECT_EQ(orv::io::FirstWriteFailure(), "big.txt could not be written: File too large");
    EXPECT_EQ(console_.str(), "");  // the channel's lines never went to the console
    orv::io::ClearWriteFailures();
}

TEST_F(ChannelTest, NewCreatesExclusively) {
    EXPECT_EQ(channels().open(40, "scratch.dat", OpenStatus::New), ChannelResult::Ok);
    EXPECT_EQ(channels().open(41, "scratch.dat", OpenStatus::New), ChannelResult::Exists);
    channels().write_line(40, "mine");
    channels().close(40);
    EXPECT_EQ(slurp("scratch.dat"), "mine\n");
}

TEST_F(ChannelTest, AppendKeepsLongLinesIntact) {
    const std::string long_line(300, 'q');
    const std::string tail = std::string(150, 'z') + "end";
    put("log.rpt", long_line + "\n" + tail + "\n");

    ASSERT_EQ(channels().open(7, "log.rpt", OpenStatus::Append), ChannelResult::Ok);
    const std::string added = std::string(299, 'n') + "!";
    channels().write_line(7, added);
    // Reading from the start shows every line whole, the new one last.
    channels().rewind(7);
    std::vector<std::string> lines;
    for (std::string line; channels().read_line(7, line);) lines.push_back(line);
    channels().close(7);

    EXPECT_EQ(lines, (std::vector<std::string>{long_line, tail, added}));
    EXPECT_EQ(slurp("log.rpt"), long_line + "\n" + tail + "\n" + added + "\n");
}

TEST_F(ChannelTest, ReadLineDropsCarriageReturnAndReportsEnd) {
    put("in.chr", "CH    6\r\n\r\n  1.5  2.5\r\nlast without end");
    ASSERT_EQ(channels().open(12, "in.chr", OpenStatus::Old), ChannelResult::Ok);

    std::vector<std::string> lines;
    for (std::string line; channels().read_line(12, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"CH    6", "", "  1.5  2.5", "last without end"}));

    std::string line = "untouched";
    EXPECT_FALSE(channels().read_line(12, line));
    channels().rewind(12);
    ASSERT_TRUE(channels().read_line(12, line));
    EXPECT_EQ(line, "CH    6");

    // An unopened channel has nothing to read (it never reads standard input).
    EXPECT_FALSE(channels().read_line(13, line));
}

// A file opened to be read keeps the limits of every input file: above the
// data-file size limit it is refused at the open; a line of more than 750
// characters (a carriage return before its end aside) stops the reading,
// named with the file and the line.
TEST_F(ChannelTest, FilesOpenedToBeReadKeepTheInputLimits) {
    const std::string longest(orv::kMaxDataLineLength, 'x');
    put("in.chr", "first\n" + longest + "\r\n" + longest + "\n" + longest + "y\nnever read\n");
    ASSERT_EQ(channels().open(12, "in.chr", OpenStatus::Old), ChannelResult::Ok);
    std::vector<std::string> lines;
    for (std::string line; channels().read_line(12, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", longest, longest}));
    EXPECT_EQ(channels().read_fault(12), "in.chr line 4 is longer than 750 characters");
    channels().rewind(12);
    std::string line;
    ASSERT_TRUE(channels().read_line(12, line));
    EXPECT_EQ(channels().read_fault(12), "");
    channels().close(12);

    put("ends.chr", "last line without end");
    ASSERT_EQ(channels().open(13, "ends.chr", OpenStatus::Old), ChannelResult::Ok);
    while (channels().read_line(13, line)) {
    }
    EXPECT_EQ(channels().read_fault(13), "");

    orv::SetDataFileSizeLimit(1000);
    put("big.chr", std::string(1001, '\n'));
    EXPECT_EQ(channels().open(14, "big.chr", OpenStatus::Old), ChannelResult::OpenFailed);
    EXPECT_EQ(channels().why(), "big.chr is larger than the data-file size limit of 1000 bytes");
    put("big.chr", std::string(1000, '\n'));
    EXPECT_EQ(channels().open(14, "big.chr", OpenStatus::Old), ChannelResult::Ok);
    orv::SetDataFileSizeLimit(0);
}

// Reading and writing one channel: records written after reading replace
// the rest of the file, and a rewind shows what was written.
TEST_F(ChannelTest, ReadThenWriteOnOneChannel) {
    put("data.txt", "keep\ndrop 1\ndrop 2\n");
    ASSERT_EQ(channels().open(15, "data.txt", OpenStatus::Old), ChannelResult::Ok);
    std::string line;
    ASSERT_TRUE(channels().read_line(15, line));
    EXPECT_EQ(line, "keep");
    channels().write_line(15, "new");
    channels().write(15, "two\nparts\n");
    EXPECT_FALSE(channels().read_line(15, line));

    channels().rewind(15);
    std::vector<std::string> lines;
    while (channels().read_line(15, line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"keep", "new", "two", "parts"}));
    channels().close(15);
    EXPECT_EQ(slurp("data.txt"), "keep\nnew\ntwo\nparts\n");
}

TEST_F(ChannelTest, UnopenedChannelsWriteToTheDefaultOutput) {
    channels().write_line(6, "line on 6");
    channels().write(10, "part ");
    channels().write_line(10, "and rest");
    channels().write_line(orv::io::kMaxChannel + 5, "out of range");
    EXPECT_EQ(console_.str(), "line on 6\npart and rest\nout of range\n");

    // A channel closed again writes to the default output once more.
    ASSERT_EQ(channels().open(6, "six.txt", OpenStatus::Unknown), ChannelResult::Ok);
    channels().write_line(6, "in file");
    channels().close(6);
    channels().write_line(6, "back");
    EXPECT_EQ(slurp("six.txt"), "in file\n");
    EXPECT_EQ(console_.str(), "line on 6\npart and rest\nout of range\nback\n");

    channels().set_default_output(nullptr);
    EXPECT_EQ(&channels().default_output(), &std::cout);
}

TEST_F(ChannelTest, ResetClosesEveryChannelKeepingFiles) {
    ASSERT_EQ(channels().open(17, "a.txt", OpenStatus::Unknown), ChannelResult::Ok);
    ASSERT_EQ(channels().open(19, "b.txt", OpenStatus::Unknown), ChannelResult::Ok);
    channels().write_line(17, "a");
    channels().write_line(19, "b");
    channels().reset();
    EXPECT_FALSE(channels().is_open(17));
    EXPECT_FALSE(channels().is_open(19));
    EXPECT_EQ(slurp("a.txt"), "a\n");
    EXPECT_EQ(slurp("b.txt"), "b\n");
    EXPECT_EQ(&channels().default_output(), &std::cout);
}

TEST_F(ChannelTest, OpenFileReplacesContentStartingWithTheTextLine) {
    put("RunExModel.txt", "an old report\nwith two lines and more text than the new one\n");
    EXPECT_TRUE(orv::io::OPEN_FILE(17, "RunExModel.txt", "Tue Mar  4 10:15:00 2025"));
    EXPECT_TRUE(channels().is_open(17));
    channels().write_line(17, " Metanol rapport");
    orv::io::CLOSE_FILE(17);

    EXPECT_FALSE(channels().is_open(17));
    EXPECT_EQ(slurp("RunExModel.txt"), "Tue Mar  4 10:15:00 2025\n Metanol rapport\n");
    EXPECT_EQ(console_.str(), "");
}

TEST_F(ChannelTest, OpenFileFailureWritesMessageOnChannelOne) {
    EXPECT_FALSE(orv::io::OPEN_FILE(19, "missing-dir/RunImsl.txt", "stamp"));
    EXPECT_FALSE(channels().is_open(19));
    EXPECT_EQ(console_.str(), "Feil ved åpning av fil\n");

    // Later writes on the channel go where an unopened channel writes.
    channels().write_line(19, "iteration 1");
    EXPECT_EQ(console_.str(), "Feil ved åpning av fil\niteration 1\n");
    EXPECT_FALSE(std::filesystem::exists("missing-dir"));
}

TEST_F(ChannelTest, CloseFileOfANeverOpenedChannelDoesNothing) {
    orv::io::CLOSE_FILE(17);
    orv::io::CLOSE_FILE(1);
    orv::io::CLOSE_FILE(-3);
    EXPECT_FALSE(channels().is_open(17));
    EXPECT_EQ(console_.str(), "");
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// A second initialisation without a stop: the channel moves to the new file
// and the first report stays complete.
TEST_F(ChannelTest, OpenFileOnAnOpenChannelClosesTheFirstFile) {
    ASSERT_TRUE(orv::io::OPEN_FILE(17, "first.txt", "one"));
    channels().write_line(17, "body");
    ASSERT_TRUE(orv::io::OPEN_FILE(17, "second.txt  ", "two"));
    orv::io::CLOSE_FILE(17);
    EXPECT_EQ(slurp("first.txt"), "one\nbody\n");
    // trailing blanks of a fixed-length name are not part of the name
    EXPECT_EQ(slurp("second.txt"), "two\n");
}

} // namespace
