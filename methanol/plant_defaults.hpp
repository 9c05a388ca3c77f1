// The methanol plant parameters that every calculation hands to the driver;
// the process model passes them to each methanol plant unit as its input
// parameters 1 to 33 (the stand-alone loop's slots of input_param).
#pragma once

#include <array>
#include <utility>

namespace orv::methanol {

inline constexpr std::array<double, 33> kMethanolPlantDefaults = {
    // parameters 1 to 11
    11970.8, 423.15, 4000000, 11030, 5, 8, 1923, 0.843, 7.25, 0.0405, 0.0452,
    // parameters 12 to 22
    0.44, 819, 559, 0.0040645, 1260, 4.18, 20, 0.123, 1950, 0.35, 1e-8,
    // parameters 23 to 33
    513.39, 310.99, 80.99, 0.97869, 0.78, 82.71, 307.1, 11, 1e-6, 100, 1};

// The Meoh model's parameter table as the methanol plant unit builds it
// (MeohParam): slot and default value; every other slot is 0. Temperatures
// in deg C, pressures in bar, gas rates in thousand Sm3/h, water and steam in
// ton/h.
inline constexpr std::pair<int, double> kMeohParamDefaults[] = {
    {1, 2}, {2, 1}, {3, 500}, {4, 1e-6}, {5, 5}, {6, 8}, {7, 2},
    // feeds and rates
    {23, 130}, {24, 10}, {25, 26.5}, {27, 1176.872}, {28, 12.27}, {29, 0.1},
    // tubular reactor: tubes, the 16 reactor parameters, catalyst start, pressures
    {41, 1}, {42, 11030}, {43, 1923}, {44, 0.843}, {45, 7.25}, {46, 0.0405}, {47, 0.0452}, {48, 0.44}, {49, 819},
    {50, 559}, {51, 0.0040645}, {52, 1260}, {53, 4.18}, {54, 20}, {55, 0.123}, {56, 1950}, {57, 0.35}, {58, 1e-8},
    {59, 0.37}, {60, 82.71}, {61, 34},
    // equilibrium methanol reactor
    {62, 240}, {63, 82.38}, {64, 1e-9}, {65, 500},
    // pre-reformer
    {71, 460}, {72, 37.2}, {73, 1e-9}, {74, 500}, {78, -10}, {79, -10},
    // primary reformer
    {81, 757}, {82, 34.31}, {83, 1e-9}, {84, 500}, {85, 613}, {88, -10}, {89, -10},
    // secondary reformer
    {90, 40}, {91, 757}, {92, 34.31}, {93, 1e-9}, {94, 500}, {95, 260}, {96, 900}, {97, 1020}, {98, -150},
    {99, -150},
    // compressors, exchanger, separators; the feed/effluent exchanger's UA
    // in W/K, as the named input UA of 0.75 MW/K gives it
    {101, 0.78}, {102, 82.71}, {103, 0.75}, {104, 33}, {111, 0.78}, {112, 82.71}, {113, 0.75}, {121, 0.75e6},
    {131, 44}, {132, 82.41}, {141, 33.95}, {142, 11},
    // K-value factors of CO, CO2, H2, H2O, MeOH, CH4, N2 + Ar
    {151, 0.9}, {152, 0.7}, {153, 0.65}, {154, 0.9}, {155, 0.73}, {156, 0.55}, {157, 0.5}};

// The design points the methanol plant unit continues from when a solve
// from its stored start fails (slot and value over the parameter defaults).
// The whole plant: 62 thousand Sm3/h of natural gas (the composition
// below) and 0.5 per cent argon in the oxygen; the rest as the defaults.
inline constexpr std::pair<int, double> kPlantDesignPoint[] = {{21, 62}, {31, 0.005}};
// Its natural gas: CO, CO2, H2, H2O, MeOH, CH4, N2 (in the inert slot),
// C2H6 to C6H14.
inline constexpr std::array<double, 12> kDesignNaturalGas = {0, 0.02, 0, 0, 0, 0.89, 0.009,
                                                             0.05, 0.02, 0.008, 0.002, 0.001};
// The synthesis loop: 283 thousand Sm3/h of the built-in synthesis gas at
// 150 C and the default recycle.
inline constexpr std::pair<int, double> kLoopDesignPoint[] = {{21, 283}, {22, 150}, {27, 1176.872}};

// The unit's built-in plant data.
// Feed gas: CO, CO2, H2, H2O, MeOH, CH4, Ar (inerts), C2H6 to C6H14.
inline constexpr std::array<double, 12> kBuiltInGasComp = {0.1845, 0.0897, 0.7014, 0, 0, 0.0207, 0.0037,
                                                           0,      0,      0,      0, 0};
// Catalyst activity profile: positions (m) and activities.
inline constexpr std::array<double, 5> kBuiltInActivityPos = {0, 0.8, 3.0, 5.0, 7.25};
inline constexpr std::array<double, 5> kBuiltInActivityVal = {1, 1, 1, 1, 1};
// Reactor grid, m; an eleventh element 1e-6 follows it.
inline constexpr std::array<double, 10> kBuiltInGrid = {0, 0.25, 0.37, 1.6, 2.95, 4.3, 5.65, 7.0, 7.25, 7.46};
// Start of the recycle solve: total flow (kmol/h), temperature (deg C), seven fractions.
inline constexpr std::array<double, 9> kBuiltInTearStart = {50000, 225, 0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0};
// Tear bounds of the loop model: eight lower, then eight upper. No
// component flow is bounded above 0 from below: a make-up gas without
// methane leaves none in the loop, and a cold high-pressure separator (below
// about 10 C) recycles less water than 2.5 kmol/h.
inline constexpr std::array<double, 16> kLoopModelTearBounds = {
    373.15, 0, 0, 0, 0, 0, 0, 500, 573.15, 150000, 150000, 150000, 150000, 150000, 150000, 150000};
// Start fractions of the equilibrium reactors' outlets (pre-reformer,
// primary, secondary, methanol reactor), one row of seven each.
inline constexpr std::array<std::array<double, 7>, 4> kBuiltInReactorStart = {{
    {0.0005, 0.03, 0.06, 0.6, 0, 0.3, 0.0095},
    {0.05, 0.06, 0.35, 0.36, 0, 0.16, 0.02},
    {0.13, 0.06, 0.47, 0.32, 0, 0.01, 0.01},
    {0.015, 0.05, 0.63, 0.015, 0.06, 0.18, 0.05},
}};
// Bounds of the reactors' outlet flows as fractions of the inlet flow, one
// row of seven lower and seven upper bounds each. The primary reformer's
// upper bounds are what its inlet's elements allow, whatever its inlet: no
// molecule holds more than one carbon atom or four hydrogen atoms, so CO,
// CO2 and CH4 stay within once the inlet flow, H2 and H2O within twice it
// (methanol and argon pass through it). A reformer at 850 C gives more
// hydrogen than half its inlet flow.
inline constexpr std::array<std::array<double, 14>, 4> kBuiltInReactorBounds = {{
    {1e-6, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 0.5, 1, 0.5},
    {1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0.4, 0.4, 1, 0.4, 0.4, 0.4, 0.4},
}};

} // namespace orv::methanol
