#include "pvt/charfile.hpp"

#include "common/channels.hpp"
#include "common/confined_open.hpp"
#include "common/error.hpp"
#include "pvt/database.hpp"
#include "pvt/package_files.hpp"
#include "pvt/state.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string fixture(const std::string& name) {
    return slurp(std::string(ORV_TEST_DATA_DIR) + "/charfile/" + name);
}

void put(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

const std::string kReadFailure = "-1\n Error in read of component data file\n";

FluidComponent component(int index, double z, const std::string& name, double Pc, double Tc,
                         double omega, double M, double rho, double Tb, double tp,
                         std::array<double, 3> extra, double hfus, double tmelt, double wax) {
    FluidComponent c;
    c.index = index;
    c.code = code_of_index(index);
    c.z = z;
    c.name = name;
    c.Pc_atm = Pc;
    c.Tc_K = Tc;
    c.omega = omega;
    c.M_gmol = M;
    c.rho_gcm3 = rho;
    c.Tb_K = Tb;
    c.tp_gmol = tp;
    c.extra = extra;
    c.dHfus_calmol = hfus;
    c.Tmelt_K = tmelt;
    c.wax = wax;
    return c;
}

// The fluid of the committed file written.chr: values that need rounding to
// six digits, a name of six characters, a negative value, a tiny fraction.
std::vector<FluidComponent> sample_fluid() {
    return {
        component(1, 0.0, "MEOH", 79.9, 512.6, 0.559, 32.04228, 0.7914, 337.8, 32.04228, {0, 0, 0},
                  1436, 175.5, 0),
        component(7, 0.1234567, "H2O", 218.0, 647.3, 0.344, 18.0, 1.0, 373.2, 18.0, {0, 0, 0}, 1436,
                  273.2, 0),
        component(11, 0.5, "C1", 45.4, 190.6, 0.008, 16.042, 0.3, 111.7, 16.042, {0, 0, 0}, 225,
                  90.7, 0),
        component(22, 0.3765433, "C10-F1", 20.8, 622.1, 0.49, 134.0, 0.778, 447.3, 140.5,
                  {0.1, 0.25, 0.65}, 6850.0, 243.5, 0.0123456789),
        component(92, 1e-20, "C80", 5.1, 1250.0, 1.9, 1122.0, 1.02, 1020.0, 1500.0,
                  {-0.5, 1.5e-7, 12345678.9}, 0, 0, 1.0),
    };
}

// Largest difference that rounding v to an E15.6 field (0.dddddd E+xx) can make.
double field_precision(double v) {
    if (v == 0.0) return 0.0;
    const double exponent = std::floor(std::log10(std::fabs(v))) + 1.0;
    return 0.5e-6 * std::pow(10.0, exponent) * (1.0 + 1e-9);
}

class CharFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        state().reset();
        state().channels.assign(10, 19);
    }

    // Writes the components into `name` through a channel of the package.
    int write_file(const std::string& name, const std::vector<FluidComponent>& comps, int flag1,
                   int flag2, int expflag) {
        int channel = 0;
        int ier = 0;
        PKGOPEN(name, channel, 'U', ier);
        EXPECT_EQ(ier, 0);
        const int result = WRITECHR(comps, flag1, flag2, channel, expflag);
        PKGCLOSE(channel, 'K', ier);
        EXPECT_EQ(ier, 0);
        return result;
    }

    // Every package channel is free again (the reader closed its file).
    bool channels_free() const {
        for (int ch = 10; ch <= 19; ++ch) {
            if (state().channels.in_use(ch)) return false;
        }
        return true;
    }

    orv::test::ScopedTempDir dir_;
};

// The writer's output is compared byte for byte with a file written by hand
// from the record layout.
TEST_F(CharFileTest, WriteFollowsTheRecordLayout) {
    ASSERT_EQ(write_file("out.chr", sample_fluid(), 1, 1, 0), 0);
    EXPECT_EQ(slurp("out.chr"), fixture("written.chr"));
}

// For every combination of the two flags the reader reads back exactly the
// records the writer wrote, each value to the precision of its E15.6 field.
TEST_F(CharFileTest, RoundTripKeepsEveryValueToItsFieldPrecision) {
    const std::vector<FluidComponent> fluid = sample_fluid();
    InhibitorAmounts inhibitors;
    inhibitors.methanol = 1.0;  // keeps the methanol listed with zero fraction
    for (const auto& [flag1, flag2] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        SCOPED_TRACE("flags " + std::to_string(flag1) + " " + std::to_string(flag2));
        ASSERT_EQ(write_file("rt.chr", fluid, flag1, flag2, 0), 0);
        CharFile read;
        ASSERT_EQ(READCHR("rt.chr", read, 0, 1, inhibitors), 0);
        EXPECT_EQ(read.FK, 1);
        EXPECT_EQ(read.FLAG1(), flag1);
        EXPECT_EQ(read.FLAG2(), flag2);
        EXPECT_EQ(read.nc_listed, 5);
        ASSERT_EQ(read.NC(), 5);
        for (const std::string& h : read.header) EXPECT_EQ(h.find_first_not_of(' '), std::string::npos);
        for (std::size_t i = 0; i < fluid.size(); ++i) {
            const FluidComponent& a = fluid[i];
            const FluidComponent& b = read.components[i];
            SCOPED_TRACE("component " + std::to_string(i + 1));
            EXPECT_EQ(b.code, a.code);
            EXPECT_EQ(b.index, a.index);
            EXPECT_EQ(b.name, (a.name + "        ").substr(0, 8));
            const std::pair<double, double> values[] = {
                {a.z, b.z},         {a.Pc_atm, b.Pc_atm}, {a.Tc_K, b.Tc_K},
                {a.omega, b.omega}, {a.M_gmol, b.M_gmol}, {a.rho_gcm3, b.rho_gcm3},
                {a.Tb_K, b.Tb_K},   {a.tp_gmol, b.tp_gmol}};
            for (const auto& [written, back] : values) {
                EXPECT_NEAR(back, written, field_precision(written));
            }
            for (std::size_t k = 0; k < 3; ++k) {
                const double expected = flag1 == 1 ? a.extra[k] : 0.0;
                EXPECT_NEAR(b.extra[k], expected, field_precision(expected));
            }
            EXPECT_NEAR(b.dHfus_calmol, flag2 == 1 ? a.dHfus_calmol : 0.0, field_precision(a.dHfus_calmol));
            EXPECT_NEAR(b.Tmelt_K, flag2 == 1 ? a.Tmelt_K : 0.0, field_precision(a.Tmelt_K));
            EXPECT_NEAR(b.wax, flag2 == 1 ? a.wax : 0.0, field_precision(a.wax));
        }
    }
}

TEST_F(CharFileTest, RoundTripOfExperimentalBlocks) {
    ExperimentalData& exp = state().experimental;
    const int counts[] = {3, 1, 0, 26};
    for (std::size_t b = 0; b < 4; ++b) {
        exp.block[b].count = counts[b];
        exp.block[b].reference = 10.0 * static_cast<double>(b + 1);
        for (int j = 0; j < counts[b]; ++j) {
            for (std::size_t k = 0; k < 4; ++k) {
                exp.block[b].points[static_cast<std::size_t>(j)][k] =
                    (b == 1 && k == 3) ? 0.0 : -1.25 * (j + 1) + 0.001 * static_cast<double>(k);
            }
        }
    }
    const ExperimentalData written = exp;
    ASSERT_EQ(write_file("exp.chr", sample_fluid(), 0, 0, 1), 0);

    state().experimental = {};
    CharFile read;
    ASSERT_EQ(READCHR("exp.chr", read, 1, 0), 0);
    for (std::size_t b = 0; b < 4; ++b) {
        SCOPED_TRACE("block " + std::to_string(b + 1));
        const ExperimentalBlock& a = written.block[b];
        const ExperimentalBlock& r = state().experimental.block[b];
        EXPECT_EQ(r.count, a.count);
        // Block 3 has no points and block 4 no reference value: both stay 0.
        EXPECT_EQ(r.reference, (b == 2 || b == 3) ? 0.0 : a.reference);
        for (int j = 0; j < a.count; ++j) {
            for (std::size_t k = 0; k < 4; ++k) {
                const double v = a.points[static_cast<std::size_t>(j)][k];
                EXPECT_NEAR(r.points[static_cast<std::size_t>(j)][k], v, field_precision(v));
            }
        }
    }
}

TEST_F(CharFileTest, ReadsHandWrittenLongLayout) {
    put("long.chr", fixture("long_layout.chr"));
    CharFile f;
    ASSERT_EQ(READCHR("long.chr", f, 0, 0), 0);
    EXPECT_EQ(f.FK, 1);
    EXPECT_EQ(f.layout_int, (std::array<int, 3>{1, 1, 0}));
    // Header texts: cut to 12, 12, 12, 35, 12 and 58 characters, blank
    // padded; "ø" counts as one character.
    EXPECT_EQ(f.header[0], "Brønn A-12øs");
    EXPECT_EQ(f.header[1], "Sample 3    ");
    EXPECT_EQ(f.header[2], "2021-03-04  ");
    EXPECT_EQ(f.header[3], "Separator gas and oil recombined at");
    EXPECT_EQ(f.header[4], "Lab X       ");
    EXPECT_EQ(f.header[5], "Characterised with 3 pseudo-components and a wax model    ");

    // MEOH, MEG and H2O have zero fraction and are dropped.
    EXPECT_EQ(f.nc_listed, 6);
    ASSERT_EQ(f.NC(), 3);
    const FluidComponent& n2 = f.components[0];
    const FluidComponent& c1 = f.components[1];
    const FluidComponent& c10 = f.components[2];
    EXPECT_EQ(n2.code, 202);
    EXPECT_EQ(n2.index, 8);
    EXPECT_EQ(n2.name, "N2      ");
    EXPECT_DOUBLE_EQ(n2.z, 0.02);
    EXPECT_EQ(c1.code, 101);
    EXPECT_DOUBLE_EQ(c1.z, 0.7);
    EXPECT_DOUBLE_EQ(c1.Pc_atm, 45.4);
    EXPECT_DOUBLE_EQ(c1.Tc_K, 190.6);
    EXPECT_DOUBLE_EQ(c1.omega, 0.008);
    EXPECT_DOUBLE_EQ(c1.M_gmol, 16.042);
    EXPECT_DOUBLE_EQ(c1.dHfus_calmol, 225.0);
    EXPECT_EQ(c10.code, 10);
    EXPECT_EQ(c10.index, 22);
    EXPECT_DOUBLE_EQ(c10.rho_gcm3, 0.778);
    EXPECT_DOUBLE_EQ(c10.Tb_K, 447.3);
    EXPECT_DOUBLE_EQ(c10.tp_gmol, 140.5);
    EXPECT_EQ(c10.extra, (std::array<double, 3>{0.1, 0.25, 0.65}));
    EXPECT_DOUBLE_EQ(c10.Tmelt_K, 243.5);
    EXPECT_DOUBLE_EQ(c10.wax, 0.0123457);
    // Experimental counts are cleared when the blocks are not read.
    for (const ExperimentalBlock& b : state().experimental.block) EXPECT_EQ(b.count, 0);
    EXPECT_TRUE(channels_free());
}

// Files written on a system with CR-LF line ends load exactly as their LF form.
TEST_F(CharFileTest, CrLfFileLoadsLikeLf) {
    // The short-layout file ends after its components: read without the blocks.
    for (const auto& [name, expflag] :
         {std::pair{"long_layout.chr", 1}, {"short_layout.chr", 0}, {"experimental.chr", 1}}) {
        SCOPED_TRACE(name);
        const std::string lf = fixture(name);
        put("lf.chr", lf);
        put("crlf.chr", join_lines(split_lines(lf), "\r\n"));
        CharFile a;
        CharFile b;
        ASSERT_EQ(READCHR("lf.chr", a, expflag, 2), 0);
        const ExperimentalData exp_lf = state().experimental;
        ASSERT_EQ(READCHR("crlf.chr", b, expflag, 2), 0);
        EXPECT_EQ(a.header, b.header);
        EXPECT_EQ(a.layout_int, b.layout_int);
        EXPECT_EQ(a.layout_real, b.layout_real);
        ASSERT_EQ(a.NC(), b.NC());
        for (int i = 0; i < a.NC(); ++i) {
            const FluidComponent& x = a.components[static_cast<std::size_t>(i)];
            const FluidComponent& y = b.components[static_cast<std::size_t>(i)];
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.code, y.code);
            EXPECT_EQ(x.z, y.z);
            EXPECT_EQ(x.Tc_K, y.Tc_K);
            EXPECT_EQ(x.M_gmol, y.M_gmol);
            EXPECT_EQ(x.wax, y.wax);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(state().experimental.block[k].count, exp_lf.block[k].count);
            EXPECT_EQ(state().experimental.block[k].points, exp_lf.block[k].points);
        }
    }
}

TEST_F(CharFileTest, ReadsShortLayout) {
    put("short.chr", fixture("short_layout.chr"));
    CharFile f;
    ASSERT_EQ(READCHR("short.chr", f, 0, 0), 0);
    EXPECT_EQ(f.FK, 0);
    EXPECT_EQ(f.layout_int, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(f.layout_real, (std::array<double, 2>{1.5, -2.5}));
    ASSERT_EQ(f.NC(), 3);
    EXPECT_EQ(f.components[2].code, 20);
    EXPECT_EQ(f.components[2].name, "C20     ");
    EXPECT_DOUBLE_EQ(f.components[2].M_gmol, 275.0);
    EXPECT_DOUBLE_EQ(f.components[2].rho_gcm3, 0.865);
    // Molar mass and density are the only properties of the short layout.
    EXPECT_EQ(f.components[0].Tc_K, 0.0);
    EXPECT_EQ(f.components[0].tp_gmol, 0.0);
}

TEST_F(CharFileTest, ReadsExperimentalBlocks) {
    put("exp.chr", fixture("experimental.chr"));
    CharFile f;
    ASSERT_EQ(READCHR("exp.chr", f, 1, 0), 0);
    ASSERT_EQ(f.NC(), 2);
    const auto& blocks = state().experimental.block;
    EXPECT_EQ(blocks[0].count, 2);
    EXPECT_EQ(blocks[1].count, 1);
    EXPECT_EQ(blocks[2].count, 0);
    EXPECT_EQ(blocks[3].count, 3);
    // The reference value is the first point's; later points' second field is ignored.
    EXPECT_DOUBLE_EQ(blocks[0].reference, 100.0);
    EXPECT_DOUBLE_EQ(blocks[1].reference, 200.0);
    EXPECT_EQ(blocks[0].points[1], (std::array<double, 4>{2.1, 2.2, 2.3, 2.4}));
    // Block 2 keeps three values; its fifth field is not kept.
    EXPECT_EQ(blocks[1].points[0], (std::array<double, 4>{3.1, 3.2, 3.3, 0.0}));
    // Block 4 keeps four values and has no reference value.
    EXPECT_EQ(blocks[3].points[2], (std::array<double, 4>{-7.1, 7.2, 7.3, 7.4}));
    EXPECT_EQ(blocks[3].reference, 0.0);

    // Without EXPFLAG the same file reads its components and nothing more.
    CharFile g;
    ASSERT_EQ(READCHR("exp.chr", g, 0, 0), 0);
    EXPECT_EQ(g.NC(), 2);
    for (const ExperimentalBlock& b : state().experimental.block) EXPECT_EQ(b.count, 0);

    // A file that ends right after its last component reads with EXPFLAG 0
    // and is refused with EXPFLAG 1.
    std::vector<std::string> lines = split_lines(fixture("experimental.chr"));
    lines.resize(18);
    put("noexp.chr", join_lines(lines));
    EXPECT_EQ(READCHR("noexp.chr", g, 0, 0), 0);
    EXPECT_EQ(READCHR("noexp.chr", g, 1, 0), 1);
    EXPECT_EQ(slurp("QARN.RTN"), kReadFailure);
}

// long_layout.chr lists MEOH, MEG and H2O with zero fraction before N2, C1, C10.
TEST_F(CharFileTest, KeepModeSelectsZeroFractionComponents) {
    put("long.chr", fixture("long_layout.chr"));
    struct Case {
        int keepmode;
        InhibitorAmounts inhibitors;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {0, {1.0, 1.0, 1.0, 1.0}, {202, 101, 10}},
        {1, {1.0, 0.0, 0.0, 0.0}, {901, 202, 101, 10}},
        {1, {0.0, 2.0, 0.0, 0.0}, {911, 202, 101, 10}},
        {1, {0.5, 0.5, 0.0, 0.0}, {901, 911, 202, 101, 10}},
        {1, {0.0, 0.0, 3.0, 3.0}, {202, 101, 10}},  // DEG and TEG are not in the file
        {1, {-1.0, 0.0, 0.0, 0.0}, {202, 101, 10}},
        {2, {1.0, 1.0, 0.0, 0.0}, {201, 202, 101, 10}},
        {3, {1.0, 1.0, 0.0, 0.0}, {202, 101, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("KEEPMODE " + std::to_string(c.keepmode) + " methanol " +
                     std::to_string(c.inhibitors.methanol) + " MEG " +
                     std::to_string(c.inhibitors.meg));
        CharFile f;
        ASSERT_EQ(READCHR("long.chr", f, 0, c.keepmode, c.inhibitors), 0);
        std::vector<int> codes;
        double sum = 0.0;
        for (const FluidComponent& comp : f.components) {
            codes.push_back(comp.code);
            sum += comp.z;
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(f.nc_listed, 6);
        EXPECT_NEAR(sum, 1.0, 1e-15);
    }
}

// Zero-fraction components are dropped and the rest renormalised.
TEST_F(CharFileTest, FractionsAreRenormalisedAfterDropping) {
    std::vector<FluidComponent> fluid = sample_fluid();
    fluid[0].z = 0.0;
    fluid[1].z = 0.1;
    fluid[2].z = 0.2;
    fluid[3].z = 0.0;
    fluid[4].z = 0.1;
    ASSERT_EQ(write_file("z.chr", fluid, 0, 0, 0), 0);
    CharFile f;
    ASSERT_EQ(READCHR("z.chr", f, 0, 0), 0);
    ASSERT_EQ(f.NC(), 3);
    EXPECT_EQ(f.nc_listed, 5);
    EXPECT_DOUBLE_EQ(f.components[0].z, 0.25);
    EXPECT_DOUBLE_EQ(f.components[1].z, 0.5);
    EXPECT_DOUBLE_EQ(f.components[2].z, 0.25);
    EXPECT_EQ(f.components[2].code, 80);
}

// Every fault gives IER 1 and the read message, closes the file, and leaves
// the caller's fluid and the experimental blocks as they were.
TEST_F(CharFileTest, RefusesMalformedFiles) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* what;
        std::function<void(Lines&)> mutate;
        int expflag;
    };
    // long_layout.chr: lines 0..9 the head, component k (0..5) on lines
    // 10 + 6k .. 15 + 6k, C1 on 34..39, then four "  0" lines from 46.
    const Case cases[] = {
        {"version 5", [](Lines& l) { l[0] = "CH  5"; }, 0},
        {"version 7", [](Lines& l) { l[0] = "CH  7"; }, 0},
        {"identifier", [](Lines& l) { l[0] = "CX  6"; }, 0},
        {"lower-case identifier", [](Lines& l) { l[0] = "ch  6"; }, 0},
        {"version missing", [](Lines& l) { l[0] = "CH"; }, 0},
        {"empty file", [](Lines& l) { l.clear(); }, 0},
        {"ends in the header", [](Lines& l) { l.resize(6); }, 0},
        {"ends inside a component", [](Lines& l) { l.resize(37); }, 0},
        {"count beyond the groups", [](Lines& l) { l[8] = "  7"; }, 0},
        {"negative count", [](Lines& l) { l[8] = " -1"; }, 0},
        {"flags missing", [](Lines& l) { l[9] = ""; }, 0},
        {"short record: fraction missing", [](Lines& l) { l[34] = "  101"; }, 0},
        {"short record: molar mass missing", [](Lines& l) { l[36].resize(45); }, 0},
        {"short record: wax fraction missing", [](Lines& l) { l[39].resize(30); }, 0},
        {"letters in the count", [](Lines& l) { l[8] = "  x"; }, 0},
        {"letters in a fraction", [](Lines& l) { l[34] = "  101   0.7000O0E+00"; }, 0},
        {"letters in a code", [](Lines& l) { l[34] = "  1O1   0.700000E+00"; }, 0},
        {"letters in Tc", [](Lines& l) { l[36].replace(15, 15, "        unknown"); }, 0},
        {"unknown code 100", [](Lines& l) { l[34].replace(0, 5, "  100"); }, 0},
        {"unknown code 109", [](Lines& l) { l[34].replace(0, 5, "  109"); }, 0},
        {"unknown code 81", [](Lines& l) { l[40].replace(0, 5, "   81"); }, 0},
        {"unknown code on a dropped component", [](Lines& l) { l[10].replace(0, 5, "  900"); }, 0},
        {"experimental count 27", [](Lines& l) { l[46] = " 27"; }, 1},
        {"experimental count negative", [](Lines& l) { l[47] = " -1"; }, 1},
        {"experimental point missing", [](Lines& l) { l[49] = "  1"; }, 1},
    };
    const Lines good = split_lines(fixture("long_layout.chr"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines = good;
        c.mutate(lines);
        put("bad.chr", join_lines(lines));

        CharFile f;
        f.nc_listed = -5;
        f.components.resize(2);
        f.components[1].code = 4242;
        state().experimental.block[2].count = 7;
        state().experimental.block[2].reference = 3.5;
        std::remove("QARN.RTN");

        EXPECT_EQ(READCHR("bad.chr", f, c.expflag, 0), 1);
        EXPECT_EQ(slurp("QARN.RTN"), kReadFailure);
        EXPECT_EQ(f.nc_listed, -5);
        ASSERT_EQ(f.NC(), 2);
        EXPECT_EQ(f.components[1].code, 4242);
        EXPECT_EQ(state().experimental.block[2].count, 7);
        EXPECT_EQ(state().experimental.block[2].reference, 3.5);
        EXPECT_TRUE(channels_free());
    }

    // The unmutated file reads, with and without the experimental blocks.
    put("good.chr", join_lines(good));
    CharFile f;
    EXPECT_EQ(READCHR("good.chr", f, 1, 0), 0);
    EXPECT_EQ(READCHR("good.chr", f, 0, 0), 0);

    EXPECT_EQ(READCHR("missing.chr", f, 0, 0), 1);
    EXPECT_EQ(slurp("QARN.RTN"), kReadFailure);
    EXPECT_TRUE(channels_free());
}

// A characterisation file is read under the limits of every input file: a
// line longer than 750 characters, or a file above the data-file size
// limit, is refused as a faulty file, the package's channel fault naming
// the file and why.
TEST_F(CharFileTest, FilesBeyondTheInputLimitsAreRefusedNamingThem) {
    std::vector<std::string> lines = split_lines(fixture("long_layout.chr"));
    lines[34] += std::string(800, ' ');
    put("wide.chr", join_lines(lines));
    CharFile f;
    EXPECT_EQ(READCHR("wide.chr", f, 0, 0), 1);
    EXPECT_EQ(state().channels.fault, "wide.chr line 35 is longer than 750 characters");
    EXPECT_TRUE(channels_free());

    state().channels.fault.clear();
    put("big.chr", fixture("long_layout.chr"));
    orv::SetDataFileSizeLimit(1000);
    EXPECT_EQ(READCHR("big.chr", f, 0, 0), 1);
    orv::SetDataFileSizeLimit(0);
    EXPECT_EQ(state().channels.fault, "big.chr is larger than the data-file size limit of 1000 bytes");
    EXPECT_TRUE(channels_free());
}

// The loaded fluid holds NMX components; a file may list more when the
// surplus has zero fraction. An experimental block holds 26 points.
TEST_F(CharFileTest, CapacityBoundaries) {
    std::vector<FluidComponent> fluid;
    for (int index = 19; index < 19 + NMX + 1; ++index) {
        fluid.push_back(component(index, 1.0, std::string(database_name(index)), 10, 700, 0.5, 100 + index,
                                  0.8, 500, 100 + index, {0, 0, 0}, 0, 0, 0));
    }
    fluid[5].z = 0.0;
    ASSERT_EQ(write_file("47.chr", fluid, 0, 0, 0), 0);
    CharFile f;
    ASSERT_EQ(READCHR("47.chr", f, 0, 0), 0);
    EXPECT_EQ(f.NC(), NMX);
    EXPECT_EQ(f.nc_listed, NMX + 1);
    EXPECT_DOUBLE_EQ(f.components[0].z, 1.0 / NMX);

    fluid[5].z = 1.0;
    ASSERT_EQ(write_file("47.chr", fluid, 0, 0, 0), 0);
    EXPECT_EQ(READCHR("47.chr", f, 0, 0), 1);
    EXPECT_EQ(f.NC(), NMX);  // unchanged by the refused read

    fluid.resize(2);
    for (int points : {kMaxExpPoints, kMaxExpPoints + 1}) {
        SCOPED_TRACE(std::to_string(points) + " points");
        std::vector<std::string> lines = split_lines(fixture("experimental.chr"));
        lines.resize(18);
        lines.push_back(" " + std::to_string(points));
        for (int j = 0; j < points; ++j) {
            lines.push_back("   0.100000E+01   0.200000E+01   0.300000E+01   0.400000E+01   0.500000E+01");
        }
        lines.insert(lines.end(), {"  0", "  0", "  0"});
        put("pts.chr", join_lines(lines));
        CharFile g;
        EXPECT_EQ(READCHR("pts.chr", g, 1, 0), points <= kMaxExpPoints ? 0 : 1);
    }
}

TEST_F(CharFileTest, WriterRefusesWhatItCannotWrite) {
    // A component without a database index has no code to write: nothing is written.
    std::vector<FluidComponent> fluid = sample_fluid();
    for (int bad : {0, 93, -1}) {
        fluid[2].index = bad;
        int channel = 0;
        int ier = 0;
        PKGOPEN("bad.chr", channel, 'U', ier);
        ASSERT_EQ(ier, 0);
        EXPECT_THROW(WRITECHR(fluid, 0, 0, channel, 0), orv::FatalError) << "index " << bad;
        PKGCLOSE(channel, 'K', ier);
        EXPECT_EQ(slurp("bad.chr"), "") << "index " << bad;
    }

    // An experimental block beyond its 26 points is a write error of the
    // experimental part.
    state().experimental.block[1].count = kMaxExpPoints + 1;
    EXPECT_EQ(write_file("exp.chr", sample_fluid(), 0, 0, 1), 1);
    EXPECT_EQ(slurp("QARN.RTN"), "-1\nError in write of exp. PVT-data\n");
}

struct LoadCase {
    const char* what;
    std::vector<int> codes;
    SpecialPositions positions;
    ClassBoundaries classes;
};

TEST_F(CharFileTest, LoadfluidFindsPositionsAndClassBoundaries) {
    const LoadCase cases[] = {
        {"every class",
         {901, 911, 912, 913, 921, 922, 201, 202, 101, 108, 7, 9, 10, 80},
         {1, 2, 3, 4, 5, 6, 7},
         {6, 8, 10, 13}},
        {"hydrocarbons only", {101, 102, 7, 8, 9}, {}, {0, 0, 2, 6}},
        {"inhibitors only", {901, 913}, {1, 0, 0, 2, 0, 0, 0}, {2, 2, 2, 3}},
        {"water, gas and C10", {201, 203, 10, 11}, {0, 0, 0, 0, 0, 0, 1}, {0, 2, 2, 3}},
        {"salts and C9", {921, 922, 9}, {0, 0, 0, 0, 1, 2, 0}, {2, 2, 2, 4}},
        {"empty", {}, {}, {0, 0, 0, 1}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FluidComponent> fluid;
        for (int code : c.codes) {
            FluidComponent comp;
            comp.code = code;
            comp.index = index_of_code(code);
            comp.M_gmol = 10.0 + code;
            fluid.push_back(comp);
        }
        LOADFLUID(fluid, 0);
        const LoadedFluid& f = state().fluid;
        EXPECT_EQ(f.NC, static_cast<int>(c.codes.size()));
        const SpecialPositions& p = f.positions;
        EXPECT_EQ((std::array<int, 7>{p.methanol, p.meg, p.deg, p.teg, p.nacl, p.cacl2, p.water}),
                  (std::array<int, 7>{c.positions.methanol, c.positions.meg, c.positions.deg,
                                      c.positions.teg, c.positions.nacl, c.positions.cacl2,
                                      c.positions.water}));
        EXPECT_EQ(f.classes.n_inhibitors_salts, c.classes.n_inhibitors_salts);
        EXPECT_EQ(f.classes.n_aqueous_gases, c.classes.n_aqueous_gases);
        EXPECT_EQ(f.classes.n_defined, c.classes.n_defined);
        EXPECT_EQ(f.classes.first_c10_plus, c.classes.first_c10_plus);
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(f.code[i], c.codes[i]);
            EXPECT_EQ(f.M_gmol[i], 10.0 + c.codes[i]);
        }
        // Nothing of an earlier, longer fluid remains behind the new one.
        for (std::size_t i = c.codes.size(); i < static_cast<std::size_t>(NMX); ++i) {
            EXPECT_EQ(f.code[i], 0);
        }
    }
}

// The path of a load: read, map, sort into database order, load. Dropping
// the zero-fraction water moves every later position; the listed count shows it.
TEST_F(CharFileTest, LoadAfterReadAndSort) {
    put("long.chr", fixture("long_layout.chr"));
    for (int keepmode : {0, 2}) {
        SCOPED_TRACE("KEEPMODE " + std::to_string(keepmode));
        CharFile f;
        ASSERT_EQ(READCHR("long.chr", f, 0, keepmode), 0);
        std::reverse(f.components.begin(), f.components.end());
        int ier = -1;
        COMPIDX(f.components, ier);
        ASSERT_EQ(ier, 0);
        SORTCOMP(f.components);
        LOADFLUID(f.components, f.FLAG1());

        const LoadedFluid& loaded = state().fluid;
        const int shift = keepmode == 2 ? 1 : 0;
        EXPECT_EQ(loaded.NC, 3 + shift);
        EXPECT_EQ(loaded.positions.water, keepmode == 2 ? 1 : 0);
        EXPECT_EQ(loaded.code[static_cast<std::size_t>(shift)], 202);
        EXPECT_EQ(loaded.name[static_cast<std::size_t>(shift)], "N2      ");
        EXPECT_EQ(loaded.classes.n_aqueous_gases, 1 + shift);
        EXPECT_EQ(loaded.classes.n_defined, 2 + shift);
        EXPECT_EQ(loaded.classes.first_c10_plus, 3 + shift);
        const auto c10 = static_cast<std::size_t>(2 + shift);
        EXPECT_DOUBLE_EQ(loaded.Tc_K[c10], 622.1);
        EXPECT_DOUBLE_EQ(loaded.transport_M[c10], 140.5);
        EXPECT_DOUBLE_EQ(loaded.Hfus_calmol[c10], 6850.0);
        EXPECT_EQ(loaded.extra[c10], (std::array<double, 3>{0.1, 0.25, 0.65}));
    }
}

TEST_F(CharFileTest, LoadfluidCapacityAndExtras) {
    std::vector<FluidComponent> fluid(2);
    fluid[0].code = 201;
    fluid[1].code = 10;
    fluid[1].extra = {0.2, 0.3, 0.5};
    LOADFLUID(fluid, 0);
    EXPECT_EQ(state().fluid.extra[1], (std::array<double, 3>{0.0, 0.0, 0.0}));
    LOADFLUID(fluid, 1);
    EXPECT_EQ(state().fluid.extra[1], (std::array<double, 3>{0.2, 0.3, 0.5}));

    std::vector<FluidComponent> too_many(static_cast<std::size_t>(NMX) + 1);
    for (FluidComponent& c : too_many) c.code = 20;
    EXPECT_THROW(LOADFLUID(too_many, 0), orv::FatalError);
    EXPECT_EQ(state().fluid.NC, 2);
    EXPECT_EQ(state().fluid.code[1], 10);
    too_many.pop_back();
    LOADFLUID(too_many, 0);
    EXPECT_EQ(state().fluid.NC, NMX);
    EXPECT_EQ(state().fluid.classes.first_c10_plus, 1);
}

} // namespace
} // namespace orv::pvt
