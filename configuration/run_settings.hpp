// Handlers of the run-setting statements and of the Mark statements.
//
// Each mode statement converts one word, one that its catalogue row lists
// (the catalogue refuses any other, and a word that only holds a listed
// one), and picks its code; every statement overwrites what an earlier one
// set.
#pragma once

#include <string_view>

#include "configuration/parser.hpp"

namespace orv::configuration {

// Codes chosen by the mode words.
int CalculationModeOf(std::string_view word);  // OPTIMISE 2, SENSITIVITY 14, SIMULATE 1
int DerivationModeOf(std::string_view word);   // TWOSIDE 2, POLYNOMIAL 3, ONESIDE 1
int ModelModeOf(std::string_view word);        // APPROXIMATE 5, LOCAL 4, COMPLETE_GRADIENT 7, EXTERNAL 13, COMPLETE 3
int CompressorModeOf(std::string_view word);   // SIMPLE 6, COMPLETE 3
int OptimalModeOf(std::string_view word);      // ROBUST 9, NPSOL 10, FAST 8
int PrintModeOf(std::string_view word);        // PRINT 1, NO_PRINT 0

// SetCalculationMode(word) and the other mode statements.
void CalculationModeStatement(const Statement& statement);
void DerivationModeStatement(const Statement& statement);
void ModelModeStatement(const Statement& statement);
// Any statement line with "Termo" and "Mode(": SetTermoMode(model, phases).
void TermoModeStatement(const Statement& statement);
void CompressorModeStatement(const Statement& statement);
void OptimalModeStatement(const Statement& statement);
// SetModelIteration(limit, tolerance, tear stream name).
void ModelIterationStatement(const Statement& statement);
// SetOptimalIteration(passes, second integer, number).
void OptimalIterationStatement(const Statement& statement);
void PrintModeStatement(const Statement& statement);
// SetReportMode(name): the report switch and the report name.
void ReportStatement(const Statement& statement);
// A line with "Mark": each of "PreCalc", "MarkCalc" and "PostCalc" in it
// stores the current unit count in its section mark.
void MarkStatement(const Statement& statement);

} // namespace orv::configuration
