#include "methanol/model_entry.hpp"

#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/equilibrium_reactors.hpp"
#include "methanol/state.hpp"
#include "methanol/synthesis_loop.hpp"
#include "methanol/unit_operations.hpp"
#include "methanol/whole_plant.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orv::methanol {
namespace {

// The model kinds and their menu lines.
enum class ModelKind : int {
    kWholePlant = 1,
    kLoop = 2,
    kMethanolReactor = 3,
    kPreReformer = 4,  // not built
    kPrimaryReformer = 5,
    kSecondaryReformer = 6,
    kHighPressureSeparator = 7,  // not built
    kLowPressureSeparator = 8,   // not built
};

constexpr const char* kMenu[] = {
    " 1 - Simulering av hele metanol anlegget", " 2 - Simulering av metanol loopen",
    " 3 - Simulering av metanol reaktor",       " 4 - Simulering av pre reformer",
    " 5 - Simulering av primær reformer",       " 6 - Simulering av sekundær reformer",
    " 7 - Simulering av høytrykk separator",    " 8 - Simulering av lavtrykk separator",
};

// Rows of reactor_start and reactor_bounds.
enum ReactorRow : int { kPreRow = 1, kPrimaryRow = 2, kSecondaryRow = 3, kMethanolRow = 4 };

// The components each reactor's store holds, by row.
constexpr std::array<std::array<int, 5>, 4> kStoreComponents = {{
    {kCO, kCO2, kH2, kH2O, kCH4},
    {kCO, kCO2, kH2, kH2O, kCH4},
    {kCO, kCO2, kH2, kH2O, kCH4},
    {kCO, kCO2, kH2, kH2O, kMeOH},
}};

std::array<double, 5>& store_of(int row) {
    EquilibriumStores& e = state().equilibrium;
    switch (row) {
        case kPreRow: return e.prereformer;
        case kPrimaryRow: return e.primary;
        case kSecondaryRow: return e.secondary;
        default: return e.methanol;
    }
}

// Store of reactor `row` := its row of reactor_start at its components.
void load_store(std::span<const double> reactor_start, int row) {
    const ColumnMajor<const double> start(reactor_start, 4, kComponents);
    std::array<double, 5>& store = store_of(row);
    const std::array<int, 5>& comps = state().model_entry.store_components[static_cast<std::size_t>(row - 1)];
    for (std::size_t i = 0; i < store.size(); ++i) store[i] = start.at1(row, comps[i]);
}

// The kind as slot 1 truncated; a value with no int truncation is shown as
// a number too wide for the menu's field.
int kind_of(double v) {
    if (!(std::fabs(v) < 1e9)) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

void write_invalid_kind(int kind) {
    std::vector<std::string> lines = {"", "", " Ikke gyldig valg av simuleringsmodell " + fmt::edit_int(kind, 2),
                                      " Gyldige verdier for input_param(1) er:"};
    for (const char* line : kMenu) lines.emplace_back(line);
    write_message_lines(lines);
}

// The single units: the reactor's call, then its inlet and outlet rows on
// success.
struct SingleUnit {
    int inlet_row;
    int outlet_row;
    int P_slot;  // outlet pressure, bar
    int T_slot;  // outlet temperature, deg C
};

void run_single_unit(ModelKind kind, std::span<const double> input_param, std::span<const double> gas_comp,
                     std::span<const double> reactor_bounds, std::span<double> model_streams,
                     std::span<double> model_results, int& error_flag) {
    ModelEntryState& e = state().model_entry;
    e.feed = slot(input_param, 21) * 1000.0 * e.P0_atm / (e.R_Latm * e.T0_K);
    const std::span<const double> y_in = gas_comp.first(kComponents);
    const int iprint = int_slot(input_param, 2);
    SingleUnit unit{};
    switch (kind) {
        case ModelKind::kMethanolReactor:
            unit = {12, 13, 63, 62};
            MEOHLIKEVREAKTOR(slot(input_param, 63), slot(input_param, 62) + kZeroCelsius_K, y_in, e.feed,
                             slot(input_param, 64), int_slot(input_param, 65), iprint,
                             reactor_bounds_row(reactor_bounds, kMethanolRow), e.y_out, e.F_out, error_flag);
            break;
        case ModelKind::kPrimaryReformer:
            unit = {4, 5, 82, 81};
            PRIMAERREFORMER(slot(input_param, 82), slot(input_param, 81) + kZeroCelsius_K, y_in, e.feed,
                            slot(input_param, 85) + kZeroCelsius_K, slot(input_param, 83), int_slot(input_param, 84),
                            iprint, slot(input_param, 88), slot(input_param, 89),
                            reactor_bounds_row(reactor_bounds, kPrimaryRow), e.y_out, e.F_out, at1(model_results, 11),
                            error_flag);
            break;
        case ModelKind::kSecondaryReformer:
            unit = {7, 8, 92, 91};
            SEKUNDAERLIKEVEKT(slot(input_param, 92), slot(input_param, 91) + kZeroCelsius_K, y_in, e.feed,
                              slot(input_param, 25) * 1000.0, slot(input_param, 31), slot(input_param, 98),
                              slot(input_param, 99), slot(input_param, 93), int_slot(input_param, 94), iprint,
                              reactor_bounds_row(reactor_bounds, kSecondaryRow), e.y_out, e.F_out, error_flag);
            break;
        default: refuse("MAINMETANOL", "model kind without a single unit");
    }
    if (error_flag != 0) return;
    const ColumnMajor<double> table(model_streams, 25, 11);
    table.at1(unit.inlet_row, 4) = e.feed;
    for (int c = 1; c <= kComponents; ++c) table.at1(unit.inlet_row, 4 + c) = y_in[static_cast<std::size_t>(c - 1)];
    table.at1(unit.outlet_row, 1) = slot(input_param, unit.P_slot);
    table.at1(unit.outlet_row, 2) = slot(input_param, unit.T_slot);
    table.at1(unit.outlet_row, 4) = e.F_out;
    for (int c = 1; c <= kComponents; ++c) table.at1(unit.outlet_row, 4 + c) = e.y_out[static_cast<std::size_t>(c - 1)];
}

} // namespace

void MAINMETANOL(std::span<const double> input_param, std::span<const double> gas_comp,
                 std::span<const double> activity_pos, std::span<const double> activity_val,
                 std::span<const double> grid_pos, std::span<const double> tear_start,
                 std::span<const double> tear_bounds, std::span<const double> reactor_start,
                 std::span<const double> reactor_bounds, std::span<double> reactor_profile,
                 std::span<double> model_streams, std::span<double> model_results, int& error_flag) {
    require_size("MAINMETANOL", "gas_comp", gas_comp.size(), kComponents);
    require_size("MAINMETANOL", "reactor_start", reactor_start.size(), 4LL * kComponents);
    require_size("MAINMETANOL", "reactor_bounds", reactor_bounds.size(), 4LL * 14);
    require_size("MAINMETANOL", "model_streams", model_streams.size(), 25LL * 11);
    require_size("MAINMETANOL", "model_results", model_results.size(), 11);
    ModelEntryState& e = state().model_entry;
    e.store_components = kStoreComponents;
    e.P0_atm = 1.0;
    e.T0_K = 273.15;
    e.R_Latm = 0.0820562;
    error_flag = 0;

    const int kind = kind_of(slot(input_param, 1));
    if (kind < 1 || kind > 8) {
        write_invalid_kind(kind);
        return;
    }
    e.kind = kind;
    switch (static_cast<ModelKind>(kind)) {
        case ModelKind::kWholePlant:
            for (int row = kPreRow; row <= kMethanolRow; ++row) load_store(reactor_start, row);
            METANOLANLEGG(input_param, gas_comp, activity_pos, activity_val, grid_pos, tear_start, tear_bounds,
                          reactor_bounds, reactor_profile, model_streams, model_results, error_flag);
            return;
        case ModelKind::kLoop:
            load_store(reactor_start, kMethanolRow);
            METANOLLOOP(input_param, gas_comp, activity_pos, activity_val, grid_pos, tear_start, tear_bounds,
                        reactor_bounds, reactor_profile, model_streams, model_results, error_flag);
            return;
        case ModelKind::kMethanolReactor:
            load_store(reactor_start, kMethanolRow);
            if (int_slot(input_param, 41) == 1) {
                // The tubular reactor writes its own rows and results.
                METANOLREAKTOR(input_param, gas_comp, activity_pos, activity_val, grid_pos, reactor_profile,
                               model_streams, model_results, error_flag);
                return;
            }
            run_single_unit(ModelKind::kMethanolReactor, input_param, gas_comp, reactor_bounds, model_streams,
                            model_results, error_flag);
            return;
        case ModelKind::kPrimaryReformer:
            load_store(reactor_start, kPrimaryRow);
            run_single_unit(ModelKind::kPrimaryReformer, input_param, gas_comp, reactor_bounds, model_streams,
                            model_results, error_flag);
            return;
        case ModelKind::kSecondaryReformer:
            load_store(reactor_start, kSecondaryRow);
            run_single_unit(ModelKind::kSecondaryReformer, input_param, gas_comp, reactor_bounds, model_streams,
                            model_results, error_flag);
            return;
        case ModelKind::kPreReformer:
        case ModelKind::kHighPressureSeparator:
        case ModelKind::kLowPressureSeparator: write_message(" Ikke implementert enno !!!"); return;
    }
}

} // namespace orv::methanol
