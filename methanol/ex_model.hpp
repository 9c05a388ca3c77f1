// The methanol plant unit of the flowsheet (unit type code 25): it keeps the
// methanol models' parameter tables and plant data, maps its named inputs
// (Control and Free entries) into them, runs the model of its kind and
// writes named results into its Constraint, Optimise and Equalise entries.
// It reads and writes no stream of the flowsheet.
//
// Model kinds: 1 the stand-alone loop model (LOOP); 2 the Meoh model through
// its entry, the synthesis loop (scope Methanol_loop) or the whole plant
// (scope Complete_plant); 3 and 4 the balances of the loop and of the whole
// plant from measured flows and compositions (reconciliation), without a
// numerical model.
//
// Units of the named inputs: gas rates in thousand Sm3/h (kind 1 converts
// them to kmol/h by x 1000 / 23.6449), water in ton/h, temperatures in
// deg C, pressures in bar, "Resirk_splitt" in percent, "UA" in MW/K.
//
// A solve of kind 1 or 2 that fails from the stored start is continued:
// from the last inputs the unit converged at (after a configuration load,
// its design point, solved from the built-in start) all inputs move toward
// the requested ones in steps, a failing step halved. The converged answer
// is judged against physics (methanol/plant_checks.hpp): one that is no
// plant that can exist fails the run. A run that fails leaves the tables
// and warm start of the last good run, and the unit writes what failed in
// words.
#pragma once

#include "flowsheet/units/outside_model_lists.hpp"

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::methanol {

struct LoopPassTemperatures;

// A flow with its composition as the loop balances (kind 3) measure it.
// Fractions in the order H2, CO, CO2, CH4, MeOH, H2O, N2, Ar. Methane
// counts as an inert of the loop: it is balanced on its own.
struct LoopRecord {
    double n = 0.0;  // kmol/h
    std::array<double, 8> x{};
    double sum = 0.0;    // of the eight fractions
    double inert = 0.0;  // N2 + Ar fraction
    double H = 0.0, C = 0.0, O = 0.0;                 // atoms per mole (methane not counted)
    double H_flow = 0.0, C_flow = 0.0, O_flow = 0.0;  // kmol/h of atoms
    double N2_flow = 0.0, CH4_flow = 0.0;             // kmol/h

    void Derive();
};

// A flow with its composition as the plant balances (kind 4) measure it.
// Fractions in the order H2, CO, CO2, CH4, MeOH, H2O, N2, Ar, C2H6 to
// C6H14, O2.
struct PlantRecord {
    double n = 0.0;  // kmol/h
    std::array<double, 14> x{};
    double sum = 0.0;
    double H = 0.0, C = 0.0, O = 0.0;  // atoms per mole
    // Element masses, ton/h: H, C, O, N2, Ar; then the methane mass.
    std::array<double, 5> mass{};
    double CH4_mass = 0.0;
    double H2_flow = 0.0, CO_flow = 0.0, CO2_flow = 0.0, N2_flow = 0.0, Ar_flow = 0.0;  // kmol/h
    double total_mass = 0.0;  // of the five elements
    double norm = 0.0;        // difference records: of the element masses and the methane mass

    void Derive();
};

// The blocks the unit exports: rows, flags and values column by column.
struct ExModelBlock {
    int rows = 0;
    std::vector<int> flags;
    std::vector<double> values;
};

class ExModel {
public:
    static constexpr int kSlots = 200;
    static constexpr int kActivityPoints = 12;
    static constexpr int kGridPoints = 121;

    enum Kind : int { kLoopModel = 1, kMeohModel = 2, kLoopBalances = 3, kPlantBalances = 4 };
    enum Scope : int { kCompletePlant = 1, kMethanolLoop = 2 };

    // Records of the loop balances and of the plant balances.
    enum LoopRecordIndex : int { kLoopSyngas, kLoopReactor, kLoopRecycle, kLoopPurge, kLoopCrude };
    enum PlantRecordIndex : int {
        kNaturalGas, kPurgeFeed, kSyngas, kPurgeFuel, kCrude, kPreSteam, kSecSteam, kWaterOut, kOxygen, kRecycle,
        kReactorInlet, kPlantDiff, kReformerDiff, kLoopDiff, kMixerDiff
    };

    // The unit's name (for its messages and blocks) and creating text.
    explicit ExModel(std::string name = {});

    // Kind and scope from the Mode words, the driver's 33 constants, the
    // built-in data and the Control entries.
    void Init(std::span<const double, 33> constants);

    // One calculation: status 0, or minus the model's error code. At print
    // levels 0 and -1 each kind of the model's messages is written once,
    // and how many came of each kind that repeated is written at the end.
    void Calc(int* status);
    void RunLoopModel(int* status);
    void RunMeohLoop(int* status);
    void RunMeohPlant(int* status);
    void LoopBalances(int* status);
    void PlantBalances(int* status);

    int GetStreamColumns() const { return 11; }
    // The stream block: the model's rows, then the results row. Kinds 3
    // and 4 give an empty block.
    ExModelBlock GetStreamTable() const;
    int GetProfileColumns() const { return 11; }
    ExModelBlock GetProfileTable() const;
    // Mass flows (kg/h) into and out of the model's plant; false (and
    // nothing written) for kinds 3 and 4.
    bool GetMassTotals(double& in, double& out) const;
    void Print() const {}
    void PrintFile(int channel, int iteration);
    void WriteLoopReport(int channel, int iteration);
    void WriteMeohReport(int channel, int iteration);

    // Data of the unit, in the models' layouts.
    std::string name;
    int kind_copy = 0;  // the kind of the last calculation
    std::array<double, 12> molar_mass{};     // kg/kmol of the 12 feed components
    std::array<double, 12> heating_value{};  // per Sm3
    std::array<double, 12> carbon_number{};
    std::array<double, kSlots> input_param{};
    std::array<double, 100> model_results{};
    std::array<double, 21> gas_comp{};  // 1-7 model components, 8-12 C2-C6, 13 N2 and 14 Ar of the synthesis gas
    std::array<double, kActivityPoints> activity_pos{};
    std::array<double, kActivityPoints> activity_val{};
    std::array<int, kActivityPoints> activity_flag{};
    std::array<double, kGridPoints> grid_pos{};
    std::array<double, 9> tear_start{};
    std::array<double, 16> loop_tear_bounds{};
    std::array<double, 16> meoh_tear_bounds{};
    std::array<double, 4 * 7> reactor_start{};    // column by column
    std::array<double, 4 * 14> reactor_bounds{};  // column by column
    std::array<double, 121 * 12> reactor_profile{};
    std::array<double, 25 * 11> model_streams{};
    // The seven single results (model_results 11, 31, 32, 41, 42, 61, 62)
    // of the last run of kind 1 or 2, exported after the model's rows.
    std::array<double, 7> results_row{};
    int error_flag = 0;
    std::array<LoopRecord, 7> loop_records{};
    // Loop imbalances, synthesis gas - purge - crude methanol: H, C and O
    // atoms, methane, inerts; mixer imbalances, synthesis gas + recycle -
    // reactor inlet: H2, CO, CO2, methane, inerts (kmol/h).
    std::array<double, 5> loop_imbalance{};
    std::array<double, 5> mixer_imbalance{};
    double crude_loop_mass = 0.0, crude_loop_water = 0.0;  // ton/h, mass fraction
    std::array<PlantRecord, 15> plant_records{};
    double crude_plant_mass = 0.0, crude_plant_co2 = 0.0, crude_plant_water = 0.0;
    double feed_sum = 0.0;
    std::array<double, kSlots> meoh_param{};
    int activity_count = 5;
    int grid_count = 10;
    int kind = kLoopModel;
    int scope = kMethanolLoop;
    double recycle_ratio = 0.0;
    // Whether an input gave the synthesis gas's nitrogen or argon (the loop
    // model's inert component then is their sum).
    bool syngas_inerts_given = false;
    // What one solve of the model reads besides its fixed data.
    struct SolveInputs {
        std::array<double, kSlots> input_param{};
        std::array<double, 21> gas_comp{};
    };
    // The last inputs the model converged at, and that solution's warm
    // start: where a continuation starts. Cleared by Init; the design
    // point's solution until a calculation succeeds.
    struct ConvergedPoint {
        bool valid = false;
        SolveInputs inputs;
        std::array<double, 9> tear_start{};
        std::array<double, 4 * 7> reactor_start{};
    };
    ConvergedPoint converged;
    // Share of the way to the requested inputs that the last failed
    // continuation converged at (0 to 1), and whether it ran.
    double continuation_reached = 0.0;
    bool continued = false;
    // The loop's flows where a solve ended with the purge below what the
    // plant takes from it (kmol/h): the separator's gas, the set recycle,
    // the purge and the purge returned to the reformer; and that solve's
    // inputs (a continuation's on the way, or those asked).
    struct PurgeSplit {
        double separator_gas = 0.0, recycle = 0.0, purge = 0.0, returned = 0.0;
        SolveInputs inputs;
    };
    PurgeSplit purge_split;
    // Where a solve stopped with the reactor inlet's temperature on a bound
    // of the recycle solve (the temperatures the model takes, 100 to 300 C):
    // whether on the lower one; the loop mixer's outlet, its make-up gas and
    // its recycle, the feed/effluent exchanger's cold outlet and the
    // reactor's outlet (deg C); and that solve's inputs.
    struct InletLimit {
        bool cold = false;
        // The reactor's coolant alone stops it: no hotter than the lowest
        // inlet temperature (no solve ran; its temperatures are not known).
        bool coolant_only = false;
        double mixer_C = 0.0, makeup_C = 0.0, recycle_C = 0.0, heated_C = 0.0, reactor_out_C = 0.0;
        SolveInputs inputs;
    };
    InletLimit inlet_limit;
    // Where a solve stopped as the reactor's pressure drop took its whole
    // inlet pressure: the reactor's inlet flow (kmol/h) and pressure (bar),
    // how far along its tubes the gas came (m), and that solve's inputs.
    struct ChokeLimit {
        double flow = 0.0, p_in = 0.0, z = 0.0;
        SolveInputs inputs;
    };
    ChokeLimit choke;
    // Why the last answer was no plant that can exist (status -944).
    std::string plant_fault;
    // Where the whole plant's last answer had its secondary reformer form
    // methane rather than reform it: the methane into it and out of it
    // (kmol/h) and its outlet's temperature (C).
    struct Methanation {
        double methane_in = 0.0, methane_out = 0.0, outlet_C = 0.0;
    };
    Methanation methanation;
    // Where the last run's reactor raises no steam but takes it, its coolant
    // heating the gas more than the reaction heats the coolant: the unit's
    // warning, naming the steam and the coolant's pressure and temperature
    // (empty where it raises steam, and after a failed run). Such a plant
    // exists if steam is brought to it, as a cooler that heats does.
    std::string steam_note;
    // Where the last run's reactor has its hot spot (its hottest gas along
    // the tubes) outside the temperatures its kinetics are meant for, 200 to
    // 275 C: the unit's warning, naming the hot spot, where it lies and the
    // coolant (empty inside them, and after a failed run).
    std::string hot_spot_note;
    double temperature_offset = 0.0;
    flowsheet::OutsideModelLists lists;

    // Why the unit's inputs as a whole give no plant, in the user's words
    // with what to do (empty when they give one): a Free entry on an input
    // the unit's model does not move, a composition whose fractions (the
    // given ones with the built-in ones they leave) do not sum to 1, loop
    // pressures that would raise a stream through no machine or run a
    // compressor backwards. Checked once the configuration is read, with
    // the driver's constants (kMethanolPlantDefaults).
    std::string RefusedInputs() const;

private:
    // Calc without the counting of its messages.
    void CalcCounted(int& st);
    // Print level of the model's solvers (Utskriftsnivå).
    int PrintLevel() const;
    // Init without its fresh start: kind, scope, constants, built-in data
    // and Control entries.
    void ReadInputs(std::span<const double, 33> constants);
    // Whether the model's feed is the synthesis gas of the loop (its
    // inerts nitrogen plus argon): the loop model, and the Meoh model's loop.
    bool TakesSynthesisGas() const {
        return kind == kLoopModel || (kind == kMeohModel && scope == kMethanolLoop);
    }
    // Whether the unit's kind and scope read the input `name` at load.
    bool ApplyControl(const std::string& name, double value);
    // Whether the unit's kind and scope move the input `name`.
    bool ApplyFree(const std::string& name, double value);
    bool ApplyLoopRecordInput(const std::string& name, double value);
    bool ApplyPlantRecordInput(const std::string& name, double value);
    void WriteBuiltInData();
    // The loop model's tear bounds for this run: the built-in ones, their
    // flows in proportion to the make-up gas.
    std::array<double, 16> LoopModelTearBounds() const;
    // The whole plant's reactor-inlet flow (kmol/h) that its tear bounds
    // scale with: the recycle and what the feed can give.
    double PlantInletEstimate() const;
    // Where the last solve (error_flag 15) stopped with the reactor inlet's
    // temperature T_inlet_K on a bound of the recycle solve that the loop's
    // gas cannot pass (its last pass's temperatures in `pass`): colder than
    // the lower bound after the feed/effluent exchanger, or hotter than the
    // upper one before or after it. Notes where in inlet_limit and sets
    // error_flag kReactorInletOutOfRange.
    void NoteInletLimit(double T_inlet_K, double lower_K, double upper_K, const LoopPassTemperatures& pass);
    // Where the last solve ended as the reactor's pressure drop took its
    // whole inlet pressure (error_flag kReactorChoked), or ran out of calls
    // or met its bounds (11, 15) after its reactor choked so on the way
    // (more chokes than `chokes_before`, the state's count before the
    // solve; error_flag then kReactorChoked): notes where in choke.
    void NoteChoke(long chokes_before);
    // The whole plant's process steam per carbon atom of its natural gas's
    // hydrocarbons (C1 to C6), both in kmol/h, at the inputs of `table` and
    // `gas` (gas_comp), and the two flows; an infinite ratio for a gas
    // without hydrocarbons.
    struct SteamToCarbon {
        double ratio = 0.0, steam = 0.0, carbon = 0.0;
    };
    SteamToCarbon SteamPerCarbon(std::span<const double> table, std::span<const double> gas) const;
    // Whether the whole plant's answer in model_streams has its secondary
    // reformer leave more methane than the primary reformer gives it: the
    // reaction run backwards, which a catalyst cannot do at an outlet hotter
    // than the gas that reached its equilibrium in the primary reformer.
    // Notes the flows in methanation.
    bool SecondaryFormsMethane();
    // Why the whole plant's process steam is too little for its natural gas
    // (below kLeastSteamToCarbon per carbon atom), in words, the two inputs
    // named as `steam` and `gas` say them; empty where it is enough.
    std::string TooLittleSteam(std::span<const double> table, std::span<const double> gas, const std::string& steam,
                               const std::string& gas_words) const;
    // The reactor's coolant temperature (K) at the inputs of `table` (the
    // loop model's Kjølevann_temp, the Meoh model's boiling water at
    // Kjølevann_trykk); kNoCoolant where the reactor has none (the
    // equilibrium reactor) or water does not boil at that pressure.
    static constexpr double kNoCoolant = 1e300;
    double CoolantTemperature(std::span<const double> table) const;
    // The design point of the unit's kind and scope, with the requested
    // settings (counts, switches, solver settings).
    SolveInputs DesignInputs() const;
    bool ActivityPositionsIncrease() const;
    void StoreResultsRow();
    // After a model run: the results row, the status (minus the error
    // flag) and, after success, the feed fraction sum. Returns whether the
    // run succeeded.
    bool FinishRun(int* status);
    // One solve of the model of kind 1 or 2 at the tables as they stand,
    // from the warm start (tear_start, reactor_start); after success the
    // warm start is this solve's solution. Returns the model's error flag.
    int SolveOnce();
    // SolveOnce and, when it fails, the continuation: from the last
    // converged inputs (or the design point's solution) toward the requested
    // ones in steps, a failing step halved. Returns the model's error flag;
    // after a failure the tables, the warm start and the results stand as
    // before the call.
    int Solve();
    void WriteNamedResults();
    // hot_spot_note after a run of kind 1 or 2.
    void NoteHotSpot();
    // The named inputs whose values in `at` differ from those in `asked`,
    // with both ("Naturgass_mengde 56.5 (asked: 40)"; an input no Control
    // entry gives "Syngass_temp 75 (asked: 0, its default)"); empty when
    // none does.
    std::string InputsApart(const SolveInputs& at, const SolveInputs& asked) const;
    // The unit's line on a failed run (status < 0): the failure in words;
    // where there is no plant, the inputs and the limit they break.
    void WriteFailure(int status) const;
    double NamedResult(const std::string& name, int list, bool& found) const;

public:
    // Rows of the model's stream table (its leading dimension) and one of
    // its cells.
    int StreamRows() const { return kind_copy == kLoopModel ? 12 : 25; }
    double Cell(int row, int column) const;
};

// The continuation's steps from the inputs the model last converged at
// (t = 0) toward those asked (t = 1): first half the way, a step doubled
// after a solve that converges and halved after one that fails, at most
// `solves` solves and no step below `smallest`. solve_at(t) solves at t and
// returns 0 or the model's code; is_limit(code) says whether a code is a
// limit of the plant, which is then the answer, whatever fails nearer to
// the converged inputs. Returns 0 with reached 1 where the solve at t = 1
// converged; else the limit met, or the last failure (`first_failure`
// before any), never 0, and how far the solves converged.
struct ContinuationEnd {
    int code = 0;
    double reached = 0.0;
};
ContinuationEnd Continue(const std::function<int(double)>& solve_at, const std::function<bool(int)>& is_limit,
                         int first_failure, int solves, double smallest);

// Why the methanol plant unit refuses the named input of a Control
// statement, in the user's words with what to do: a name no model kind
// reads (with the nearest name it does), a value that is not a number, a
// negative flow, a pressure not above 0, a temperature at or below absolute
// zero, a coolant pressure where water does not boil, a fraction outside 0
// to 1 (Resirk_splitt: 0 to 100 per cent), or a print level the model's
// solvers do not know. Empty when the unit takes it.
std::string RefusedNamedInput(std::string_view name, double value);

// Why the unit refuses a Free statement on the input `name` with these
// bounds: a name no kind's model moves, or a bound the input may not take.
// Empty when it takes it.
std::string RefusedFreeEntry(std::string_view name, double lower, double upper);

} // namespace orv::methanol
