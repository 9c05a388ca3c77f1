// The methanol plant unit over its operating range: every point of the
// ranges converges with its exported blocks balanced, or ends with the
// physical limit it breaks; the continuation that reaches a plant the
// stored start does not; results that do not depend on what ran before;
// and the stand-alone loop model's blocks.
#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/equilibrium_reactors.hpp"
#include "methanol/ex_model.hpp"
#include "methanol/model_entry.hpp"
#include "methanol/plant_defaults.hpp"
#include "methanol/state.hpp"
#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "methanol_fixture.hpp"
#include "plant_case.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace orv::methanol {
namespace {

class OperatingRange : public test::MethanolTest {
protected:
    // The whole plant with the example's inputs (examples/methanol-plant.cfg),
    // `changes` over them; initialised as a configuration load does.
    static ExModel Plant(std::initializer_list<std::pair<std::string, double>> changes = {}) {
        std::vector<std::pair<std::string, double>> inputs = {
            {"Naturgass_mengde", 62}, {"Naturgass_CO", 0},      {"Naturgass_CO2", 0.02},
            {"Naturgass_H2", 0},      {"Naturgass_H2O", 0},     {"Naturgass_MeOH", 0},    {"Naturgass_C1", 0.89},
            {"Naturgass_N2", 0.009},  {"Naturgass_C2", 0.05},   {"Naturgass_C3", 0.02},   {"Naturgass_C4", 0.008},
            {"Naturgass_C5", 0.002},  {"Naturgass_C6", 0.001},  {"Preref_vann", 130},     {"Sekref_vann", 10},
            {"Sekref_oksygen", 26.5}, {"Sekref_argon", 0.005},  {"UA", 0.75},             {"Utskriftsnivå", -1}};
        for (const auto& [name, value] : changes) inputs.emplace_back(name, value);  // a later entry wins
        return test::MakeUnit({"MeohModel", "Complete_plant"}, inputs);
    }

    // The unit's last Control entry of `name`.
    static int ControlOf(const ExModel& m, const std::string& name) {
        int found = -1;
        for (int i = 0; i < m.lists.control.size(); ++i)
            if (m.lists.control[i].name == name) found = i;
        return found;
    }

    static std::string Joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }
};

// The exported stream block: value of row r (the model's stream r, from 1)
// and column c (1 pressure, 2 temperature, 3 mass flow, 4 molar flow, 5 to
// 11 mole fractions).
struct Block {
    ExModelBlock b;
    double v(int r, int c) const {
        return b.values[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(b.rows) * static_cast<std::size_t>(c - 1)];
    }
    double flow(int r, int j) const { return v(r, 4) * v(r, 4 + j); }  // kmol/h of component j
};

// C, H and O atoms and the inerts of a row, kmol/h.
using Atoms = std::array<double, 4>;
Atoms atoms(const Block& s, int r, double sign = 1.0) {
    auto f = [&](int j) { return sign * s.flow(r, j); };
    return {f(kCO) + f(kCO2) + f(kMeOH) + f(kCH4), 2 * f(kH2) + 2 * f(kH2O) + 4 * f(kMeOH) + 4 * f(kCH4),
            f(kCO) + 2 * f(kCO2) + f(kH2O) + f(kMeOH), f(kAr)};
}
Atoms operator+(Atoms a, const Atoms& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return a;
}

// Each unit of a model keeps its streams: `in` and `out` rows, component by
// component (with the mass flows) or, for a reactor, atom by atom (with
// methane and the inerts, which no reactor of the loop touches, and the
// methanol, which no reformer touches).
struct UnitBalance {
    const char* unit;
    std::vector<int> in, out;
    bool reacts = false;
};

void ExpectBalanced(const Block& s, const UnitBalance& u, double tolerance) {
    double scale = 0.0;
    for (int r : u.in) scale += s.v(r, 4);
    if (u.reacts) {
        Atoms sum{};
        for (int r : u.in) sum = sum + atoms(s, r);
        for (int r : u.out) sum = sum + atoms(s, r, -1.0);
        for (std::size_t e = 0; e < sum.size(); ++e) EXPECT_NEAR(sum[e], 0.0, tolerance * scale) << u.unit << " atom " << e;
        return;
    }
    for (int j = 1; j <= kComponents; ++j) {
        double sum = 0.0;
        for (int r : u.in) sum += s.flow(r, j);
        for (int r : u.out) sum -= s.flow(r, j);
        EXPECT_NEAR(sum, 0.0, tolerance * scale) << u.unit << " component " << j;
    }
    double mass = 0.0, mass_scale = 0.0;
    for (int r : u.in) mass += s.v(r, 3), mass_scale += s.v(r, 3);
    for (int r : u.out) mass -= s.v(r, 3);
    EXPECT_NEAR(mass, 0.0, tolerance * mass_scale) << u.unit << " mass";
}

// Ideal-gas enthalpy (kJ/mol) of component j (1 to 7: CO, CO2, H2, H2O,
// MeOH, CH4, Ar) at T (K), of other sources than the model's heat-capacity
// polynomials and formation enthalpies: the formation enthalpy at 298.15 K
// and the increment H(T) - H(298.15 K) at 400, 500, 600 and 700 K, quadratic
// between. CO, CO2, H2, H2O, CH4: NIST-JANAF Thermochemical Tables (Chase
// 1998). Methanol: formation enthalpy of the NIST Chemistry WebBook, its
// increments by the trapezoidal rule over its heat capacity 44.1, 51.4,
// 59.5, 67.0, 73.7 J/(mol K) at 298.15 and 400 to 700 K (TRC tables).
// Argon: 20.786 J/(mol K).
double ReferenceEnthalpy(int j, double T) {
    constexpr double formation[7] = {-110.53, -393.52, 0.0, -241.83, -201.0, -74.87, 0.0};
    constexpr double increment[7][4] = {{2.976, 5.931, 8.942, 12.023}, {4.003, 8.305, 12.906, 17.754},
                                        {2.959, 5.882, 8.811, 11.749}, {3.452, 6.925, 10.501, 14.192},
                                        {4.863, 10.408, 16.733, 23.768}, {3.861, 8.200, 13.130, 18.635},
                                        {2.117, 4.196, 6.274, 8.353}};
    const double Ts[5] = {298.15, 400, 500, 600, 700};
    const double* row = increment[j - 1];
    auto H = [&](int k) { return k == 0 ? 0.0 : row[k - 1]; };
    // The three table points about T.
    int k = 0;
    while (k < 2 && T > Ts[k + 1]) ++k;
    double h = 0.0;
    for (int a = k; a < k + 3; ++a) {
        double L = 1.0;
        for (int b = k; b < k + 3; ++b)
            if (b != a) L *= (T - Ts[b]) / (Ts[a] - Ts[b]);
        h += L * H(a);
    }
    return formation[j - 1] + h;
}

// The heat the reactor's gas gives its coolant (kJ/h): the enthalpy flow
// of its inlet, stream 12, less that of its outlet, stream 13; and of it
// the reaction's heat at 298.15 K.
struct Duty {
    double coolant = 0.0, reaction = 0.0;
};
Duty CoolantDuty(const Block& s) {
    Duty d;
    for (int j = 1; j <= kComponents; ++j) {
        d.coolant += 1000.0 * (s.flow(12, j) * ReferenceEnthalpy(j, s.v(12, 2) + 273.15) -
                               s.flow(13, j) * ReferenceEnthalpy(j, s.v(13, 2) + 273.15));
        d.reaction += 1000.0 * (s.flow(12, j) - s.flow(13, j)) * ReferenceEnthalpy(j, 298.15);
    }
    return d;
}

// Every unit of the whole plant on its exported block (streams of the
// model's numbering), and the plant as a whole: natural gas, steam and
// oxygen in, crude methanol, fuel gas and condensed water out.
void ExpectPlantBalanced(const ExModel& m) {
    const Block s{m.GetStreamTable()};
    ASSERT_EQ(s.b.rows, 26);
    // Flashes and the recycle closure hold their balances to their own
    // tolerances (1e-6 kmol/h on flows of 1e4 to 1e5 kmol/h).
    const double tol = 1e-9;
    const UnitBalance units[] = {
        {"primary reformer", {3}, {4}, true},
        {"steam before the secondary reformer", {4, 5}, {6}},
        {"condensation", {7}, {8, 9}},
        {"synthesis-gas compressor", {9}, {10}},
        {"loop mixer and side stream", {10, 19}, {11, 25}},
        {"recycle closure", {11}, {12}},
        {"methanol reactor", {12}, {13}, true},
        {"feed/effluent exchanger", {13}, {14}},
        {"high-pressure separator", {14}, {15, 16}},
        {"recycle split", {15}, {17, 18}},
        {"recycle compressor", {17}, {19}},
        {"purge split", {18}, {22, 23}},
        {"low-pressure separator", {16}, {20, 21}},
        {"fuel gas", {20, 23}, {24}},
    };
    for (const UnitBalance& u : units) ExpectBalanced(s, u, tol);

    // The natural-gas mixer reforms C2 to C6 and adds the process steam; the
    // pre-reformer and the secondary reformer (with the oxygen and its argon)
    // keep the atoms; so does the plant.
    const double N1 = s.v(1, 4);
    const std::array<double, 21>& g = m.gas_comp;
    Atoms gas = {N1 * (g[0] + g[1] + g[4] + g[5]), N1 * (2 * g[2] + 2 * g[3] + 4 * g[4] + 4 * g[5]),
                 N1 * (g[0] + 2 * g[1] + g[3] + g[4]), N1 * g[6]};
    for (std::size_t n = 2; n <= 6; ++n) {
        gas[0] += N1 * static_cast<double>(n) * g[5 + n];
        gas[1] += N1 * static_cast<double>(2 * n + 2) * g[5 + n];
    }
    const double steam = slot(m.input_param, 23) * 1000.0 / 18.016;
    const Atoms water = {0, 2 * steam, steam, 0};
    const double oxygen = slot(m.input_param, 25) * 1000.0 / (0.0820562 * 273.15), argon = slot(m.input_param, 31);
    const Atoms o2 = {0, 0, 2 * (1 - argon) * oxygen, argon * oxygen};
    auto expect_zero = [&](const Atoms& a, const char* what) {
        for (std::size_t e = 0; e < a.size(); ++e) EXPECT_NEAR(a[e], 0.0, tol * s.v(2, 4)) << what << " atom " << e;
    };
    expect_zero(gas + water + atoms(s, 22) + atoms(s, 25) + atoms(s, 2, -1), "natural-gas mixer");
    expect_zero(atoms(s, 2) + atoms(s, 3, -1), "pre-reformer");
    expect_zero(atoms(s, 6) + o2 + atoms(s, 7, -1), "secondary reformer");
    expect_zero(gas + water + atoms(s, 5) + o2 + atoms(s, 21, -1) + atoms(s, 24, -1) + atoms(s, 8, -1), "plant");
    // The secondary reformer, hotter than the primary reformer whose
    // equilibrium its gas left, reforms methane: it forms none.
    if (s.v(7, 2) > s.v(4, 2)) {
        EXPECT_LE(s.v(7, 4) * s.v(7, 4 + kCH4), s.v(6, 4) * s.v(6, 4 + kCH4) * (1 + 1e-9));
    }

    // A plant that can exist: no flow below zero, every fraction within 0
    // to 1, pressures that fall through the units and rise through the two
    // compressors, which take power (results row: 31 the synthesis-gas
    // compressor, 41 the recycle compressor).
    for (int r = 1; r <= 25; ++r) {
        EXPECT_GE(s.v(r, 4), -1e-9 * N1) << "stream " << r;
        for (int j = 1; j <= kComponents; ++j) {
            EXPECT_GE(s.v(r, 4 + j), 0.0) << "stream " << r << " component " << j;
            EXPECT_LE(s.v(r, 4 + j), 1.0) << "stream " << r << " component " << j;
        }
    }
    const std::pair<int, int> falling[] = {{3, 4},   {4, 7},   {7, 9},   {10, 11}, {19, 11}, {11, 12},
                                           {12, 13}, {13, 14}, {14, 15}, {15, 18}, {16, 20}, {18, 23}};
    for (auto [from, to] : falling) EXPECT_LE(s.v(to, 1), s.v(from, 1)) << from << " to " << to;
    EXPECT_GE(s.v(10, 1), s.v(9, 1));
    EXPECT_GE(s.v(19, 1), s.v(17, 1));
    EXPECT_GT(m.results_row[1], 0.0);
    EXPECT_GT(m.results_row[3], 0.0);

    // The reactor's steam (results row 6, ton/h) is the heat its gas gives
    // the coolant over the heat of vaporisation at the coolant's pressure;
    // negative where the coolant heats the gas more than the reaction heats
    // the coolant, which the unit then says. Within 1.5 per cent of the
    // heats it weighs, the reaction's and the gas's own: the two sources'
    // heat capacities and formation enthalpies differ by up to 0.7 per cent
    // of them.
    double T_s = 0.0, h_fg = 0.0;
    ASSERT_TRUE(STEAM(slot(m.input_param, 61), T_s, h_fg));
    const double raised = m.results_row[6];
    const Duty duty = CoolantDuty(s);
    const double weighed = std::fabs(duty.reaction) + std::fabs(duty.reaction - duty.coolant);
    EXPECT_NEAR(raised * 1000.0 * h_fg, duty.coolant, 0.015 * weighed) << "steam " << raised << " ton/h";
    EXPECT_EQ(m.steam_note.empty(), raised >= 0.0) << m.steam_note;
    if (raised < 0.0) {
        EXPECT_NE(m.steam_note.find(CFormat("the reactor takes %.2f ton/h of steam: its coolant at %g bar", -raised,
                                            slot(m.input_param, 61))),
                  std::string::npos)
            << m.steam_note;
    }
}

// With the other inputs at the example's, every point of each range either
// converges with every balance closed and the secondary reformer inside its
// limits, or ends where no plant exists, with the input and the limit named.
// The loop pressure is the synthesis-gas compressor's outlet, the reactor's
// inlet and (0.3 bar lower) the high-pressure separator's.
TEST_F(OperatingRange, EveryPointConvergesOrNamesThePhysicalLimit) {
    struct Point {
        const char* input;
        double value;
        int status;  // 0 or the limit's code
    };
    const Point points[] = {
        {"Naturgass_mengde", 40, status::kPurgeShortfall},  {"Naturgass_mengde", 55, status::kPurgeShortfall},
        {"Naturgass_mengde", 60, 0},                        {"Naturgass_mengde", 75, 0},
        {"Naturgass_mengde", 100, 0},                       {"Preref_vann", 70, 0},
        {"Preref_vann", 165, 0},                            {"Preref_vann", 260, 0},
        {"Sekref_oksygen", 15, 0},                          {"Sekref_oksygen", 22, 0},
        {"Sekref_oksygen", 28, 0},                          {"Sekref_oksygen", 31, status::kSecondaryTooHot},
        {"Sekref_oksygen", 35, status::kSecondaryTooHot},   {"loop pressure", 40, 0},
        {"loop pressure", 100, 0},                          {"loop pressure", 120, 0},
        {"Kjølevann_trykk", 3, 0},                          {"Kjølevann_trykk", 3.5, 0},
        {"Kjølevann_trykk", 20, 0},
        {"Kjølevann_trykk", 66.4, 0},                       {"Kjølevann_trykk", 80, 0},
        {"Kjølevann_trykk", 150, 0},                        {"Kjølevann_trykk", 200, 0},
        // The last coolant pressure the configuration takes, as it reads it:
        // its heat of vaporisation, 6 kJ/kg, is too little for the steam.
        {"Kjølevann_trykk", static_cast<double>(220.639f), status::kCoolantNearCritical},
    };
    for (const Point& p : points) {
        const std::string input = p.input;
        ExModel m = input == "loop pressure" ? Plant({{"Kompressor_trykk", p.value},
                                                      {"Reaktor_trykk", p.value},
                                                      {"HPS_trykk", p.value - 0.3}})
                                             : Plant({{input, p.value}});
        int status = 1;
        m.Calc(&status);
        const std::string printed = Joined(take_lines());
        ASSERT_EQ(status, p.status) << input << " " << p.value << "\n" << printed;
        if (p.status == 0) {
            SCOPED_TRACE(input + " " + std::to_string(p.value));
            ExpectPlantBalanced(m);
            EXPECT_GE(m.Cell(7, 2), 900.0);
            EXPECT_LE(m.Cell(7, 2), 1100.0);
            // The boiling water at its saturation temperature.
            EXPECT_NEAR(m.results_row[5] + 273.15, if97_saturation_T(slot(m.input_param, 61)), 0.5);
            EXPECT_EQ(printed.find("ExModel"), std::string::npos) << printed;
        } else if (p.status == status::kCoolantNearCritical) {
            EXPECT_NE(printed.find("the coolant pressure Kjølevann_trykk 220.639 bar lies so near water's critical "
                                   "point"),
                      std::string::npos)
                << printed;
        } else if (p.status == status::kSecondaryTooHot) {
            EXPECT_NE(printed.find("the secondary reformer's outlet would be hotter than its upper limit of 1100 C"),
                      std::string::npos)
                << printed;
            EXPECT_NE(printed.find("(" + input + " " + CFormat("%g", p.value)), std::string::npos) << printed;
        } else {
            // Below 58.5 thousand Sm3/h of gas the loop purges less than the
            // 518.9 kmol/h returned to the reformer: the first limit on the
            // way down from the example's 62, which the line names with the
            // gas where the continuation met it.
            EXPECT_NE(printed.find("is below the purge returned to the reformer, Purge_føde 518.9 kmol/h"),
                      std::string::npos)
                << printed;
            const std::string at = "from its last converged inputs, at Naturgass_mengde ";
            const std::size_t n = printed.find(at);
            ASSERT_NE(n, std::string::npos) << printed;
            const double met = std::stod(printed.substr(n + at.size()));
            EXPECT_GT(met, p.value);
            EXPECT_LT(met, 62.0);
            EXPECT_NE(printed.find(CFormat(" (asked: %g), the loop's purge", p.value)), std::string::npos) << printed;
        }
    }
}

// The primary reformer from 800 to 1000 C, the upper part of its range
// (real ones run at 800 to 900 C), at the example's other inputs and at the
// least oxygen of its range: each point converges with its element balances
// closed and the reformer at its equilibrium, or ends where the secondary
// reformer would run hotter than 1100 C, the line naming the oxygen and the
// primary reformer's temperature. The example's oxygen is too much for a
// primary reformer from about 774 C on; 15 thousand m3/h serves up to 875 C.
// Before, every point above about 815 C ended -205 or -941 as the hydrogen
// reached the reformer's solver bound of half its inlet flow.
TEST_F(OperatingRange, ThePrimaryReformerFrom800To1000C) {
    int converged = 0;
    for (const double oxygen : {26.5, 15.0}) {
        for (double T_C = 800.0; T_C <= 1000.0; T_C += 25.0) {
            ExModel m = Plant({{"Primref_temp", T_C}, {"Sekref_oksygen", oxygen}});
            int status = 1;
            m.Calc(&status);
            const std::string printed = Joined(take_lines());
            SCOPED_TRACE(CFormat("Primref_temp %g C, Sekref_oksygen %g", T_C, oxygen));
            if (status == 0) {
                ++converged;
                ExpectPlantBalanced(m);
                // Row 4, the primary reformer's outlet, at the equilibrium of
                // reforming and shift 10 K below its temperature.
                const Block s{m.GetStreamTable()};
                const double P = s.v(4, 1), T = s.v(4, 2) + 273.15;
                auto p = [&](int j) { return s.v(4, 4 + j) * P; };
                EXPECT_NEAR(p(kCO) * std::pow(p(kH2), 3) / (p(kCH4) * p(kH2O)) / K_DAMPREF(T - 10.0), 1.0, 1e-6);
                EXPECT_NEAR(p(kCO2) * p(kH2) / (p(kCO) * p(kH2O)) / K_SHIFT(T - 10.0), 1.0, 1e-6);
                EXPECT_GE(m.Cell(7, 2), 900.0);
                EXPECT_LE(m.Cell(7, 2), 1100.0);
                continue;
            }
            ASSERT_EQ(status, status::kSecondaryTooHot) << printed;
            EXPECT_NE(printed.find(CFormat("The oxygen (Sekref_oksygen %g thousand m3/h) is too much for", oxygen)),
                      std::string::npos)
                << printed;
            EXPECT_NE(printed.find(CFormat("as the primary reformer leaves them at Primref_temp %g C: give less "
                                           "oxygen, a cooler primary reformer",
                                           T_C)),
                      std::string::npos)
                << printed;
        }
    }
    EXPECT_EQ(converged, 4);
}

// Too little oxygen for a hot primary reformer's gas: the secondary
// reformer's equilibrium, taken 150 K below its outlet, holds more methane
// than the primary reformer left, so the model would form methane at an
// outlet hotter than the primary's, its reaction run backwards, and the heat
// of that methane would keep the outlet above its lower limit. Such inputs
// end -950 naming the oxygen and the primary reformer; more oxygen (or, at
// 1000 C, where more makes the outlet too hot, a cooler primary reformer)
// gives a plant. Before, these ended 0.
TEST_F(OperatingRange, ASecondaryReformerThatWouldFormMethaneIsNamed) {
    struct Point {
        double primary_C, oxygen;
        int status;
    };
    const Point points[] = {
        {800, 3, status::kSecondaryFormsMethane}, {800, 5, 0},
        {950, 5, status::kSecondaryFormsMethane}, {950, 6, 0},
        {1000, 3, status::kSecondaryFormsMethane}, {1000, 4, status::kSecondaryTooHot},
    };
    for (const Point& p : points) {
        ExModel m = Plant({{"Primref_temp", p.primary_C}, {"Sekref_oksygen", p.oxygen}});
        int status = 1;
        m.Calc(&status);
        const std::string printed = Joined(take_lines());
        SCOPED_TRACE(CFormat("Primref_temp %g C, Sekref_oksygen %g", p.primary_C, p.oxygen));
        ASSERT_EQ(status, p.status) << printed;
        if (status == 0) {
            ExpectPlantBalanced(m);
        } else if (status == status::kSecondaryFormsMethane) {
            EXPECT_NE(printed.find("the secondary reformer would form methane, not reform it: its outlet at "),
                      std::string::npos)
                << printed;
            EXPECT_NE(printed.find(CFormat("The oxygen (Sekref_oksygen %g thousand m3/h) is too little for", p.oxygen)),
                      std::string::npos)
                << printed;
            EXPECT_NE(printed.find(CFormat("Primref_temp %g C: give more oxygen", p.primary_C)), std::string::npos)
                << printed;
        }
    }
}

// A reactor inlet the loop cannot hold within 100 to 300 C, the inlet
// temperatures the model takes, ends -946 with its cause. A hot coolant
// with a large UA: the feed/effluent exchanger heats the inlet above 300 C
// toward the reactor's outlet, which leaves near the coolant (150 bar boils
// at 342 C); before, these ended -15. A coolant boiling at or below 100 C:
// no UA brings the inlet to 100 C (before, the line advised a larger UA
// only). Too small an exchanger names its UA and the coolant. The loop
// scope's make-up gas, not given, is said to be at its default.
TEST_F(OperatingRange, AReactorInletTheLoopCannotHoldNamesItsCause) {
    const std::string hot =
        "the reactor inlet would be hotter than 300 C, the highest inlet temperature the model takes";
    const std::string by_exchanger = ") heats it to ";
    const std::string meoh_advice = "Give a smaller UA, or a lower Kjølevann_trykk.";
    double T_02bar = 0.0, h_fg = 0.0;
    ASSERT_TRUE(STEAM(0.2, T_02bar, h_fg));
    enum Model { kPlant, kLoopScope, kLoopModel };
    struct Case {
        Model model;
        std::vector<std::pair<std::string, double>> inputs;  // over the example's (plant) or the unit's defaults
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {kPlant, {{"Kjølevann_trykk", 150}, {"UA", 5}}, {hot, by_exchanger, "(its coolant boils at", meoh_advice}},
        {kPlant, {{"Kjølevann_trykk", 150}, {"UA", 10}}, {hot, by_exchanger, meoh_advice}},
        {kPlant, {{"Kjølevann_trykk", 200}, {"UA", 2}}, {hot, by_exchanger, meoh_advice}},
        {kLoopScope,
         {{"Syngass_mengde", 283}, {"Resirk_forhold", 3}, {"Kjølevann_trykk", 150}, {"UA", 5}},
         {hot, by_exchanger, meoh_advice, "Syngass_temp ", " (asked: 0, its default)"}},
        {kLoopModel,
         {{"Kjølevann_temp", 330}, {"UA", 10}},
         {hot, by_exchanger, "Give a smaller UA, or a cooler coolant (Kjølevann_temp)."}},
        {kPlant,
         {{"Kjølevann_trykk", 0.2}},
         {CFormat("no plant at this input: the reactor's coolant boils at %.1f C at Kjølevann_trykk 0.2 bar, no "
                  "hotter than 100 C, the lowest inlet temperature the model takes",
                  T_02bar - 273.15),
          "so no UA brings the inlet to 100 C. Give a higher Kjølevann_trykk"}},
        {kLoopModel,
         {{"Kjølevann_temp", 60}},
         {"the reactor's coolant is at Kjølevann_temp 60 C, no hotter than 100 C", "Give a hotter Kjølevann_temp"}},
        {kPlant,
         {{"UA", 0}},
         {"the reactor inlet would be colder than 100 C", "whose hot side is the reactor's outlet at",
          "(its coolant boils at 240.9 C at Kjølevann_trykk 34 bar), heats it too little. Give a larger UA."}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, double>> inputs = c.inputs;
        inputs.emplace_back("Utskriftsnivå", -1.0);
        ExModel m = test::WithInputs(c.model == kPlant       ? Plant()
                         : c.model == kLoopScope ? test::MakeUnit({"MeohModel", "Methanol_loop"})
                                                 : test::MakeUnit({}),
                         inputs);
        int status = 1;
        m.Calc(&status);
        const std::string printed = Joined(take_lines());
        SCOPED_TRACE(c.inputs.front().first + " " + CFormat("%g", c.inputs.front().second));
        EXPECT_EQ(status, status::kReactorInletOutOfRange) << printed;
        for (const std::string& says : c.says)
            EXPECT_NE(printed.find(says), std::string::npos) << says << "\n" << printed;
    }
}

// Too little process steam for the natural gas: below 1 mole of steam per
// carbon atom of the gas's hydrocarbons the reformers' catalyst forms
// carbon. Such inputs are refused at load, and where an optimiser moves the
// steam there the run ends -949 naming both inputs and the least steam,
// keeping its last good tables. Just above the least the plant converges
// with its balances closed, with the example's gas and with nearly pure
// methane, whose pre-reformer holds more than 0.4 of its inlet flow as
// methane (before, these ended -105 on that bound of its solver).
TEST_F(OperatingRange, TooLittleSteamForTheGasIsNamed) {
    const std::vector<std::pair<std::string, double>> converging[] = {
        {{"Naturgass_mengde", 100}, {"Preref_vann", 85}},
        {{"Naturgass_mengde", 90}, {"Naturgass_C1", 0.97}, {"Naturgass_CO2", 0.021}, {"Naturgass_C2", 0},
         {"Naturgass_C3", 0}, {"Naturgass_C4", 0}, {"Naturgass_C5", 0}, {"Naturgass_C6", 0}, {"Preref_vann", 70}},
    };
    for (const auto& inputs : converging) {
        ExModel m = test::WithInputs(Plant(), inputs);
        EXPECT_EQ(m.RefusedInputs(), "");
        int status = 1;
        m.Calc(&status);
        ASSERT_EQ(status, 0) << Joined(take_lines());
        ExpectPlantBalanced(m);
    }
    // 80 ton/h is 4440.5 kmol/h of steam; 100 thousand Sm3/h of the
    // example's gas carry 4643.7 kmol/h of carbon in their hydrocarbons.
    const std::string says = "gives the reformers 4440.5 kmol/h of steam, 0.956 per carbon atom of the natural "
                             "gas's hydrocarbons (Naturgass_mengde 100 thousand Sm3/h";
    const std::string least = "Give at least 83.67 ton/h of Preref_vann, or less natural gas";
    ExModel refused = Plant({{"Naturgass_mengde", 100}, {"Preref_vann", 80}});
    const std::string why = refused.RefusedInputs();
    EXPECT_NE(why.find("the process steam Preref_vann 80 ton/h (given) " + says), std::string::npos) << why;
    EXPECT_NE(why.find(least), std::string::npos) << why;

    ExModel m = Plant({{"Naturgass_mengde", 100}});
    m.lists.equalise.Append("full").name = "Sekref_temp";
    test::Free(m, ControlOf(m, "Preref_vann"), 130);
    int status = 1;
    m.Calc(&status);
    ASSERT_EQ(status, 0) << Joined(take_lines());
    const auto streams = m.model_streams;
    const double secondary = m.lists.equalise[0].value;
    m.lists.control[m.lists.free[0].control].value = 80;
    m.Calc(&status);
    const std::string printed = Joined(take_lines());
    EXPECT_EQ(status, status::kSteamToCarbonTooLow) << printed;
    EXPECT_NE(printed.find("ExModel Meoh: no plant at these inputs: the process steam Preref_vann 80 ton/h " + says),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(least), std::string::npos) << printed;
    EXPECT_EQ(m.model_streams, streams);
    EXPECT_EQ(m.lists.equalise[0].value, secondary);
}

// Little gas, much steam: 50 thousand Sm3/h of natural gas, 300 ton/h of
// steam and 20 thousand m3/h of oxygen. A plant exists, but from the
// built-in start the recycle solve runs into its bounds. The unit gets
// there from its design point's solution, and the next calculation starts
// from that plant.
TEST_F(OperatingRange, TheContinuationReachesWhatTheStoredStartDoesNot) {
    // The model from the built-in start, with the unit's tear bounds.
    test::PlantCase direct(50.0);
    slot(direct.param, 2) = -1;
    slot(direct.param, 23) = 300;
    slot(direct.param, 25) = 20;
    slot(direct.param, 31) = 0.005;
    const double carbon = 0.02 + 0.89 + 2 * 0.05 + 3 * 0.02 + 4 * 0.008 + 5 * 0.002 + 6 * 0.001;
    const double f = (1176.872 + 4 * carbon * 50 + 12.27) * 1000 / 23.644494;
    direct.set_tears(f);
    for (std::size_t i = 9; i < 16; ++i) direct.tear_bounds[i] = 1.5 * f;
    direct.run();
    EXPECT_EQ(direct.error_flag, 15);

    ExModel m = Plant({{"Naturgass_mengde", 50}, {"Preref_vann", 300}, {"Sekref_oksygen", 20}});
    int status = 1;
    m.Calc(&status);
    ASSERT_EQ(status, 0) << Joined(take_lines());
    ExpectPlantBalanced(m);
    EXPECT_GE(m.Cell(7, 2), 900.0);
    EXPECT_LE(m.Cell(7, 2), 1100.0);
    EXPECT_EQ(m.tear_start[0], m.Cell(12, 4));
}

// A failed run keeps the tables, the warm start and the named results of
// the last good one.
TEST_F(OperatingRange, AFailedContinuationLeavesTheLastGoodRun) {
    ExModel m = Plant();
    m.lists.equalise.Append("full").name = "Sekref_temp";
    int status = 1;
    m.Calc(&status);
    ASSERT_EQ(status, 0);
    const auto streams = m.model_streams;
    const auto tear = m.tear_start;
    const auto reactors = m.reactor_start;
    const double secondary = m.lists.equalise[0].value;
    test::Free(m, ControlOf(m, "Sekref_oksygen"), 35);
    m.Calc(&status);
    EXPECT_EQ(status, status::kSecondaryTooHot);
    EXPECT_EQ(m.model_streams, streams);
    EXPECT_EQ(m.tear_start, tear);
    EXPECT_EQ(m.reactor_start, reactors);
    EXPECT_EQ(m.lists.equalise[0].value, secondary);
    take_lines();
}

// An optimiser that moves the coolant pressure beyond the critical point
// stops the run there: no plant, the input and its limit named, and no
// continuation toward it.
TEST_F(OperatingRange, ACoolantPressureWhereWaterDoesNotBoilEndsTheRun) {
    ExModel m = Plant({{"Kjølevann_trykk", 34}});
    test::Free(m, m.lists.control.last(), 250);  // Kjølevann_trykk
    int status = 1;
    m.Calc(&status);
    EXPECT_EQ(status, status::kNoBoilingWater);
    const std::string printed = Joined(take_lines());
    EXPECT_NE(printed.find("the coolant pressure Kjølevann_trykk 250 bar lies outside where water boils"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("converged"), std::string::npos) << printed;
}

// The same configuration gives the same answer whatever ran before in the
// process: a configuration load clears what runs leave behind, and the
// continuation starts from the unit's own design point.
TEST_F(OperatingRange, AnswersDoNotDependOnEarlierRuns) {
    auto run = [](ExModel m, int& status) {
        m.Calc(&status);
        return m;
    };
    int s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    const ExModel first_fail = run(Plant({{"Sekref_oksygen", 35}}), s1);
    const std::string first_lines = Joined(take_lines());
    const ExModel first_good = run(Plant({{"Sekref_oksygen", 28}}), s2);
    take_lines();
    // Other runs: another failure, another plant.
    int other = 0;
    run(Plant({{"Sekref_oksygen", 0}}), other);
    run(Plant({{"Naturgass_mengde", 90}}), other);
    take_lines();
    const ExModel again_fail = run(Plant({{"Sekref_oksygen", 35}}), s3);
    EXPECT_EQ(Joined(take_lines()), first_lines);
    const ExModel again_good = run(Plant({{"Sekref_oksygen", 28}}), s4);
    EXPECT_EQ(s1, s3);
    EXPECT_EQ(s2, s4);
    EXPECT_EQ(again_good.model_streams, first_good.model_streams);
    EXPECT_EQ(again_good.reactor_profile, first_good.reactor_profile);
    EXPECT_EQ(again_fail.continuation_reached, first_fail.continuation_reached);
    take_lines();
}

// The stand-alone loop model with its built-in synthesis gas: the inert
// fraction stays, so the mixer's outlet is the reactor's inlet component
// by component and in mass, and every unit of the exported block keeps its
// streams.
// Every unit of the stand-alone loop model on its exported block. Loop
// model rows: 1 make-up, 2 mixer outlet, 3 reactor inlet, 4 reactor outlet,
// 5 exchanger hot outlet, 6 and 7 high-pressure gas and liquid, 8 recycle,
// 9 purge, 10 compressed recycle, 11 and 12 low-pressure gas and crude
// methanol. Row 1's mass counts the whole feed gas.
void ExpectLoopModelBalanced(const Block& s) {
    ASSERT_EQ(s.b.rows, 13);
    const UnitBalance units[] = {
        {"mixer", {1, 10}, {2}},
        {"recycle closure", {2}, {3}},
        {"reactor", {3}, {4}, true},
        {"exchanger", {4}, {5}},
        {"high-pressure separator", {5}, {6, 7}},
        {"split", {6}, {8, 9}},
        {"compressor", {8}, {10}},
        {"low-pressure separator", {7}, {11, 12}},
    };
    for (const UnitBalance& u : units) ExpectBalanced(s, u, 1e-9);
}

TEST_F(OperatingRange, TheLoopModelsBlockBalances) {
    ExModel m = test::MakeUnit({}, {{"Syngass_mengde", 283.0}, {"Utskriftsnivå", -1.0}});
    int status = 1;
    m.Calc(&status);
    ASSERT_EQ(status, 0) << Joined(take_lines());
    EXPECT_EQ(m.gas_comp[6], 0.0037);
    const Block s{m.GetStreamTable()};
    ASSERT_EQ(s.b.rows, 13);
    for (int j = 1; j <= kComponents; ++j) EXPECT_NEAR(s.flow(2, j), s.flow(3, j), 1e-9 * s.v(3, 4)) << j;
    EXPECT_NEAR(s.v(2, 3), s.v(3, 3), 1e-9 * s.v(3, 3));
    ExpectLoopModelBalanced(s);
}

// The loop model at its default inputs and the top of its recycle share,
// 99.3 and 99.5 per cent (the reactor inlet then takes 150 000 kmol/h and
// more, above the flows' built-in bounds); with a high-pressure separator
// at 5 C, which leaves less than 2.5 kmol/h of water in the recycle; and
// with a make-up gas without methane: each converges with its balances
// closed and the purge the share leaves. Before, each ended -15 as the
// recycle solve met those bounds. Beyond the share the tubes pass, the run
// ends -948 naming the reactor's pressure drop.
TEST_F(OperatingRange, TheLoopModelToTheTopOfItsRecycleShare) {
    const std::vector<std::pair<std::string, double>> cases[] = {
        {{"Resirk_splitt", 99.3}},
        {{"Resirk_splitt", 99.5}},
        {{"HPS_temp", 5.0}},
        {{"Syngass_C1", 0.0}, {"Syngass_H2", 0.7221}},
    };
    for (const auto& inputs : cases) {
        std::vector<std::pair<std::string, double>> given = inputs;
        given.emplace_back("Utskriftsnivå", -1.0);
        ExModel m = test::MakeUnit({}, given);
        int status = 1;
        m.Calc(&status);
        SCOPED_TRACE(inputs.front().first + " " + CFormat("%g", inputs.front().second));
        ASSERT_EQ(status, 0) << Joined(take_lines());
        const Block s{m.GetStreamTable()};
        ExpectLoopModelBalanced(s);
        const double share = slot(m.input_param, 26);
        EXPECT_NEAR(s.v(9, 4), (1.0 - share) * s.v(6, 4), 1e-9 * s.v(6, 4));
    }
    ExModel m = test::MakeUnit({}, {{"Resirk_splitt", 99.7}, {"Utskriftsnivå", -1.0}});
    int status = 1;
    m.Calc(&status);
    const std::string printed = Joined(take_lines());
    EXPECT_EQ(status, status::kReactorPressureExhausted) << printed;
    EXPECT_NE(printed.find("(asked: 99.7), the synthesis reactor cannot pass the loop's gas: with "), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Give less make-up gas (Syngass_mengde), a smaller Resirk_splitt"), std::string::npos)
        << printed;
}

// The purge border of the example: the loop's purge falls with the natural
// gas, and below about 58.5 thousand Sm3/h it is less than the purge
// returned to the reformer (Purge_føde 12.27 thousand Sm3/h at 15 C:
// 12270 / (0.0820562 x 288.15) = 518.9 kmol/h). No plant there: the run
// names both flows, with the digits that tell them apart right at the
// border. Just above it the purge to fuel (stream 23) is what the loop's
// purge (18) leaves after the returned one (22).
TEST_F(OperatingRange, ThePurgeBorder) {
    const double returned = 12.27e3 / (0.0820562 * 288.15);
    for (double gas : {58.3, 58.45, 58.49}) {
        ExModel m = Plant({{"Naturgass_mengde", gas}});
        int status = 1;
        m.Calc(&status);
        const std::string printed = Joined(take_lines());
        EXPECT_EQ(status, status::kPurgeShortfall) << gas;
        const std::string purge = "the loop's purge ";
        const std::string border = " kmol/h is below the purge returned to the reformer, Purge_føde ";
        const std::size_t p = printed.find(purge), b = printed.find(border);
        ASSERT_NE(p, std::string::npos) << printed;
        ASSERT_NE(b, std::string::npos) << printed;
        const double shown_purge = std::stod(printed.substr(p + purge.size()));
        const double shown_returned = std::stod(printed.substr(b + border.size()));
        EXPECT_LT(shown_purge, shown_returned) << printed;
        EXPECT_NEAR(shown_returned, returned, 0.05) << printed;
    }
    ExModel m = Plant({{"Naturgass_mengde", 58.6}});
    int status = 1;
    m.Calc(&status);
    ASSERT_EQ(status, 0) << Joined(take_lines());
    ExpectPlantBalanced(m);
    const Block s{m.GetStreamTable()};
    EXPECT_NEAR(s.v(22, 4), returned, 0.05);
    EXPECT_NEAR(s.v(23, 4), s.v(18, 4) - s.v(22, 4), 1e-9 * s.v(18, 4));
}

// Along the purge border of the plane of natural gas and oxygen (other
// inputs the example's), pairs of points 2 thousand Sm3/h of gas apart: the
// one below the border has no plant, the one above is a plant that can
// exist. So is the point of a sweep at little gas, steam and oxygen and a
// high loop pressure, where the fuel gas's hydrogen fraction was 1.5 and its
// inerts -0.8.
TEST_F(OperatingRange, TheBandAlongTheBorderOfThePlane) {
    struct Point {
        double gas, oxygen;
        int status;
    };
    const Point points[] = {{32, 14, status::kPurgeShortfall}, {34, 14, 0}, {38, 17, status::kPurgeShortfall},
                            {40, 17, 0},                       {44, 20, status::kPurgeShortfall}, {46, 20, 0}};
    for (const Point& p : points) {
        ExModel m = Plant({{"Naturgass_mengde", p.gas}, {"Sekref_oksygen", p.oxygen}});
        int status = 1;
        m.Calc(&status);
        const std::string printed = Joined(take_lines());
        ASSERT_EQ(status, p.status) << p.gas << ", " << p.oxygen << "\n" << printed;
        SCOPED_TRACE(CFormat("gas %g, oxygen %g", p.gas, p.oxygen));
        if (p.status == 0) ExpectPlantBalanced(m);
    }
    const double loop = 109.46;
    ExModel m = Plant({{"Naturgass_mengde", 30.75},
                       {"Preref_vann", 69.86},
                       {"Sekref_oksygen", 15.09},
                       {"Kompressor_trykk", loop},
                       {"Reaktor_trykk", loop},
                       {"HPS_trykk", loop - 0.3},
                       {"Kjølevann_trykk", 59.31}});
    int status = 1;
    m.Calc(&status);
    EXPECT_EQ(status, status::kPurgeShortfall) << Joined(take_lines());
}

// The loop at 35, 82.71 and 130 bar (the synthesis-gas compressor's outlet,
// the reactor inlet, and the high-pressure separator 0.3 bar lower): the
// recycle compressor delivers at the reactor inlet's pressure, where the
// make-up gas joins; the separator sits at the reactor outlet's pressure
// where the reactor's drop is larger than 0.3 bar; both compressors take
// power, and every balance closes.
TEST_F(OperatingRange, TheLoopPressures) {
    for (double p : {35.0, 82.71, 130.0}) {
        ExModel m = Plant({{"Kompressor_trykk", p}, {"Reaktor_trykk", p}, {"HPS_trykk", p - 0.3}});
        int status = 1;
        m.Calc(&status);
        ASSERT_EQ(status, 0) << p << "\n" << Joined(take_lines());
        SCOPED_TRACE(CFormat("%g bar", p));
        ExpectPlantBalanced(m);
        const Block s{m.GetStreamTable()};
        for (int r : {10, 11, 12, 19}) EXPECT_NEAR(s.v(r, 1), p, 1e-9) << r;
        EXPECT_NEAR(s.v(15, 1), std::min(p - 0.3, s.v(13, 1)), 1e-9);
        EXPECT_GT(s.v(19, 2), s.v(17, 2));  // compression heats the recycle gas
    }
}

// An optimiser that moves the primary reformer below the secondary one
// meets a converged answer that is no plant: the run ends with -944 naming
// the stream and its pressure, and keeps the tables, warm start and results
// of the last good run.
TEST_F(OperatingRange, AnAnswerThatBreaksPhysicsKeepsTheLastGoodRun) {
    ExModel m = Plant({{"Primref_trykk", 34.31}});
    m.lists.equalise.Append("full").name = "Sekref_temp";
    const int primary = m.lists.control.last();
    test::Free(m, primary, 34.31);
    int status = 1;
    m.Calc(&status);
    ASSERT_EQ(status, 0);
    const auto streams = m.model_streams;
    const auto profile = m.reactor_profile;
    const auto tear = m.tear_start;
    const double temperature = m.lists.equalise[0].value;
    take_lines();
    m.lists.control[primary].value = 30;
    m.Calc(&status);
    const std::string printed = Joined(take_lines());
    EXPECT_EQ(status, status::kMethanolPlantImpossible) << printed;
    EXPECT_NE(printed.find("the model's answer at these inputs is no plant that can exist: stream 7 (the secondary "
                           "reformer's outlet) is at 34.31 bar, above stream 4 (the primary reformer's outlet) at 30 "
                           "bar, with no machine between"),
              std::string::npos)
        << printed;
    EXPECT_EQ(m.model_streams, streams);
    EXPECT_EQ(m.reactor_profile, profile);
    EXPECT_EQ(m.tear_start, tear);
    EXPECT_EQ(m.lists.equalise[0].value, temperature);
}

} // namespace
} // namespace orv::methanol
