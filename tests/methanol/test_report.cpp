#include "methanol/report.hpp"

#include "methanol/conventions.hpp"
#include "methanol_fixture.hpp"
#include "tests/support/capture_stdout.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orv::methanol {
namespace {

class Report : public test::MethanolTest {};

// Fw.d as printf writes it, or w asterisks when it does not fit.
std::string F(double v, int w, int d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    std::string s(buf);
    return static_cast<int>(s.size()) > w ? std::string(static_cast<std::size_t>(w), '*') : s;
}

std::string I(int v, int w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*d", w, v);
    return buf;
}

struct Tables {
    std::vector<double> param = std::vector<double>(200, 0.0);
    std::vector<double> profile = std::vector<double>(121 * 12, 0.0);
    std::vector<double> streams = std::vector<double>(25 * 11, 0.0);
    std::vector<double> results = std::vector<double>(100, 0.0);
    std::vector<double> none;
};

TEST_F(Report, RowsFollowTheirFormatsAndOverflowAsAsterisks) {
    Tables t;
    slot(t.param, 6) = 10;
    const ColumnMajor<double> s(t.streams, 12, 11, 12);
    const double ordinary[11] = {82.71, 225.0, -1.2345e6, 50000.0, 0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0.0};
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
    ASSERT_EQ(lines.size(), 6u + 12u + 4u + 10u);
    EXPECT_EQ(lines[2], "NY ITERASJON    3");
    EXPECT_EQ(lines[3], "Prosess");
    auto row = [](int r, const double* v) {
        std::string l = " " + I(r, 2) + "  " + F(v[0], 7, 2) + "  " + F(v[1], 7, 2) + "  " + test::fortran_e(v[2], 11, 4) +
                        F(v[3], 9, 1);
        for (int c = 4; c < 11; ++c) l += "  " + F(v[c], 7, 4);
        return l;
    };
    EXPECT_EQ(lines[6], row(1, ordinary));
    EXPECT_EQ(lines[7], row(2, overflow));
    EXPECT_EQ(lines[19], "Reaktor");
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
    for (const auto& c : cases) EXPECT_EQ(error_line(c.code), c.line) << c.code;

    Tables t;
    slot(t.param, 6) = 1;
    {
        orv::test::CaptureStdout console;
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
    t.results[10] = 1e8;  // the primary reformer's duty does not fit F7.2
    t.results[60] = 240.27;
    OUTPUT_MEOH(17, 1, t.param, t.none, t.none, t.none, t.none, t.none, t.profile, t.streams, t.results, 0);
    const auto lines = take_lines();
    ASSERT_EQ(lines.size(), 6u + 25u + 4u + 2u + 14u);
    EXPECT_EQ(lines[lines.size() - 13], "Entalpi primref [kJ/h]        *******");
    EXPECT_EQ(lines[lines.size() - 3], "Kjølevann temperatur [C]       240.27");
    EXPECT_EQ(lines[lines.size() - 1], "Damp fra reaktor (ton/h)         0.00");
}

} // namespace
} // namespace orv::methanol
