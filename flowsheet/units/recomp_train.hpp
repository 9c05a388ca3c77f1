// Recycle-compressor train (type code 43): one flowsheet unit that holds a
// small flowsheet of its own, on its own stream table: a suction mixer, a
// cooler, a separator, a compressor on performance curves, an optional
// element after the compressor (valve or cooler) and a splitter that sends
// part of the compressed gas back to the suction. Its outlets are the gas
// product, the separated liquid and the separated water.
//
// Internal streams of the own table: 1 inlet, 2 suction feed, 3 mixer
// outlet, 4 suction cooler outlet, 5 compressor inlet (its signature is the
// convergence measure), 6 compressor outlet, 7 after the element behind the
// compressor, 8 gas product, 9 recycle, 11 separated liquid, 12 separated
// water.
//
// Units: pressure bar, temperature K, mass flow ton/h, volume flow m3/h,
// head J/kg, power kW, speed rpm.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/process_model.hpp"
#include "properties/stream_table.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/mixer.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/short_cut.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/valve.hpp"

namespace orv::flowsheet {

// What follows the compressor, and whether the suction is cooled and
// separated.
namespace train_configuration {
inline constexpr int kDefault = 31;                // suction cooler and separator; nothing after
inline constexpr int kValveAfterCompressor = 32;   // a valve after the compressor
inline constexpr int kCoolerAfterCompressor = 33;  // the cooler after the compressor
inline constexpr int kPlain = 34;                  // no cooler, no separator
} // namespace train_configuration

// What the train is controlled by.
namespace train_control {
inline constexpr int kRecycle = 16;   // the recycle follows from the compressor curve
inline constexpr int kSpeed = 4;      // the speed that passes the flow; recycle a share of the inlet
inline constexpr int kPressure = 2;   // the curve at the given speed; recycle a share of the inlet
inline constexpr int kSurge = 10;     // the speed on the surge-control line
inline constexpr int kNoCalc = 201;   // not calculated
} // namespace train_control

class ReCompTrain {
public:
    static constexpr int kCurveCapacity = Compressor::kCurveCapacity;
    // At or below this speed (rpm) the train is off.
    static constexpr double kOffSpeed = 200.0;
    // Outlet temperature (K) and pressure (bar) an off train reports.
    static constexpr double kOffTemperature = 273.0;
    static constexpr double kOffPressure = 1.0;

    // Internal streams of the own table.
    enum Internal : int {
        kInlet = 1, kSuctionFeed = 2, kMixed = 3, kCooled = 4, kCompressorInlet = 5, kCompressorOutlet = 6,
        kAfterCompressor = 7, kGasProduct = 8, kRecycle = 9, kLiquid = 11, kWater = 12
    };

    using Curve = std::array<double, kCurveCapacity>;

    // Connection.
    StreamTable* outer = nullptr;  // the flowsheet's stream table
    std::string name;              // of the unit entry, for messages; the dispatch sets it
    int inlet = 0;
    int gas_outlet = 0;
    int liquid_outlet = 0;
    int water_outlet = 0;

    // Run settings passed by the dispatch at every calculation.
    int compressor_mode = compressor_mode::kSimple;
    int iteration_limit = 60;
    double tolerance = 1e-4;
    double response_surface_tolerance = kTightestLoopTolerance;  // the tolerance in pass mode 2

    // Settings.
    int configuration = train_configuration::kDefault;
    int control_mode = train_control::kRecycle;
    int flow_count = 0;
    int head_count = 0;
    int efficiency_count = 0;
    Curve flow_curve{};        // m3/h at design speed, point 0 to n - 1
    Curve head_curve{};        // J/kg at design speed
    Curve efficiency_curve{};  // fraction
    double design_speed = 0.0;     // rpm; the reference of the fan laws
    double head_factor = 1.0;
    double flow_factor = 1.0;
    double efficiency_factor = 1.0;
    double surge_head = 0.0;           // J/kg at design speed
    double surge_control_head = 0.0;   // J/kg at design speed
    double speed = 0.0;            // rpm; setting and result
    double outlet_pressure = 0.0;  // bar; set point and result
    double outlet_temperature = 0.0;  // K; result
    double recycle_fraction = 0.0;    // share of the inlet in ratio mode
    // Which of the settings without default a statement gave; a train
    // calculated without them is refused.
    bool design_speed_given = false;
    bool speed_given = false;
    bool outlet_pressure_given = false;

    // Where the outlet pressure comes from, for findings; the dispatch sets
    // it.
    SetPointSource pressure_source{"SetReCompPressureControl", SetPointSource::Kind::kControl};

    // Optimisation roles.
    int pressure_free_code = 0;
    int pressure_constraint_code = 0;
    std::array<double, 3> pressure_numbers{};  // free: lower, upper, typical; a constraint writes the first two
    int recycle_free_code = 0;
    std::array<double, 3> recycle_free_numbers{};
    int recycle_constraint_code = 0;
    std::array<double, 2> recycle_bounds{};
    int speed_free_code = 0;
    std::array<double, 3> speed_free_numbers{};
    int surge_constraint_code = 0;
    int temperature_constraint_code = 0;
    std::array<double, 2> temperature_bounds{};  // K
    int power_constraint_code = 0;
    std::array<double, 2> power_bounds{};        // kW
    double power_price = 0.0;

    // Train control: a target outlet pressure that the speed-lock group's
    // secant meets by the speed.
    int train_control_flag = 0;
    double target_pressure = 0.0;  // bar
    int secant_limit = 0;
    double secant_tolerance = 0.0;
    // Whether a speed-lock group's secant seeks the target (the train closes
    // one of the loop's first two groups), and its steps in the latest
    // pass; train_groups.hpp sets both.
    bool target_sought = false;
    int secant_steps = 0;

    // Results.
    double inlet_pressure = 0.0;  // bar
    double inlet_flow = 0.0;
    double separated_flow = 0.0;
    double compressor_flow = 0.0;
    double recycle_flow = 0.0;
    double recycle_flow_result = 0.0;
    double recycle_fraction_result = 0.0;
    int iterations = 0;
    double last_change = 0.0;
    // The recycle as the last pass's suction mixer took it and as that pass
    // left it (both empty where the train made no pass): what the train's
    // material balance is held to within its loop's tolerance.
    Stream taken_recycle;
    Stream left_recycle;
    CompressorResultList results;

    // Member units, on the own table.
    Compressor compressor;
    Cooler cooler;
    Valve valve;
    Mixer mixer;
    Splitter splitter;
    Separator separator;
    ShortCut short_cut;
    StreamTable own;

    ReCompTrain();

    // The dispatch's entry: stores the compressor mode, the iteration limit
    // and the tolerance, then CalcStreams on the outer table and streams.
    void Calc(int compressor_mode, int iteration_limit, double tolerance);

    // The train's calculation: the passes of its member units until the
    // compressor inlet settles (absolute change of its signature), then the
    // outlets copied out. Control mode NO_CALC calculates nothing (an inlet
    // with material and outlets without any is noted as an operation no
    // plant performs); at 200 rpm or less the train is off (the inlet goes
    // to the gas outlet). A set outlet pressure below the inlet's, where
    // the set point counts (SetPointCounts), is noted as an operation no
    // compressor performs and the inlet goes on unchanged to the gas
    // outlet; so does, without a finding, a train set to its inlet's
    // pressure (SamePressure) where it would lower the pressure by that
    // little, or is surge-controlled and so needs no head and no speed. An
    // off train reports kOffPressure as its outlet pressure and keeps its
    // set point for the next calculation. Curves of
    // unequal counts stop the run (orv::FatalError, code -1). What the
    // member units find wrong with their results (unit_findings.hpp) is
    // judged at the last pass, naming the train, and so is the train's own
    // result (JudgeResult).
    void CalcStreams(StreamTable& outer, int in, int gas, int liquid, int water);

    // The tolerance the train's loop converges to in the own table's pass
    // mode: response_surface_tolerance in pass mode 2, else tolerance.
    double LoopTolerance() const;

    // Whether the outlet pressure set point decides the compressor's
    // discharge: in every control mode but PRESSURE on curves, which takes
    // its discharge from the curve at its speed.
    bool SetPointCounts() const;

    // The nine results: Speed, Recycle (%), FlowRecycle, FlowAtSurge, Flow,
    // FlowAtZeroHead, Head, HeadAtSurge, Power, with their units.
    void UpdateResults();
    void GetResults(int* result_mode, int* count, std::span<double, CompressorResultList::kCount> values);
    // Name of result i in entry 2i, its unit in 2i + 1.
    void GetResultNames(std::span<std::string, 2 * CompressorResultList::kCount> names);

    // The train's report line (standard output or report file), under the
    // run report's headings: in compressor mode COMPLETE the speed, the
    // recycle, the flows at surge, through the compressor and at zero head
    // (ton/h), the head, the head at surge (J/kg) and the power (kW); in
    // SIMPLE the power.
    void Print(std::string_view unit_name, std::ostream& out);

private:
    void LoadCompressor();
    // The inlet to the gas outlet, the liquid and water outlets emptied, no
    // recycle and a compressor that passes nothing.
    void PassInletOn(StreamTable& outer, int gas, int liquid, int water);
    void SwitchOff(StreamTable& outer, int gas, int liquid, int water);
    // NO_CALC: an inlet that carries material while no outlet carries any.
    void JudgeUncalculated(const StreamTable& outer, int in, int gas, int liquid, int water);
    void Suction(int pass);
    void Compress();
    void AfterCompressor();
    void SetRecycle(int pass);
    // The train's result against what it was asked: a negative recycle
    // (modes RECYCLE and SURGE on curves: the set outlet pressure needs more
    // than the compressor passes at this speed, status::kImpossibleOperation);
    // with a train control, an outlet off its target beyond the secant's
    // tolerance: a target below the inlet pressure, which no compressor
    // reaches (kImpossibleOperation), a target no group's secant seeks, or
    // one the secant did not meet (kLoopNotConverged); a target outside the
    // equation of state's range (status::kOutsideEosRange) in place of
    // those. P_out: the pressure the compressed gas leaves at (an off
    // train's: its inlet's).
    void JudgeResult(double P_out);

    // The set point an off train keeps while it reports kOffPressure.
    double set_point_ = 0.0;
    bool switched_off_ = false;
};

// Dispatch, print and process-model entries of the unit kind. A train
// whose design speed, speed or outlet pressure no statement gave, whose
// curves are shorter than 3 values, or whose cooler (every configuration
// but PLAIN) has no outlet temperature, is refused with orv::FatalError
// (code -1) naming the unit.
void CalculateReCompTrain(Flowsheet& flowsheet, UnitEntry& unit, int& status);
void PrintReCompTrain(const UnitEntry& unit, std::ostream& out);
SubFlowsheetView ReCompTrainSubFlowsheet(const UnitEntry& unit);
CompressorResults ReCompTrainResults(const UnitEntry& unit);

} // namespace orv::flowsheet
