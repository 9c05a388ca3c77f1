// One calculation of the methanol plant unit: the Free entries into the
// tables, the model of its kind run once at the inputs asked (the loop
// model, or the Meoh model's loop or whole plant) from its warm start, what
// its solvers met on the way, and its notes on a reactor outside what its
// kinetics are meant for.
#include "methanol/ex_model.hpp"

#include "common/cformat.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/ex_model_internal.hpp"
#include "methanol/kinetics.hpp"
#include "methanol/loop_model.hpp"
#include "methanol/model_entry.hpp"
#include "methanol/plant_defaults.hpp"
#include "methanol/state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orv::methanol {

using namespace ex_model_internal;

void ExModel::Calc(int* status) {
    int ignored = 0;
    int& st = status != nullptr ? *status : ignored;
    // At print levels 0 and -1 each kind of message is written once a
    // calculation, and counted after.
    const bool counting = (kind == kLoopModel || kind == kMeohModel) && PrintLevel() <= 0;
    count_repeated_messages(counting);
    CalcCounted(st);
    const std::vector<RepeatedMessage> repeated = repeated_messages();
    count_repeated_messages(false);
    for (const RepeatedMessage& m : repeated) {
        const std::size_t text = m.first.find_first_not_of(' ');
        write_message(CFormat(" %ld messages like \"%s\" in this calculation (the first written above)", m.count,
                              text == std::string::npos ? "" : m.first.c_str() + text));
    }
}

int ExModel::PrintLevel() const {
    const double level = kind == kMeohModel ? slot(meoh_param, 2) : slot(input_param, 33);
    return std::isfinite(level) && std::fabs(level) < 1e9 ? static_cast<int>(level) : 0;
}

void ExModel::CalcCounted(int& st) {
    // 1. The optimiser's values into the tables.
    for (int i = 0; i < lists.free.size(); ++i) ApplyFree(lists.free[i].name, lists.FreeValue(i));
    // 2. Points whose activity no input gave take the one before.
    if (kind == kLoopModel || kind == kMeohModel) {
        for (std::size_t p = 1; p < 5; ++p)
            if (activity_flag[p] == -1) activity_val[p] = activity_val[p - 1];
    }
    // The loop's inert component: the synthesis gas's nitrogen and argon
    // where an input gives them; else the built-in inert fraction.
    if (TakesSynthesisGas() && syngas_inerts_given) gas_comp[6] = gas_comp[12] + gas_comp[13];
    kind_copy = kind;
    // Positions that do not increase would make the reactor's spline divide
    // by zero: refused as the reactor refuses its input.
    if ((kind == kLoopModel || kind == kMeohModel) && !ActivityPositionsIncrease()) {
        std::string line = " ExModel " + name + ": aktivitetsposisjoner";
        for (int i = 0; i < 5; ++i) line += CFormat(" %g", activity_pos[static_cast<std::size_t>(i)]);
        line += ", gridpunkter";
        for (int i = 0; i < grid_count; ++i) line += CFormat(" %g", grid_pos[static_cast<std::size_t>(i)]);
        line += " øker ikke";
        write_message(line);
        error_flag = 23;
        st = -error_flag;
        return;
    }
    switch (kind) {
    case kLoopModel:
        for (int k = 151; k <= 157; ++k) slot(input_param, k) = slot(meoh_param, k);
        RunLoopModel(&st);
        break;
    case kMeohModel:
        if (scope == kMethanolLoop) {
            slot(meoh_param, 27) = recycle_ratio * slot(meoh_param, 21);
            input_param = meoh_param;
            RunMeohLoop(&st);
        } else {
            input_param = meoh_param;
            RunMeohPlant(&st);
        }
        break;
    case kLoopBalances: LoopBalances(&st); break;
    case kPlantBalances: PlantBalances(&st); break;
    default: break;
    }
    steam_note.clear();
    hot_spot_note.clear();
    if (st >= 0) {
        WriteNamedResults();
        if (kind == kLoopModel || kind == kMeohModel) NoteHotSpot();
        // Results row: 5 the boiling water's temperature (C), 6 the steam
        // the reactor raises (ton/h); the loop model gives neither.
        if (kind == kMeohModel && results_row[6] < 0.0)
            steam_note = CFormat("ExModel %s: the reactor takes %.2f ton/h of steam: its coolant at %g bar (%.2f C) "
                                 "heats the gas more than the reaction heats the coolant",
                                 name.c_str(), -results_row[6], slot(input_param, 61), results_row[5]);
    } else if (kind == kLoopModel || kind == kMeohModel) {
        WriteFailure(st);
    }
}

void ExModel::NoteHotSpot() {
    const int rows = std::clamp(truncate_to_int(slot(input_param, 6), "grid points"), 1, kGridPoints);
    const ColumnMajor<const double> profile(std::span<const double>(reactor_profile), kGridPoints, 12);
    int hottest = 1;
    for (int r = 2; r <= rows; ++r)
        if (profile.at1(r, 3) > profile.at1(hottest, 3)) hottest = r;
    const double T_C = profile.at1(hottest, 3);
    if (T_C >= kKineticsLowest_C && T_C <= kKineticsHighest_C) return;
    // The coolant: the Meoh model's boiling water (result 61), the loop
    // model's given temperature.
    const std::string coolant =
        kind == kMeohModel ? CFormat("its coolant at %g bar boils at %.2f C", slot(input_param, 61), results_row[5])
                           : CFormat("its coolant is at %.2f C", slot(input_param, 23) - kZeroCelsius_K);
    hot_spot_note = CFormat("ExModel %s: the reactor's hot spot, %.1f C at %.2f m along its tubes, lies %s the "
                            "temperatures its kinetics are meant for (%g to %g C), so its rates there are "
                            "extrapolated; %s",
                            name.c_str(), T_C, profile.at1(hottest, 1), T_C > kKineticsHighest_C ? "above" : "below",
                            kKineticsLowest_C, kKineticsHighest_C, coolant.c_str());
}

void ExModel::StoreResultsRow() {
    const int positions[7] = {11, 31, 32, 41, 42, 61, 62};
    for (std::size_t i = 0; i < 7; ++i) results_row[i] = at1(std::span<const double>(model_results), positions[i]);
}

bool ExModel::FinishRun(int* status) {
    StoreResultsRow();
    // Any code the model leaves is a failure, whatever its sign.
    *status = error_flag == 0 ? 0 : -std::abs(error_flag);
    if (*status < 0) return false;
    feed_sum = 0.0;
    for (std::size_t c = 0; c < 7; ++c) feed_sum += gas_comp[c];
    return true;
}

void ExModel::RunLoopModel(int* status) {
    error_flag = Solve();
    FinishRun(status);
}

std::array<double, 16> ExModel::LoopModelTearBounds() const {
    // The built-in bounds belong to the design's make-up gas: the flows'
    // bounds follow the make-up gas of this run.
    const double makeup = slot(input_param, 1);
    const double ratio = makeup / kMethanolPlantDefaults[0];
    std::array<double, 16> b = loop_tear_bounds;
    for (std::size_t i = 1; i < 8; ++i) {
        b[i] *= ratio;
        b[8 + i] *= ratio;
    }
    // The reactor inlet holds at most make-up / (1 - recycle share): the
    // loop's purge, (1 - share) of the separator's gas, cannot exceed the
    // make-up gas, since the synthesis only lowers the moles. Near a share
    // of 1 that lies above the built-in bounds (at 99.5 per cent 200 times
    // the make-up gas): they then give way to it.
    const double share = slot(input_param, 26);
    if (share < 1.0) {
        const double most = makeup / (1.0 - share);
        for (std::size_t i = 9; i < 16; ++i) b[i] = std::max(b[i], most);
    }
    return b;
}

namespace {
// The Meoh model's tear bounds from a reactor-inlet flow estimate f
// (kmol/h): the temperature 100 to 300 C; CO and CO2 at least 1e-4 f and
// hydrogen at least 0.1 f; the total and every component at most 1.5 f.
// A component is bounded only by what the total may reach: methane, an
// inert of the loop, rises to 40 per cent of the reactor inlet at high gas
// rates or little oxygen, and more with a cool primary reformer (600 C)
// and a large recycle, where hydrogen falls below 0.3 f.
void SetMeohTearBounds(std::array<double, 16>& b, double f) {
    b = {373.15, 0.0001 * f, 0.0001 * f, 0.1 * f, 0, 0, 0, 0, 573.15, 1.5 * f, 1.5 * f, 1.5 * f, 1.5 * f, 1.5 * f,
         1.5 * f, 1.5 * f};
}
} // namespace

void ExModel::RunMeohLoop(int* status) {
    slot(input_param, 1) = 2;
    error_flag = Solve();
    FinishRun(status);
}

double ExModel::PlantInletEstimate() const {
    // The recycle, and the synthesis gas the feed can give: up to four moles
    // per carbon atom of the natural gas (CH4 + H2O -> CO + 3 H2, then the
    // shift), and the purge gas returned to the reformer.
    double carbon = 0.0;
    for (std::size_t c = 0; c < 12; ++c) carbon += carbon_number[c] * gas_comp[c];
    const double to_kmol = 1000.0 / 23.644494;
    return (slot(input_param, 27) + 4.0 * carbon * slot(input_param, 21) + slot(input_param, 28)) * to_kmol;
}

void ExModel::RunMeohPlant(int* status) {
    slot(input_param, 1) = 1;
    slot(input_param, 96) = 900;
    slot(input_param, 97) = 1100;
    error_flag = Solve();
    FinishRun(status);
}

int ExModel::SolveOnce() {
    const long chokes_before = state().reactor_choke.count;
    auto start_from_row = [&](int row) {
        tear_start[0] = Cell(row, 4);
        tear_start[1] = Cell(row, 2);
        for (int c = 1; c <= 7; ++c) tear_start[static_cast<std::size_t>(1 + c)] = Cell(row, 4 + c);
    };
    if (kind == kLoopModel) {
        const std::array<double, 16> bounds = LoopModelTearBounds();
        LOOP(input_param, std::span<const double>(gas_comp).first(7), activity_pos, activity_val, grid_pos, tear_start,
             bounds, reactor_profile, model_streams, error_flag);
        const LoopSolverState& loop = state().loop;
        NoteInletLimit(loop.X[0], bounds[0], bounds[8], loop.last_pass);
        NoteChoke(chokes_before);
        // The next solve starts from this one's reactor inlet.
        if (error_flag == 0) start_from_row(3);
        return error_flag;
    }
    const double f = scope == kMethanolLoop
                         ? (slot(input_param, 21) + slot(input_param, 27)) * 1000.0 * 1.0 / (0.0820562 * 288.15)
                         : PlantInletEstimate();
    SetMeohTearBounds(meoh_tear_bounds, f);
    tear_start[0] = f;
    MAINMETANOL(input_param, gas_comp, activity_pos, activity_val, grid_pos, tear_start, meoh_tear_bounds,
                reactor_start, reactor_bounds, reactor_profile, model_streams, model_results, error_flag);
    const LoopStreams& st = scope == kMethanolLoop ? state().synthesis_loop.streams : state().whole_plant.streams;
    if (error_flag == kPurgeShortfall)
        purge_split = {st.N[15], st.N[17], st.N[18], scope == kMethanolLoop ? 0.0 : st.N[22], {input_param, gas_comp}};
    if (scope == kMethanolLoop)
        NoteInletLimit(state().synthesis_loop.X[0], meoh_tear_bounds[0], meoh_tear_bounds[8],
                       state().synthesis_loop.last_pass);
    else
        NoteInletLimit(state().whole_plant.X[0], meoh_tear_bounds[0], meoh_tear_bounds[8],
                       state().whole_plant.last_pass);
    NoteChoke(chokes_before);
    if (error_flag != 0) return error_flag;
    start_from_row(12);
    if (scope == kCompletePlant) {
        // The reactors start from this run's outlets: pre-reformer (3),
        // primary (4), secondary (7) and methanol reactor (13).
        const int rows[4] = {3, 4, 7, 13};
        for (std::size_t r = 0; r < 4; ++r)
            for (int c = 1; c <= 7; ++c)
                reactor_start[r + 4 * static_cast<std::size_t>(c - 1)] = Cell(rows[r], 4 + c);
        // Overwritten by the next run's copy of the Meoh parameters, so every
        // evaluation starts from the configured value.
        slot(input_param, 91) = Cell(7, 2);
    }
    return 0;
}

void ExModel::NoteInletLimit(double T_inlet_K, double lower_K, double upper_K, const LoopPassTemperatures& pass) {
    // The recycle solver stops where its bounds stop its progress (its flag
    // 5, the model's code 15). On the temperature's lower bound with the
    // loop's gas entering the feed/effluent exchanger below it, the
    // exchanger cannot bring the reactor inlet up to it; on the upper with
    // the gas above it before the exchanger, or heated above it by the
    // exchanger (a reactor outlet hotter than the bound, its coolant boiling
    // above it), the reactor inlet cannot be held down to it.
    if (error_flag != 15) return;
    const bool cold = T_inlet_K <= lower_K && pass.mixer < lower_K;
    const bool hot = T_inlet_K >= upper_K && (pass.mixer > upper_K || pass.heated > upper_K);
    if (!cold && !hot) return;
    auto C = [](double T_K) { return T_K - kZeroCelsius_K; };
    inlet_limit = {cold,           false,           C(pass.mixer),       C(pass.makeup),
                   C(pass.recycle), C(pass.heated), C(pass.reactor_out), {input_param, gas_comp}};
    error_flag = kReactorInletOutOfRange;
}

void ExModel::NoteChoke(long chokes_before) {
    // A recycle solve that ran out of calls or met its bounds with the
    // reactor's pressure drop taking its whole inlet pressure on its way
    // found the loop at the most gas the tubes pass: the loop's gas
    // presses against that limit, which the unit names, not the solver.
    const ReactorChoke& c = state().reactor_choke;
    if ((error_flag == 11 || error_flag == 15) && c.count > chokes_before) error_flag = kReactorChoked;
    if (error_flag != kReactorChoked) return;
    choke = {c.flow, c.p_in, c.z, {input_param, gas_comp}};
}

ExModel::SteamToCarbon ExModel::SteamPerCarbon(std::span<const double> table, std::span<const double> gas) const {
    const double n_gas = slot(table, 21) * 1000.0 / kSm3PerKmol;
    SteamToCarbon r;
    r.steam = slot(table, 23) * 1000.0 / kWaterKgPerKmol + n_gas * gas[3];
    double carbon = 0.0;
    for (std::size_t c : {5u, 7u, 8u, 9u, 10u, 11u}) carbon += carbon_number[c] * gas[c];
    r.carbon = n_gas * carbon;
    r.ratio = r.carbon > 0.0 ? r.steam / r.carbon : std::numeric_limits<double>::infinity();
    return r;
}

double ExModel::CoolantTemperature(std::span<const double> table) const {
    if (kind == kLoopModel) return slot(table, 23);
    // The equilibrium reactor has no coolant; a pressure where water does
    // not boil the model reports itself.
    double T_w = 0.0, h_fg = 0.0;
    if (int_slot(table, 41) != 1 || !STEAM(slot(table, 61), T_w, h_fg)) return kNoCoolant;
    return T_w;
}

bool ExModel::SecondaryFormsMethane() {
    if (kind != kMeohModel || scope != kCompletePlant) return false;
    // Rows 6 and 7: the secondary reformer's inlet (before its oxygen,
    // which burns hydrogen only) and outlet; row 4 the primary's outlet.
    // Column 4 the molar flow, 10 the methane's mole fraction.
    const ColumnMajor<const double> table(std::span<const double>(model_streams), 25, 11);
    auto methane = [&](int row) { return table.at1(row, 4) * table.at1(row, 10); };
    methanation = {methane(6), methane(7), table.at1(7, 2)};
    return methanation.methane_out > methanation.methane_in + 1e-9 * table.at1(7, 4) &&
           methanation.outlet_C > table.at1(4, 2);
}

} // namespace orv::methanol
