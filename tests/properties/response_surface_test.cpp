#include "properties/response_surface.hpp"

#include "plant_stream.hpp"
#include "properties/property_package.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orv::properties::testing {
namespace {

using flowsheet::kLiquid;
using flowsheet::kMixed;
using flowsheet::kVapor;
using flowsheet::kWater;
using flowsheet::PhaseBlock;
using flowsheet::Stream;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Hands every entry to another backend; tests override what they change.
struct DelegatingBackend : PvtBackend {
    explicit DelegatingBackend(PvtBackend& inner) : inner(inner) {}
    PvtBackend& inner;

    void OPENOUT(int IOPEN, std::string_view FNAME, int LO, int HI, int& IER) override {
        inner.OPENOUT(IOPEN, FNAME, LO, HI, IER);
    }
    void WEAVEFLU(std::span<const std::string, kMaxFluids + 1> FNAME, int NFLU, int BASIS, const FluidInputs& f,
                  std::span<const std::string, kMaxFluids> TAG, WovenFluid& woven, int& IER) override {
        inner.WEAVEFLU(FNAME, NFLU, BASIS, f, TAG, woven, IER);
    }
    void INITIA(std::string_view FNAME, int& IFLASH, int& IMODEL, int NOKIJ, int& NC,
                std::span<double, kMaxLoadedComponents> Z, double EPSLNI, int ITMLNI, int IAUTO, int& IER) override {
        inner.INITIA(FNAME, IFLASH, IMODEL, NOKIJ, NC, Z, EPSLNI, ITMLNI, IAUTO, IER);
    }
    void FLASHDRV(int MODE, double& P, double SPEC, int NC, std::span<double> Z, int& IOPT, double& T, int& NPH,
                  std::span<int, kMaxPhases> IPHASE, std::span<double, kMaxPhases> BETA,
                  std::span<double, kMaxLoadedComponents * kMaxPhases> X, double& POUT, int& IER) override {
        inner.FLASHDRV(MODE, P, SPEC, NC, Z, IOPT, T, NPH, IPHASE, BETA, X, POUT, IER);
    }
    void PHASPROP(int NC, int NPH, double P, double T, std::span<const int, kMaxPhases> IPHASE,
                  std::span<const double, kMaxLoadedComponents * kMaxPhases> X,
                  std::span<const double, kMaxPhases> BETA, const PhasePropRequest& request, PhasePropResult& result,
                  int& IER) override {
        inner.PHASPROP(NC, NPH, P, T, IPHASE, X, BETA, request, result, IER);
    }
    void MIXMOLW(int I1, int I2, std::span<const double> Z, double& AMW) override { inner.MIXMOLW(I1, I2, Z, AMW); }
};

// Records where the package is asked to flash.
struct RecordingBackend : DelegatingBackend {
    using DelegatingBackend::DelegatingBackend;
    struct Flash {
        int mode;
        double P_bar;
        double spec;
    };
    std::vector<Flash> flashes;

    void FLASHDRV(int MODE, double& P, double SPEC, int NC, std::span<double> Z, int& IOPT, double& T, int& NPH,
                  std::span<int, kMaxPhases> IPHASE, std::span<double, kMaxPhases> BETA,
                  std::span<double, kMaxLoadedComponents * kMaxPhases> X, double& POUT, int& IER) override {
        flashes.push_back({MODE, P * kBarPerAtm, SPEC});
        inner.FLASHDRV(MODE, P, SPEC, NC, Z, IOPT, T, NPH, IPHASE, BETA, X, POUT, IER);
    }
};

// A package whose every fitted quantity is exactly quadratic, without cross
// term, in the pressure and in the temperature (flash with the temperature
// given) or the enthalpy (flash with the enthalpy given): two phases of the
// feed's composition with a quadratic vapour fraction, a quadratic flash
// temperature, and phase enthalpies linear in the temperature and quadratic
// in the pressure.
struct QuadraticBackend : DelegatingBackend {
    using DelegatingBackend::DelegatingBackend;
    static constexpr double kPref = 40.0 / kBarPerAtm;  // atm
    static constexpr double kTref = 300.0;              // K
    static constexpr double kHref = 800.0;              // kJ/kg

    static double quadratic(double w, double v, const double (&c)[5]) {
        return c[0] + c[1] * w + c[2] * w * w + c[3] * v + c[4] * v * v;
    }

    void FLASHDRV(int MODE, double& P, double SPEC, int NC, std::span<double> Z, int& /*IOPT*/, double& T, int& NPH,
                  std::span<int, kMaxPhases> IPHASE, std::span<double, kMaxPhases> BETA,
                  std::span<double, kMaxLoadedComponents * kMaxPhases> X, double& POUT, int& IER) override {
        double M = 0.0;
        inner.MIXMOLW(1, NC, Z, M);
        const double w = P - kPref;
        const double v = MODE == 1 ? SPEC - kTref : SPEC / M - kHref;
        T = MODE == 1 ? SPEC : quadratic(w, v, {300.0, 0.3, -0.002, 0.5, 0.001});
        const double beta = quadratic(w, v, {0.6, 0.01, -0.0004, 0.003, -0.00002});
        NPH = 2;
        IPHASE[0] = 2;
        IPHASE[1] = 1;
        IPHASE[2] = 0;
        BETA[0] = beta;
        BETA[1] = 1.0 - beta;
        BETA[2] = 0.0;
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < NC; ++i) X[k * kMaxLoadedComponents + i] = Z[i];
        }
        POUT = P;
        IER = 0;
    }

    void PHASPROP(int NC, int /*NPH*/, double P, double T, std::span<const int, kMaxPhases> IPHASE,
                  std::span<const double, kMaxLoadedComponents * kMaxPhases> X,
                  std::span<const double, kMaxPhases> /*BETA*/, const PhasePropRequest& /*request*/,
                  PhasePropResult& result, int& IER) override {
        double M = 0.0;
        inner.MIXMOLW(1, NC, std::span<const double>(X.data(), NC), M);
        const double w = P - kPref;
        const bool vapour = IPHASE[0] == 2;
        const double h = vapour ? 500.0 + 2.0 * T - 0.8 * w + 0.003 * w * w : 200.0 + 1.5 * T + 0.1 * w + 0.003 * w * w;
        result.enthalpy[0] = h * M;
        result.heat_capacity[0] = 2.0 * M;
        IER = 0;
    }
};

class Surface : public CharacterisedPlant {
protected:
    PropertyPackage pp;

    // The rigorous outlet of an inlet.
    Stream rigorous(const Stream& in, int spec) {
        Stream out;
        pp.RigFlash(in, spec, &out);
        return out;
    }
    // The surface's outlet of an inlet.
    Stream surface(const Stream& in) {
        Stream out;
        EXPECT_TRUE(pp.surface.Evaluate(in, &out));
        return out;
    }
    // An inlet at the given pressure and temperature with the enthalpy of
    // its rigorous flash (the inlet of an enthalpy-given fit).
    Stream with_enthalpy(double P_bar, double T_K) {
        Stream in = plant_stream(P_bar, T_K);
        in.enthalpy = rigorous(in, 1).enthalpy;
        in.enthalpy_known = 1;
        return in;
    }

    // The surface's outlet against the rigorous one: temperature, phases,
    // every flow and (for a mixed outlet, or when asked) the enthalpies.
    static void expect_matches(const Stream& s, const Stream& r, double tol, bool enthalpy, const std::string& what) {
        EXPECT_NEAR(s.temperature, r.temperature, tol * 1e3) << what;
        EXPECT_EQ(s.phase, r.phase) << what;
        const struct {
            const PhaseBlock& a;
            const PhaseBlock& b;
        } blocks[] = {{s.liquid, r.liquid}, {s.vapour, r.vapour}, {s.water, r.water}};
        for (const auto& b : blocks) {
            EXPECT_EQ(b.a.present, b.b.present) << what;
            if (s.phase == kMixed) {
                for (int i = 0; i < 19; ++i) EXPECT_NEAR(b.a.flows[i], b.b.flows[i], tol * 100.0) << what << " " << i;
                if (b.a.present) {
                    EXPECT_NEAR(b.a.enthalpy, b.b.enthalpy, tol * 1e4) << what;
                }
            }
        }
        for (int i = 0; i < 19; ++i) EXPECT_NEAR(s.flows[i], r.flows[i], tol * 100.0) << what << " " << i;
        if (enthalpy) {
            EXPECT_NEAR(s.enthalpy, r.enthalpy, tol * 1e4) << what;
        }
    }
};

// Where a refit flashes: the reference, then the four plan points, each
// moving one variable by its perturbation setting.
TEST_F(Surface, PlanPoints) {
    struct Point {
        double dP, dX;
    };
    struct Case {
        const char* name;
        int spec;
        std::function<void(ResponseSurface&, const Stream& in)> set;
        std::vector<Point> points;  // after the reference
    };
    const double P0 = 50.0, T0 = 300.0;
    const Case cases[] = {
        {"defaults, temperature given", 1, [](ResponseSurface&, const Stream&) {},
         {{-0.02, 0.0}, {0.0, -0.01}, {0.02, 0.0}, {0.0, 0.01}}},
        {"defaults, enthalpy given", 2, [](ResponseSurface&, const Stream&) {},
         {{-0.02, 0.0}, {0.0, -0.001}, {0.02, 0.0}, {0.0, 0.001}}},
        {"pressure interval", 1,
         [](ResponseSurface& s, const Stream&) {
             s.pressure_mode = 2;
             s.pressure_low = 47.0;
             s.pressure_high = 55.0;
         },
         {{-3.0, 0.0}, {0.0, -0.01}, {5.0, 0.0}, {0.0, 0.01}}},
        {"interval ends within 0.01 of the reference", 1,
         [](ResponseSurface& s, const Stream&) {
             s.pressure_mode = 2;
             s.pressure_low = 50.005;
             s.pressure_high = 54.0;
             s.temperature_mode = 2;
             s.temperature_low = 290.0;
             s.temperature_high = 299.995;
         },
         {{-0.01, 0.0}, {0.0, -10.0}, {4.0, 0.0}, {0.0, 0.01}}},
        {"enthalpy interval", 2,
         [](ResponseSurface& s, const Stream& in) {
             s.enthalpy_mode = 2;
             s.enthalpy_low = in.enthalpy - 4.0;
             s.enthalpy_high = in.enthalpy + 6.0;
         },
         {{-0.02, 0.0}, {0.0, -4.0}, {0.02, 0.0}, {0.0, 6.0}}},
        {"pressure not perturbed", 1, [](ResponseSurface& s, const Stream&) { s.pressure_mode = 0; }, {{0.0, -0.01}, {0.0, 0.01}}},
        {"coinciding interval ends fall back to the default increments", 1,
         [](ResponseSurface& s, const Stream&) {
             s.pressure_mode = 2;
             s.pressure_low = 52.0;
             s.pressure_high = 52.0;
         },
         {{-0.02, 0.0}, {0.0, -0.01}, {0.02, 0.0}, {0.0, 0.01}}},
        {"a zero increment falls back to the default", 2, [](ResponseSurface& s, const Stream&) { s.enthalpy_increment = 0.0; },
         {{-0.02, 0.0}, {0.0, -0.001}, {0.02, 0.0}, {0.0, 0.001}}},
    };
    for (const Case& c : cases) {
        Stream in = c.spec == 1 ? plant_stream(P0, T0) : with_enthalpy(P0, T0);
        pp.surface = ResponseSurface{};
        c.set(pp.surface, in);
        pp.SetState(in);
        const double M = pp.mean_molar_mass;
        RecordingBackend recorder(package_);
        ScopedPvtBackend use(recorder);
        CaptureStdout();  // a singular design's message
        pp.SetMethod(3);
        pp.Calc(in, c.spec, nullptr);
        GetCapturedStdout();
        EXPECT_TRUE(pp.surface.fitted()) << c.name;
        ASSERT_EQ(recorder.flashes.size(), 1 + c.points.size()) << c.name;
        const double X0 = c.spec == 1 ? T0 : in.enthalpy * M;
        for (std::size_t k = 0; k < recorder.flashes.size(); ++k) {
            const auto& f = recorder.flashes[k];
            const Point p = k == 0 ? Point{0.0, 0.0} : c.points[k - 1];
            const double dX = c.spec == 1 ? p.dX : p.dX * M;
            EXPECT_EQ(f.mode, c.spec) << c.name;
            EXPECT_NEAR(f.P_bar, P0 + p.dP, 1e-12) << c.name << " flash " << k;
            EXPECT_NEAR(f.spec, X0 + dX, 1e-9 * std::fabs(X0)) << c.name << " flash " << k;
        }
    }
}

// Fitted to outlets that are exactly quadratic in the perturbed variables,
// the surface reproduces them anywhere, with small or wide offsets and for
// either spec.
TEST_F(Surface, ReproducesAnExactlyQuadraticOutlet) {
    QuadraticBackend quadratic(package_);
    ScopedPvtBackend use(quadratic);
    struct Case {
        const char* name;
        int spec;
        bool wide;
        std::vector<std::pair<double, double>> points;  // (dP bar, dX)
    };
    const Case cases[] = {
        {"temperature given, default offsets", 1, false, {{0.013, -0.007}, {-0.02, 0.03}, {0.0, 0.004}}},
        {"enthalpy given, default offsets", 2, false, {{0.011, -0.0007}, {-0.03, 0.002}, {0.005, 0.0}}},
        {"temperature given, wide intervals", 1, true, {{3.3, -12.7}, {-4.1, 7.9}, {8.0, 25.0}}},
        {"enthalpy given, wide intervals", 2, true, {{3.3, -12.7}, {-4.1, 7.9}, {-8.0, -25.0}}},
    };
    for (const Case& c : cases) {
        Stream in = plant_stream(40.0, 300.0);
        if (c.spec == 2) {
            in.enthalpy = 810.0;
            in.enthalpy_known = 1;
        }
        pp.surface = ResponseSurface{};
        if (c.wide) {
            pp.surface.pressure_mode = 2;
            pp.surface.pressure_low = 35.0;
            pp.surface.pressure_high = 45.0;
            pp.surface.temperature_mode = 2;
            pp.surface.temperature_low = 280.0;
            pp.surface.temperature_high = 320.0;
            pp.surface.enthalpy_mode = 2;
            pp.surface.enthalpy_low = 780.0;
            pp.surface.enthalpy_high = 840.0;
        }
        pp.Refit(in, c.spec);
        ASSERT_TRUE(pp.surface.fitted());
        for (const auto& [dP, dX] : c.points) {
            Stream at = in;
            at.pressure += dP;
            (c.spec == 1 ? at.temperature : at.enthalpy) += dX;
            const std::string what = std::string(c.name) + " at dP " + std::to_string(dP) + " dX " + std::to_string(dX);
            const Stream r = rigorous(at, c.spec);
            const Stream s = surface(at);
            ASSERT_EQ(r.phase, kMixed);
            expect_matches(s, r, 1e-10, true, what);
        }
    }
}

// With the ideal stand-in the surface reproduces the rigorous outlet at the
// reference and at every plan point whose outlet has the reference's phases.
TEST_F(Surface, ReproducesTheReferenceAndThePlanPoints) {
    struct Case {
        const char* name;
        double P, T;
        int spec;
        bool interval;
    };
    const Case cases[] = {
        {"two phases, temperature given", 50.0, 300.0, 1, false},
        {"two phases, enthalpy given", 50.0, 300.0, 2, false},
        {"two phases, intervals", 50.0, 300.0, 1, true},
        {"vapour, temperature given", 10.0, 750.0, 1, false},
        {"vapour, enthalpy given", 10.0, 750.0, 2, true},
        {"liquid, enthalpy given", 100.0, 180.0, 2, false},
    };
    for (const Case& c : cases) {
        const Stream in = c.spec == 1 ? plant_stream(c.P, c.T) : with_enthalpy(c.P, c.T);
        pp.surface = ResponseSurface{};
        if (c.interval) {
            pp.surface.pressure_mode = 2;
            pp.surface.pressure_low = c.P - 2.0;
            pp.surface.pressure_high = c.P + 3.0;
            pp.surface.temperature_mode = 2;
            pp.surface.temperature_low = c.T - 3.0;
            pp.surface.temperature_high = c.T + 2.0;
            pp.surface.enthalpy_mode = 2;
            pp.surface.enthalpy_low = in.enthalpy - 5.0;
            pp.surface.enthalpy_high = in.enthalpy + 4.0;
        }
        pp.Refit(in, c.spec);
        ASSERT_TRUE(pp.surface.fitted()) << c.name;

        const Stream at_reference = surface(in);
        EXPECT_EQ(at_reference.temperature, pp.surface.reference_outlet().temperature) << c.name;
        expect_matches(at_reference, pp.surface.reference_outlet(), 1e-12, true, c.name);
        for (int k = 1; k <= 4; ++k) {
            Stream at;
            ASSERT_TRUE(pp.surface.PlanInlet(k, &at));
            const Stream r = rigorous(at, c.spec);
            ASSERT_EQ(r.phase, pp.surface.reference_outlet().phase) << c.name << " plan point " << k;
            const Stream s = surface(at);
            // Single-phase outlets carry no block enthalpies: the total
            // enthalpy is compared instead.
            expect_matches(s, r, 1e-10, true, std::string(c.name) + " plan point " + std::to_string(k));
            // An enthalpy-given single-phase fit predicts the inlet enthalpy.
            if (c.spec == 2 && r.phase != kMixed) {
                EXPECT_NEAR(s.enthalpy, at.enthalpy, 1e-9) << c.name;
            }
        }
    }
}

// The flows scale with the inlet per component: doubling every inlet flow
// doubles every outlet flow and leaves temperature and enthalpy; a component
// the reference inlet lacks leaves with no flow in any phase; the outlet has
// the reference's phases however far the inlet moves.
TEST_F(Surface, FlowsScaleWithTheInletAndPhasesStayTheReferences) {
    Stream reference = plant_stream(50.0, 300.0);
    reference.flows[0] = 0.0;  // no water in the reference inlet
    pp.Refit(reference, 1);
    ASSERT_EQ(pp.surface.reference_outlet().phase, kMixed);

    Stream in = reference;
    in.pressure = 50.7;
    in.temperature = 301.3;
    Stream doubled = in;
    for (double& f : doubled.flows) f *= 2.0;
    doubled.flows[0] = 5.0;  // water the surface knows nothing of
    const Stream once = surface(in);
    const Stream twice = surface(doubled);
    EXPECT_EQ(twice.temperature, once.temperature);
    EXPECT_EQ(twice.temperature, in.temperature);  // temperature given: the inlet's, exactly
    EXPECT_NEAR(twice.enthalpy, once.enthalpy, 1e-12 * std::fabs(once.enthalpy));
    for (int i = 1; i < 19; ++i) {
        EXPECT_EQ(twice.flows[i], 2.0 * once.flows[i]) << i;
        EXPECT_EQ(twice.vapour.flows[i], 2.0 * once.vapour.flows[i]) << i;
        EXPECT_EQ(twice.liquid.flows[i], 2.0 * once.liquid.flows[i]) << i;
    }
    for (const Stream* s : {&once, &twice}) {
        EXPECT_EQ(s->flows[0], 0.0);
        EXPECT_EQ(s->vapour.flows[0], 0.0);
        EXPECT_EQ(s->liquid.flows[0], 0.0);
        EXPECT_EQ(s->water.flows[0], 0.0);
        EXPECT_EQ(s->phase_known + s->pressure_known + s->temperature_known + s->enthalpy_known, 4);
    }

    // Far away, where a flash would find one phase, the outlet still has
    // the reference's two.
    Stream far = in;
    far.temperature = 900.0;
    EXPECT_EQ(rigorous(far, 1).phase, kVapor);
    const Stream s = surface(far);
    EXPECT_EQ(s.phase, kMixed);
    EXPECT_EQ(s.vapour.present, 1);
    EXPECT_EQ(s.liquid.present, 1);
    EXPECT_EQ(s.water.present, 0);

    // An inlet without flow: a mixed outlet whose blocks hold nothing takes
    // the surface's total enthalpy, never a division by zero.
    Stream empty = in;
    empty.flows.fill(0.0);
    const Stream none = surface(empty);
    EXPECT_EQ(none.phase, kMixed);
    for (double f : none.flows) EXPECT_EQ(f, 0.0);
    EXPECT_TRUE(std::isfinite(none.enthalpy));
    EXPECT_NEAR(none.enthalpy, once.enthalpy, 1.0);
}

// A single-phase outlet's blocks are those a rigorous flash would leave: the
// present block carries the whole flow, the others none, whatever the record
// held before.
TEST_F(Surface, SinglePhaseOutletBlocksFollowTheTotals) {
    const Stream in = plant_stream(10.0, 750.0);
    pp.Refit(in, 1);
    Stream at = in;
    at.pressure = 10.01;
    Stream out;
    out.liquid.present = 1;
    out.liquid.flows.fill(9.0);
    out.water.flows.fill(9.0);
    out.vapour.enthalpy = 12.0;
    ASSERT_TRUE(pp.surface.Evaluate(at, &out));
    const Stream r = rigorous(at, 1);
    EXPECT_EQ(out.phase, kVapor);
    EXPECT_EQ(out.liquid.present, 0);
    EXPECT_EQ(out.vapour.present, 1);
    EXPECT_EQ(out.vapour.flows, out.flows);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(out.liquid.flows[i], 0.0);
        EXPECT_EQ(out.water.flows[i], 0.0);
        EXPECT_NEAR(out.vapour.flows[i], r.vapour.flows[i], 1e-10);
    }
    EXPECT_EQ(out.vapour.enthalpy, 12.0);  // block enthalpies are not part of a single-phase outlet
}

// Far from its reference a quadratic predicts a split no flash could give
// (at 900 K a two-phase fit made at 300 K sends a component out at a share
// of its inlet flow below 0, which the package then refused at every
// evaluation of the units downstream): such a prediction does not hold, and
// the calculator flashes there rigorously. Shares within 1 % of 0 to 1 hold,
// one below 0 set to 0; a temperature that is not a number does not hold.
TEST_F(Surface, APredictionNoFlashCouldGiveIsFlashedRigorously) {
    const Stream reference = plant_stream(50.0, 300.0);
    pp.Refit(reference, 1);
    Stream far = reference;
    far.temperature = 900.0;
    Stream predicted = surface(far);
    double least = 1.0;
    for (const PhaseBlock* b : {&predicted.vapour, &predicted.liquid})
        for (int i = 0; i < 19; ++i)
            if (far.flows[i] > 0.0) least = std::min(least, b->flows[i] / far.flows[i]);
    ASSERT_LT(least, -0.01);
    EXPECT_FALSE(pp.surface.Holds(far, &predicted));
    pp.method = 2;
    Stream out;
    pp.Calc(far, 1, &out);
    expect_matches(out, rigorous(far, 1), 1e-12, true, "far");

    Stream near = reference;
    near.temperature = 300.5;
    const Stream held = surface(near);
    const int i = 5;  // a component in both phases
    ASSERT_GT(held.vapour.flows[i], 0.0);
    ASSERT_GT(held.liquid.flows[i], 0.0);
    const double in = near.flows[i];
    struct Case {
        const char* what;
        double vapour_share;  // of the component's inlet flow, replacing the prediction
        double temperature;
        bool holds;
        double kept;          // the vapour block's share where it holds
    };
    const Case cases[] = {
        {"as predicted", held.vapour.flows[i] / in, near.temperature, true, held.vapour.flows[i] / in},
        {"a hair below 0", -0.005, near.temperature, true, 0.0},
        {"below 0 by 2 %", -0.02, near.temperature, false, 0.0},
        {"above 1 by 2 %", 1.02, near.temperature, false, 0.0},
        {"temperature not a number", held.vapour.flows[i] / in, std::nan(""), false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream o = held;
        o.vapour.flows[i] = c.vapour_share * in;
        o.flows[i] = o.vapour.flows[i] + o.liquid.flows[i];
        o.temperature = c.temperature;
        ASSERT_EQ(pp.surface.Holds(near, &o), c.holds);
        if (!c.holds) continue;
        EXPECT_EQ(o.vapour.flows[i], c.kept * in);
        EXPECT_EQ(o.flows[i], o.vapour.flows[i] + o.liquid.flows[i]);
    }
}

// An unfitted surface predicts nothing and leaves the outlet alone; an
// unperturbed variable does not move the prediction.
TEST_F(Surface, UnfittedAndUnperturbed) {
    ResponseSurface fresh;
    Stream out = plant_stream(1.0, 2.0, 3.0);
    const Stream before = out;
    EXPECT_FALSE(fresh.fitted());
    EXPECT_FALSE(fresh.Evaluate(plant_stream(50.0, 300.0), &out));
    expect_same_stream(out, before);

    const Stream in = plant_stream(50.0, 300.0);
    pp.surface.pressure_mode = 0;
    pp.Refit(in, 1);
    Stream moved = in;
    moved.pressure = 58.0;
    const Stream s = surface(moved);
    const Stream r = surface(in);
    EXPECT_EQ(s.pressure, 58.0);
    EXPECT_EQ(s.flows, r.flows);
    EXPECT_EQ(s.enthalpy, r.enthalpy);
    EXPECT_EQ(s.vapour.flows, r.vapour.flows);
}

// The two traces of a fit, whole, against the committed file; and read back
// field by field against the closed form of the exactly quadratic package,
// which the fit reproduces at every point: captions, phase words, pressures
// and temperatures of the plan, phase enthalpies and flows, and parts that
// add up to each outlet's total.
TEST_F(Surface, TracesOfAFit) {
    QuadraticBackend quadratic(package_);
    ScopedPvtBackend use(quadratic);
    std::ostringstream none;
    pp.PrintSurface(none);
    pp.PrintSurfaceFlashes(none);
    EXPECT_EQ(none.str(), "");  // no fit, no trace

    pp.Refit(plant_stream(40.0, 300.0), 1);
    ASSERT_TRUE(pp.surface.fitted());
    const auto terms = pp.surface.terms();
    std::ostringstream tab, qarn;
    pp.PrintSurface(tab);
    pp.PrintSurfaceFlashes(qarn);
    EXPECT_EQ(pp.surface.terms(), terms);  // printing evaluates on a copy
    EXPECT_EQ(tab.str() + qarn.str(), read_text(test_data("surface_traces.expected")));

    // Fixed columns: caption 25, phase 10, pressure 10, temperature 10, then
    // the enthalpy in 16 (or 10 blanks when unknown) and the total flow in 16.
    struct Line {
        std::string caption, phase, pressure, temperature, enthalpy;
        double flow;
    };
    const auto lines_of = [](const std::string& text) {
        std::vector<Line> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            const std::size_t h = l.size() == 87 ? 16 : 10;
            EXPECT_EQ(l.size(), 71 + h) << l;
            lines.push_back({l.substr(0, 25), l.substr(25, 10), l.substr(35, 10), l.substr(45, 10), l.substr(55, h),
                             std::stod(l.substr(55 + h))});
        }
        return lines;
    };
    const auto f = [](const char* format, auto v) {
        char text[40];
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    const std::string blank(10, ' ');
    const double plan[5][2] = {{40.0, 300.0}, {39.98, 300.0}, {40.0, 299.99}, {40.02, 300.0}, {40.0, 300.01}};
    for (const auto& [text, prefix] : {std::pair{tab.str(), std::string("Tab ")}, std::pair{qarn.str(), std::string("Qarn ")}}) {
        const std::vector<Line> t = lines_of(text);
        ASSERT_EQ(t.size(), 21u) << prefix;
        EXPECT_EQ(t[0].caption, f("%25s", (prefix + "Input ").c_str()));
        EXPECT_EQ(t[0].phase + t[0].pressure + t[0].temperature + t[0].enthalpy,
                  "     VAPOR     40.00    300.00" + blank);
        EXPECT_EQ(t[0].flow, 100.0);
        for (int k = 0; k < 5; ++k) {
            const auto [P, T] = plan[k];
            const double w = (P - 40.0) / kBarPerAtm;
            const double v = T - 300.0;
            const double beta = 0.6 + 0.01 * w - 0.0004 * w * w + 0.003 * v - 0.00002 * v * v;
            const double hv = 500.0 + 2.0 * T - 0.8 * w + 0.003 * w * w;
            const double hl = 200.0 + 1.5 * T + 0.1 * w + 0.003 * w * w;
            const struct {
                const char* part;
                const char* word;
                double enthalpy, flow;
            } expected[] = {{"Total ", "MIXED", beta * hv + (1.0 - beta) * hl, 100.0},
                            {"Vapor ", "VAPOR", hv, 100.0 * beta},
                            {"Liquid ", "LIQUID", hl, 100.0 * (1.0 - beta)},
                            {"Water ", nullptr, 0.0, 0.0}};
            for (int j = 0; j < 4; ++j) {
                const Line& l = t[1 + 4 * k + j];
                const auto& e = expected[j];
                const std::string what = prefix + e.part + std::to_string(k);
                EXPECT_EQ(l.caption, f("%25s", what.c_str()));
                if (e.word == nullptr) {  // no water: a cleared record
                    EXPECT_EQ(l.phase + l.pressure + l.temperature + l.enthalpy, blank + blank + blank + blank) << what;
                    EXPECT_EQ(l.flow, 0.0) << what;
                    continue;
                }
                EXPECT_EQ(l.phase, f("%10s", e.word)) << what;
                EXPECT_EQ(l.pressure, f("%10.2f", P)) << what;
                EXPECT_EQ(l.temperature, f("%10.2f", T)) << what;
                EXPECT_NEAR(std::stod(l.enthalpy), e.enthalpy, 2e-8) << what;
                EXPECT_NEAR(l.flow, e.flow, 2e-8) << what;
            }
        }
    }
}

} // namespace
} // namespace orv::properties::testing
