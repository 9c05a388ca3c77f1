// The machines' first law on the system's own package: for every kind
// (simple compressor, compressor on curves, a recycle-compressor train's
// stage, the column's compressor, expander, pump) flow x enthalpy change
// equals the power the machine reports within 0.5 %, and its outlet
// temperature is the one an independent SRK calculation (srk_reference.hpp)
// gives for the inlet's enthalpy plus that work, within 1 K. The expander's
// work itself is held to the independent isentropic drop: efficiency x (h_in
// - h(s_in, P_out)), and its isentropic outlet temperature to the
// reference's.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "compressor_setups.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/pump.hpp"
#include "flowsheet/units/recomp_compressor.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "plant_units.hpp"
#include "properties/package_backend.hpp"
#include "srk_reference.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

constexpr int kMethane = 3;  // stream component positions, from 0
constexpr int kPropane = 5;

class MachinesOnSystemPackage : public PlantUnits {
protected:
    MachinesOnSystemPackage() {
        install_example_fluid();
        run_characterisation();
    }
    void SetUp() override { ASSERT_FALSE(properties::characterisation_state().failed()); }

    // A pure component flashed at P and T, as a unit upstream leaves it.
    Stream Pure(int component, double P_bar, double T_K, double total_tph) {
        Stream s = plant_stream(P_bar, T_K, total_tph);
        s.flows.fill(0.0);
        s.flows[component] = total_tph;
        PropertyPackage pp;
        Stream out = s;
        pp.RigFlash(s, 1, &out);
        return out;
    }

    // A unit of the kind on streams 1 (inlet) and 2 (outlet).
    template <class U>
    U OnStreams() {
        U u;
        u.table = &table_;
        u.inlet = 1;
        u.outlet = 2;
        return u;
    }

    properties::ScopedPvtBackend system_{properties::package_backend()};
};

// What one machine's calculation left: its inlet and outlet, the flow
// through it (ton/h) and its power (kW, taken in for a compressor or pump,
// given off for an expander).
struct MachineRun {
    Stream in, out;
    double flow = 0.0;
    double power_in = 0.0;  // kW put into the fluid: negative for an expander
};

TEST_F(MachinesOnSystemPackage, FlowTimesEnthalpyChangeIsThePowerAndTheOutletIsTheReferences) {
    const struct {
        const char* kind;
        SrkComponent component;
        SrkReference::Root root;
        std::function<MachineRun()> run;
    } machines[] = {
        {"simple compressor", kSrkMethane, SrkReference::Root::kVapour,
         [&] {
             Put(Pure(kMethane, 30.0, 310.0, 50.0), 1);
             Compressor c = OnStreams<Compressor>();
             c.eta_s = 0.75;
             c.P_set = 60.0;
             c.CalcSimple();
             return MachineRun{Row(1), Row(2), 50.0, c.power};
         }},
        {"compressor on curves", kSrkMethane, SrkReference::Root::kVapour,
         [&] {
             // The example plant's curve at 9000 rpm; 50 ton/h of methane at
             // 30 bar is some 2500 m3/h on it.
             Put(Pure(kMethane, 30.0, 310.0, 50.0), 1);
             Compressor c = OnStreams<Compressor>();
             c.flow_points = c.head_points = c.efficiency_points = 5;
             c.Q_ref = {2000, 3000, 4000, 5000, 6000};
             c.H_ref = {66000, 62000, 56000, 48000, 38000};
             c.E = {0.70, 0.76, 0.78, 0.76, 0.70};
             c.H0_ref = 70000;
             c.Qz_ref = 8000;
             c.n_ref = c.speed = 9000;
             c.Calc();
             EXPECT_GT(Row(2).pressure, 40.0);
             return MachineRun{Row(1), Row(2), c.m, c.power};
         }},
        {"train's stage", kSrkMethane, SrkReference::Root::kVapour,
         [&] {
             // RECYCLE: the stage runs to the set pressure on its curve, the
             // recycle making up its flow.
             Put(Pure(kMethane, 20.0, 310.0, 10.0), 1);
             ReCompTrain t;
             ConfigureTrain(t, table_);
             t.name = "T-1";
             t.outlet_pressure = 25.0;
             t.cooler.set_temperature = 305.0;
             t.Calc(compressor_mode::kComplete, 200, 1e-10);
             Stream in, out;
             in.Load(t.own, ReCompTrain::kCompressorInlet);
             out.Load(t.own, ReCompTrain::kCompressorOutlet);
             EXPECT_GT(t.recycle_flow, 0.0);
             return MachineRun{in, out, in.TotalFlow(), t.compressor.power};
         }},
        {"column compressor", kSrkMethane, SrkReference::Root::kVapour,
         [&] {
             // At its speed the curve passes more than the inlet: its own
             // recycle makes up the difference, and the outlet, which
             // carries the inlet's flow, takes up the whole work.
             Put(Pure(kMethane, 20.0, 310.0, 20.0), 1);
             ReCompCompressor c = OnStreams<ReCompCompressor>();
             c.name = "C-1";
             SetDesignCurve(c);
             c.control_code = ReCompCompressor::kSpeedControl;
             c.speed = 9000.0;
             c.outlet_pressure = 26.0;
             c.Calc();
             EXPECT_GT(c.recycle_flow, 0.0);
             EXPECT_EQ(c.status, ReCompStatus::kCalculated);
             return MachineRun{Row(1), Row(2), 20.0, c.power};
         }},
        {"expander", kSrkMethane, SrkReference::Root::kVapour,
         [&] {
             Put(Pure(kMethane, 60.0, 330.0, 50.0), 1);
             Expander x = OnStreams<Expander>();
             x.eta = 0.8;
             x.P_set = 30.0;
             x.Calc();
             return MachineRun{Row(1), Row(2), 50.0, -x.power};
         }},
        {"pump", kSrkPropane, SrkReference::Root::kLiquid,
         [&] {
             Put(Pure(kPropane, 20.0, 300.0, 20.0), 1);
             Pump p = OnStreams<Pump>();
             p.P_set = 80.0;
             p.Calc();
             return MachineRun{Row(1), Row(2), 20.0, p.PowerKw()};
         }},
    };
    for (const auto& m : machines) {
        SCOPED_TRACE(m.kind);
        orv::test::CaptureStdout quiet;
        const std::size_t mark = FindingsMark();
        const MachineRun r = m.run();
        EXPECT_TRUE(TakeFindingsSince(mark).empty());
        ASSERT_GT(std::fabs(r.power_in), 10.0);
        EXPECT_EQ(r.out.phase_known, 1);

        // The first law on the tables' figures.
        const double by_enthalpy = r.flow * (r.out.enthalpy - r.in.enthalpy) / 3.6;
        EXPECT_NEAR(by_enthalpy, r.power_in, 5e-3 * std::fabs(r.power_in));

        // The outlet temperature against the reference's for the same work.
        const SrkReference srk(m.component, m.root);
        const double work = 3.6 * r.power_in / r.flow;  // kJ/kg
        const double T_ref =
            srk.TemperatureOfEnthalpy(srk.Enthalpy(r.in.temperature, r.in.pressure) + work, r.out.pressure);
        EXPECT_NEAR(r.out.temperature, T_ref, 1.0) << "inlet " << r.in.temperature << " K, work " << work << " kJ/kg";
    }
}

// The expander's work is its efficiency's share of the reversible drop: the
// reference's isentropic outlet at the set pressure and its enthalpy.
TEST_F(MachinesOnSystemPackage, ExpanderTakesItsEfficiencysShareOfTheReferencesIsentropicDrop) {
    const SrkReference srk(kSrkMethane);
    const double T_in = 330.0, P_in = 60.0, P_out = 30.0;
    const double s_in = srk.Entropy(T_in, P_in);
    const double T_s = srk.TemperatureOfEntropy(s_in, P_out);
    const double drop = srk.Enthalpy(T_in, P_in) - srk.Enthalpy(T_s, P_out);  // kJ/kg
    for (const double eta : {1.0, 0.7}) {
        Put(Pure(kMethane, P_in, T_in, 50.0), 1);
        Expander x = OnStreams<Expander>();
        x.eta = eta;
        x.P_set = P_out;
        x.Calc();
        EXPECT_NEAR(x.T_isentropic, T_s, 1.0) << eta;
        // The reference's drop within 1 %: the two models' departures and
        // heat capacities differ by less.
        EXPECT_NEAR(x.power, 50.0 * eta * drop / 3.6, 0.01 * x.power) << eta;
        const double T_ref = srk.TemperatureOfEnthalpy(srk.Enthalpy(T_in, P_in) - eta * drop, P_out);
        EXPECT_NEAR(Row(2).temperature, T_ref, 1.0) << eta;
    }
}

TEST_F(MachinesOnSystemPackage, ExpanderSetToItsInletPressureTakesNothingOut) {
    // The isentropic flash back to the inlet's own pressure returns the
    // inlet's enthalpy up to its tolerance; no expansion gives work back.
    for (const double T_in : {303.15, 330.0}) {
        // A dry gas: nitrogen, carbon dioxide, methane, ethane and propane
        // (mass shares).
        Stream gas = Pure(kMethane, 30.0, T_in, 10.0);
        const double shares[] = {0.0, 0.008, 0.012, 0.80, 0.10, 0.08};
        for (int i = 0; i < 6; ++i) gas.flows[i] = 10.0 * shares[i];
        PropertyPackage pp;
        Stream flashed = gas;
        pp.RigFlash(gas, 1, &flashed);
        ASSERT_EQ(flashed.phase, kVapor) << T_in;
        Put(flashed, 1);
        Expander x = OnStreams<Expander>();
        x.eta = 0.8;
        x.P_set = 30.0;
        x.Calc();
        EXPECT_EQ(x.power, 0.0) << T_in;
        EXPECT_EQ(x.head, 0.0) << T_in;
        EXPECT_EQ(Row(2).enthalpy, Row(1).enthalpy) << T_in;
        EXPECT_NEAR(Row(2).temperature, T_in, 1e-6) << T_in;
    }
}

} // namespace
} // namespace orv::flowsheet::test
