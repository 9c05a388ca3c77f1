// Handlers of the statements of the recycle-compressor train: its creation,
// configuration and control mode, its three curves, its settings and those
// of its member valve, separator and cooler, and the train control that the
// speed-lock group's secant works to. Its optimisation roles are with the
// other role statements (role_statements.hpp).
//
// Settings statements write into the current unit (the last created), which
// must be a train. Temperatures are given in °C and stored in K; recycle
// shares in per cent and stored as fractions.
#pragma once

#include "configuration/parser.hpp"

namespace orv::configuration {

// SetRecycleCompressor(name, inlet, gas outlet, liquid outlet, water outlet).
void RecycleCompressorStatement(const Statement& statement);
// DEFAULT, PLAIN, VALVE_AFTER_COMPRESSOR or COOLER_AFTER_COMPRESSOR.
void ReCompConfigurationStatement(const Statement& statement);
// RECYCLE, SPEED, PRESSURE, SURGE or NO_CALC.
void ReCompControlModeStatement(const Statement& statement);
// Curves: (n, n values), all kept; n from 3 to 16.
void ReCompFlowDesignStatement(const Statement& statement);
void ReCompHeadDesignStatement(const Statement& statement);
void ReCompPowerEfficiencyDesignStatement(const Statement& statement);
void ReCompFacDesignStatement(const Statement& statement);       // (head, flow, efficiency factors), above 0
void ReCompSpeedDesignStatement(const Statement& statement);     // (design speed, rpm)
void ReCompSpeedControlStatement(const Statement& statement);    // (speed, rpm)
void ReCompPressureControlStatement(const Statement& statement); // (outlet pressure, bar)
void ReCompRecycleControlStatement(const Statement& statement);  // (recycle share, %)
void ReCompValveControlStatement(const Statement& statement);    // (member valve's pressure drop, bar)
void ReCompSeparatorDesignStatement(const Statement& statement); // (member separator's pressure drop, bar)
void ReCompCoolerDesignStatement(const Statement& statement);    // (member cooler's pressure drop, bar)
void ReCompCoolerControlStatement(const Statement& statement);   // (member cooler's outlet temperature, °C)
// (target outlet pressure, secant iteration limit, secant tolerance).
void ReCompTrainControlStatement(const Statement& statement);

} // namespace orv::configuration
