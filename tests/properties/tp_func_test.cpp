#include "properties/tp_func.hpp"

#include "gate_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace orv::properties::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr int kN = 10;  // characterised components of the analytic package

// A package whose phase properties are linear in pressure (atm), temperature
// and composition, so that one-sided differences are exact, and which gives
// only what it is asked for. It records every PHASPROP call.
struct AnalyticPackage : IdealBackend {
    struct Call {
        int NC = 0;
        int NPH = 0;
        double P = 0.0;
        double T = 0.0;
        std::array<int, kMaxPhases> IPHASE{};
        std::array<double, kMaxPhases> BETA{};
        std::vector<double> x;
        PhasePropRequest request;
    };
    std::vector<Call> calls;
    int ier = 0;

    std::array<double, kN> M{};       // molar masses, g/mol
    std::array<double, kN> per_x{};   // composition coefficients of L
    double base = 30.0, per_T = 0.05, per_P = 0.2;
    double ratio = 1.25;  // Cp/Cv
    double jt = 0.4;      // K/bar

    AnalyticPackage() {
        for (int i = 0; i < kN; ++i) {
            M[i] = 10.0 + 5.0 * i;
            per_x[i] = 3.0 * i - 7.0;
        }
    }

    double L(double P, double T, const double* x) const {
        double v = base + per_T * T + per_P * P;
        for (int i = 0; i < kN; ++i) v += per_x[i] * x[i];
        return v;
    }

    void PHASPROP(int NC, int NPH, double P, double T, std::span<const int, kMaxPhases> IPHASE,
                  std::span<const double, kMaxLoadedComponents * kMaxPhases> X,
                  std::span<const double, kMaxPhases> BETA, const PhasePropRequest& rq, PhasePropResult& r,
                  int& IER) override {
        Call c;
        c.NC = NC;
        c.NPH = NPH;
        c.P = P;
        c.T = T;
        std::copy(IPHASE.begin(), IPHASE.end(), c.IPHASE.begin());
        std::copy(BETA.begin(), BETA.end(), c.BETA.begin());
        c.x.assign(X.begin(), X.begin() + NC);
        c.request = rq;
        calls.push_back(c);

        const int k = IPHASE[0] - 1;
        const double v = L(P, T, X.data());
        r.compressibility[0] = 0.9;
        r.molar_mass[0] = 99.0;
        if (rq.thermal_conductivity[k]) r.thermal_conductivity[0] = v;
        if (rq.viscosity[k]) r.viscosity[0] = v;
        if (rq.heat_capacity[k]) r.heat_capacity[0] = v;
        if (rq.enthalpy[k]) r.enthalpy[0] = 100.0 * v;
        if (rq.cp_cv_ratio[k]) r.cp_cv_ratio[0] = ratio;
        if (rq.joule_thomson[k]) r.joule_thomson[0] = jt;
        if (rq.density[k]) r.density[0] = 0.5;
        if (rq.density_dT[k] || rq.density_dP[k]) {
            r.density_dT[0] = -0.001;
            r.density_dP[0] = 0.002;
        }
        if (rq.density_dx[k]) {
            for (int i = 0; i < NC; ++i) r.density_dx[0][i] = 0.01 * (i + 1);
        }
        IER = ier;
    }

    void MIXMOLW(int I1, int I2, std::span<const double> Z, double& AMW) override {
        double mass = 0.0, sum = 0.0;
        for (int i = I1; i <= I2; ++i) {
            mass += Z[i - 1] * M[i - 1];
            sum += Z[i - 1];
        }
        AMW = sum != 0.0 ? mass / sum : 0.0;
    }
};

// The six models, made fresh by kind.
std::unique_ptr<TPFunc> make_model(int kind) {
    switch (kind) {
    case kThermalConductivity: return std::make_unique<TCondFunc>();
    case kViscosity: return std::make_unique<ViscFunc>();
    case kHeatCapacity: return std::make_unique<CpFunc>();
    case kIsochoricHeatCapacity: return std::make_unique<CvFunc>();
    case kEnthalpy: return std::make_unique<hFunc>();
    case kDensity: return std::make_unique<DensFunc>();
    default: return std::make_unique<TPFunc>();
    }
}

const int kAllKinds[] = {kThermalConductivity, kViscosity, kHeatCapacity, kIsochoricHeatCapacity, kEnthalpy, kDensity};

class LocalModels : public GateFixture {
protected:
    LocalModels() {
        characterisation_state().component_count = kN;
        characterisation_state().characterised = 1;
        state.T_K = 300.0;
        state.P_bar = 10.0 * kBarPerAtm;
        state.phase_code = kVapour;
        for (int i = 0; i < kN; ++i) state.z[i] = (i + 1) / 55.0;
        for (int i = 0; i < kN; ++i) M += state.z[i] * package.M[i];
        mean_c = 0.0;
        for (int i = 0; i < kN; ++i) mean_c += state.z[i] * package.per_x[i];
    }

    // The value of the package's linear property at the state.
    double L() const { return package.L(state.P_bar / kBarPerAtm, state.T_K, state.z.data()); }

    AnalyticPackage package;
    ScopedPvtBackend use{package};
    PhaseState state;
    double M = 0.0;       // mean molar mass of the state
    double mean_c = 0.0;  // composition-weighted per_x
};

TEST_F(LocalModels, TypeCodes) {
    EXPECT_EQ(TPFunc().TypeCode(), 0);
    EXPECT_EQ(TCondFunc().TypeCode(), 1);
    EXPECT_EQ(ViscFunc().TypeCode(), 2);
    EXPECT_EQ(CpFunc().TypeCode(), 3);
    EXPECT_EQ(CvFunc().TypeCode(), 4);
    EXPECT_EQ(hFunc().TypeCode(), 5);
    EXPECT_EQ(DensFunc().TypeCode(), 6);
}

// Before the characterisation every model prints the fatal line once per call
// and leaves its result record as it was.
TEST_F(LocalModels, RefuseBeforeTheCharacterisation) {
    characterisation_state().characterised = 0;
    for (int kind : kAllKinds) {
        auto model = make_model(kind);
        model->result.value = 123.0;
        model->result.dT = 4.0;
        CaptureStdout();
        model->Calc(state, 1, 5);
        model->Calc(state, 1, 1);
        EXPECT_EQ(GetCapturedStdout(), "FATAL ERROR IN TPFunc::Calc, CHARACTERISATION NOT DONE, CALL DoChar\n"
                                       "FATAL ERROR IN TPFunc::Calc, CHARACTERISATION NOT DONE, CALL DoChar\n")
            << kind;
        EXPECT_EQ(model->result.value, 123.0) << kind;
        EXPECT_EQ(model->result.dT, 4.0) << kind;
    }
    EXPECT_TRUE(package.calls.empty());
}

// Where the package is called: the perturbed pressures and temperatures of
// each kind, and how many calls a full evaluation costs.
TEST_F(LocalModels, PerturbationPointsAndCallCounts) {
    struct PT {
        double P, T;
    };
    struct Case {
        int kind;
        int mode;
        std::vector<PT> points;  // of the first calls, in order
        std::size_t calls;
    };
    const Case cases[] = {
        {kHeatCapacity, 4, {{10.0, 300.0}, {10.11, 300.0}, {10.0, 304.0}}, 3},
        {kIsochoricHeatCapacity, 4, {{10.0, 300.0}, {10.31, 300.0}, {10.0, 310.0}}, 3},
        {kThermalConductivity, 3, {{10.0, 300.0}, {10.11, 300.0}}, 2},
        {kViscosity, 2, {{10.0, 300.0}, {10.0, 304.0}}, 2},
        {kHeatCapacity, 1, {{10.0, 300.0}}, 1},
        {kHeatCapacity, 5, {{10.0, 300.0}, {10.11, 300.0}, {10.0, 304.0}, {10.0, 300.0}}, 3 + kN},
        {kIsochoricHeatCapacity, 5, {{10.0, 300.0}, {10.31, 300.0}, {10.0, 310.0}}, 3 + kN},
        {kEnthalpy, 4, {{10.0, 300.0}}, 1},
        {kEnthalpy, 5, {{10.0, 300.0}, {10.0, 300.0}}, 1 + kN},
        {kDensity, 5, {{10.0, 300.0}}, 1},
    };
    for (const Case& c : cases) {
        package.calls.clear();
        make_model(c.kind)->Calc(state, 1, c.mode);
        ASSERT_EQ(package.calls.size(), c.calls) << c.kind << " mode " << c.mode;
        for (std::size_t k = 0; k < c.points.size(); ++k) {
            EXPECT_NEAR(package.calls[k].P, c.points[k].P, 1e-12) << c.kind << " mode " << c.mode << " call " << k;
            EXPECT_NEAR(package.calls[k].T, c.points[k].T, 1e-12) << c.kind << " mode " << c.mode << " call " << k;
        }
        for (const auto& call : package.calls) {
            EXPECT_EQ(call.NC, kN);
            EXPECT_EQ(call.NPH, 1);
            EXPECT_EQ(call.BETA[0], 1.0);
        }
    }
}

// The composition perturbation adds d moles of one component to one mole of
// the phase: d = 0.01 x_i + 1 for the difference models, 0.03 x_i + 0.03 for
// the enthalpy.
TEST_F(LocalModels, CompositionPerturbationAddsOneComponent) {
    const struct {
        int kind;
        std::size_t first;  // index of the call for component 1
        double r, a;
    } cases[] = {{kHeatCapacity, 3, 0.01, 1.0}, {kIsochoricHeatCapacity, 3, 0.03, 1.0}, {kEnthalpy, 1, 0.03, 0.03}};
    for (const auto& c : cases) {
        package.calls.clear();
        make_model(c.kind)->Calc(state, 1, 5);
        for (int i = 0; i < kN; ++i) {
            const auto& y = package.calls[c.first + i].x;
            const double d = c.r * state.z[i] + c.a;
            EXPECT_NEAR(std::accumulate(y.begin(), y.end(), 0.0), 1.0, 1e-14);
            EXPECT_NEAR(y[i], (state.z[i] + d) / (1.0 + d), 1e-15) << c.kind << " component " << i;
            const int other = (i + 1) % kN;
            EXPECT_NEAR(y[other], state.z[other] / (1.0 + d), 1e-15) << c.kind << " component " << i;
        }
    }
}

// With a property linear in P, T and composition the one-sided differences
// are exact: the pressure derivative is the per-atm slope times 1.01325, and
// the composition derivative of component i is (c_i - sum c_j x_j) / (1 + d).
TEST_F(LocalModels, DifferenceDerivativesOfALinearProperty) {
    const struct {
        int kind;
        double scale;  // value = scale x L
        double r;
    } cases[] = {
        {kThermalConductivity, 1e-6, 0.01},
        {kViscosity, 1e-6, 0.01},
        {kHeatCapacity, 1.0 / M, 0.01},
        {kIsochoricHeatCapacity, 1.0 / (1.25 * M), 0.03},
    };
    for (const auto& c : cases) {
        auto model = make_model(c.kind);
        model->Calc(state, 1, 5);
        const TPResult& r = model->result;
        EXPECT_NEAR(r.value, c.scale * L(), 1e-12 * std::fabs(r.value)) << c.kind;
        EXPECT_NEAR(r.dT, c.scale * package.per_T, 1e-8 * std::fabs(r.dT)) << c.kind;
        EXPECT_NEAR(r.dP, c.scale * package.per_P * kBarPerAtm, 1e-8 * std::fabs(r.dP)) << c.kind;
        for (int i = 0; i < kN; ++i) {
            const double d = c.r * state.z[i] + 1.0;
            const double expected = c.scale * (package.per_x[i] - mean_c) / (1.0 + d);
            EXPECT_NEAR(r.dz[i], expected, 1e-8 * c.scale * 10.0) << c.kind << " component " << i;
        }
    }

    // The enthalpy: derivatives in T and P from the heat capacity and the
    // Joule-Thomson coefficient of the call, composition by differences.
    hFunc h;
    h.Calc(state, 1, 5);
    EXPECT_NEAR(h.result.value, 100.0 * L() / M, 1e-12 * h.result.value);
    EXPECT_NEAR(h.result.dT, L() / M, 1e-14);
    EXPECT_NEAR(h.result.dP, -L() / M * package.jt, 1e-14);
    for (int i = 0; i < kN; ++i) {
        const double d = 0.03 * state.z[i] + 0.03;
        EXPECT_NEAR(h.result.dz[i], 100.0 * (package.per_x[i] - mean_c) / (M * (1.0 + d)), 1e-9) << i;
    }

    // The density: every derivative from the one call, in kg/m3.
    DensFunc rho;
    rho.Calc(state, 1, 5);
    EXPECT_EQ(rho.compressibility, 0.9);
    EXPECT_EQ(rho.result.value, 500.0);
    EXPECT_EQ(rho.result.dT, -1.0);
    EXPECT_DOUBLE_EQ(rho.result.dP, 0.002 * 1013.25);
    for (int i = 0; i < kN; ++i) EXPECT_DOUBLE_EQ(rho.result.dz[i], 10.0 * (i + 1));
}

// A mode asks only for its entries; the others keep what an earlier
// evaluation left, while the asked ones come from this evaluation alone.
TEST_F(LocalModels, EntriesNotAskedForKeepEarlierValues) {
    hFunc h;
    h.Calc(state, 1, 5);
    const TPResult first = h.result;

    PhaseState hot = state;
    hot.T_K = 400.0;
    package.jt = 0.7;
    h.Calc(hot, 1, 3);
    const double L_hot = package.L(hot.P_bar / kBarPerAtm, hot.T_K, hot.z.data());
    EXPECT_NEAR(h.result.dP, -L_hot / M * 0.7, 1e-14);
    EXPECT_EQ(h.result.dT, first.dT);
    EXPECT_EQ(h.result.dz, first.dz);

    DensFunc rho;
    rho.Calc(state, 1, 5);
    package.calls.clear();
    rho.result.dT = 77.0;
    rho.Calc(state, 1, 3);
    EXPECT_EQ(rho.result.dT, 77.0);
    EXPECT_DOUBLE_EQ(rho.result.dP, 0.002 * 1013.25);
}

// The requests handed to the package, per kind and mode, all set at the index
// of the phase code; every call of one evaluation carries the same requests.
TEST_F(LocalModels, RequestsFollowKindAndMode) {
    using Flags = std::array<int, kMaxPhases> PhasePropRequest::*;
    struct Case {
        int kind;
        int mode;
        std::vector<Flags> asked;
    };
    const Case cases[] = {
        {kThermalConductivity, 5, {&PhasePropRequest::thermal_conductivity}},
        {kViscosity, 4, {&PhasePropRequest::viscosity}},
        {kHeatCapacity, 5, {&PhasePropRequest::heat_capacity}},
        {kIsochoricHeatCapacity, 1,
         {&PhasePropRequest::heat_capacity, &PhasePropRequest::cp_cv_ratio, &PhasePropRequest::joule_thomson}},
        {kEnthalpy, 1, {&PhasePropRequest::enthalpy}},
        {kEnthalpy, 2, {&PhasePropRequest::enthalpy, &PhasePropRequest::heat_capacity}},
        {kEnthalpy, 5,
         {&PhasePropRequest::enthalpy, &PhasePropRequest::heat_capacity, &PhasePropRequest::joule_thomson}},
        {kDensity, 1, {&PhasePropRequest::density}},
        {kDensity, 2, {&PhasePropRequest::density, &PhasePropRequest::density_dT}},
        {kDensity, 3, {&PhasePropRequest::density, &PhasePropRequest::density_dP}},
        {kDensity, 5,
         {&PhasePropRequest::density, &PhasePropRequest::density_dT, &PhasePropRequest::density_dP,
          &PhasePropRequest::density_dx}},
    };
    const Flags all[] = {&PhasePropRequest::density,      &PhasePropRequest::density_dP,
                         &PhasePropRequest::density_dT,   &PhasePropRequest::density_dx,
                         &PhasePropRequest::viscosity,    &PhasePropRequest::enthalpy,
                         &PhasePropRequest::heat_capacity, &PhasePropRequest::thermal_conductivity,
                         &PhasePropRequest::entropy,      &PhasePropRequest::cp_cv_ratio,
                         &PhasePropRequest::sound_speed,  &PhasePropRequest::joule_thomson};
    state.phase_code = kLiquid;
    for (const Case& c : cases) {
        package.calls.clear();
        make_model(c.kind)->Calc(state, 1, c.mode);
        ASSERT_FALSE(package.calls.empty());
        for (const auto& call : package.calls) {
            EXPECT_EQ(call.request.interfacial_tension, 0);
            for (Flags f : all) {
                const bool asked = std::find(c.asked.begin(), c.asked.end(), f) != c.asked.end();
                const std::array<int, kMaxPhases> expected{asked ? 1 : 0, 0, 0};
                EXPECT_EQ(call.request.*f, expected) << c.kind << " mode " << c.mode;
            }
        }
    }
}

// The package only ever sees phase codes 1 to 3: a mixed (0) or unknown code
// is evaluated as vapour.
TEST_F(LocalModels, MixedOrUnknownPhaseCodeIsEvaluatedAsVapour) {
    const struct {
        int state_code, package_code;
    } cases[] = {{kLiquid, 1}, {kVapour, 2}, {kAqueous, 3}, {0, 2}, {4, 2}, {-1, 2}, {1000, 2}};
    for (const auto& c : cases) {
        state.phase_code = c.state_code;
        for (int kind : kAllKinds) {
            package.calls.clear();
            auto model = make_model(kind);
            model->Calc(state, 1, 5);
            for (const auto& call : package.calls) {
                EXPECT_EQ(call.IPHASE[0], c.package_code) << "state code " << c.state_code << " kind " << kind;
                EXPECT_EQ(call.IPHASE[1], 0);
                EXPECT_EQ(call.IPHASE[2], 0);
            }
            EXPECT_NE(model->result.value, 0.0) << "state code " << c.state_code << " kind " << kind;
        }
    }
}

// A package error prints the kind's warning with the code. Every kind but the
// isochoric heat capacity keeps the value returned; that one keeps the value,
// ratio and Joule-Thomson coefficient of its previous evaluation.
TEST_F(LocalModels, PackageErrorWarnsAndCvKeepsItsPreviousValue) {
    const struct {
        int kind;
        const char* warning;
    } cases[] = {
        {kThermalConductivity, "TCondFunc: ier = 7\n"}, {kViscosity, "ViscFunc: ier = 7\n"},
        {kHeatCapacity, "CpFunc: ier = 7\n"},           {kIsochoricHeatCapacity, "CvFunc: ier = 7\n"},
        {kEnthalpy, "hFunc: ier = 7\n"},                {kDensity, "WARNING DensFunc: ier = 7\n"},
    };
    for (const auto& c : cases) {
        auto model = make_model(c.kind);
        package.ier = 0;
        model->Calc(state, 1, 1);
        const double before = model->result.value;
        PhaseState other = state;
        other.T_K = 350.0;
        package.ier = 7;
        package.jt = 0.9;
        package.ratio = 1.5;
        CaptureStdout();
        model->Calc(other, 1, 1);
        EXPECT_EQ(GetCapturedStdout(), c.warning);
        if (c.kind == kIsochoricHeatCapacity) {
            const auto& cv = static_cast<const CvFunc&>(*model);
            EXPECT_EQ(cv.result.value, before);
            EXPECT_EQ(cv.cp_cv_ratio, 1.25);
            EXPECT_EQ(cv.joule_thomson, 0.4);
        } else if (c.kind != kDensity) {
            EXPECT_NE(model->result.value, before) << c.kind;
        }
        package.jt = 0.4;
        package.ratio = 1.25;
    }
}

// A package error that comes again and again (a refused state at every
// evaluation of a run) is printed once; the tally gives how often each
// warning came, the printed one included, and starts afresh: the next one
// is printed again. A warning that came once is not in the tally.
TEST_F(LocalModels, ARepeatedWarningIsPrintedOnceAndCounted) {
    TakeRepeatedWarnings();
    DensFunc density;
    CpFunc cp;
    package.ier = 1;
    CaptureStdout();
    for (int k = 0; k < 5; ++k) density.Calc(state, 1, 1);
    cp.Calc(state, 1, 1);
    EXPECT_EQ(GetCapturedStdout(), "WARNING DensFunc: ier = 1\nCpFunc: ier = 1\n");
    const std::vector<RepeatedWarning> repeated = TakeRepeatedWarnings();
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].line, "WARNING DensFunc: ier = 1");
    EXPECT_EQ(repeated[0].count, 5);
    CaptureStdout();
    density.Calc(state, 1, 1);
    EXPECT_EQ(GetCapturedStdout(), "WARNING DensFunc: ier = 1\n");
    package.ier = 0;
    TakeRepeatedWarnings();
}

// Nothing to hand the package (no characterised component, or a composition
// without material): the fallback of an ideal gas of 22 g/mol with methane's
// heat capacity, no package call, nothing printed, composition derivatives
// untouched. Reference values at 300 K and 10 atm worked by hand from the
// methane polynomial.
TEST_F(LocalModels, FallbackWithoutMaterial) {
    struct Expected {
        int kind;
        double value, dT, dP;
    };
    const Expected expected[] = {
        {kThermalConductivity, 6e-06, 0.0, 0.0},
        {kViscosity, 2.138e-05, 0.0, 0.0},
        {kHeatCapacity, 1.6209390909090913, 0.0025570727272727274, 0.0},
        {kIsochoricHeatCapacity, 1.2430145454545458, 0.0025570727272727274, 0.0},
        {kEnthalpy, 372.9844090909091, 1.6209390909090913, 0.0},
        {kDensity, 8.936969140064035, -8.936969140064035 / 300.0, 8.936969140064035 / (10.0 * kBarPerAtm)},
    };
    const struct {
        const char* name;
        int n;
        bool zero_composition;
    } settings[] = {{"no component", 0, false}, {"empty composition", kN, true}};
    for (const auto& s : settings) {
        characterisation_state().component_count = s.n;
        PhaseState empty = state;
        if (s.zero_composition) std::fill(empty.z.begin(), empty.z.end(), 0.0);
        for (const Expected& e : expected) {
            package.calls.clear();
            auto model = make_model(e.kind);
            model->result.dz.fill(7.0);
            CaptureStdout();
            model->Calc(empty, 1, 5);
            EXPECT_EQ(GetCapturedStdout(), "") << s.name;
            EXPECT_TRUE(package.calls.empty()) << s.name;
            EXPECT_NEAR(model->result.value, e.value, 1e-13 * e.value) << s.name << " kind " << e.kind;
            EXPECT_NEAR(model->result.dT, e.dT, 1e-13 * std::fabs(e.dT)) << s.name << " kind " << e.kind;
            EXPECT_NEAR(model->result.dP, e.dP, 1e-13 * std::fabs(e.dP)) << s.name << " kind " << e.kind;
            EXPECT_EQ(model->result.dz[0], 7.0) << s.name;
        }
    }

    // Below 230 K the density holds its temperature at 230 K while its
    // temperature derivative divides by the true temperature.
    characterisation_state().component_count = 0;
    PhaseState cold = state;
    cold.P_bar = 1.01325;
    cold.T_K = 200.0;
    DensFunc rho;
    rho.Calc(cold, 1, 1);
    EXPECT_NEAR(rho.result.value, 1.01325 * 2200.0 / (8.31434 * 230.0), 1e-14);
    EXPECT_NEAR(rho.result.dT, -rho.result.value / 200.0, 1e-16);
    EXPECT_EQ(rho.compressibility, 1.0);

    // The fallback heat capacity is the temperature derivative of the
    // fallback enthalpy (central difference, noise about 1e-9).
    for (double T : {150.0, 300.0, 600.0}) {
        PhaseState at = state;
        hFunc hp, hm;
        CpFunc cp;
        at.T_K = T + 0.01;
        hp.Calc(at, 1, 1);
        at.T_K = T - 0.01;
        hm.Calc(at, 1, 1);
        at.T_K = T;
        cp.Calc(at, 1, 2);
        EXPECT_NEAR((hp.result.value - hm.result.value) / 0.02, cp.result.value, 1e-8) << T;
    }
}

// Through the ideal stand-in of the package with the plant fluid: the models
// obey the identities of an ideal gas.
class IdealFluidModels : public GateFixture {
protected:
    IdealFluidModels() {
        install_example_fluid();
        run_characterisation();
        state.phase_code = kVapour;
        // The plant fluid's feed composition.
        const double z[] = {0.0050, 0.0070, 0.0210, 0.7350, 0.0850, 0.0500, 0.0090, 0.0160, 0.0060, 0.0065,
                            0.0080, 0.0100, 0.0110, 0.0070, 0.0070, 0.0060, 0.0040, 0.0035, 0.0030};
        std::copy(std::begin(z), std::end(z), state.z.begin());
        for (int i = 0; i < kStreamComponents; ++i) M += z[i] * package_.loaded()[i].M;
    }
    PhaseState state;
    double M = 0.0;
};

TEST_F(IdealFluidModels, IdealGasIdentities) {
    ASSERT_EQ(characterisation_state().component_count, kStreamComponents);
    const struct {
        double P_bar, T_K;
    } states[] = {{1.01325, 300.0}, {20.0, 350.0}, {70.0, 450.0}};
    for (const auto& s : states) {
        state.P_bar = s.P_bar;
        state.T_K = s.T_K;
        hFunc h, hp, hm;
        CpFunc cp;
        CvFunc cv;
        DensFunc rho;
        h.Calc(state, 1, 5);
        cp.Calc(state, 1, 1);
        cv.Calc(state, 1, 1);
        rho.Calc(state, 1, 1);
        PhaseState at = state;
        at.T_K = s.T_K + 0.01;
        hp.Calc(at, 1, 1);
        at.T_K = s.T_K - 0.01;
        hm.Calc(at, 1, 1);

        // cp = dh/dT, both from the model's derivative and by differences.
        EXPECT_NEAR(h.result.dT, cp.result.value, 1e-12 * cp.result.value) << s.P_bar;
        EXPECT_NEAR((hp.result.value - hm.result.value) / 0.02, cp.result.value, 1e-7) << s.P_bar;
        // An ideal gas: enthalpy independent of pressure, cp - cv = R / M.
        EXPECT_EQ(h.result.dP, 0.0);
        EXPECT_NEAR(cp.result.value - cv.result.value, 8.31451 / M, 1e-12) << s.P_bar;
        // rho = P M / (R T) in kg/m3 (the stand-in's gas constant is
        // 82.05 cm3 atm/(mol K), 3e-5 below the exact value).
        EXPECT_NEAR(rho.result.value, s.P_bar * 1e5 * M * 1e-3 / (8.31446 * s.T_K), 1e-4 * rho.result.value)
            << s.P_bar;
        EXPECT_EQ(rho.compressibility, 1.0);
    }
}

} // namespace
} // namespace orv::properties::testing

namespace orv::properties::testing {
namespace {

// The inverse evaluation: refusal before the characterisation, Newton on a
// property linear in T and P (one step lands), a flat model, the iteration
// limit, and the result record restored in every case.
TEST_F(LocalModels, InverseEvaluation) {
    CpFunc cp;
    cp.Calc(state, 1, 1);
    const double target = cp.result.value;
    const double T0 = state.T_K;
    const double P0 = state.P_bar;

    // Not characterised: the message, 0, the record untouched.
    characterisation_state().characterised = 0;
    cp.result.dT = 7.0;
    CaptureStdout();
    EXPECT_EQ(cp.InvCalc(state, 1, 1), 0.0);
    EXPECT_EQ(GetCapturedStdout(), "FATAL ERROR IN TPFunc::InvCalc, CHARACTERISATION NOT DONE, CALL DoChar\n");
    EXPECT_EQ(cp.result.value, target);
    EXPECT_EQ(cp.result.dT, 7.0);
    characterisation_state().characterised = 1;

    struct Case {
        int which;
        double start;   // temperature (K) or pressure (bar) the search starts from
        double answer;
    } cases[] = {{1, T0 + 40.0, T0}, {1, T0 - 25.0, T0}, {2, P0 * 3.0, P0}, {2, P0 * 0.5, P0}};
    for (const Case& c : cases) {
        PhaseState from = state;
        (c.which == 1 ? from.T_K : from.P_bar) = c.start;
        cp.result.value = target;
        cp.result.dT = 11.0;
        cp.result.dP = 12.0;
        CaptureStdout();
        const double found = cp.InvCalc(from, 1, c.which);
        EXPECT_EQ(GetCapturedStdout(), "") << c.which;
        EXPECT_NEAR(found, c.answer, 1e-9 * c.answer) << c.which << " from " << c.start;
        EXPECT_EQ(cp.result.value, target);
        EXPECT_EQ(cp.result.dT, 11.0);
        EXPECT_EQ(cp.result.dP, 12.0);
    }

    // One evaluation allowed: the start is not the answer, so the search ends
    // with the warning.
    characterisation_state().inverse_iterations = 0;
    PhaseState far = state;
    far.T_K = T0 + 40.0;
    cp.result.value = target;
    CaptureStdout();
    cp.InvCalc(far, 1, 1);
    EXPECT_EQ(GetCapturedStdout(), "*** Warning, iteration not converged for TPFunc::InvRigCalc \n");
    characterisation_state().inverse_iterations = 10;

    // No component: the viscosity falls back to a constant, so no
    // temperature reaches another value. The search stops at once with 0.
    characterisation_state().component_count = 0;
    ViscFunc visc;
    visc.result.value = 1e-3;
    CaptureStdout();
    EXPECT_EQ(visc.InvCalc(state, 1, 1), 0.0);
    EXPECT_NE(GetCapturedStdout().find("flat in temperature"), std::string::npos);
    EXPECT_EQ(visc.result.value, 1e-3);
}

} // namespace
} // namespace orv::properties::testing
