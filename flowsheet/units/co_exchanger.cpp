#include "flowsheet/units/co_exchanger.hpp"

#include "properties/stream_table.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

void CoExchanger::Calc() { CalcStreams(UnitTable(table, "CoExchanger"), in1, in2, out1, out2); }

void CoExchanger::CalcStreams(StreamTable& t, int i1, int i2, int o1, int o2) {
    LoadInlets(t, i1, i2);
    if (side1_inlet.PressureKnown() && ExchangeNothing("Co-current exchanger", t, o1, o2, /*both_sides=*/true)) return;
    if (!side1_inlet.PressureKnown() || !CalcSideOne("CoExchanger", t, o1)) {
        PassInletsThrough(t, o1, o2);
        return;
    }
    CalcSideTwo("CoExchanger", t, o2, /*flash=*/true);
    Rate(/*counter_current=*/false);
}

void CoExchanger::Print(const char*) const {}

void CalculateCoExchanger(Flowsheet& fs, UnitEntry& unit, int&) {
    CoExchanger& x = UnitObject(unit, unit.co_exchanger);
    x.name = unit.name;
    x.side1_stream = ExchangerStreamLabel(fs, x.in1);
    x.side2_stream = ExchangerStreamLabel(fs, x.in2);
    if (!(x.set_temperature > 0.0)) {
        RefuseUnit("CoExchanger", unit.name,
                   CFormat("side-1 outlet temperature %g K is not above 0", x.set_temperature));
    }
    x.Calc();
}

} // namespace orv::flowsheet
