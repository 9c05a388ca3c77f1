// Column-dialect compressor (code 6 inside a column): a centrifugal
// compressor on performance curves that carries its own anti-surge recycle.
// Its inlet is the fresh gas; recycle from its own outlet is mixed back into
// its suction; its one outlet carries the inlet's flow and composition at the
// outlet-pressure set point and the discharge temperature.
//
// It works in one of two ways. At a given speed the curve, scaled to the
// speed by the fan laws, decides the flow through the machine and the
// recycle makes up the difference to the inlet flow. With a given recycle
// fraction of the machine's flow, or without a speed, the speed is solved
// so that the curve passes the flow; a compressor that once ran without a
// speed stays in that mode.
//
// Curves: n values each; point 0 of the head curve is the head at zero flow,
// point n-1 of the flow curve the flow at zero head, points 1 to n-2 the
// curve proper (volume flow, polytropic head and efficiency at the design
// speed).
//
// Units: pressure bar, temperature K, mass flow ton/h (kg/h where named),
// actual volume flow m3/h, head J/kg, power kW, speed rpm, density kg/m3.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/iteration_course.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

// What the last calculation met; anything but kCalculated was also printed
// as a warning naming the unit.
enum class ReCompStatus {
    kCalculated = 0,
    // Inlet pressure unknown, or an outlet pressure at or below 0 bar
    // refused: the inlet went to the outlet.
    kPassedThrough = 1,
    kSecantLimit = 2,       // the speed secant made its 100 steps; the last speed stands
    kSecantFlat = 3,        // two speeds gave the same flow, or a step was no number: no secant step
    kHeadLimit = 4,         // the head repetition made its 50 passes; the last head stands
    kEfficiencyLimit = 5,   // the outer efficiency loop made its 50 passes; the last values stand
    kRefusedInlet = 6,      // the inlet holds more liquid than a gas machine takes (a finding): it
                            // went to the outlet
    kImpossibleEfficiency = 7,  // the efficiency at the operating point lies above 1 (a
                                // finding): the inlet went to the outlet
    kUnsettled = 8,         // its iteration (at its given speed or its given recycle) swings,
                            // grows or contracts too slowly to settle (a finding): the inlet
                            // went to the outlet
    kOutsideEosRange = 9,   // its outlet lies far outside the equation of state's range (a
                            // finding): the inlet went to the outlet
    kLowersPressure = 10,   // its outlet pressure lies below its inlet's (a finding): the inlet
                            // went to the outlet, no outlet was sought
};
const char* to_string(ReCompStatus status);

class ReCompCompressor {
public:
    static constexpr int kCurveCapacity = 16;
    static constexpr int kSecantSteps = 100;
    static constexpr int kHeadRepetitions = 50;
    static constexpr int kEfficiencyPasses = 50;
    static constexpr double kGasConstant = 8.31434;  // kJ/(kmol K), as the head formula takes it
    // A recycle below -kRecycleTolerance x the inlet flow is a curve that
    // passes less than the inlet.
    static constexpr double kRecycleTolerance = 1e-4;
    // Control codes.
    static constexpr int kRecycleControl = 3;
    static constexpr int kSpeedControl = 4;

    using Curve = std::array<double, kCurveCapacity>;

    // Connection.
    StreamTable* table = nullptr;  // the column's own table
    std::string name;              // for messages; the dispatch sets it
    int inlet = 0;
    int outlet = 0;
    properties::PropertyPackage package;

    // Settings.
    int configuration = 31;         // DEFAULT; stored, read by nothing
    int flow_count = 0, head_count = 0, efficiency_count = 0;
    Curve flow_curve{};             // m3/h at design speed, point 0 to n - 1
    Curve head_curve{};             // J/kg at design speed
    Curve efficiency_curve{};       // fraction
    double head_factor = 1.0;       // stored, read by nothing
    double flow_factor = 1.0;       // stored, read by nothing
    double efficiency_factor = 1.0; // multiplies every interpolated efficiency
    double surge_head = 0.0;        // J/kg at design speed
    double design_speed = 0.0;      // rpm
    double speed = 0.0;             // rpm; setting, solved and kept in the recycle mode
    double outlet_pressure = 0.0;   // bar
    int control_code = 0;           // 3 recycle fraction given, 4 speed given
    double recycle_fraction = 0.0;  // of the machine's flow, a plain fraction

    // Optimisation roles; stored, read by no calculation of the compressor.
    int surge_code = 0;
    int pressure_free_code = 0;
    std::array<double, 2> pressure_bounds{};
    int temperature_constraint_code = 0;
    std::array<double, 2> temperature_bounds{};  // K
    int power_constraint_code = 0;
    std::array<double, 2> power_bounds{};        // kW
    double power_price = 0.0;
    int recycle_free_code = 0;
    std::array<double, 2> recycle_free_bounds{};
    int recycle_constraint_code = 0;
    std::array<double, 2> recycle_bounds{};
    int speed_free_code = 0;
    std::array<double, 2> speed_bounds{};

    // Working curve: point count m = n - 2, the design curve's ends, the
    // efficiencies, and the curve scaled to the current speed (points 1 to m
    // at their own index).
    int m = 0;
    double shut_off_head = 0.0, zero_head_flow = 0.0;
    Curve efficiencies{};
    Curve scaled_flows{}, scaled_heads{};
    double scaled_shut_off_head = 0.0, scaled_zero_head_flow = 0.0, scaled_surge_head = 0.0;
    double surge_flow = 0.0;  // m3/h at the scaled surge head

    // How far apart the last passes of the given-speed iteration lay: the
    // suction temperature (K) and the machine's flow on its curve (ton/h).
    struct Spread {
        double suction_min_K = 0.0, suction_max_K = 0.0;
        double flow_min = 0.0, flow_max = 0.0;
    };
    static constexpr int kSpreadPasses = 10;
    // An iteration is judged by its course (iteration_course.hpp): from its
    // 50th pass on (iteration_limit), window by window of kSpreadPasses;
    // one that contracts goes on to settle within kPassBudget passes.
    static constexpr int kPassBudget = 1000;

    // Iteration control.
    double tolerance = 1e-4;
    double change = 10.0;
    int iterations = 0;
    int iteration_limit = 50;  // passes before an iteration that has not settled is judged
    int evaluations = 0;     // head evaluations of this calculation
    int recycle_active = 0;  // 1 while recycle mixes into the suction

    // Working values.
    double inlet_pressure = 0.0;
    double Cp1 = 0.0, Cv1 = 0.0, Z1 = 0.0, density = 0.0, molar_mass = 0.0;  // suction
    double Cp2 = 0.0, Cv2 = 0.0, Z2 = 0.0;                                   // discharge
    double k = 0.0, head = 0.0, efficiency = 0.0, volume_flow = 0.0, mass_flow_kgh = 0.0;
    double relaxation = 1.0;  // over-relaxation factor of the recycle mode's temperature loop

    // Results.
    double speed_result = 0.0;
    double recycle_flow = 0.0;             // ton/h; negative when the curve passes less than the inlet
    double recycle_fraction_result = 0.0;  // of the machine's flow
    double flow_at_surge = 0.0;            // kg/h
    double flow_at_zero_head = 0.0;        // kg/h
    double surge_margin = 0.0;             // J/kg
    double power = 0.0;                    // kW
    double discharge_temperature = 0.0;
    double suction_temperature = 0.0;
    double h_in = 0.0;                     // kJ/kg, the inlet's (the table's, else calculated)
    double h_out = 0.0;                    // kJ/kg: h_in + 3.6 power / inlet flow
    bool outlet_flash_failed = false;      // the last outlet flash failed (outlet left unflashed)
    ReCompStatus status = ReCompStatus::kCalculated;
    Spread spread;                         // of the given-speed iteration's last kSpreadPasses passes
    // How the last iteration ended (kSettled when it settled), and why it
    // stopped in words where it did not.
    IterationCourse course = IterationCourse::kSettled;
    std::string course_text;

    // CalcStreams on the column table, the inlet and the outlet.
    void Calc();
    // The calculation; curves of unequal counts print their two lines and
    // throw orv::FatalError (code -1), which stops the run. The discharge
    // temperature of each pass is the one at which the suction's enthalpy
    // plus the work per unit mass (head over efficiency) is reached at the
    // outlet pressure; the outlet, which carries the inlet's flow, gets the
    // inlet's enthalpy plus the whole power per unit of that flow (the
    // recycle is throttled back isenthalpically), flashed at the outlet
    // pressure. Noted as operations no compressor can perform: an inlet
    // holding liquid beyond kMachineLiquidShare (passed on), an outlet set
    // below the inlet's pressure (JudgeRise, before any search for an
    // outlet; passed on) or a negative power, and at a given speed a curve
    // that passes less than the inlet (JudgeCurveFlow; where it passes
    // nothing the inlet is passed on). Each iteration is judged by its
    // course (iteration_course.hpp): one that contracts goes on until it
    // settles; at a given speed one that swings, grows or contracts too
    // slowly to settle (the recycle heats the suction, the hotter suction
    // needs more head, the curve passes less, and round again) is noted as
    // status::kLoopNotConverged, naming the speed, the flows, its course and
    // the speed at which the curve passes the inlet without recycle
    // (JudgeUnsettled); the inlet is passed on. So is the given-recycle
    // iteration (JudgeRecycleUnsettled), and an outlet far outside the
    // equation of state's range, in any mode, is noted as
    // status::kOutsideEosRange (OutletOutsideEosRange) and passes the inlet
    // on without power.
    void CalcStreams(StreamTable& t, int in, int out);

    // The working curve from the design curve (as CalcStreams starts): point
    // count, ends, efficiencies, and the scaled curve equal to the design
    // curve.
    void LoadCurves();
    // Fan laws at speed / design speed; no head or flow factor enters.
    void ScaleCurves();
    // Volume flow at head h on the scaled curve; equal heads of a segment
    // weigh 0.
    double FlowAtHead(double h) const;
    // Design-curve efficiency at the scaled volume flow q, times the
    // efficiency factor; equal flows of a segment weigh 0.
    double EfficiencyAtFlow(double q) const;
    // Secant on the speed from speed + 0.1 rpm until the flow at head h
    // changes by at most 1e-4 relative; leaves the curve scaled to the speed
    // found (capped at 100 steps, stopped by two equal values).
    void SpeedForFlow(double h, double q);
    // Head and efficiency of suction stream s with the discharge
    // temperature guess T2; with the recycle control the speed is solved
    // and the head repeated until it changes by 0.1 J/kg or less (capped at
    // 50 repetitions).
    void EvaluateHead(const Stream& s, double T2);
    // The suction: inlet and recycle mixed at the inlet pressure, flashed
    // at the mixed enthalpy.
    Stream MixRecycle(const Stream& in, const Stream& recycle) const;
    void CalcGivenSpeed(const Stream& in);
    void CalcGivenRecycle(const Stream& in);

    // "\n%-12s" and speed, recycle, flows at surge, through and at zero head
    // (ton/h), head, surge head and power.
    void Print(std::string_view unit_name, std::ostream& out) const;

private:
    // Suction heat capacities, density, compressibility and molar mass of s.
    void EvaluateSuction(const Stream& s);
    // Discharge heat capacities and compressibility at s's composition, the
    // outlet pressure and T.
    void EvaluateDischarge(const Stream& s, double T);
    double HeadFormula() const;
    // The temperature at which s's composition, as vapour at the outlet
    // pressure, has the enthalpy h_kJkg, searched from T_start.
    double DischargeTemperature(const Stream& s, double h_kJkg, double T_start);
    // At a given speed, a curve flow short of the inlet flow F (ton/h): a
    // negative recycle, or no flow at all where the head lies above the
    // shut-off head. Noted with the speed at which the curve passes the
    // inlet; true then.
    bool JudgeCurveFlow(double F);
    // The given-speed iteration that did not settle, noted with what its
    // last passes spread over and the speed to set (SpeedWithoutRecycle).
    void JudgeUnsettled(const Stream& in);
    // The given-recycle iteration that did not settle (a recycle taken back
    // uncooled heats the suction faster than the suction's heat carries
    // out), noted with what its suction spread over.
    void JudgeRecycleUnsettled(const Stream& in);
    // The outlet at h_out far outside the equation of state's range (the
    // recycle heating the suction without bound): noted (OutsideEosOutlet)
    // with what to change; true then.
    bool OutletOutsideEosRange(const Stream& in);
    // The speed (rpm) at which the curve passes the inlet at the head its
    // outlet pressure needs without recycle, found on a copy in the
    // recycle-fraction mode so that this compressor keeps its state; 0
    // where none is found. The remedy names it: "set SetCompSpeedControl
    // in the column file to N rpm, at which its curve passes its inlet
    // without recycle, or feed it more gas".
    double SpeedWithoutRecycle(const Stream& in) const;
    std::string SpeedRemedy(const Stream& in) const;
    // s at T with the enthalpy model's value at the outlet pressure and T
    // (its pressure field is left as it is).
    void ToDischarge(Stream& s, double T);
    void Warn(ReCompStatus what, const char* text);
    // The suction temperature (K) and the machine's flow (ton/h) of a pass
    // of an iteration: spread holds them over its last kSpreadPasses
    // passes. The first pass of an iteration starts anew.
    void NotePass(bool first, double Ts_K, double flow_tph);
    // The verdict of an iteration's watch after a pass: true while it goes
    // on; else course and course_text say how it ended.
    bool GoesOn(IterationWatch& watch, double pass_change);

    bool suction_kept_ = false;
    double kept_[5] = {};
    std::array<std::array<double, 2>, kSpreadPasses> recent_{};  // Ts, flow of the last passes, by pass
    int recent_count_ = 0;  // Cp1, Cv1, Z1, density, molar mass of the first evaluation
};

// The column's dispatch entries of the kind. A compressor without a design
// speed, an outlet pressure or a flow curve of at least 3 values is refused
// with orv::FatalError (code -1) naming the unit.
void CalculateReCompCompressor(Flowsheet& flowsheet, UnitEntry& unit, int& status);
void PrintReCompCompressor(const UnitEntry& unit, std::ostream& out);

} // namespace orv::flowsheet
