// Handlers of the statements of the expander, the simple compressor, the
// compressor on performance curves and the cooler: their creation, settings,
// curves and the compressor's surge heads.
//
// Creating statements append a unit to the flowsheet; settings statements
// write into the current unit (the last created), which must be of the
// statement's kind. Stream arguments are stream names, turned into stream
// numbers of the stream table. Temperatures are given in °C and stored in K.
#pragma once

#include <vector>

#include "configuration/parser.hpp"

namespace orv::configuration {

// A curve statement of a compressor or a train (the current unit must be of
// type_code): (n, n values) from the zero-flow end to the zero-head end,
// echoed with the values in value_format. Above 16 values the curve does not
// fit: "<statement_name>." and "Too many data on <too_many>", and the
// configuration fails; fewer than 3 values leave no curve point and are
// refused. The line is noted as the unit's curve of that kind, whose counts
// the checks after the last line hold equal.
std::vector<double> ReadCurve(const Statement& statement, int type_code, CurveKind kind, const char* statement_name,
                              const char* too_many, const char* echo, const char* value_format);

// SetExpander(name, inlet, outlet) and its settings.
void ExpanderStatement(const Statement& statement);
void ExpanderDesignStatement(const Statement& statement);   // (efficiency), above 0
void ExpanderControlStatement(const Statement& statement);  // (outlet pressure, bar)
void ExpanderTermoStatement(const Statement& statement);    // (INTERVAL, low, high bar)

// SetSimpleCompressor(name, inlet, outlet) and its settings.
void SimpleCompressorStatement(const Statement& statement);
void SimpleCompressorDesignStatement(const Statement& statement);   // (efficiency), above 0
void SimpleCompressorControlStatement(const Statement& statement);  // (outlet pressure, bar)

// SetCompressor(name, inlet, outlet) and the settings of a compressor on
// curves.
void CompressorStatement(const Statement& statement);
void CompressorConfigurationStatement(const Statement& statement);  // echoed, nothing stored
// Curves: (n, n values) from the zero-flow end to the zero-head end; n from
// 3 to 16, and every efficiency point above 0.
void CompFlowDesignStatement(const Statement& statement);
void CompHeadDesignStatement(const Statement& statement);
void CompPowerEfficiencyDesignStatement(const Statement& statement);
void CompFacDesignStatement(const Statement& statement);  // (head, flow, efficiency factors), above 0
void CompSpeedDesignStatement(const Statement& statement);    // (reference speed, rpm)
void CompSpeedControlStatement(const Statement& statement);   // (speed, rpm)
void CompPressureControlStatement(const Statement& statement);  // echoed, nothing stored

// SetCooler(name, inlet, outlet) and its settings.
void CoolerStatement(const Statement& statement);
void CoolerDesignStatement(const Statement& statement);   // (pressure drop, bar)
void CoolerControlStatement(const Statement& statement);  // (outlet temperature, °C)
void CoolerModeStatement(const Statement& statement);     // NOT_ENTALPHI or not
void CoolerTermoStatement(const Statement& statement);    // (INTERVAL, low, high °C)

} // namespace orv::configuration
