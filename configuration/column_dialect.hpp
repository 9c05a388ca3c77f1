// The column dialect: the statements of the column file "Kolonne.data",
// which every column reads into its own sub-flowsheet. The file uses the
// configuration's keywords, qualifier words and conversions; its catalogue
// (statement_catalogue.cpp) lists its statements with their arguments:
// streams are numbers of the column's own stream table (1 to 500), names
// have at most 19 characters, and several statements take an older, shorter
// argument set. Where a statement reads the same, or reads its arguments as
// the catalogue lists them (creating statements, Free statements,
// constraints and objective terms on streams), the configuration's handler
// serves both; the handlers here are those that differ.
//
// Temperatures are °C like the configuration's, except that of
// SetFeedStateControl, which the column file gives in K.
#pragma once

#include <string>

#include "configuration/parser.hpp"

namespace orv::flowsheet {
class ColumnFlowsheet;
}

namespace orv::configuration {

// Reads the column file at path into the sub-flowsheet, opened as the data
// files are (ParseFile). Returns 1 after the last line; prints "Kan ikke
// åpne <path> for lesing." and the reason on a line of its own, and returns
// 0 with `why` (when given) naming the file and the reason, when the file
// cannot be opened. A refused line throws orv::FatalError, its message
// naming the file and the line.
int ReadColumnConfiguration(flowsheet::ColumnFlowsheet& sub_flowsheet, const std::string& path,
                            std::string* why = nullptr);

// Feed: (flow) with no basis word; the state with its temperature in K;
// (n, n flows) with no basis word, the values the component flows (n at
// most 19).
void DialectFeedFlowControlStatement(const Statement& statement);
void DialectFeedStateControlStatement(const Statement& statement);
void DialectFeedCompControlStatement(const Statement& statement);

// The valve's outlet pressure; its control mode stays as it was made.
void DialectValveControlStatement(const Statement& statement);
// (word, value): ALFA or FLOW (the catalogue refuses any other word, VOL
// among them).
void DialectSplitterControlStatement(const Statement& statement);
// The column-dialect compressor (code 6): (name, inlet, outlet); its
// configuration word (stored); the three curves (n and n values, 3 to 16);
// (head, flow, efficiency factors); (surge head), unless CompressorMode is
// SIMPLE; the outlet pressure (set point; free with its bounds); bounds of
// the discharge temperature (°C) and of the power; the power price; the
// recycle fraction (a plain fraction: control, free, constrained unless
// SIMPLE); the design speed and the speed (control, free). Its lock group
// is the configuration's SetCompSpeedLock.
void DialectCompressorStatement(const Statement& statement);
void DialectCompressorConfigurationStatement(const Statement& statement);
void DialectCompFlowDesignStatement(const Statement& statement);
void DialectCompHeadDesignStatement(const Statement& statement);
void DialectCompPowerEfficiencyDesignStatement(const Statement& statement);
void DialectCompFacDesignStatement(const Statement& statement);
void DialectCompSurgeConstraintStatement(const Statement& statement);
void DialectCompPressureControlStatement(const Statement& statement);
void DialectCompPressureFreeStatement(const Statement& statement);
void DialectCompTemperatureConstraintStatement(const Statement& statement);
void DialectCompPowerConstraintStatement(const Statement& statement);
void DialectCompPowerMinimiseStatement(const Statement& statement);
void DialectCompRecycleControlStatement(const Statement& statement);
void DialectCompRecycleFreeStatement(const Statement& statement);
void DialectCompRecycleConstraintStatement(const Statement& statement);
void DialectCompSpeedDesignStatement(const Statement& statement);
void DialectCompSpeedControlStatement(const Statement& statement);
void DialectCompSpeedFreeStatement(const Statement& statement);

// A Lock statement (SetValveLock, SetSeparatorLock, SetExpanderLock,
// SetCompSpeedLock) is refused: a column shares no value between its units,
// and the optimiser moves none of their pressures or speeds.
void DialectLockStatement(const Statement& statement);

// Run settings: OPTIMISE or SIMULATE; APPROXIMATE, LOCAL or
// COMPLETE_GRADIENT, else COMPLETE; (limit, tolerance, tear stream number).
void DialectCalculationModeStatement(const Statement& statement);
void DialectModelModeStatement(const Statement& statement);
void DialectModelIterationStatement(const Statement& statement);

} // namespace orv::configuration
