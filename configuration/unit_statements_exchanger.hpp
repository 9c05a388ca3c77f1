// Handlers of the statements of the counter-current heat exchanger and the
// pump: their creation and settings, and the exchanger's sequence, which
// can add a second entry of the same exchanger later in the unit order.
//
// Creating statements append a unit to the flowsheet; settings statements
// write into the current unit (the last created), which must be of the
// statement's kind. Stream arguments are stream names, turned into stream
// numbers of the stream table. Temperatures are given in °C and stored in K.
#pragma once

#include "configuration/parser.hpp"

namespace orv::configuration {

// SetCounterExchanger(name, side-1 inlet, side-2 inlet, side-1 outlet,
// side-2 outlet): side-2 option TEMPERATURE, sequence FULL.
void CounterExchangerStatement(const Statement& statement);
void CounterExchangerControlStatement(const Statement& statement);  // (side-1 outlet temperature, °C)
void CounterExchangerModeStatement(const Statement& statement);     // NOT_TEMPERATURE or not
// (exchanger name, FIRST, SECOND or FULL). FIRST and FULL set the current
// unit's sequence; SECOND appends a copy of the first exchanger of that
// name, with sequence SECOND. SECOND naming no unit, or a unit that is no
// counter-current exchanger, is refused.
void CounterExchangerSequenceStatement(const Statement& statement);

// SetPump(name, inlet, outlet) and its outlet pressure (bar).
void PumpStatement(const Statement& statement);
void PumpControlStatement(const Statement& statement);

} // namespace orv::configuration
