// Separator (type code 12): flashes its inlet at the separator pressure and
// sends each phase to its own outlet: vapour, liquid and water.
// Units: bar, K, kJ/kg, ton/h.
#pragma once

#include <string>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

// Printed, with the inlet stream number, for an inlet whose enthalpy and
// temperature are both unknown.
inline constexpr const char* kSeparatorUnknownStateMessage =
    "\n\n Separator feil !\n Ukjent entalphi og temperatur i innstrøm %5d";

// Printed, with the inlet stream number and the flash pressure (bar), when
// the flash of the inlet failed.
inline constexpr const char* kSeparatorFlashFailedMessage =
    "\n\n Separator: flash of inlet stream %d at %.4g bar failed; the whole inlet goes unflashed to "
    "the vapour outlet\n";

class Separator {
public:
    StreamTable* table = nullptr;
    std::string name;  // for findings; the dispatch (or the train) sets it
    // The statements that give the set pressure and the pressure drop, for
    // findings; the dispatch (or the train) sets them.
    SetPointSource source{"SetSeparatorControl", SetPointSource::Kind::kControl};
    std::string drop_statement = "SetSeparatorDesign";
    Stream inlet_record;
    Stream vapour_record;
    Stream liquid_record;
    Stream water_record;
    double pressure_drop = 0.0;  // bar
    int pressure_set = 0;        // 1: flash at set_pressure, not at inlet pressure - drop
    double set_pressure = 0.0;   // bar
    int inlet = 0;
    int vapour = 0;
    int liquid = 0;
    int water = 0;
    int mode = separator_mode::kEnthalpy;
    int free_code = 0;
    double lower_bound = 0.0;    // of the free pressure, bar
    double upper_bound = 0.0;
    double typical_value = 0.0;
    properties::PropertyPackage package;

    // CalcStreams on the unit's own table, streams and mode.
    void Calc();

    // Flashes the inlet at the set pressure (or the inlet pressure minus the
    // drop) keeping its enthalpy (mode 2) or temperature (mode 1), whichever
    // is known, and stores the vapour, liquid and water phases unless the
    // pass mode is 3 (refit). An inlet of unknown pressure gives three empty
    // outlets; an inlet whose flow is negligible (NegligibleFlow,
    // outlet_flash.hpp) goes unflashed to the vapour outlet at the separator
    // pressure, with its own temperature and enthalpy.
    // An inlet with neither enthalpy nor temperature known is reported and
    // not flashed: it goes, at the separator pressure, to the vapour outlet.
    // So does an inlet whose flash failed, with a warning: every outlet
    // together always carries exactly the inlet's material. A separator
    // pressure at or below 0 bar is refused (RefusedPressure), and one far
    // outside the equation of state's range is named and not flashed
    // (OutsideEosPressure): the inlet goes unchanged to the vapour outlet. A
    // separator pressure above the inlet's is flashed and noted as an
    // operation no vessel can perform (JudgeLetDown), naming the statement
    // that set it.
    // When the property calculator does nothing (pass mode 4) the unflashed
    // stream at the separator pressure is split by its own phase code.
    void CalcStreams(StreamTable& table, int in, int vap, int liq, int wat, int flash_mode);
};

// The dispatch entry of the unit kind: the separator's set pressure comes
// from its Control statement, its Free statement in an optimisation or a
// sensitivity run, or its Lock statement where another unit leads its lock
// group.
void CalculateSeparator(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
