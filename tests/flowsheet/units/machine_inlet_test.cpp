// A machine takes only what it can: a compressor of any kind or an expander
// whose inlet holds liquid beyond 1 % of its mass, a pump whose inlet holds
// vapour beyond 1 %, is noted with -916 naming the unit, the share and what
// to put before it, and passes its inlet on unchanged with no power. Either
// side of the limit, on a stand-in whose flash splits the inlet by a given
// fraction, and whole inlets of the wrong phase, which no separator splits:
// they are told what makes them what the machine takes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/status_codes.hpp"
#include "compressor_setups.hpp"
#include "fixed_gas.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/machine_balance.hpp"
#include "flowsheet/units/pump.hpp"
#include "flowsheet/units/recomp_compressor.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

class MachineInlet : public FixedGasUnits {
protected:
    static constexpr double M = 20.0;

    // 10 ton/h at 20 bar and 300 K in stream 1: mixed (the stand-in splits
    // it by vapour_fraction) or one phase.
    void PutInlet(int phase, double vapour_fraction) {
        gas_.vapour_fraction = vapour_fraction;
        gas_.phase_code = phase == kLiquid ? properties::kLiquid : properties::kVapour;
        Stream s = GasOfMolarMass(M, 20.0, 300.0);
        s.phase = phase;
        s.enthalpy_known = 1;
        s.enthalpy = Enthalpy(300.0, M);
        Put(s, 1);
        Put(Stream{}, 2);
    }
    template <class U>
    U OnStreams(const char* name) {
        U u;
        u.table = &table_;
        u.inlet = 1;
        u.outlet = 2;
        u.name = name;
        return u;
    }
};

TEST_F(MachineInlet, GasMachinesTakeLittleLiquidAndPumpsLittleVapour) {
    // Each machine raises or lowers the pressure from 20 bar; the power it
    // reports (kW, either sign) is returned.
    const std::function<double()> simple = [&] {
        Compressor c = OnStreams<Compressor>("K-1");
        c.eta_s = 0.75;
        c.P_set = 30.0;
        c.CalcSimple();
        return c.power;
    };
    const std::function<double()> curves = [&] {
        Compressor c = OnStreams<Compressor>("K-6");
        c.flow_points = c.head_points = c.efficiency_points = 1;
        c.Q_ref = {400};
        c.H_ref = {30000};
        c.E = {0.75};
        c.H0_ref = 40000;
        c.Qz_ref = 800;
        c.n_ref = c.speed = 9000;
        c.Calc();
        return c.power;
    };
    const std::function<double()> column = [&] {
        ReCompCompressor c = OnStreams<ReCompCompressor>("C-1");
        SetDesignCurve(c);
        c.control_code = ReCompCompressor::kSpeedControl;
        c.speed = 9000.0;
        c.outlet_pressure = 25.0;
        c.Calc();
        return c.power;
    };
    const std::function<double()> expander = [&] {
        Expander x = OnStreams<Expander>("X-1");
        x.eta = 0.8;
        x.P_set = 10.0;
        x.Calc();
        return x.power;
    };
    const std::function<double()> pump = [&] {
        Pump p = OnStreams<Pump>("P-1");
        p.P_set = 40.0;
        p.Calc();
        return p.PowerKw();
    };
    const struct {
        const char* what;
        std::function<double()> run;
        int phase;
        double vapour_fraction;
        const char* finding;  // nullptr: taken
    } cases[] = {
        {"simple compressor, 0.9 % liquid", simple, kMixed, 0.991, nullptr},
        {"simple compressor, 1.1 % liquid", simple, kMixed, 0.989,
         "Compressor K-1 takes liquid: 1.1 % of its inlet's mass is liquid (inlet 20 bar and 26.85 C, 10 ton/h), "
         "above the 1 % a gas machine takes; put a scrubber (a separator) before it and feed it the gas"},
        // One phase, as a dense gas the package labels liquid: no scrubber
        // gives it any gas, so the advice is what makes it a gas, or a pump.
        {"simple compressor, one phase labelled liquid", simple, kLiquid, 1.0,
         "Compressor K-1 takes liquid: 100 % of its inlet's mass is liquid (inlet 20 bar and 26.85 C, 10 ton/h), "
         "above the 1 % a gas machine takes; it is one phase (labelled liquid), with no gas for a scrubber to give "
         "it: lower its pressure before it (a valve) or raise its temperature (a cooler set above the inlet's "
         "temperature heats) until it is a gas, or raise the pressure of a liquid with a pump (SetPump)"},
        {"compressor on curves, 1.1 % liquid", curves, kMixed, 0.989, "Compressor K-6 takes liquid: 1.1 %"},
        {"column compressor, 0.9 % liquid", column, kMixed, 0.991, nullptr},
        {"column compressor, 1.1 % liquid", column, kMixed, 0.989, "Column compressor C-1 takes liquid: 1.1 %"},
        {"expander, 0.9 % liquid", expander, kMixed, 0.991, nullptr},
        {"expander, 1.1 % liquid", expander, kMixed, 0.989, "Expander X-1 takes liquid: 1.1 %"},
        {"expander, one phase labelled liquid", expander, kLiquid, 1.0,
         "Expander X-1 takes liquid: 100 % of its inlet's mass is liquid (inlet 20 bar and 26.85 C, 10 ton/h), above "
         "the 1 % a gas machine takes; it is one phase (labelled liquid), with no gas for a scrubber to give it: "
         "raise its temperature before it (a cooler set above the inlet's temperature heats) until it is a gas, or "
         "let a liquid down through a valve (SetValve)"},
        {"pump, 0.9 % vapour", pump, kMixed, 0.009, nullptr},
        {"pump, 1.1 % vapour", pump, kMixed, 0.011,
         "Pump P-1 takes vapour: 1.1 % of its inlet's mass is vapour (inlet 20 bar and 26.85 C, 10 ton/h), above "
         "the 1 % a pump takes; put a separator before it and feed it the liquid"},
        {"pump, a gas", pump, kVapor, 1.0,
         "Pump P-1 takes vapour: 100 % of its inlet's mass is vapour (inlet 20 bar and 26.85 C, 10 ton/h), above "
         "the 1 % a pump takes; it is one phase (labelled vapour), with no liquid for a separator to give it: cool "
         "it (SetCooler) or raise its pressure before it until it is a liquid, or raise the pressure of a gas with a "
         "compressor"},
    };
    for (const auto& c : cases) {
        PutInlet(c.phase, c.vapour_fraction);
        const std::size_t mark = FindingsMark();
        orv::test::CaptureStdout quiet;
        const double power = c.run();
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        const Stream in = Row(1), out = Row(2);
        if (c.finding == nullptr) {
            EXPECT_TRUE(found.empty()) << c.what << ": " << found.front().text;
            EXPECT_NE(out.pressure, 20.0) << c.what;
            EXPECT_NE(power, 0.0) << c.what;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].code, status::kImpossibleOperation) << c.what;
        EXPECT_NE(found[0].text.find(c.finding), std::string::npos) << c.what << ": " << found[0].text;
        // The inlet goes on as it came; the machine does no work.
        EXPECT_EQ(out.pressure, 20.0) << c.what;
        EXPECT_EQ(out.temperature, 300.0) << c.what;
        EXPECT_EQ(out.flows, in.flows) << c.what;
        EXPECT_EQ(power, 0.0) << c.what;
    }
}

} // namespace
} // namespace orv::flowsheet::test
