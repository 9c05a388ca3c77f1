// Feed-stream unit (type code 41): at each calculation that is no refit pass
// it reads measured feed states and flows from a text file into a run of
// stream rows.
//
// File layout (items separated by white space, numbers read in single
// precision and widened): two words that are ignored, the flow factor, then
// per stream 27 numbers: phase-known flag, phase code, pressure-known flag,
// pressure (bar), temperature-known flag, temperature (K), enthalpy-known
// flag, enthalpy (kJ/kg) and the 19 component flows (ton/h), which are
// multiplied by the flow factor.
#pragma once

#include <string>
#include <string_view>

#include "flowsheet/flowsheet.hpp"
#include "properties/property_package.hpp"

namespace orv::flowsheet {

class StreamTable;

// The largest values a feed-stream file may give: a component flow (after
// the flow factor) of a million ton/h, an enthalpy of 100000 kJ/kg either
// way; both lie far beyond any process stream, and well inside what the
// result tables carry (values beyond 1e10 would reach a client as 0).
inline constexpr double kFeedFileMaxFlow_tph = 1e6;
inline constexpr double kFeedFileMaxEnthalpy_kJkg = 1e5;
// A row that marks both its temperature and its enthalpy known gives the
// enthalpy its composition has at its pressure and temperature within this
// margin (about 2 K of a gas's heating); a row at a nearly pure fluid's
// boiling point, whose enthalpy spans the heat of vaporisation within
// millikelvins, is accepted where its enthalpy gives back its temperature
// within the second margin.
inline constexpr double kFeedFileEnthalpyMargin_kJkg = 5.0;
inline constexpr double kFeedFileBoilingMargin_K = 0.1;

class FeedStreams {
public:
    StreamTable* table = nullptr;
    std::string file_name;  // relative to the working directory, at most 39 characters
    int first = 0;          // first stream number
    int count = 0;          // number of streams
    properties::PropertyPackage package;

    // Unless the table's pass mode is 3 (refit): ReadFeedStreams, then
    // CompleteStates.
    void Calc();

    // The rows as a plant can take them. A row that carries material and
    // gives one of temperature and enthalpy is flashed at its pressure and
    // that one (as a feed is flashed at its pressure and temperature), so
    // its stream has the whole state; a row that gives both stands as read
    // where they agree (JudgeEnthalpy). A row whose pressure or temperature
    // lies far outside the equation of
    // state's range is named (status::kOutsideEosRange, unit_findings.hpp)
    // and left empty. Rows that carry no material at all (a flow factor of
    // 0, or every flow 0) are named as status::kNoMaterial, which counts
    // where the plant then carries nothing. `factor` is the file's flow
    // factor.
    void CompleteStates(StreamTable& table, double factor);

private:
    // A row (s from 0) that gives both temperature and enthalpy: in a pass
    // that flashes (pass modes 1 and 2), its enthalpy against the one a
    // rigorous flash at its pressure and temperature gives. Beyond
    // kFeedFileEnthalpyMargin_kJkg (and not at a pure fluid's boiling
    // point) the file is refused (RefuseDataFile, status::kDataFileRefused)
    // naming the row, both enthalpies and which column to mark unknown. A
    // flash that fails, at the row's temperature or at its enthalpy, judges
    // nothing.
    void JudgeEnthalpy(int s, const Stream& row);
};

// Reads the file into rows first to first + count - 1. The rows are written
// directly (the table's count is not raised) and only when the whole file
// has been read. Throws orv::FatalError: code -1 for an unsafe file name
// (data_file.hpp) or rows outside 1 to 500; status::kDataFileRefused, after
// printing what is wrong, naming the file, for a file that cannot be opened
// ("Kan ikke åpne <file> for lesing.", the reason below it), that holds
// fewer numbers than its streams need, an item that is no finite number
// (naming its row and column), a negative flow factor or a negative flow, a
// value beyond its range (a flag other than 0 or 1, a phase code other than
// 0 to 3, a flow above kFeedFileMaxFlow_tph, a known enthalpy beyond
// kFeedFileMaxEnthalpy_kJkg), a pressure or temperature marked known at or
// below 0 (bar, K), or a row that carries material without its pressure, or
// without its temperature and its enthalpy, marked known. Returns the flow
// factor.
double ReadFeedStreams(StreamTable& table, std::string_view file_name, int first, int count);

// The dispatch entry of the unit kind.
void CalculateFeedStreams(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
