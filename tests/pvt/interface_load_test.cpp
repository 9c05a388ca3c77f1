// Loading a characterisation file (INITIA): the flash settings validated
// into FlashControl, the automatic choice of the flash and the model, and a
// failed load refused with the previous fluid kept.
#include "pvt/interface.hpp"

#include "pvt/eos_params.hpp"
#include "pvt/state.hpp"
#include "package_interface_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace interfacetest;

// The flash tolerance and iteration limit are validated into FlashControl;
// both bounds are exclusive.
TEST_F(PackageInterface, LoadValidatesTheFlashSettings) {
    ASSERT_EQ(weave("C1C3.CHR", {with_z(kC1, 0.9), with_z(kC3, 0.1)}, 1), 0);
    struct Case {
        double tol;
        int maxit;
        double TOL;
        int MAXIT;
    };
    const Case cases[] = {
        {0.01, 5, 1e-12, 20},  {1e-20, 1000, 1e-12, 20}, {0.0099, 6, 0.0099, 6},
        {1e-19, 999, 1e-19, 999}, {kNaN, -3, 1e-12, 20},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(load("C1C3.CHR", 0, 0, 0, c.tol, c.maxit), 0);
        EXPECT_EQ(state().flash.TOL, c.TOL) << c.tol;
        EXPECT_EQ(state().flash.MAXIT, c.MAXIT) << c.maxit;
    }
}

// IAUTO 1 chooses the flash and the model from the components present;
// IAUTO 0 keeps the caller's choice.
TEST_F(PackageInterface, AutomaticChoiceOfFlashAndModel) {
    struct Case {
        const char* file;
        std::vector<Comp> comps;
        int iauto;
        int IFLASH, IMODEL, kind, model;
    };
    const Case cases[] = {
        {"HC.CHR", {with_z(kC1, 0.9), with_z(kC3, 0.1)}, 1, 0, 0, kFlashKindTwoPhase, kEosSrk},
        {"WET.CHR", {with_z(kH2O, 0.1), with_z(kC1, 0.9)}, 1, 1, 0, kFlashKindMultiphase, kEosSrk},
        {"MEOH.CHR",
         {with_z(kMeOH, 0.05), with_z(kH2O, 0.05), with_z(kC1, 0.9)},
         1, 1, 1, kFlashKindMultiphase, kEosSrkHuronVidal},
        {"WET0.CHR", {with_z(kH2O, 0.1), with_z(kC1, 0.9)}, 0, 0, 0, kFlashKindTwoPhase, kEosSrk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(weave(c.file, c.comps, 1), 0);
        ASSERT_EQ(load(c.file, 0, 0, c.iauto), 0) << message_file();
        EXPECT_EQ(iflash_, c.IFLASH);
        EXPECT_EQ(imodel_, c.IMODEL);
        EXPECT_EQ(state().flash.flash_kind, c.kind);
        EXPECT_EQ(state().eos.model, c.model);
        EXPECT_EQ(nc_, static_cast<int>(c.comps.size()));
    }
}

// A file that cannot be read or holds more components than the package
// loads is refused with the read message, one without a component or with
// data the equation of state cannot take with its own message; the fluid
// loaded before stays loaded and can still be flashed.
TEST_F(PackageInterface, FailedLoadIsRefusedAndKeepsThePreviousFluid) {
    load_natural_gas();
    const int loaded = nc_;

    // 47 components: N2, CO2, H2S, C1 .. C6 and C7 .. C42.
    std::vector<Comp> big = {{202, 0.01, 28.014, 33.5, 126.2, 0.04, 0.81, 77.4},
                             {203, 0.01, 44.01, 72.8, 304.2, 0.225, 0.82, 194.7},
                             {204, 0.01, 34.08, 88.2, 373.2, 0.1, 0.80, 212.8}};
    for (int code = 101; code <= 108; ++code) big.push_back({code, 0.02, 0, 0, 0, 0, 0, 0});
    for (int n = 7; n <= 42; ++n) {
        big.push_back({n, 0.01, 14.0 * n - 4.0, 30.0 - 0.5 * n, 500.0 + 10.0 * n, 0.3 + 0.02 * n,
                       0.7 + 0.003 * n, 350.0 + 9.0 * n});
    }
    ASSERT_EQ(big.size(), 47u);
    // The weave writes the file but cannot read 47 components back.
    EXPECT_NE(weave("BIG.CHR", big, 1), 0);

    // Every fraction zero: nothing is retained.
    ASSERT_EQ(weave("ZERO.CHR", {with_z(kC1, 0.0), with_z(kC3, 0.0)}, 1), 0);
    // A C7 whose boiling point lies above its critical temperature: the
    // equation of state cannot be set up.
    ASSERT_EQ(weave("BADC7.CHR",
                    {with_z(kC1, 0.9), {7, 0.1, 96.0, 30.0, 540.0, 0.35, 0.73, 600.0}}, 1),
              0);
    ASSERT_EQ(weave("C1C3.CHR", {with_z(kC1, 0.9), with_z(kC3, 0.1)}, 1), 0);

    const std::string read_error = "-1\n Error in read of component data file\n";
    struct Case {
        const char* file;
        int nokij;
        std::string message;  // empty: the set-up's own message
    };
    const Case cases[] = {
        {"BIG.CHR", 0, read_error},
        {"MISSING.CHR", 0, read_error},
        {"ZERO.CHR", 0, "-1\n" + std::string(kMsgNoComponents) + "\n"},
        {"C1C3.CHR", -1, "-1\n" + std::string(kMsgKijCountsOnly) + "\n"},
        {"BADC7.CHR", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        iflash_ = 1;
        imodel_ = 1;
        int nc = -7;
        std::array<double, NMX> z{};
        int ier = -99;
        INITIA(c.file, iflash_, imodel_, c.nokij, nc, z, 1e-12, 100, 0, ier);
        EXPECT_EQ(ier, 1);
        if (c.message.empty()) {
            EXPECT_EQ(message_file().rfind("-1\n", 0), 0u) << message_file();
        } else {
            EXPECT_EQ(message_file(), c.message);
        }
        EXPECT_EQ(nc, -7);  // outputs and in/out arguments as they were
        EXPECT_EQ(iflash_, 1);
        EXPECT_EQ(imodel_, 1);
        EXPECT_EQ(state().fluid.NC, loaded);
        EXPECT_EQ(state().fluid.code[0], 202);
        EXPECT_EQ(state().eos.NC, loaded);
        EXPECT_EQ(state().flash.flash_kind, kFlashKindTwoPhase);
        EXPECT_EQ(state().eos.model, kEosSrk);
    }
    const Flash after = flash(kFlashPT, 40.0 * kAtmPerBar, 253.15,
                              0.0, std::vector<double>(z_.begin(), z_.begin() + loaded));
    EXPECT_EQ(after.ier, 0);
    EXPECT_EQ(after.nph, 2);
}

} // namespace
} // namespace orv::pvt
