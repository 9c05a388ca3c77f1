// Two-phase PT flash: its loops bounded by the flash settings and the
// converged flag, the default settings, refused input and the diagnostic
// lines.
#include "pvt/tp_flash.hpp"

#include "common/channels.hpp"
#include "common/error.hpp"
#include "pvt/state.hpp"
#include "tp_flash_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace tpflashtest;
// The flash's independent checks, not the evaluation record of eostest.
using tpflashtest::Reference;

// ---------------------------------------------------------------------------
// Bounded loops and the converged flag

TEST_F(TpFlash, UnreachableToleranceEndsAtTheIterationBounds) {
    // The characterisation gate may write any tolerance: one that no double
    // can meet must end every loop at its bound, not hang, and the flash must
    // say it did not converge while still returning a balanced split.
    const Fluid f = gas_condensate();
    load(f);
    state().flash.TOL = 1e-300;
    state().flash.MAXIT = 8;
    std::ostringstream printed;
    orv::io::channels().set_default_output(&printed);
    const auto r = flash(f, 300.0, 60.0);
    orv::io::channels().set_default_output(nullptr);
    ASSERT_EQ(r.nphase, 2);
    EXPECT_FALSE(r.outcome.converged);
    // Never a silent success: the warning on the print channel and in the record.
    EXPECT_TRUE(r.outcome.warned);
    EXPECT_NE(printed.str().find(std::string("*** ERROR ***\n") + kTpNotConvergedMessage),
              std::string::npos)
        << printed.str();
    EXPECT_GT(r.outcome.limits_reached, 0);
    EXPECT_EQ(r.outcome.end, TpFlashEnd::kGibbsMinimisation);
    EXPECT_EQ(r.outcome.gibbsmin_iterations, 8);
    const auto z = normalised(f.z);
    for (std::size_t i = 0; i < z.size(); ++i) {
        EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], z[i], kBalanceTol);
    }

    // Rachford-Rice on its own: the Newton loop stops at the bound.
    state().flash.MAXIT = 1;
    std::vector<double> x(3), y(3);
    double beta = -1.0;
    EXPECT_FALSE(RACHRICE(3, x, y, std::vector<double>{0.3, 0.3, 0.4},
                          std::vector<double>{1.5, 0.1, -2.0}, beta));
    EXPECT_GT(beta, 0.0);
    EXPECT_LT(beta, 1.0);
}

TEST_F(TpFlash, UnsetFlashControlUsesTheDefaults) {
    const Fluid f = natural_gas();
    load(f);
    state().flash = FlashControl{};
    EXPECT_EQ(flash_tol(), 1e-12);
    EXPECT_EQ(flash_maxit(), 20);
    const auto r = flash(f, 250.0, 50.0 * kBar);
    EXPECT_EQ(r.nphase, 2);
    EXPECT_TRUE(r.outcome.converged);
    EXPECT_FALSE(r.outcome.warned);
}

// ---------------------------------------------------------------------------
// Refused input

TEST_F(TpFlash, RefusesBadInput) {
    const Fluid f = natural_gas();
    std::vector<double> z(6, 1.0 / 6.0), x(6), y(6);
    double ZL = 0.0, ZV = 0.0, beta = 0.0;
    int nphase = 0, ier = 0, option = 0;
    auto call = [&](int nc, double P, double T, std::vector<double> feed) {
        TPFLASH2(nc, P, T, feed, option, x, y, ZL, ZV, beta, nphase, ier);
    };
    EXPECT_THROW(call(6, 10.0, 300.0, z), orv::FatalError) << "equation of state not set up";
    load(f);
    EXPECT_THROW(call(5, 10.0, 300.0, z), orv::FatalError) << "component count mismatch";
    EXPECT_THROW(call(0, 10.0, 300.0, z), orv::FatalError);
    EXPECT_THROW(call(6, 10.0, 0.0, z), orv::FatalError);
    EXPECT_THROW(call(6, -1.0, 300.0, z), orv::FatalError);
    EXPECT_THROW(call(6, std::numeric_limits<double>::quiet_NaN(), 300.0, z), orv::FatalError);
    EXPECT_THROW(call(6, 10.0, 300.0, std::vector<double>(6, 0.0)), orv::FatalError);
    EXPECT_THROW(call(6, 10.0, 300.0, {0.5, 0.5, -0.1, 0.1, 0.0, 0.0}), orv::FatalError);
    EXPECT_THROW(call(6, 10.0, 300.0, {0.5, 0.5, std::numeric_limits<double>::infinity(), 0, 0, 0}),
                 orv::FatalError);
    EXPECT_THROW(call(6, 10.0, 300.0, std::vector<double>(5, 0.2)), std::out_of_range);
    x.resize(5);
    EXPECT_THROW(call(6, 10.0, 300.0, z), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Diagnostic lines

TEST_F(TpFlash, DiagnosticLinesOnlyWhenSwitchedOn) {
    // Near the critical point the flash runs every stage: stability test to
    // its second-order stage, accelerated substitution and minimisation.
    const Fluid f = methane_propane();
    load(f);
    ::testing::internal::CaptureStdout();
    const auto r = flash(f, 305.0, 93.9);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(r.outcome.end, TpFlashEnd::kGibbsMinimisation);

    std::vector<double> z = normalised(f.z), lnK(2), x(2), y(2);
    double beta = 0.0, ZF = 0.0, ZL = 0.0, ZV = 0.0;
    int option = 0, two_phase = 0;
    ::testing::internal::CaptureStdout();
    TPFLSTAB(option, 2, 305.0, 93.9, lnK, z, x, y, beta, ZF, ZL, ZV, two_phase, true);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(two_phase, 1);
    const std::regex loop(R"( LOOP = [ \d]{3} EIG\.VAL = [ \d.-]{6} OBFUN = [ \d.E+-]{10})");
    const std::regex dist(R"( DIST [ \d.]{6} RAT = [ \d.*-]{7} OBF [ \d.E+-]{10})");
    const std::regex hval(R"( HVAL = [ \d.*-]{7} CALP = [ \d.*-]{7} GMAX = [ \d.E+-]{10} OBF = [ \d.E+-]{10})");
    const std::regex gibbs(
        R"( IT[ \d*]{2} LOOP[ \d*]{2} VAPF [ \d.*]{6} SMX [ \d.*]{5} C/P [ \d.*-]{5} GMAX [ \d.E+-]{10} DG/RT [ \d.E+-]{10})");
    std::istringstream lines(out);
    std::string line;
    int counts[4] = {0, 0, 0, 0};
    while (std::getline(lines, line)) {
        if (std::regex_match(line, loop)) {
            ++counts[0];
        } else if (std::regex_match(line, dist)) {
            ++counts[1];
        } else if (std::regex_match(line, hval)) {
            ++counts[2];
        } else if (std::regex_match(line, gibbs)) {
            ++counts[3];
        } else {
            ADD_FAILURE() << "unexpected line \"" << line << "\"";
        }
    }
    EXPECT_GT(counts[0], 0) << "acceleration cycles";
    EXPECT_GT(counts[1], 0) << "first-order stability stage";
    EXPECT_GT(counts[3], 0) << "minimisation";
}

} // namespace
} // namespace orv::pvt
