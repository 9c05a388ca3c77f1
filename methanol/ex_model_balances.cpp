// The methanol plant unit's balances from measured flows and compositions,
// without a numerical model: of the synthesis loop (kind 3) and of the
// whole plant (kind 4).
#include "methanol/ex_model.hpp"

#include "methanol/ex_model_internal.hpp"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace orv::methanol {

using namespace ex_model_internal;

namespace {

constexpr double kMeOHKgPerKmol = 32.042;
constexpr double kCO2KgPerKmol = 44.01;

// Element masses of the plant records, kg/kmol.
constexpr double kH = 1.008, kC = 12.01, kO = 16.0, kN2 = 28.014, kAr = 39.948, kCH4 = 16.042;

} // namespace

// Counts atoms per mole of mixture: each H2 gives 2 H, each MeOH 4 H and each H2O 2 H; CO, CO2 and
// MeOH give one C each. Methane (x[3]) is counted in neither H nor C and is balanced on its own
// row through CH4_flow. The element flows are these counts times n.
void LoopRecord::Derive() {
    const double H2 = x[0], CO = x[1], CO2 = x[2], MeOH = x[4], H2O = x[5];
    sum = 0.0;
    // The fractions are summed but not normalised, so a record whose fractions miss 1 keeps that
    // error in every flow.
    for (double v : x) sum += v;
    inert = x[6] + x[7];
    H = 2.0 * H2 + 4.0 * MeOH + 2.0 * H2O;
    C = CO + CO2 + MeOH;
    O = CO + 2.0 * CO2 + MeOH + H2O;
    H_flow = n * H;
    C_flow = n * C;
    O_flow = n * O;
    N2_flow = n * x[6];
    CH4_flow = n * x[3];
}

void PlantRecord::Derive() {
    const double H2 = x[0], CO = x[1], CO2 = x[2], CH4 = x[3], MeOH = x[4], H2O = x[5], N2 = x[6], Ar = x[7];
    const double C2 = x[8], C3 = x[9], C4 = x[10], C5 = x[11], C6 = x[12], O2 = x[13];
    sum = 0.0;
    for (double v : x) sum += v;
    // The C2 to C6 hydrocarbons are counted as alkanes, CnH2n+2 (C2 gives 6 H, C6 gives 14 H), and
    // O2 gives 2 O.
    H = 2 * H2 + 4 * MeOH + 2 * H2O + 4 * CH4 + 6 * C2 + 8 * C3 + 10 * C4 + 12 * C5 + 14 * C6;
    C = CH4 + MeOH + CO + CO2 + 2 * C2 + 3 * C3 + 4 * C4 + 5 * C5 + 6 * C6;
    O = H2O + MeOH + CO + 2 * CO2 + 2 * O2;
    // The masses are ordered H, C, O, N2, Ar. Each is n times the atom or molecule count times its
    // kg/kmol, over 1000: n = 100 with H = 2 gives 100 × 2 × 1.008 / 1000 = 0.2016.
    mass = {n * kH * H / 1000.0, n * kC * C / 1000.0, n * kO * O / 1000.0, N2 * n * kN2 / 1000.0,
            Ar * n * kAr / 1000.0};
    CH4_mass = CH4 * n * kCH4 / 1000.0;
    H2_flow = H2 * n;
    CO_flow = CO * n;
    CO2_flow = CO2 * n;
    N2_flow = N2 * n;
    Ar_flow = Ar * n;
    // Only the five masses are summed: CH4_mass is left out because methane's atoms are already in
    // H and C.
    total_mass = 0.0;
    for (double m : mass) total_mass += m;
}

// Order matters: the crude record is rebuilt first, the purge takes its composition before it is
// derived, and the reactor inlet's flow is set before its own Derive, so all element flows use
// current values. The status is always set to 0.
void ExModel::LoopBalances(int* status) {
    LoopRecord& S = loop_records[kLoopSyngas];
    LoopRecord& R = loop_records[kLoopReactor];
    LoopRecord& Cy = loop_records[kLoopRecycle];
    LoopRecord& P = loop_records[kLoopPurge];
    LoopRecord& X = loop_records[kLoopCrude];
    // 1. Crude methanol from its mass flow and water fraction.
    const double meoh = crude_loop_mass * 1000.0 * (1.0 - crude_loop_water) / kMeOHKgPerKmol;
    const double water = crude_loop_mass * 1000.0 * crude_loop_water / kWaterKgPerKmol;
    // Resetting the record clears fractions from an earlier call, so the crude holds only methanol
    // and water.
    X = LoopRecord{};
    X.n = meoh + water;
    // A zero crude mass leaves every fraction at zero rather than dividing by zero.
    if (X.n != 0.0) {
        X.x[4] = meoh / X.n;
        X.x[5] = water / X.n;
    }
    // 2. The purge has the recycle's composition and its own flow.
    P.x = Cy.x;
    S.Derive();
    Cy.Derive();
    P.Derive();
    // The reactor inlet's flow is the mixer's sum, while its composition stays as measured.
    R.n = S.n + Cy.n;
    R.Derive();
    X.Derive();
    // 3. Mixer: synthesis gas + recycle - reactor inlet.
    for (std::size_t c : {0u, 1u, 2u, 3u}) mixer_imbalance[c] = S.n * S.x[c] + Cy.n * Cy.x[c] - R.n * R.x[c];
    mixer_imbalance[4] = S.n * S.inert + Cy.n * Cy.inert - R.n * R.inert;
    // 4. Loop: synthesis gas - purge - crude methanol.
    loop_imbalance = {S.H_flow - P.H_flow - X.H_flow, S.C_flow - P.C_flow - X.C_flow, S.O_flow - P.O_flow - X.O_flow,
                      S.CH4_flow - P.CH4_flow - X.CH4_flow, S.n * S.inert - P.n * P.inert - X.n * X.inert};
    *status = 0;
}

// Builds the crude and the implied compositions, derives every stream, and then forms the
// element-mass differences of the plant, the reformers and the loop, with the mixer's species
// differences. The status is always set to 0.
void ExModel::PlantBalances(int* status) {
    auto& r = plant_records;
    // 1. Crude methanol from its mass flow and CO2 and water fractions.
    const double m = crude_plant_mass * 1000.0;
    // Methanol is what remains after the water and CO2 fractions.
    const double meoh = m * (1.0 - crude_plant_water - crude_plant_co2) / kMeOHKgPerKmol;
    const double water = m * crude_plant_water / kWaterKgPerKmol;
    const double co2 = m * crude_plant_co2 / kCO2KgPerKmol;
    PlantRecord& X = r[kCrude];
    X.x = {};
    X.n = meoh + water + co2;
    if (X.n != 0.0) {
        X.x[4] = meoh / X.n;
        X.x[5] = water / X.n;
        X.x[2] = co2 / X.n;
    }
    // 2. Compositions the measurements imply.
    r[kOxygen].x[13] = 1.0 - r[kOxygen].x[7];
    r[kPurgeFuel].x = r[kPurgeFeed].x;
    r[kRecycle].x = r[kPurgeFeed].x;
    r[kReactorInlet].n = r[kSyngas].n + r[kRecycle].n;
    for (int k : {kPreSteam, kSecSteam, kWaterOut}) {
        r[static_cast<std::size_t>(k)].x = {};
        r[static_cast<std::size_t>(k)].x[5] = 1.0;
    }
    // 3.
    for (int k : {kNaturalGas, kPurgeFeed, kSyngas, kOxygen, kPurgeFuel, kRecycle, kReactorInlet, kCrude, kPreSteam,
                  kSecSteam, kWaterOut})
        r[static_cast<std::size_t>(k)].Derive();
    // 4. - 6. Differences of the element masses, signed terms.
    auto difference = [&](PlantRecord& d, std::initializer_list<std::pair<int, double>> terms, bool methane) {
        d = PlantRecord{};
        for (auto [k, sign] : terms) {
            const PlantRecord& t = r[static_cast<std::size_t>(k)];
            for (std::size_t e = 0; e < d.mass.size(); ++e) d.mass[e] += sign * t.mass[e];
            if (methane) d.CH4_mass += sign * t.CH4_mass;
        }
        double sq = d.CH4_mass * d.CH4_mass;
        for (double v : d.mass) sq += v * v;
        d.norm = std::sqrt(sq);
    };
    // Feeds count +1 and products −1.
    difference(r[kPlantDiff],
               {{kPreSteam, 1}, {kWaterOut, -1}, {kNaturalGas, 1}, {kSecSteam, 1}, {kOxygen, 1}, {kPurgeFuel, -1},
                {kCrude, -1}},
               false);
    // The purge returned to the reformer is a feed here.
    difference(r[kReformerDiff],
               {{kPreSteam, 1}, {kWaterOut, -1}, {kNaturalGas, 1}, {kSecSteam, 1}, {kOxygen, 1}, {kSyngas, -1},
                {kPurgeFeed, 1}},
               false);
    // Only the loop's difference also balances methane mass.
    difference(r[kLoopDiff], {{kSyngas, 1}, {kPurgeFeed, -1}, {kPurgeFuel, -1}, {kCrude, -1}}, true);
    // 7. Mixer: synthesis gas + recycle - reactor inlet.
    PlantRecord& mix = r[kMixerDiff];
    const PlantRecord &S = r[kSyngas], &Cy = r[kRecycle], &R = r[kReactorInlet];
    mix = PlantRecord{};
    mix.H2_flow = S.H2_flow + Cy.H2_flow - R.H2_flow;
    mix.CO_flow = S.CO_flow + Cy.CO_flow - R.CO_flow;
    mix.CO2_flow = S.CO2_flow + Cy.CO2_flow - R.CO2_flow;
    mix.CH4_mass = S.CH4_mass + Cy.CH4_mass - R.CH4_mass;
    mix.N2_flow = S.N2_flow + Cy.N2_flow - R.N2_flow;
    mix.Ar_flow = S.Ar_flow + Cy.Ar_flow - R.Ar_flow;
    *status = 0;
}

} // namespace orv::methanol
