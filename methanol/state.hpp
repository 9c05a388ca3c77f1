// The methanol model's process-wide state. One instance lives for the whole
// process (methanol::state()); the numerical routines read and write it from
// the one calculation thread.
//
// Everything the model keeps between calls lives here as a sub-record:
// initialised data of the routines (the reactor's constants) and values that
// carry over from one call to the next (start estimates, stored temperatures,
// the last pivot of the matrix inversion). Working values that a routine
// recomputes on every call are locals of the routine. reset() returns every
// sub-record to its initial contents; tests call it in their fixtures.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "methanol/conventions.hpp"

namespace orv::methanol {

// Number of components inside the tubular reactor: CO, CO2, H2, H2O, MeOH
// and the inert remainder (with the molar mass of methane).
constexpr int kReactorComponents = 6;
// Capacity of the catalyst-activity profile.
constexpr int kMaxActivityPoints = 12;
// Number of reactor parameters handed over by the flowsheets.
constexpr int kReactorParameters = 16;

// The tubular reactor's initialised data (REAKDATA), shared by the two
// reactor revisions and the correlations. Units: SI (J, mol, kg, K, W, m).
struct ReakData {
    // Integrator settings.
    double atol = 1e-11;  // absolute tolerance
    double rtol = 1e-10;  // relative tolerance
    int itask = 1;        // integrate to the output position
    int method = 22;      // stiff BDF with a difference-quotient Jacobian
    int itol = 1;         // scalar tolerances
    int iopt = 1;         // optional inputs given
    double R = 8.314;     // gas constant, J/(mol K)
    double pi = 0.0;      // set by the reactor's initialisation (single-precision 3.14159)
    int ncomp = kReactorComponents;
    // Molar masses of the six reactor components, kg/mol.
    std::array<double, kReactorComponents> MW = {0.02801, 0.04401, 0.002016, 0.018016, 0.032042, 0.016042};
    // Heats released by reactions 1 to 3 at 498.15 K, J/mol, and their
    // temperature slopes, J/(mol K).
    std::array<double, 3> dH = {97872.0, 39892.0, 57980.0};
    std::array<double, 3> dH_slope = {27.0, -8.0, 35.0};
    // Diffusion volumes of Fuller, Schettler and Giddings (1966) for the six
    // reactor components, as revised by Fuller, Ensley and Giddings (1969).
    std::array<double, kReactorComponents> diffusion_volume = {18.0, 26.9, 6.12, 13.1, 31.25, 25.14};
    double lambda_p = 0.0;  // conductivity of the catalyst solid (reactor parameter 11), W/(m K)
    double lambda_w = 0.0;  // conductivity of the tube wall (reactor parameter 12), W/(m K)
    double Z = 1.0;         // compressibility factor of the gas; never changed
};

// The tubular reactor's data for the current calculation (REAKPARAM).
struct ReakParam {
    double a = 0.0;  // catalyst activity at the current position
    std::array<double, kMaxActivityPoints> activity_pos{};  // m
    std::array<double, kMaxActivityPoints> activity_val{};
    int n_activity = 0;
    // Reactor parameters 1..16 as handed over (11 and 12 also in ReakData).
    std::array<double, kReactorParameters> par{};
    double T_c = 0.0;  // coolant temperature, deg C
    double R_t = 0.0;  // tube radius, m
    double A = 0.0;    // tube cross-section, m2
    double z_0 = 0.0;  // start of the catalyst, m
    double m = 0.0;    // mass flow per tube, kg/s
    double G = 0.0;    // mass flux, kg/(m2 s)

    // The parameters by name (reactor parameter number in brackets).
    double& Re_c() { return par[0]; }          // (1) Reynolds number on the coolant side
    double& Pr_c() { return par[1]; }          // (2) Prandtl number on the coolant side
    double& L_c() { return par[2]; }           // (3) cooled length, m
    double& d_t() { return par[3]; }           // (4) inner tube diameter, m
    double& d_o() { return par[4]; }           // (5) outer tube diameter, m
    double& eps() { return par[5]; }           // (6) bed void fraction
    double& pellet_area() { return par[6]; }   // (7) specific pellet surface, m2/m3
    double& d_p() { return par[8]; }           // (9) pellet diameter, m
    double& rho_b() { return par[9]; }         // (10) catalyst bed density, kg/m3
    double& porosity_tortuosity() { return par[12]; }  // (13) pellet porosity over tortuosity
    double& pore_radius() { return par[15]; }  // (16) pore radius, m
};

// The wall-coefficient solve of the reactor's heat transfer (HEAT_F).
struct HeatFState {
    double T_w = 0.0;    // outer wall temperature of the last solution, K: the next start
    int iprint = -1;     // print level of its solver
    int max_calls = 100; // solver calls allowed
};

class StiffIntegrator;

// The reactor revisions' integrators, created on first use and kept, so that
// every reactor calculation only re-initialises its integrator.
struct ReactorIntegrators {
    std::shared_ptr<StiffIntegrator> first;  // REAKTOR
    std::shared_ptr<StiffIntegrator> loop;   // REAKTOR_LOOP
};

// Test seam of the reactor: while it integrates towards this grid point or
// a later one (0: never), the right-hand side reports a state it cannot
// evaluate.
struct ReactorSeam {
    int rhs_fails_from_point = 0;
    int target_point = 0;  // the grid point being integrated towards
    int forced_state = 0;  // when negative: the integrator's state word at the first interval
};

// Where the tubular reactor's pressure drop last took its whole inlet
// pressure: its inlet flow (kmol/h, all tubes) and pressure (bar), and how
// far along its tubes the gas came (m).
struct ReactorChoke {
    double flow = 0.0, p_in = 0.0, z = 0.0;
    long count = 0;  // such failures since the last reset
};

// Start estimates of the four equilibrium reactors: outlet mole fractions of
// their five variables from the last converged solve.
struct EquilibriumStores {
    std::array<double, 5> prereformer{};
    std::array<double, 5> primary{};
    std::array<double, 5> secondary{};
    std::array<double, 5> methanol{};
    long long solver_calls = 0;  // solver calls of all four since the last reset, for diagnostics
};

// What the SRK flash leaves for diagnostics, and its test seam.
struct SrkFlashState {
    bool converged = false;  // the last PT flash met its convergence test twice
    int iterations = 0;      // iterations of the last PT flash
    // Test seam: from this iteration of the PT flash on (0: never), the
    // equation of state reports a compressibility factor at or below B.
    int force_701_from_iteration = 0;
    // Test seam: when negative, the PT flash returns this error word at once.
    int forced_error = 0;
};

// The pivot that the Gauss-Jordan inversion chose last, in this or an earlier
// inversion (row and column from 1; 0 before any pivot was chosen). It is
// what the singular-pivot line shows when every remaining element is zero.
struct LastPivot {
    int row = 0;
    int column = 0;
};

// Temperatures (K) of a loop's last pass that tell why its reactor inlet
// cannot lie within the recycle solve's bounds: the make-up gas, the
// compressed recycle, the mixer's outlet (the feed/effluent exchanger's cold
// inlet), the exchanger's cold outlet and the reactor's outlet (its hot
// inlet).
struct LoopPassTemperatures {
    double makeup = 0.0, recycle = 0.0, mixer = 0.0, heated = 0.0, reactor_out = 0.0;
};

// The stand-alone loop's solver storage: the eight tear variables, their
// residuals, the solver's workspace, call counter and flag.
struct LoopSolverState {
    std::array<double, 8> X{};
    std::array<double, 8> F{};
    std::array<double, 90> W{};
    int NCALL = 0;
    int IFLAG = 0;
    LoopPassTemperatures last_pass;
};

// Stream values of the synthesis loop, indexed by stream number (1..25):
// temperature (K), pressure (bar), molar flow (kmol/h) and composition.
struct LoopStreams {
    std::array<double, 26> T{};
    std::array<double, 26> P{};
    std::array<double, 26> N{};
    std::array<std::array<double, 7>, 26> y{};
};

// The tubular reactor's last profile block as a flowsheet keeps it: the
// state per grid point (8 x 121, column by column), the wall and axis
// temperatures and the heat to the coolant. The result pass shows it also
// when the equilibrium reactor is chosen.
struct TubularBlock {
    std::array<double, 8 * 121> profile{};
    std::array<double, 121> t_wall{};
    std::array<double, 121> t_center{};
    std::array<double, 121> q_cool{};
};

// The synthesis loop's streams of the last pass, solver storage and reactor
// profile block.
struct SynthesisLoopState {
    LoopStreams streams;
    std::array<double, 7> X{};
    std::array<double, 7> F{};
    std::array<double, 72> W{};
    int NCALL = 0;
    int IFLAG = 0;
    TubularBlock block;
    LoopPassTemperatures last_pass;
};

// The whole plant's streams of the last pass, its eight tear variables and
// residuals, solver storage, the composition of the side stream that the
// next reformer pass takes, and its reactor profile block.
struct WholePlantState {
    LoopStreams streams;
    std::array<double, 8> X{};
    std::array<double, 8> F{};
    std::array<double, 90> W{};
    int NCALL = 0;
    int IFLAG = 0;
    std::array<double, 7> side_comp{};
    TubularBlock block;
    LoopPassTemperatures last_pass;
};

// The model entry's values of the last call: the model kind, the components
// each equilibrium reactor's store holds (pre-reformer, primary, secondary,
// methanol reactor), the reference state of the single-unit feeds, and the
// feed and outlet of the last single-unit run.
struct ModelEntryState {
    int kind = 0;
    std::array<std::array<int, 5>, 4> store_components{};
    double P0_atm = 0.0;
    double T0_K = 0.0;
    double R_Latm = 0.0;  // L atm/(mol K)
    double feed = 0.0;    // kmol/h
    std::array<double, 7> y_out{};
    double F_out = 0.0;  // kmol/h
};

// The messages of channel 10 counted by kind while a calculation counts
// them (conventions.hpp): each kind's first line and count, and where each
// kind stands.
struct MessageTally {
    bool counting = false;
    std::vector<RepeatedMessage> kinds;
    std::unordered_map<std::string, std::size_t> index;
};

struct MethanolState {
    ReakData reakdata;
    ReakParam reakparam;
    int interp_kind = 0;  // activity interpolation: 2 cubic spline, otherwise linear
    HeatFState heat_f;
    ReactorIntegrators integrators;
    ReactorSeam reactor_seam;
    ReactorChoke reactor_choke;
    EquilibriumStores equilibrium;
    LoopSolverState loop;
    SynthesisLoopState synthesis_loop;
    WholePlantState whole_plant;
    ModelEntryState model_entry;
    int report_channel = 0;  // channel of the last methanol report
    SrkFlashState srk_flash;
    LastPivot gjinv_pivot;
    MessageTally message_tally;

    // Returns every sub-record to its initial contents.
    void reset();
};

// The process-wide state of the methanol model.
MethanolState& state();

} // namespace orv::methanol
