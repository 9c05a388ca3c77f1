// The two-phase flash kind over the wet plant fluid: every answer that loses
// a phase holding more than 1 % of the feed's mass is flagged, and only
// those. The reference is the multiphase flash kind of the same package at
// the same state, its phases weighed with the fluid's molar masses. A lost
// free-water phase that the feed's water bounds below the mark is not split;
// the bound is checked against the split.
#include "properties/package_backend.hpp"

#include "gate_fixture.hpp"
#include "plant_stream.hpp"
#include "properties/characterisation.hpp"
#include "properties/phase_state.hpp"
#include "properties/property_package.hpp"
#include "pvt/interface.hpp"
#include "pvt/phase_loss.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace orv::properties::testing {
namespace {

class TwoPhaseKindOnWetFluid : public GateFixture {
protected:
    TwoPhaseKindOnWetFluid() {
        int ier = -1;
        package_backend().OPENOUT(0, "", 30, 40, ier);
        install_example_fluid();
        run_characterisation();
    }

    // The plant fluid with `water` mole fraction of water, the rest in the
    // plant fluid's proportions.
    static PhaseState Feed(double water, double P_bar, double T_K) {
        PhaseState feed;
        feed.P_bar = P_bar;
        feed.T_K = T_K;
        feed.component_count = 19;
        const double rest = (1.0 - water) / (1.0 - kPlantFractions[0]);
        for (int i = 0; i < 19; ++i) feed.z[i] = i == 0 ? water : kPlantFractions[i] * rest;
        return feed;
    }

    // Mass share of the feed in the smallest phase of a flash result.
    static double SmallestMassShare(const PhaseState& feed, const ThreePhaseState& result) {
        const auto mass = [](const PhaseState& p) {
            double m = 0.0;
            for (int i = 0; i < 19; ++i) m += p.z[i] * pvt::state().fluid.M_gmol[i];
            return m;
        };
        double smallest = 1.0;
        for (const PhaseState* p : {&result.vapour, &result.liquid, &result.aqueous}) {
            smallest = std::min(smallest, p->phase_fraction * mass(*p));
        }
        return smallest / mass(feed);
    }

    static std::string StateName(double water, double P_bar, double T_K) {
        return "water " + std::to_string(water) + ", " + std::to_string(P_bar) + " bar, " + std::to_string(T_K) +
               " K";
    }

    // The two-phase kind's answer for the feed (as FLASHDRV gives it) and,
    // where the check's stability test proves it unstable, the trial amounts
    // that did.
    struct Answer {
        int phases = 0;
        std::array<double, 3> beta{};
        std::array<double, pvt::NMX * 3> X{};
        bool unstable = false;
        std::array<double, pvt::NMX> W{};
    };
    static Answer TwoPhaseAnswer(const PhaseState& feed) {
        pvt::state().flash.flash_kind = pvt::kFlashKindTwoPhase;
        Answer a;
        std::array<double, pvt::NMX> z{};
        std::copy_n(feed.z.begin(), 19, z.begin());
        double P = feed.P_bar / kBarPerAtm;
        double T = feed.T_K;
        double POUT = P;
        int IOPT = 0;
        int IER = 0;
        std::array<int, 3> IPHASE{};
        pvt::FLASHDRV(1, P, T, 19, std::span<double>(z).first(19), IOPT, T, a.phases, IPHASE, a.beta, a.X, POUT,
                      IER);
        EXPECT_LE(IER, 0);
        if (a.phases == 2) {
            a.unstable = pvt::third_phase_unstable(19, POUT, T, std::span<const double>(z).first(19), 2, a.beta,
                                                   a.X, std::span<double>(a.W).first(19));
        }
        return a;
    }

    ScopedPvtBackend real_{package_backend()};
};

TEST_F(TwoPhaseKindOnWetFluid, FlagsExactlyTheStatesWhoseMultiphaseSplitHoldsAThirdPhaseAboveOnePercent) {
    ASSERT_FALSE(characterisation_state().failed());
    ASSERT_EQ(pvt::state().flash.flash_kind, pvt::kFlashKindTwoPhase);
    int flagged_states = 0;
    int three_phase_states = 0;
    int bounded_states = 0;
    for (const double water : {0.005, 0.05, 0.30}) {
        for (int it = 0; it < 25; ++it) {
            for (int ip = 0; ip < 25; ++ip) {
                const double T_K = 253.15 + 10.0 * it;   // -20 to 220 C
                const double P_bar = 1.0 + 6.0 * ip;     // 1 to 145 bar
                const PhaseState feed = Feed(water, P_bar, T_K);
                const std::string state = StateName(water, P_bar, T_K);

                pvt::state().flash.flash_kind = pvt::kFlashKindTwoPhase;
                ThreePhaseState two;
                two.FlashTP(feed, 1, T_K);
                ASSERT_LE(two.error_code, 0) << state;
                const PhaseLossCheck& loss = two.phase_loss;
                const bool flagged =
                    loss.unstable && loss.phases == 3 && loss.smallest_mass_fraction > kPhaseLossMassShare;

                pvt::state().flash.flash_kind = pvt::kFlashKindMultiphase;
                ThreePhaseState multi;
                multi.FlashTP(feed, 1, T_K);
                ASSERT_EQ(multi.error_code, 0) << state;
                const bool losing = multi.phase_count == 3 && SmallestMassShare(feed, multi) > kPhaseLossMassShare;

                EXPECT_EQ(flagged, losing) << state << ": two-phase answer " << two.phase_count
                                           << " phases, unstable " << loss.unstable << ", multiphase split "
                                           << multi.phase_count << " phases, smallest share "
                                           << (multi.phase_count == 3 ? SmallestMassShare(feed, multi) : 0.0);
                // The multiphase kind's answers are never checked.
                EXPECT_FALSE(multi.phase_loss.unstable) << state;
                // Where the check bounded the lost phase instead of splitting,
                // the bound holds the split's smallest phase.
                if (loss.unstable && loss.phases == 0) {
                    ++bounded_states;
                    const double share = multi.phase_count == 3 ? SmallestMassShare(feed, multi) : 0.0;
                    EXPECT_GE(loss.smallest_mass_fraction, share) << state;
                    EXPECT_LT(loss.smallest_mass_fraction, kPhaseLossMassShare) << state;
                }
                flagged_states += flagged ? 1 : 0;
                three_phase_states += multi.phase_count == 3 ? 1 : 0;
            }
        }
    }
    // The grid reaches both sides of the mark.
    EXPECT_GT(flagged_states, 50);
    EXPECT_GT(three_phase_states, flagged_states);
    EXPECT_GT(bounded_states, 50);
}

// The three-phase solver started from the two-phase answer and the trial
// that proved it unstable finds the split the multiphase flash finds from
// scratch, at every state of the table where the check splits the feed.
TEST_F(TwoPhaseKindOnWetFluid, SplitStartedFromTheAnswerAgreesWithTheSplitFromScratch) {
    ASSERT_FALSE(characterisation_state().failed());
    int split_states = 0;
    int started_states = 0;
    for (const double water : {0.005, 0.05, 0.30}) {
        for (int it = 0; it < 25; ++it) {
            for (int ip = 0; ip < 25; ++ip) {
                const double T_K = 253.15 + 10.0 * it;
                const double P_bar = 1.0 + 6.0 * ip;
                const PhaseState feed = Feed(water, P_bar, T_K);
                const std::string state = StateName(water, P_bar, T_K);
                const Answer a = TwoPhaseAnswer(feed);
                if (!a.unstable) continue;
                const std::span<const double> z(feed.z.data(), 19);
                const std::span<const double> W = std::span<const double>(a.W).first(19);
                if (pvt::aqueous_phase_share_bound(19, z, W) < kPhaseLossMassShare) continue;
                ++split_states;
                const double P_atm = P_bar / kBarPerAtm;
                int started = 0;
                const double warm = pvt::warm_multiphase_share(19, P_atm, T_K, z, a.beta, a.X, W, started);
                int scratch_phases = 0;
                const double scratch = pvt::smallest_multiphase_share(19, P_atm, T_K, z, scratch_phases);
                if (started != 3) continue;
                ++started_states;
                EXPECT_EQ(scratch_phases, 3) << state;
                EXPECT_NEAR(warm, scratch, 1e-6 * scratch) << state;
            }
        }
    }
    EXPECT_GT(split_states, 100);
    EXPECT_EQ(started_states, split_states);
}

// Along pressure sweeps in steps of 1.5 %, each state near the last, the
// check's three-phase solver starts from the split it found at the state
// before; the split it accepts is still the one the multiphase flash finds
// from scratch, across the 1 % mark and where the lost phase changes.
TEST_F(TwoPhaseKindOnWetFluid, SplitStartedFromTheLastSplitAgreesWithTheSplitFromScratch) {
    ASSERT_FALSE(characterisation_state().failed());
    int started_near = 0;
    int above_mark = 0;
    int below_mark = 0;
    for (const double water : {0.005, 0.05, 0.30}) {
        for (const double T_K : {273.15, 308.15, 373.15}) {
            pvt::state().phase_loss.last_split.valid = false;
            for (double P_bar = 1.0; P_bar < 150.0; P_bar *= 1.015) {
                const PhaseState feed = Feed(water, P_bar, T_K);
                const std::string state = StateName(water, P_bar, T_K);
                const Answer a = TwoPhaseAnswer(feed);
                if (!a.unstable) continue;
                const std::span<const double> z(feed.z.data(), 19);
                const double P_atm = P_bar / kBarPerAtm;
                const bool from_last = pvt::state().phase_loss.last_split.valid;
                pvt::PhaseLoss loss;
                int ier = -1;
                pvt::PHASLOSS(19, P_atm, T_K, z, 2, a.beta, a.X, kPhaseLossMassShare, loss, ier);
                ASSERT_EQ(ier, 0) << state;
                if (loss.phases != 3) continue;
                started_near += from_last ? 1 : 0;
                int scratch_phases = 0;
                const double scratch = pvt::smallest_multiphase_share(19, P_atm, T_K, z, scratch_phases);
                EXPECT_EQ(scratch_phases, 3) << state;
                EXPECT_NEAR(loss.smallest_mass_fraction, scratch, 1e-6 * scratch) << state;
                ++(scratch > kPhaseLossMassShare ? above_mark : below_mark);
            }
        }
    }
    EXPECT_GT(started_near, 1000);
    EXPECT_GT(above_mark, 100);
    EXPECT_GT(below_mark, 10);
}

// Where the two-phase answer is stable, a start whose third phase repeats
// one of the answer's (the trivial solution) gives no split, never a split
// whose third phase holds nothing.
TEST_F(TwoPhaseKindOnWetFluid, SplitStartedFromAStableAnswerFindsNoThirdPhase) {
    ASSERT_FALSE(characterisation_state().failed());
    int stable_states = 0;
    for (const double water : {0.005, 0.30}) {
        for (int it = 0; it < 25; it += 3) {
            for (int ip = 0; ip < 25; ip += 3) {
                const double T_K = 253.15 + 10.0 * it;
                const double P_bar = 1.0 + 6.0 * ip;
                const PhaseState feed = Feed(water, P_bar, T_K);
                const std::string state = StateName(water, P_bar, T_K);
                const Answer a = TwoPhaseAnswer(feed);
                if (a.phases != 2 || a.unstable) continue;
                ++stable_states;
                const std::span<const double> z(feed.z.data(), 19);
                for (int j = 0; j < 2; ++j) {
                    const std::span<const double> trial = std::span<const double>(a.X).subspan(j * pvt::NMX, 19);
                    int phases = -1;
                    const double share = pvt::warm_multiphase_share(19, P_bar / kBarPerAtm, T_K, z, a.beta, a.X,
                                                                    trial, phases);
                    EXPECT_EQ(phases, 0) << state << ", trial of phase " << j + 1;
                    EXPECT_EQ(share, 0.0) << state;
                }
            }
        }
    }
    EXPECT_GT(stable_states, 10);
}

// The kind of the phase an answer lacks is taken from the phase's own
// state: half water, half a heavy oil (C10-C11) with 1 % methane, at 2 bar
// and 390 K, splits into oil, water and a little vapour of 84 % steam. The
// two-phase answer of oil and water lacks that vapour, which is named a
// vapour however much water it holds (it was named water).
TEST_F(TwoPhaseKindOnWetFluid, ALostPhaseOfSteamIsAVapour) {
    ASSERT_FALSE(characterisation_state().failed());
    PhaseState feed;
    feed.P_bar = 2.0;
    feed.T_K = 390.0;
    feed.component_count = 19;
    feed.z[0] = 0.5;
    feed.z[3] = 0.01;
    feed.z[14] = 0.49;
    pvt::state().flash.flash_kind = pvt::kFlashKindMultiphase;
    ThreePhaseState multi;
    multi.FlashTP(feed, 1, feed.T_K);
    ASSERT_EQ(multi.phase_count, 3);
    EXPECT_GT(multi.vapour.z[0], 0.8);

    pvt::state().flash.flash_kind = pvt::kFlashKindTwoPhase;
    ThreePhaseState two;
    two.FlashTP(feed, 1, feed.T_K);
    ASSERT_EQ(two.phase_count, 2);
    ASSERT_EQ(two.vapour.phase_fraction, 0.0) << "an answer of oil and water";
    ASSERT_TRUE(two.phase_loss.unstable);
    EXPECT_EQ(two.phase_loss.lost_phase, kVapour);
}

} // namespace
} // namespace orv::properties::testing
