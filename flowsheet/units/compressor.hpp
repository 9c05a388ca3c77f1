// Compressor (type codes 6 and 44). Code 6 is a centrifugal compressor on
// performance curves: head and polytropic efficiency against actual inlet
// volume flow at a reference speed, moved to the running speed by the fan
// laws (Q ~ n, H ~ n^2); the inlet flow fixes head and efficiency, and these
// fix the outlet pressure along a polytropic path whose exponent comes from
// the mean heat-capacity ratio and compressibility of inlet and outlet. Code 44 is the simple compressor of the same class: the
// outlet pressure and a polytropic efficiency are given, and the outlet
// temperature, head and power follow. A third calculation, with the outlet
// pressure given and the curves in force, serves the recycle-compressor
// train; it can solve for the speed that passes a flow, or that puts the
// operating point on the surge-control line.
//
// The curves (or the given pressure and efficiency) decide the outlet
// pressure, the head and the power; the outlet state follows from the first
// law: the work per unit mass, head over efficiency, added to the inlet's
// enthalpy, flashed at the outlet pressure through the unit's property
// calculator, rigorously in every pass mode that does property work, as the
// property models are evaluated (so the rigorous and the response-surface
// passes calculate the compressor alike). The heat-capacity ratio and
// compressibility of the path come from the local property models at the
// inlet and at the outlet temperature of that enthalpy. An inlet holding more liquid than
// kMachineLiquidShare of its mass is refused (machine_balance.hpp).
//
// Units: pressure bar, temperature K, mass flow ton/h, actual volume flow
// m3/h, head J/kg, power kW, speed rpm, density kg/m3, molar mass kg/kmol.
#pragma once

#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/process_model.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

// Outcome of a speed secant.
enum class SpeedSearch {
    kConverged = 0,       // the relative change of the secant's function fell below 1e-4
    kIterationLimit = 1,  // 100 secant steps without convergence; the last speed stands
    kFlatResponse = 2,    // two speeds gave the same value: no secant step is possible
    kNotFinite = 3,       // a step or a value was not a finite number
};
const char* to_string(SpeedSearch status);

// Outcome of the polytropic calculation of the last call.
enum class PolytropicStatus {
    kCalculated = 0,
    kPassedThrough = 1,   // inlet pressure unknown: the inlet went to the outlet
    kBadProperties = 2,   // heat-capacity ratio not above 1, compressibility not positive, or a
                          // pressure not positive: no polytropic path; the inlet went to the outlet
    kRefusedInlet = 3,    // the inlet holds more liquid than a gas machine takes (noted as a
                          // finding); the inlet went to the outlet
    kImpossibleEfficiency = 4,  // the efficiency at the operating point (the curve's times its
                                // factor) lies above 1 (noted as a finding); the inlet went to
                                // the outlet
    kOutsideEosRange = 5,  // the outlet the path reached lies far outside the equation of
                           // state's range (noted as a finding); the inlet went to the outlet
    kUnsettled = 6,        // the path's property loop made its passes without settling (noted
                           // as a finding); the inlet went to the outlet
};
const char* to_string(PolytropicStatus status);

// Result list of the compressor table: names, units and values.
struct CompressorResultList {
    static constexpr int kCount = 9;
    // Name and unit of each result, in list order.
    static constexpr const char* kNames[kCount][2] = {
        {"Speed", "rpm"},           {"Recycle", "%"},          {"FlowRecycle", "ton/h"},
        {"FlowAtSurge", "ton/h"},   {"Flow", "ton/h"},         {"FlowAtZeroHead", "ton/h"},
        {"Head", "J/kg"},           {"HeadAtSurge", "J/kg"},   {"Power", "kW"}};
    int count = kCount;
    std::array<double, kCount> values{};
    std::array<std::string, kCount> names;
    std::array<std::string, kCount> units;
};

class Compressor {
public:
    // Room of each curve; a curve statement gives at most 16 values, of which
    // the two ends are no curve points, so at most 14 points are used.
    static constexpr int kCurveCapacity = 16;
    // Iteration limits of the property loops and the speed secants.
    static constexpr int kCurveIterations = 100;
    static constexpr int kPressureIterations = 30;
    static constexpr int kSimpleIterations = 10;  // further passes after the first
    static constexpr int kSecantIterations = 100;

    using Curve = std::array<double, kCurveCapacity>;

    // Connection.
    StreamTable* table = nullptr;
    std::string name;           // for messages; the dispatch (or the train) sets it
    // The statement that sets the outlet pressure, for findings (the
    // dispatch or the train sets it); an empty statement: the simple
    // compressor's Control statement (on curves at a set speed: the speed's).
    SetPointSource source{"", SetPointSource::Kind::kControl};
    int inlet = 0;
    int outlet = 0;
    Stream inlet_record;
    Stream outlet_record;
    properties::PropertyPackage package;

    // Curve configuration. Point i of the curves (1 to N) is element i - 1.
    int flow_points = 0;        // set by the flow curve statement
    int head_points = 0;        // set by the head curve statement
    int efficiency_points = 0;  // set by the efficiency curve statement
    int N = 0;                  // working point count; Calc copies the flow curve's
    Curve Q_ref{};              // m3/h at reference speed
    Curve E{};                  // polytropic efficiency, fraction
    Curve H_ref{};              // J/kg at reference speed
    double H0_ref = 0.0;        // shut-off head (zero flow), J/kg
    double Qz_ref = 0.0;        // flow at zero head, m3/h
    double Hs_ref = 0.0;        // surge head, J/kg
    double Hc_ref = 0.0;        // surge-control head, J/kg
    double n_ref = 0.0;         // reference speed, rpm
    double f_H = 1.0;           // head factor: heads are divided by it
    double f_Q = 1.0;           // flow factor: flows are divided by it
    double f_E = 1.0;           // efficiency factor: efficiencies are multiplied by it
    // The statement of the efficiency factor, for a finding (the train
    // writes its own).
    std::string factor_statement = "SetCompFacDesign";
    double speed = 0.0;         // rpm

    // Simple compressor configuration.
    double eta_s = 0.0;         // polytropic efficiency, fraction
    double P_set = 0.0;         // outlet pressure, bar
    int free_code = 0;          // 2: P_set is a free variable
    std::array<double, 3> free_values{};  // lower bound, upper bound, scale divisor of P_set

    // Control flags written by the recycle-compressor train.
    int speed_control = 0;
    int surge_control = 0;

    // Working state and results.
    int mode = compressor_mode::kComplete;  // 3 complete (nine results), 6 simple
    double P1 = 0.0;
    double T1 = 0.0;
    double Cp_in = 0.0, Cv_in = 0.0, Z_in = 0.0, rho_in = 0.0;
    double Cp_out = 0.0, Cv_out = 0.0, Z_out = 0.0;
    Curve Q{};                  // scaled flow points, m3/h
    Curve H{};                  // scaled head points, J/kg
    double H0 = 0.0, Qz = 0.0, Hs = 0.0, Hc = 0.0;  // scaled
    double Qs = 0.0;            // flow at the scaled surge head, m3/h
    double q = 0.0;             // inlet volume flow, m3/h
    double m = 0.0;             // mass flow, ton/h
    double head = 0.0;          // J/kg
    double power = 0.0;         // kW
    double eta = 0.0;           // efficiency of the operating point
    double h_in = 0.0;          // inlet enthalpy, kJ/kg (the table's, else calculated)
    double h_out = 0.0;         // outlet enthalpy, kJ/kg: h_in + head / eta / 1000
    bool outlet_flash_failed = false;  // the last outlet flash failed (outlet left unflashed)
    double flow_at_surge = 0.0;      // kg/h
    double flow_at_zero_head = 0.0;  // kg/h
    double surge_margin = 0.0;  // Hs - head, J/kg
    double speed_result = 0.0;  // rpm
    int first_pass = 1;         // 1: the next calculation starts from inlet values
    int iterations = 0;         // passes of the last property loop
    double last_change = 0.0;   // change of its last pass
    PolytropicStatus status = PolytropicStatus::kCalculated;
    SpeedSearch speed_status = SpeedSearch::kConverged;  // last speed secant
    CompressorResultList results;

    Compressor();

    // Each calculation that finds a path judges its result: an outlet far
    // outside the equation of state's range is noted and the inlet passed
    // on (OutletOutsideEosRange); an outlet below
    // the inlet's pressure, or a negative power, is noted as an operation no
    // compressor can perform (JudgeRise); a set outlet pressure below the
    // inlet's is noted so before the calculation, path or not. Code 6 also
    // notes so a flow beyond the curve's zero-head flow at its speed.
    //
    // Entry of code 6: working point count := flow-curve count, first pass,
    // then the curve model at the set speed.
    void Calc();
    // Entry of code 44.
    void CalcSimple();

    // Curve model at the set speed.
    void CalcStreams(StreamTable& t, int in, int out);
    // Simple compressor: outlet pressure and efficiency given.
    void CalcStreamsSimple(StreamTable& t, int in, int out);
    // Curve model with the outlet pressure P_set (the train's compressor):
    // with the speed-control flag the speed that passes the inlet flow, with
    // the surge-control flag the speed and flow on the surge-control line.
    void CalcStreamsAtPressure(StreamTable& t, int in, int out);

    // Fan laws at the current speed: the scaled curves, heads and Qs.
    void ScaleCurves();
    // Head (J/kg) at an inlet volume flow on the polyline (0, H0), (Q1, H1),
    // ..., (QN, HN), (Qz, 0); never negative.
    void HeadAtFlow(double flow, double* h) const;
    // Flow at a head on the same polyline; *flow is left as it was when no
    // segment holds the head (a head curve that does not fall).
    void FlowAtHead(double h, double* flow) const;
    // eta := the efficiency at q, times f_E.
    void EfficiencyAtFlow();
    // Speed at which the scaled curves pass q_t at head h, by a secant from
    // the current speed; the speed field and the curves are left at the last
    // speed tried. Failing to converge prints a warning.
    SpeedSearch SpeedForFlow(double h, double q_t, double* found_speed);
    // Speed at which the surge-control head equals h, and the flow at h on
    // the curves at that speed.
    SpeedSearch SpeedForSurgeHead(double h, double* flow, double* found_speed);

    // The nine results; in mode 6 only Flow and Power are filled.
    void UpdateResults();
    void GetResults(int* result_mode, int* count, std::span<double, CompressorResultList::kCount> values);
    // One result line of the run report (standard output or report file).
    void Print(std::string_view name, std::ostream& out);

private:
    // The inlet loaded, common to the three calculations. Returns false when
    // the inlet was passed through (pressure unknown).
    bool LoadInlet(StreamTable& t, int in, int out, bool scale);
    // The inlet judged (liquid beyond kMachineLiquidShare passes it on,
    // false then), its enthalpy, and its properties as a vapour.
    bool PrepareInlet(StreamTable& t, int out);
    // Cp, Cv and the density with its compressibility at the calculator's
    // current state.
    void EvaluateCpCv(double* cp, double* cv);
    void EvaluateDensity(double* rho, double* Z);
    // Cp, Cv and the compressibility at the outlet record's state; returns
    // the larger change of Cp and Cv (kJ/(kg K)) against the last ones.
    double UpdateOutletProperties();
    // Items after the property loop of the two curve calculations.
    void FinishCurveCalculation(StreamTable& t, int out);
    // The temperature at which the outlet's composition, as vapour at
    // P_out, has the enthalpy h_out, searched from T_start.
    double DischargeTemperature(double P_out, double T_start);
    // The outlet at P_out with the enthalpy h_out, flashed (T_start the
    // flash's estimate), stored unless the pass mode is 3.
    void StoreOutlet(StreamTable& t, int out, double P_out, double T_start);
    // The statement that sets the outlet pressure, for a finding.
    std::string PressureRemedy() const;
    // The set outlet pressure against the inlet's, before a calculation
    // that has one; the result after each calculation, unless the set
    // pressure was already found below the inlet's.
    void JudgeSetPressure();
    void JudgeResult(double P_out);
    // A flow beyond the curve's zero-head flow at the set speed: the curve
    // gives it no head (extended, a negative one: an outlet below the
    // inlet), so no compressor at this speed passes it. Noted as an
    // operation no compressor can perform, with the speed that would.
    void JudgeFlowOnCurve();
    // An efficiency above 1 at the operating point would take less work than
    // the polytropic head: noted as an operation no compressor can perform,
    // naming the curve's value and the factor; true then.
    bool JudgeEfficiency();
    // An outlet far outside the equation of state's range (a speed far
    // above its curves', a ratio or efficiency no machine has): noted
    // (OutsideEosOutlet) with the speed and the statement to change, then
    // PassInletOn; true then.
    bool OutletOutsideEosRange(StreamTable& t, int out, double P_out, double T_out);
    // The outlets a curve calculation's property loop passed through: the
    // one of highest pressure, and the range of the pressures.
    struct PathSpread {
        double P_low = 0.0, P_high = 0.0;  // bar
        double T_at_high = 0.0;            // K, of the outlet of highest pressure
        int passes = 0;
        void Take(double P_bar, double T_K);
    };
    // A property loop that made its passes without settling has no outlet:
    // where one of its passes left the equation of state's range it is
    // noted as that outlet (OutletOutsideEosRange), else as a path that did
    // not settle (status::kLoopNotConverged), naming the pressures it moved
    // between; then PassInletOn; true then. False for a settled loop.
    bool PathUnsettled(StreamTable& t, int out, bool settled, const PathSpread& spread);
    // A state that gives no polytropic path: a warning, then PassInletOn.
    // Where the path had reached outlets (`reached`: its property loop's
    // passes) the compressor is noted too: as the outlet of highest
    // pressure where that lies far outside the equation of state's range
    // (OutletOutsideEosRange: its properties there gave the ratio), else as
    // a compressor that finds no path (status::kLoopNotConverged). An inlet
    // without a state to start from is only warned of.
    void GiveUp(StreamTable& t, int out, const char* what, double k, double Z, const PathSpread* reached = nullptr);
    // What to change for an outlet the compressor cannot reach: its speed
    // towards its curves' (on curves at a speed), or the statement that
    // sets its outlet pressure.
    std::string PathRemedy() const;
    // The compressor as its path's findings name it: with its speed where it
    // runs on curves ("Compressor K-100 at 9500 rpm").
    std::string PathLabel() const;
    // The inlet to the outlet, no head and no power.
    void PassInletOn(StreamTable& t, int out);
    // A set outlet pressure far outside the equation of state's range:
    // named (OutsideEosPressure) and not calculated, the inlet passed on;
    // true then.
    bool SetPressureOutsideEosRange(StreamTable& t, int out);
    SpeedSearch Secant(double target, double* found_speed, const char* sought,
                       double (Compressor::*value)(double s, double h, double* memory), double h);
    double FlowAtHeadAtSpeed(double s, double h, double* memory);
    double SurgeControlHeadAtSpeed(double s, double h, double* memory);

    bool set_below_inlet_ = false;  // this calculation's set pressure lies below its inlet's
};

// Dispatch entries of codes 6 and 44, and their results for the compressor
// table. A compressor on curves without a flow curve, with head or
// efficiency curves of another length, without a positive reference speed
// or speed, and a simple compressor without a positive efficiency or outlet
// pressure are refused with orv::FatalError (code -1) naming the unit.
void CalculateCompressor(Flowsheet& flowsheet, UnitEntry& unit, int& status);
void CalculateSimpleCompressor(Flowsheet& flowsheet, UnitEntry& unit, int& status);
void PrintCompressor(const UnitEntry& unit, std::ostream& out);
void PrintSimpleCompressor(const UnitEntry& unit, std::ostream& out);
CompressorResults CompressorResultsOf(const UnitEntry& unit);

} // namespace orv::flowsheet
