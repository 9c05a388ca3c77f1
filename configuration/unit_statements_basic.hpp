// Handlers of the statements of the basic units: short-cut, the feed-stream
// and compressor-data files, feed, valve, separator, mixer and splitter
// (creation and settings; their optimisation roles are in
// role_statements.hpp).
//
// Creating statements append a unit to the flowsheet; settings statements
// write into the current unit (the last created), which must be
// of the statement's kind. Stream arguments are stream names, turned into
// stream numbers of the stream table.
#pragma once

#include "configuration/parser.hpp"

namespace orv::configuration {

// SetShortCut(name, inlet, outlet).
void ShortCutStatement(const Statement& statement);
// ReadFeedStreams(file, first stream number, count) and
// ReadCompressorData(file, count): the file name names the unit; it must be
// a relative name of at most 39 characters without a ".." part.
void FeedStreamsStatement(const Statement& statement);
void CompressorDataStatement(const Statement& statement);

// SetFeed(name, outlet) and its settings.
void FeedStatement(const Statement& statement);
void FeedFlowControlStatement(const Statement& statement);   // (basis word, flow)
void FeedStateControlStatement(const Statement& statement);  // (8 state values, °C)
void FeedCompControlStatement(const Statement& statement);   // (basis word, n, n values)
void FeedScaleStatement(const Statement& statement);         // (factor)

// SetValve(name, inlet, outlet) and its settings.
void ValveStatement(const Statement& statement);
void ValveControlStatement(const Statement& statement);  // outlet pressure, or the drop with "Delta"
void ValveModeStatement(const Statement& statement);
void ValveTermoStatement(const Statement& statement);

// SetSeparator(name, inlet, vapour, liquid, water) and its settings.
void SeparatorStatement(const Statement& statement);
void SeparatorDesignStatement(const Statement& statement);
void SeparatorControlStatement(const Statement& statement);
void SeparatorModeStatement(const Statement& statement);
void SeparatorTermoStatement(const Statement& statement);

// SetMixer(name, inlet 1, inlet 2, outlet) and its settings.
void MixerStatement(const Statement& statement);
void MixerModeStatement(const Statement& statement);
void MixerTermoStatement(const Statement& statement);

// SetSplitter(name, inlet, outlet 1, outlet 2) and its control.
void SplitterStatement(const Statement& statement);
void SplitterControlStatement(const Statement& statement);

} // namespace orv::configuration
