// Counter-current and co-current exchangers: the energy balance, UA against
// the effectiveness-NTU relations of constant heat capacities, the mended UA
// limits, the driving-force warning at its margin with its four
// temperatures, the unflashed side-2 option, pass-through of unknown inlets
// and of failed flashes, the split into FIRST and SECOND entries against
// one FULL entry, and the balance of a condensing side on the system's
// package.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "fixed_gas.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/co_exchanger.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/counter_exchanger.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "plant_units.hpp"
#include "properties/package_backend.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

// Streams 1 and 2 are the inlets of sides 1 and 2, 3 and 4 their outlets.
template <class X>
X Connected(StreamTable& table) {
    X x;
    x.table = &table;
    x.in1 = 1;
    x.in2 = 2;
    x.out1 = 3;
    x.out2 = 4;
    return x;
}

class ExchangerUnit : public FixedGasUnits {
protected:
    static constexpr double M = 20.0;

    ExchangerUnit() : counter_(Connected<CounterExchanger>(table_)), co_(Connected<CoExchanger>(table_)) {}

    // A gas of molar mass M at 40 bar with its enthalpy known.
    Stream Gas(double T_K, double total_tph) {
        Stream s = GasOfMolarMass(M, 40.0, T_K, total_tph);
        s.enthalpy_known = 1;
        s.enthalpy = Enthalpy(T_K, M);
        return s;
    }
    void PutInlets(double t1, double m1, double t2, double m2) {
        Put(Gas(t1, m1), 1);
        Put(Gas(t2, m2), 2);
    }
    // Heat-capacity rate of m ton/h of the gas, kW/K.
    double Rate(double m) const { return m * (gas_.cp_molar / M) / 3.6; }

    CounterExchanger counter_;
    CoExchanger co_;
};

void ExpectMassBalance(const Stream& in, const Stream& out, const char* what) {
    for (int i = 0; i < kComponentCount; ++i) {
        EXPECT_NEAR(out.flows[i], in.flows[i], 1e-12 * (std::fabs(in.flows[i]) + 1e-12)) << what << " " << i + 1;
    }
}

TEST_F(ExchangerUnit, CounterCurrentBalanceAndUAFollowEffectivenessNtu) {
    // Side 2 carries twice side 1's heat-capacity rate: Cr = 0.5.
    PutInlets(400.0, 10.0, 300.0, 20.0);
    counter_.set_temperature = 340.0;
    counter_.Calc();
    const Stream out1 = Row(3);
    const Stream out2 = Row(4);
    EXPECT_EQ(out1.temperature, 340.0);
    EXPECT_NEAR(out2.temperature - 300.0, 0.5 * (400.0 - 340.0), 1e-9);
    EXPECT_NEAR(counter_.duty, Rate(10.0) * 60.0, 1e-9 * counter_.duty);
    ExpectMassBalance(Row(1), out1, "side 1");
    ExpectMassBalance(Row(2), out2, "side 2");

    const double Cr = 0.5;
    const double ntu = counter_.UA / Rate(10.0);
    const double effectiveness = (400.0 - 340.0) / (400.0 - 300.0);
    const double expected = (1.0 - std::exp(-ntu * (1.0 - Cr))) / (1.0 - Cr * std::exp(-ntu * (1.0 - Cr)));
    EXPECT_NEAR(effectiveness, expected, 1e-9 * expected);
}

TEST_F(ExchangerUnit, CoCurrentUAFollowsTheParallelFlowRelation) {
    PutInlets(400.0, 10.0, 300.0, 20.0);
    co_.set_temperature = 360.0;
    co_.Calc();
    EXPECT_NEAR(Row(4).temperature, 320.0, 1e-9);
    const double Cr = 0.5;
    const double ntu = co_.UA / Rate(10.0);
    const double effectiveness = (400.0 - 360.0) / (400.0 - 300.0);
    const double expected = (1.0 - std::exp(-ntu * (1.0 + Cr))) / (1.0 + Cr);
    EXPECT_GT(co_.UA, 0.0);
    EXPECT_NEAR(effectiveness, expected, 1e-9 * expected);
    ExpectMassBalance(Row(1), Row(3), "side 1");
    ExpectMassBalance(Row(2), Row(4), "side 2");
}

TEST(ExchangerUA, LogMeanAndItsLimits) {
    const struct {
        double a, b, expected;
        const char* what;
    } cases[] = {
        {40.0, 40.0, 1000.0 / 40.0, "equal differences: duty / a"},
        {40.0, 40.0 * (1.0 + 1e-14), 1000.0 / 40.0, "nearly equal differences"},
        {60.0, 20.0, 1000.0 * std::log(3.0) / 40.0, "log mean"},
        {-10.0, 45.0, 0.0, "crossing: opposite signs"},
        {0.0, 45.0, 0.0, "a zero difference"},
        {45.0, 0.0, 0.0, "the other zero difference"},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(LogMeanUA(1000.0, c.a, c.b), c.expected, 1e-12 * (c.expected + 1.0)) << c.what;
    }
}

TEST_F(ExchangerUnit, EqualRatesGiveEqualEndDifferences) {
    PutInlets(400.0, 10.0, 300.0, 10.0);
    counter_.set_temperature = 340.0;
    counter_.Calc();
    const double a = 340.0 - 300.0;
    const double b = 400.0 - Row(4).temperature;
    EXPECT_NEAR(b, a, 1e-9);
    EXPECT_NEAR(counter_.UA, counter_.duty / a, 1e-9 * counter_.UA);
    EXPECT_TRUE(std::isfinite(counter_.UA));
}

// The warning is noted, not printed, so that a run says it once at its end;
// it names the exchanger and its four temperatures. Crossing temperatures
// are no warning but an operation no exchanger can perform
// (impossible_operation_test.cpp).
TEST_F(ExchangerUnit, DrivingForceWarningAtItsMargin) {
    const struct {
        double t1, t2, t_set;
        bool warns;
        double UA_sign;  // +1 above 0, 0 exactly 0
        const char* what;
    } cases[] = {
        {400.0, 300.0, 310.0, false, 1.0, "side 1 hotter, cold-end approach 10.00 K"},
        {400.0, 300.0, 309.99, true, 1.0, "side 1 hotter, cold-end approach 9.99 K"},
        {300.0, 400.0, 390.0, false, 1.0, "side 2 hotter, hot-end approach 10.00 K"},
        {300.0, 400.0, 390.01, true, 1.0, "side 2 hotter, hot-end approach 9.99 K"},
        {400.0, 300.0, 290.0, false, 0.0, "crossing temperatures"},
    };
    counter_.name = "E-1";
    for (const auto& c : cases) {
        PutInlets(c.t1, 10.0, c.t2, 20.0);
        counter_.set_temperature = c.t_set;
        const std::size_t mark = FindingsMark();
        orv::test::CaptureStdout out;
        counter_.Calc();
        EXPECT_EQ(out.text(), "") << c.what;
        std::string warning;
        for (const UnitFinding& f : TakeFindingsSince(mark)) {
            if (f.code == 0) warning = f.text;
        }
        EXPECT_EQ(!warning.empty(), c.warns) << c.what;
        if (c.warns) {
            EXPECT_TRUE(warning.starts_with(std::string(kDrivingForceWarning) + "motstrømsvarmeveksleren E-1: side 1 inn "))
                << warning;
        }
        if (c.UA_sign > 0.0) {
            EXPECT_GT(counter_.UA, 0.0) << c.what;
        } else {
            EXPECT_EQ(counter_.UA, 0.0) << c.what;
        }
        // The outlets are stored all the same.
        EXPECT_EQ(Row(3).temperature, c.t_set) << c.what;
    }
    // The four temperatures, in degrees C.
    PutInlets(373.15, 10.0, 293.15, 20.0);
    counter_.set_temperature = 298.15;
    const std::size_t mark = FindingsMark();
    counter_.Calc();
    const std::vector<UnitFinding> found = TakeFindingsSince(mark);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, std::string(kDrivingForceWarning) +
                                 "motstrømsvarmeveksleren E-1: side 1 inn 100.00 C, ut 25.00 C; side 2 inn 20.00 C, "
                                 "ut 57.50 C");
}

TEST_F(ExchangerUnit, NotTemperatureLeavesSideTwoUnflashedWithTheBalancedEnthalpy) {
    PutInlets(400.0, 10.0, 300.0, 20.0);
    counter_.set_temperature = 340.0;
    counter_.option = flash_option::kNotTemperature;
    counter_.Calc();
    const Stream out2 = Row(4);
    EXPECT_EQ(out2.temperature, 300.0);
    EXPECT_EQ(out2.temperature_known, 0);
    EXPECT_EQ(out2.phase_known, 0);
    EXPECT_EQ(out2.enthalpy_known, 1);
    const double h2in = Enthalpy(300.0, M);
    const double h1in = Enthalpy(400.0, M);
    EXPECT_NEAR(20.0 * (out2.enthalpy - h2in), 10.0 * (h1in - Row(3).enthalpy), 1e-9);
}

// One side without flow exchanges nothing: both sides pass on unchanged.
// An empty side 2 would leave side 1's heat nowhere to go (-916, naming
// side 2); an empty side 1 asks nothing of side 2 (a warning), nor does
// one too small to flash beside an empty side 2 (it was flashed, its heat
// going nowhere). A FIRST entry
// leaves the judgement to its SECOND entry, which passes side 2 on.
TEST_F(ExchangerUnit, OneSideWithoutFlowExchangesNothing) {
    Stream empty = Gas(300.0, 10.0);
    empty.flows.fill(0.0);
    const struct {
        const char* what;
        bool side1_empty;
        int sequence;  // 0: the co-current exchanger
        int code;      // of the finding; 1: none, side 1 calculated; 2: none, both passed on
        const char* text;
        double side1_tph = 0.0;  // an empty side 1's flow: too little to flash, or none
    } cases[] = {
        {"counter, side 2 empty", false, exchanger_sequence::kFull, status::kImpossibleOperation,
         "Counter-current exchanger E-1: side 2 (Cold) carries no flow, so the heat that brings side 1 (Hot, 10 ton/h "
         "at 126.85 C) to its set outlet temperature 66.85 C has nowhere to go"},
        {"counter SECOND, side 2 empty", false, exchanger_sequence::kSecond, status::kImpossibleOperation,
         "side 2 (Cold) carries no flow"},
        {"counter FIRST, side 2 empty", false, exchanger_sequence::kFirst, 1, ""},
        {"counter, side 2 empty, side 1 set to its inlet's temperature", false, exchanger_sequence::kFull, 2, ""},
        {"co-current, side 2 empty", false, 0, status::kImpossibleOperation,
         "Co-current exchanger E-1: side 2 (Cold) carries no flow"},
        {"counter, side 1 empty", true, exchanger_sequence::kFull, 0,
         "Counter-current exchanger E-1 exchanges nothing: side 1 (Hot) carries no flow, and side 2 (Cold) passes "
         "on unchanged"},
        {"co-current, side 1 empty", true, 0, 0, "side 1 (Hot) carries no flow"},
        {"counter, side 1 too little to flash, side 2 empty", true, exchanger_sequence::kFull, 0,
         "side 1 (Hot) carries no flow", 9e-7},
    };
    for (const auto& c : cases) {
        Put(c.side1_empty ? (c.side1_tph > 0.0 ? Gas(400.0, c.side1_tph) : empty) : Gas(400.0, 10.0), 1);
        Put(c.side1_empty && c.side1_tph == 0.0 ? Gas(300.0, 10.0) : empty, 2);
        Put(Stream{}, 3);
        Put(Stream{}, 4);
        const std::size_t mark = FindingsMark();
        ExchangerSides* x = c.sequence == 0 ? static_cast<ExchangerSides*>(&co_) : &counter_;
        x->name = "E-1";
        x->side1_stream = "Hot";
        x->side2_stream = "Cold";
        x->set_temperature = c.code == 2 ? 400.0 : 340.0;
        if (c.sequence == 0) {
            co_.Calc();
        } else {
            counter_.sequence = c.sequence;
            counter_.Calc();
        }
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        if (c.code == 1) {
            EXPECT_TRUE(found.empty()) << c.what;
            EXPECT_EQ(Row(3).temperature, 340.0) << c.what;  // side 1 alone, as set
            continue;
        }
        if (c.code == 2) {
            EXPECT_TRUE(found.empty()) << c.what;
        } else {
            ASSERT_EQ(found.size(), 1u) << c.what;
            EXPECT_EQ(found[0].code, c.code) << c.what;
            EXPECT_NE(found[0].text.find(c.text), std::string::npos) << c.what << ": " << found[0].text;
        }
        // Side 2 on unchanged; side 1 too where this entry calculates it,
        // but for an empty side 1, which leaves at its set temperature.
        EXPECT_EQ(Row(4).temperature, Row(2).temperature) << c.what;
        EXPECT_EQ(Row(4).flows, Row(2).flows) << c.what;
        if (c.side1_empty) {
            EXPECT_EQ(Row(3).temperature, 340.0) << c.what;
            EXPECT_EQ(Row(3).pressure, Row(1).pressure) << c.what;
            EXPECT_EQ(Row(3).flows, Row(1).flows) << c.what;
        } else if (c.sequence != exchanger_sequence::kSecond) {
            EXPECT_EQ(Row(3).temperature, Row(1).temperature) << c.what;
            EXPECT_EQ(Row(3).enthalpy, Row(1).enthalpy) << c.what;
        }
        EXPECT_EQ(x->duty, 0.0) << c.what;
    }
}

TEST_F(ExchangerUnit, UnknownSideOneInletPassesBothInletsThrough) {
    Stream unknown = Gas(400.0, 10.0);
    unknown.pressure_known = 0;
    for (const int pass : {pass_mode::kRigorous, pass_mode::kRefit}) {
        for (const int sequence : {exchanger_sequence::kFirst, exchanger_sequence::kSecond, exchanger_sequence::kFull}) {
            table_.SetPassMode(pass);
            Put(unknown, 1);
            Put(Gas(300.0, 20.0), 2);
            Put(Stream{}, 3);
            Put(Stream{}, 4);
            counter_.sequence = sequence;
            counter_.set_temperature = 340.0;
            counter_.Calc();
            EXPECT_EQ(Row(3).flows, Row(1).flows) << pass << " " << sequence;
            EXPECT_EQ(Row(3).pressure_known, 0);
            EXPECT_EQ(Row(4).temperature, 300.0) << pass << " " << sequence;
            EXPECT_EQ(Row(4).flows, Row(2).flows);
        }
        Put(unknown, 1);
        Put(Gas(300.0, 20.0), 2);
        Put(Stream{}, 3);
        co_.set_temperature = 340.0;
        co_.Calc();
        EXPECT_EQ(Row(3).flows, Row(1).flows) << "co-current, pass " << pass;
        EXPECT_EQ(Row(4).temperature, 300.0);
    }
}

TEST_F(ExchangerUnit, FailedFlashesKeepTheMaterialAndTheEnergy) {
    const struct {
        int failing_mode;
        int sequence;
        const char* what;
    } cases[] = {
        {1, exchanger_sequence::kFull, "side-1 flash fails: both inlets pass through"},
        {1, exchanger_sequence::kFirst, "side-1 flash fails, FIRST: side 1 passes through"},
        {2, exchanger_sequence::kFull, "side-2 flash fails: side 2 unflashed, balanced"},
    };
    for (const auto& c : cases) {
        PutInlets(400.0, 10.0, 300.0, 20.0);
        Put(Stream{}, 3);
        Put(Stream{}, 4);
        gas_.failing_mode = c.failing_mode;
        counter_.set_temperature = 340.0;
        counter_.sequence = c.sequence;
        orv::test::CaptureStdout out;
        counter_.Calc();
        EXPECT_NE(out.text().find("CounterExchanger"), std::string::npos) << c.what;
        const Stream in1 = Row(1), in2 = Row(2), out1 = Row(3), out2 = Row(4);
        ExpectMassBalance(in1, out1, c.what);
        if (c.sequence == exchanger_sequence::kFull) ExpectMassBalance(in2, out2, c.what);
        EXPECT_EQ(counter_.UA, 0.0) << c.what;
        if (c.failing_mode == 1) {
            EXPECT_EQ(out1.temperature, 400.0) << c.what;
            EXPECT_EQ(counter_.duty, 0.0) << c.what;
            if (c.sequence == exchanger_sequence::kFirst) {
                EXPECT_EQ(out2.TotalFlow(), 0.0) << c.what;
            }
        } else {
            EXPECT_EQ(out2.phase_known, 0) << c.what;
            EXPECT_EQ(out2.temperature_known, 0) << c.what;
            EXPECT_NEAR(20.0 * (out2.enthalpy - in2.enthalpy), 10.0 * (in1.enthalpy - out1.enthalpy), 1e-9)
                << c.what;
        }
    }
    // The co-current exchanger the same way.
    for (const int mode : {1, 2}) {
        PutInlets(400.0, 10.0, 300.0, 20.0);
        gas_.failing_mode = mode;
        co_.set_temperature = 360.0;
        orv::test::CaptureStdout out;
        co_.Calc();
        EXPECT_NE(out.text().find("CoExchanger"), std::string::npos);
        ExpectMassBalance(Row(1), Row(3), "co-current side 1");
        ExpectMassBalance(Row(2), Row(4), "co-current side 2");
        EXPECT_EQ(co_.UA, 0.0);
    }
}

TEST_F(ExchangerUnit, DispatchRefusesAnExchangerWithoutSetPoint) {
    Flowsheet flowsheet;
    flowsheet.SetStreamTable(&table_);
    PutInlets(400.0, 10.0, 300.0, 20.0);
    UnitEntry& first = flowsheet.AddUnit("E-7", unit_type::kCounterExchanger);
    first.counter_exchanger = MakeUnit<CounterExchanger>(counter_);
    UnitEntry& co = flowsheet.AddUnit("E-8", unit_type::kCoExchanger);
    co.co_exchanger = MakeUnit<CoExchanger>(co_);
    for (const int index : {0, 1}) {
        orv::test::CaptureStdout out;
        int status = 0;
        try {
            flowsheet.CalculateUnit(index, &status);
            ADD_FAILURE() << "calculated without a set point";
        } catch (const orv::FatalError& e) {
            EXPECT_EQ(e.code(), -1);
            EXPECT_NE(std::string(e.what()).find(index == 0 ? "E-7" : "E-8"), std::string::npos) << e.what();
        }
    }
    // A SECOND entry needs no set point: it calculates side 2 only.
    Put(Gas(340.0, 10.0), 3);
    first.counter_exchanger->sequence = exchanger_sequence::kSecond;
    int status = 0;
    flowsheet.CalculateUnit(0, &status);
    EXPECT_NEAR(Row(4).temperature, 330.0, 1e-9);
}

// FIRST and SECOND entries, with a unit between them that makes side 2's
// inlet, against one FULL entry after that unit: the same outlets in a
// rigorous pass, and in a refit pass followed by a response-surface pass at
// changed inlets.
class ExchangerSequence : public PlantUnits {
protected:
    // Stream 5 is cooled into stream 2, side 2's inlet; side 1 runs from
    // stream 1 to 3, side 2 from 2 to 4.
    void Build(Flowsheet& flowsheet, bool split) {
        flowsheet.SetStreamTable(&table_);
        CounterExchanger exchanger = Connected<CounterExchanger>(table_);
        exchanger.set_temperature = 285.0;
        auto cooler = [&] {
            UnitEntry& c = flowsheet.AddUnit("C-1", unit_type::kCooler);
            c.cooler = MakeUnit<Cooler>();
            c.cooler->table = &table_;
            c.cooler->inlet = 5;
            c.cooler->outlet = 2;
            c.cooler->set_temperature = 250.0;
        };
        if (split) {
            exchanger.sequence = exchanger_sequence::kFirst;
            flowsheet.AddUnit("E-1", unit_type::kCounterExchanger).counter_exchanger =
                MakeUnit<CounterExchanger>(exchanger);
            cooler();
            // What the SECOND statement makes: a copy of the first entry.
            auto copy = MakeUnit<CounterExchanger>(*flowsheet.Unit(0).counter_exchanger);
            copy->sequence = exchanger_sequence::kSecond;
            flowsheet.AddUnit("E-1", unit_type::kCounterExchanger).counter_exchanger = std::move(copy);
        } else {
            cooler();
            flowsheet.AddUnit("E-1", unit_type::kCounterExchanger).counter_exchanger =
                MakeUnit<CounterExchanger>(exchanger);
        }
    }

    void Pass(Flowsheet& flowsheet, int pass) {
        table_.SetPassMode(pass);
        int status = 0;
        for (int u = 0; u < flowsheet.UnitCount(); ++u) flowsheet.CalculateUnit(u, &status);
    }

    // Outlets 3 and 4 of the passes: rigorous; refit, then the surfaces at
    // inlets moved away from the refit point.
    std::array<Stream, 4> Outlets(bool split) {
        Flowsheet flowsheet;
        Build(flowsheet, split);
        Put(Flashed(60.0, 330.0, 100.0), 1);
        Put(Flashed(50.0, 300.0, 120.0), 5);
        Pass(flowsheet, pass_mode::kRigorous);
        std::array<Stream, 4> out{Row(3), Row(4)};
        Pass(flowsheet, pass_mode::kRefit);
        Put(Flashed(59.0, 333.0, 103.0), 1);
        Put(Flashed(50.5, 302.0, 118.0), 5);
        Pass(flowsheet, pass_mode::kResponseSurface);
        out[2] = Row(3);
        out[3] = Row(4);
        return out;
    }
};

TEST_F(ExchangerSequence, FirstAndSecondEntriesEqualOneFullEntry) {
    orv::test::CaptureStdout quiet;
    const auto full = Outlets(false);
    const auto split = Outlets(true);
    const char* what[4] = {"side 1, rigorous", "side 2, rigorous", "side 1, surface", "side 2, surface"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(split[k].flows, full[k].flows) << what[k];
        EXPECT_EQ(split[k].temperature, full[k].temperature) << what[k];
        EXPECT_EQ(split[k].enthalpy, full[k].enthalpy) << what[k];
        EXPECT_EQ(split[k].pressure, full[k].pressure) << what[k];
        EXPECT_EQ(split[k].phase, full[k].phase) << what[k];
    }
    // The surface pass moved the outlets: the surfaces were used.
    EXPECT_NE(full[3].temperature, full[1].temperature);
}

// On the system's package: side 1, a plant gas, partly condenses.
class ExchangerOnSystemPackage : public PlantUnits {
protected:
    ExchangerOnSystemPackage() {
        install_example_fluid();
        run_characterisation();
    }
    properties::ScopedPvtBackend system_{properties::package_backend()};
};

TEST_F(ExchangerOnSystemPackage, CondensingSideOneBalancesSideTwo) {
    ASSERT_FALSE(properties::characterisation_state().failed());
    CounterExchanger x = Connected<CounterExchanger>(table_);
    x.set_temperature = 275.0;
    orv::test::CaptureStdout out;
    Put(Flashed(60.0, 320.0, 100.0), 1);
    Put(Flashed(30.0, 240.0, 80.0), 2);
    x.Calc();
    EXPECT_EQ(out.text().find("FAILED"), std::string::npos) << out.text();
    const Stream in1 = Row(1), in2 = Row(2), out1 = Row(3), out2 = Row(4);
    ASSERT_EQ(out1.phase, kMixed) << out.text();
    const double given = 100.0 * (in1.enthalpy - out1.enthalpy);
    const double taken = 80.0 * (out2.enthalpy - in2.enthalpy);
    EXPECT_GT(given, 0.0);
    EXPECT_NEAR(taken, given, 1e-9 * std::fabs(given));
    EXPECT_NEAR(x.duty, 100.0 * std::fabs(out1.enthalpy - in1.enthalpy) / 3.6, 1e-9 * x.duty);
    // Side 2 was flashed at its balanced enthalpy: it is warmer, and its
    // state has that enthalpy.
    EXPECT_GT(out2.temperature, 240.0);
    EXPECT_NEAR(EnthalpyAt(out2, out2.pressure, out2.temperature), out2.enthalpy, 1e-6 * std::fabs(out2.enthalpy));
    ExpectFlowsNear(out1.flows, in1.flows, 1e-12, "side 1");
    ExpectFlowsNear(out2.flows, in2.flows, 1e-12, "side 2");
}

} // namespace
} // namespace orv::flowsheet::test
