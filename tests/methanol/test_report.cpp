#include "methanol/report.hpp"

#include "methanol/conventions.hpp"
#include "methanol_fixture.hpp"
#include "tests/support/capture_stdout.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::methanol {
namespace {

class Report : public test::MethanolTest {};

// Fw.d as printf writes it, or w asterisks when it does not fit.
std::string F(double v, int w, int d) {
    // The buffer is only 64 bytes, so 1e120 in %f is cut short; its length still exceeds w, so the
    // overflow test below works.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    std::string s(buf);
    // Example: F(123456.0, 7, 2) formats to "123456.00", nine characters, which is more than 7, so
    // it returns "*******".
    return static_cast<int>(s.size()) > w ? std::string(static_cast<std::size_t>(w), '*') : s;
}

// Right-justifies v in width w; unlike F, a wider number is printed as it is, not replaced by
// asterisks.
std::string I(int v, int w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*d", w, v);
    return buf;
}

// param has 200 slots, profile is 121 rows by 12 columns, streams 25 rows by 11 columns and
// results 100 values; none is an empty vector for the arguments these reports do not read.
struct Tables {
    std::vector<double> param = std::vector<double>(200, 0.0);
    std::vector<double> profile = std::vector<double>(121 * 12, 0.0);
    std::vector<double> streams = std::vector<double>(25 * 11, 0.0);
    std::vector<double> results = std::vector<double>(100, 0.0);
    std::vector<double> none;
};

TEST_F(Report, RowsFollowTheirFormatsAndOverflowAsAsterisks) {
    Tables t;
    // Slot 6 sets how many profile rows are printed: 10 here, so profile row 10 is the last line
    // and row 11 never appears.
    slot(t.param, 6) = 10;
    const ColumnMajor<double> s(t.streams, 12, 11, 12);
    const double ordinary[11] = {82.71, 225.0, -1.2345e6, 50000.0, 0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0.0};
    // Mixes values that overflow their fields with values that fit. Example: 123456.0 needs nine
    // characters in F7.2 and turns into asterisks, while 0.25 fits F7.4.
    const double overflow[11] = {123456.0, -99999.0, 1e120, 1e12, 12.0, -0.5, 0.25, 0.125, 1.0, 0.0, 100.0};
    for (int c = 1; c <= 11; ++c) {
        s.at1(1, c) = ordinary[c - 1];
        s.at1(2, c) = overflow[c - 1];
    }
    const ColumnMajor<double> p(t.profile, 121, 12);
    const double prow[11] = {7.46, 81.86, 240.65, 0.011, 0.039, 0.623, 0.022, 0.068, 1.0, 240.3, 240.9};
    for (int c = 1; c <= 11; ++c) p.at1(10, c) = prow[c - 1];
    p.at1(11, 1) = 99.0;  // beyond slot 6: not printed
    OUTPUT_LOOP(17, 3, t.param, t.none, t.none, t.none, t.none, t.none, t.profile, t.streams, 0);
    const auto lines = take_lines();
    // 6 heading lines, the 12 stream rows, 4 lines around "Reaktor", then the 10 profile rows; so
    // stream rows start at index 6 and "Reaktor" sits at index 19.
    ASSERT_EQ(lines.size(), 6u + 12u + 4u + 10u);
    EXPECT_EQ(lines[2], "NY ITERASJON    3");
    EXPECT_EQ(lines[3], "Prosess");
    // A stream row is the row number in I2, then F7.2, F7.2, E11.4, F9.1 and seven F7.4 fields.
    auto row = [](int r, const double* v) {
        std::string l = " " + I(r, 2) + "  " + F(v[0], 7, 2) + "  " + F(v[1], 7, 2) + "  " + test::fortran_e(v[2], 11, 4) +
                        F(v[3], 9, 1);
        for (int c = 4; c < 11; ++c) l += "  " + F(v[c], 7, 4);
        return l;
    };
    EXPECT_EQ(lines[6], row(1, ordinary));
    EXPECT_EQ(lines[7], row(2, overflow));
    EXPECT_EQ(lines[19], "Reaktor");
    // A profile row prints only its first nine columns, as F5.2, F7.2, F7.2 and six F7.4 fields,
    // so 240.3 and 240.9 are left out.
    std::string expected = F(prow[0], 5, 2) + "  " + F(prow[1], 7, 2) + "  " + F(prow[2], 7, 2);
    for (int c = 3; c < 9; ++c) expected += "  " + F(prow[c], 7, 4);
    EXPECT_EQ(lines.back(), expected);
}

TEST_F(Report, ErrorLinesByCode) {
    const struct {
        int code;
        const char* line;
    } cases[] = {
        {11, " Feil oppstått under løsningen av loopen, maksimum antall iterasjoner "},
        {13, " Feil oppstått under løsningen av loopen, Broyden gir feilkode   3"},
        {22, " Feil oppstått under beregning av reaktoren, Lsode gir feilkode -2"},
        {431, " Ingen løsning i rutinen for mixer"},
        {401, " Ingen løsning i rutinen for mixer"},
        {31, " Ingen løsning i rutinen for mixer"},
        {501, " Ingen løsning i rutinen for varmeveksler"},
        {541, " Ingen løsning i rutinen for varmeveksler"},
        {201, " Feil oppstått i metanolmodellen, feilkode  201"},
    };
    // Several codes share one text: 31, 401 and 431 give the mixer line, and 501 and 541 give the
    // heat-exchanger line. A code with no text of its own, such as 201, is printed in the generic
    // line.
    for (const auto& c : cases) EXPECT_EQ(error_line(c.code), c.line) << c.code;

    Tables t;
    slot(t.param, 6) = 1;
    {
        orv::test::CaptureStdout console;
        // A nonzero code writes two lines to the console and puts the error line first in the
        // report. Code 0 writes nothing to the console and leaves an empty first line.
        OUTPUT_MEOH(17, 1, t.param, t.none, t.none, t.none, t.none, t.none, t.profile, t.streams, t.results, 22);
        EXPECT_EQ(console.text(), "  Feil i oppstått i under løsningen av loop-modellen\n"
                                  "  Feilmelding skrevet til filen: standard output\n");
    }
    EXPECT_EQ(take_lines().front(), error_line(22));
    {
        orv::test::CaptureStdout console;
        OUTPUT_MEOH(17, 1, t.param, t.none, t.none, t.none, t.none, t.none, t.profile, t.streams, t.results, 0);
        EXPECT_TRUE(console.text().empty());
    }
    EXPECT_EQ(take_lines().front(), "");
}

TEST_F(Report, MeohResultLines) {
    Tables t;
    slot(t.param, 6) = 2;
    // Results are zero-based here; index 10 is position 11 in report_tables.
    t.results[10] = 1e8;  // the primary reformer's duty does not fit F7.2
    t.results[60] = 240.27;
    OUTPUT_MEOH(17, 1, t.param, t.none, t.none, t.none, t.none, t.none, t.profile, t.streams, t.results, 0);
    const auto lines = take_lines();
    // 6 heading lines, 25 stream rows, 4 lines, 2 profile rows (slot 6 is 2), then 14 result
    // lines.
    ASSERT_EQ(lines.size(), 6u + 25u + 4u + 2u + 14u);
    EXPECT_EQ(lines[lines.size() - 13], "Entalpi primref [kJ/h]        *******");
    EXPECT_EQ(lines[lines.size() - 3], "Kjølevann temperatur [C]       240.27");
    EXPECT_EQ(lines[lines.size() - 1], "Damp fra reaktor (ton/h)         0.00");
}

// Whole reports against files composed from the field formats by
// tests/data/methanol/compose_reports.py, which fills the same tables by the
// same formulas with tables shaped like a converged run's: every heading,
// every field, and the asterisks of result values that overflow F7.2.
std::string expected_report(const char* name) {
    // Read in binary mode so the file's bytes, line endings included, are compared exactly with
    // joined's "\n"-terminated text.
    std::ifstream in(std::filesystem::path(ORV_TEST_DATA_DIR) / "methanol" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Tables report_tables() {
    Tables t;
    slot(t.param, 6) = 10;
    const ColumnMajor<double> s(t.streams, 25, 11);
    for (int r = 1; r <= 25; ++r) {
        const double row[4] = {50.0 + r * 1.25, 30.0 + r * 9.5, -(r * 123456.7), 1000.0 * r + 0.3};
        for (int c = 1; c <= 4; ++c) s.at1(r, c) = row[c - 1];
        // The seven fraction columns cycle with r % 3; for example, row 4 gets 0.02 to 0.08.
        for (int c = 1; c <= 7; ++c) s.at1(r, 4 + c) = 0.01 * (c + r % 3);
    }
    const ColumnMajor<double> p(t.profile, 121, 12);
    for (int j = 1; j <= 10; ++j) {
        p.at1(j, 1) = (j - 1) * 0.75;
        p.at1(j, 2) = 80.0 - j * 0.13;
        p.at1(j, 3) = 220.0 + j * 2.5;
        for (int c = 1; c <= 5; ++c) p.at1(j, 3 + c) = 0.02 * c + j * 0.001;
        p.at1(j, 9) = 1.0 - j * 0.01;
        p.at1(j, 10) = 215.0 + j * 1.5;
        p.at1(j, 11) = 225.0 + j * 2.25;
    }
    // Positions are one-based and are shifted down by one on the next line; 1e8 at position 11
    // overflows F7.2 and prints as asterisks.
    const std::pair<int, double> results[] = {{11, 1e8},      {31, 12345.67}, {32, 2.5e6}, {41, 1234.5},
                                              {42, 987654.32}, {61, 240.27},   {62, 55.5}};
    for (const auto& [position, value] : results) t.results[static_cast<std::size_t>(position - 1)] = value;
    return t;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

TEST_F(Report, WholeReportsMatchTheComposedFiles) {
    const Tables t = report_tables();
    // The stand-alone loop's table has 12 rows: the first 12 of the same rows.
    std::vector<double> loop_streams(12 * 11);
    const ColumnMajor<const double> all(t.streams, 25, 11);
    const ColumnMajor<double> loop(loop_streams, 12, 11);
    for (int r = 1; r <= 12; ++r)
        for (int c = 1; c <= 11; ++c) loop.at1(r, c) = all.at1(r, c);
    OUTPUT_LOOP(17, 7, t.param, t.none, t.none, t.none, t.none, t.none, t.profile, loop_streams, 0);
    EXPECT_EQ(joined(take_lines()), expected_report("loop_report.txt"));
    OUTPUT_MEOH(17, 7, t.param, t.none, t.none, t.none, t.none, t.none, t.profile, t.streams, t.results, 0);
    EXPECT_EQ(joined(take_lines()), expected_report("meoh_report.txt"));
}

} // namespace
} // namespace orv::methanol
