#include "flowsheet/units/separator.hpp"

#include <iostream>

#include "common/cformat.hpp"
#include "flowsheet/units/outlet_flash.hpp"
#include "flowsheet/units/refused_state.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

namespace {

// Start value of the flash temperature for an inlet of unknown temperature.
constexpr double kStartTemperature_K = 373.0;

} // namespace

void Separator::Calc() { CalcStreams(UnitTable(table, "Separator"), inlet, vapour, liquid, water, mode); }

void Separator::CalcStreams(StreamTable& t, int in, int vap, int liq, int wat, int flash_mode) {
    package.SetMethod(t);
    inlet_record.Load(t, in);

    if (!inlet_record.PressureKnown()) {
        vapour_record.Clear();
        liquid_record.Clear();
        water_record.Clear();
    } else {
        Stream working = inlet_record;
        if (inlet_record.phase_known == 0) working.phase = kMixed;
        if (inlet_record.temperature_known == 0) working.temperature = kStartTemperature_K;
        working.pressure = pressure_set == 1 ? set_pressure : inlet_record.pressure - pressure_drop;
        working.pressure_known = 1;

        // Keep the quantity of the mode when it is known, else the other one.
        int spec = flash_mode == separator_mode::kEnthalpy ? 2 : 1;
        if (spec == 2 && inlet_record.enthalpy_known == 0) spec = 1;
        if (spec == 1 && inlet_record.temperature_known == 0) spec = 2;

        const std::string label = UnitLabel("Separator", name);
        const auto judge_let_down = [&] {
            JudgeLetDown("Separator", name, inlet_record.pressure, working.pressure,
                         pressure_set == 1 ? SetPressureRemedy(source, PressureWay::kLowers)
                                           : SetPressureRemedy({drop_statement, SetPointSource::Kind::kControl},
                                                               PressureWay::kDrop));
        };
        if (RefusedPressure("Separator", in, "separator pressure", working.pressure,
                            "the whole inlet goes to the vapour outlet") ||
            OutsideEosPressure(label + ": pressure", working.pressure,
                               pressure_set == 1 ? SetPointUnitRemedy(source, "bar")
                                                 : "its inlet's, less its pressure drop, sets it")) {
            vapour_record = inlet_record;
            liquid_record.Clear();
            water_record.Clear();
        } else if (NegligibleFlow(inlet_record.TotalFlow())) {
            // Too little to flash: the whole inlet goes to the vapour outlet
            // at the separator pressure.
            judge_let_down();
            vapour_record = NegligibleOutlet(package, inlet_record, working.pressure, std::nullopt);
            liquid_record.Clear();
            water_record.Clear();
        } else if (inlet_record.enthalpy_known == 0 && inlet_record.temperature_known == 0) {
            // Nothing fixes the flash: report it and pass the inlet on.
            std::cout << CFormat(kSeparatorUnknownStateMessage, in);
            vapour_record = working;
            liquid_record.Clear();
            water_record.Clear();
        } else {
            judge_let_down();
            // Pass mode 4 leaves the flashed record as it was: the working
            // record, split by its own phase code.
            Stream flashed = working;
            flashed.liquid = PhaseBlock{};
            flashed.vapour = PhaseBlock{};
            flashed.water = PhaseBlock{};
            package.Calc(working, spec, &flashed);
            if (package.flash_failed != 0) {
                // No phases were found, so none can be split off: the whole
                // inlet goes on unflashed, at the separator pressure, and
                // nothing is lost.
                std::cout << CFormat(kSeparatorFlashFailedMessage, in, working.pressure);
                vapour_record = flashed;
                liquid_record.Clear();
                water_record.Clear();
            } else {
                GetPhaseStream(flashed, kVapor, &vapour_record);
                GetPhaseStream(flashed, kLiquid, &liquid_record);
                GetPhaseStream(flashed, kWater, &water_record);
            }
        }
    }

    if (package.method != pass_mode::kRefit) {
        vapour_record.Store(t, vap);
        liquid_record.Store(t, liq);
        water_record.Store(t, wat);
    }
}

void CalculateSeparator(Flowsheet& fs, UnitEntry& unit, int&) {
    Separator& s = UnitObject(unit, unit.separator);
    s.name = unit.name;
    s.source =
        SetPointSourceOf(fs, unit, "Separator", "SetSeparatorControl", free_code::kPressure, lock_code::kPressure);
    s.Calc();
}

} // namespace orv::flowsheet
