// Refused input and failures at the package's entries: bad flash and
// property input, failed PH and PS flashes, calculations the package does
// not provide and exceptions of its routines each give an error code and
// their message, never a crash.
#include "pvt/interface.hpp"

#include "common/error.hpp"
#include "pvt/state.hpp"
#include "package_interface_fixture.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv::pvt {
namespace {

using namespace interfacetest;

// Bad flash input gives an error code and its message, and no phase.
TEST_F(PackageInterface, BadFlashInputIsRefusedWithItsMessage) {
    load_natural_gas();
    const std::vector<double> feed(z_.begin(), z_.begin() + nc_);
    std::vector<double> zero(feed.size(), 0.0);
    std::vector<double> negative = feed;
    negative[0] = -0.1;
    std::vector<double> nan = feed;
    nan[3] = kNaN;
    const std::vector<double> short_feed(feed.begin(), feed.end() - 1);
    struct Case {
        const char* what;
        int mode;
        double P, spec;
        std::vector<double> z;
        std::string_view message;
    };
    const Case cases[] = {
        {"mode 0", 0, 10.0, 300.0, feed, kMsgFlashMode},
        {"mode 6", 6, 10.0, 300.0, feed, kMsgFlashMode},
        {"zero pressure", kFlashPT, 0.0, 300.0, feed, kMsgPressure},
        {"negative pressure", kFlashPH, -1.0, 0.0, feed, kMsgPressure},
        {"pressure NaN", kFlashPT, kNaN, 300.0, feed, kMsgPressure},
        {"zero temperature", kFlashPT, 10.0, 0.0, feed, kMsgTemperature},
        {"negative temperature", kFlashTb, 10.0, -5.0, feed, kMsgTemperature},
        {"enthalpy NaN", kFlashPH, 10.0, kNaN, feed, kMsgSpecification},
        {"vapour fraction above 1", kFlashPb, 10.0, 1.5, feed, kMsgVapourFraction},
        {"zero composition", kFlashPT, 10.0, 300.0, zero, kMsgComposition},
        {"negative fraction", kFlashPT, 10.0, 300.0, negative, kMsgComposition},
        {"fraction NaN", kFlashPH, 10.0, -1000.0, nan, kMsgComposition},
        {"component count", kFlashPT, 10.0, 300.0, short_feed, kMsgComponentCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Flash f = flash(c.mode, c.P, c.spec, 300.0, c.z);
        EXPECT_EQ(f.ier, kEntryFailed);
        EXPECT_EQ(f.nph, 0);
        EXPECT_EQ(message_file(), "-1\n" + std::string(c.message) + "\n");
    }

    // Nothing loaded.
    state().reset();
    int ier = -1;
    OPENOUT(0, "", 30, 40, ier);
    const Flash f = flash(kFlashPT, 10.0, 300.0, 300.0, feed);
    EXPECT_EQ(f.ier, kEntryFailed);
    EXPECT_EQ(message_file(), "-1\n" + std::string(kMsgNotLoaded) + "\n");
}

// A PH or PS flash that fails names its mode and gives the flash's own
// reason on the same line of the message file.
TEST_F(PackageInterface, FailedPhAndPsFlashesSayWhichAndWhy) {
    load_natural_gas();
    const std::vector<double> feed(z_.begin(), z_.begin() + nc_);
    for (const int mode : {static_cast<int>(kFlashPH), static_cast<int>(kFlashPS)}) {
        SCOPED_TRACE(mode);
        const Flash f = flash(mode, 10.0, 1e9, 300.0, feed);
        EXPECT_EQ(f.ier, 1);
        EXPECT_EQ(f.nph, 0);
        const std::string expected =
            "-1\n" + std::string(mode == kFlashPH ? kMsgPhNotConverged : kMsgPsNotConverged) +
            ": " + state().hs_flash.last.message + "\n";
        EXPECT_FALSE(state().hs_flash.last.message.empty());
        EXPECT_EQ(message_file(), expected);
    }
}

// Bad property input gives an error code and its message.
TEST_F(PackageInterface, BadPropertyInputIsRefusedWithItsMessage) {
    load_natural_gas();
    const std::vector<double> gas(z_.begin(), z_.begin() + nc_);
    struct Case {
        const char* what;
        int nc, nph;
        double P, T;
        std::vector<double> x;
        std::string_view message;
    };
    const Case cases[] = {
        {"no phase", nc_, 0, 10.0, 300.0, gas, kMsgPhaseCount},
        {"four phases", nc_, 4, 10.0, 300.0, gas, kMsgPhaseCount},
        {"component count", nc_ + 1, 1, 10.0, 300.0, gas, kMsgComponentCount},
        {"zero pressure", nc_, 1, 0.0, 300.0, gas, kMsgPressure},
        {"negative temperature", nc_, 1, 10.0, -1.0, gas, kMsgTemperature},
        {"zero composition", nc_, 1, 10.0, 300.0, std::vector<double>(gas.size(), 0.0),
         kMsgComposition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flash f = single_phase(2, c.x, c.P, c.T);
        f.nph = c.nph;
        PhasPropResult r;
        int ier = -1;
        PHASPROP(c.nc, f.nph, f.POUT, f.T, f.iphase, f.X, f.beta, everything(), r, ier);
        EXPECT_EQ(ier, kEntryFailed);
        EXPECT_EQ(message_file(), "-1\n" + std::string(c.message) + "\n");
    }
}

// Calculations the package does not provide, and saturation points that do
// not exist, fail with their own message and an error code; none reports
// success.
TEST_F(PackageInterface, CalculationsNotProvidedFailWithTheirMessage) {
    ASSERT_EQ(weave("GAS.CHR", kNaturalGas, 0), 0);
    struct Case {
        const char* what;
        const char* file;
        int iflash, imodel, mode;
        double P, spec;
        std::string message;
    };
    const Case cases[] = {
        // Enthalpy and entropy no temperature within 100-1500 K meets.
        {"multiphase PH", "GAS.CHR", 1, 0, kFlashPH, 10.0, 1e7, std::string(kMsgPhNotConverged)},
        {"multiphase PS", "GAS.CHR", 1, 0, kFlashPS, 10.0, 1e5, std::string(kMsgPhNotConverged)},
        {"multiphase Pb", "GAS.CHR", 1, 0, kFlashPb, 10.0, 0.5, std::string(kMsgPbMultiphase)},
        // Stable at every pressure the saturation search may try.
        {"multiphase Tb above the cricondentherm", "GAS.CHR", 1, 0, kFlashTb, 10.0, 1000.0,
         std::string(kMsgSaturationPressure)},
        // Above the envelope: no saturation point exists.
        {"two-phase Pb above the cricondenbar", "GAS.CHR", 0, 0, kFlashPb, 900.0, 0.5,
         std::string(kMsgNoTwoPhaseSolution)},
        {"two-phase Tb above the cricondentherm", "GAS.CHR", 0, 0, kFlashTb, 10.0, 1000.0,
         std::string(kMsgNoTwoPhaseSolution)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(c.file, c.iflash, c.imodel), 0);
        const Flash f = flash(c.mode, c.P, c.spec, 300.0);
        EXPECT_EQ(f.ier, kEntryFailed);
        EXPECT_EQ(f.nph, 0);
        EXPECT_EQ(f.P, c.P);
        EXPECT_EQ(state().fluid.NC, nc_);
        EXPECT_EQ(message_file(), "-1\n" + c.message + "\n");
    }
}

// A routine of the package that throws (a refused argument, an evaluation
// the package does not provide) makes the entry fail with the exception's
// text as its message; memory exhaustion is passed on.
TEST_F(PackageInterface, ExceptionsOfThePackageBecomeErrorCodes) {
    int ier = -1;
    guarded_entry(ier, [] { throw orv::FatalError("Aqueous evaluation not available", -1); });
    EXPECT_EQ(ier, kEntryFailed);
    EXPECT_EQ(message_file(), "-1\nAqueous evaluation not available\n");
    guarded_entry(ier, [] { throw std::out_of_range("composition holds 3 entries, 5 needed"); });
    EXPECT_EQ(ier, kEntryFailed);
    EXPECT_EQ(message_file(), "-1\ncomposition holds 3 entries, 5 needed\n");
    EXPECT_THROW(guarded_entry(ier, [] { throw std::bad_alloc(); }), std::bad_alloc);
    guarded_entry(ier, [] {});
    EXPECT_EQ(ier, 0);
}

} // namespace
} // namespace orv::pvt
