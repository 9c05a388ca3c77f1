/*
 * Reads each run-setting statement, turns its words into a code or number, writes it into the
 * flowsheet's calculation settings, and echoes the result. Each ...Of function maps a word to its
 * code by exact, case-sensitive comparison, and any word it does not recognise gets that mode's
 * default code. The matching ...Word function maps the stored code back to a word, so the echo
 * shows what was actually stored rather than what was typed. The Mark statement instead calls the
 * flowsheet's section-marking methods, one for each keyword found on the line.
 */
#include "configuration/run_settings.hpp"
#include "configuration/statement_helpers.hpp"

#include <string>

#include "flowsheet/flowsheet.hpp"
#include "properties/characterisation.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// The word that names a chosen code in the echo line.
const char* CalculationModeWord(int code) {
    // Any code not listed falls through to the default word, which is also the code
    // CalculationModeOf returns for an unknown word; the two functions therefore stay inverse for
    // every code they produce.
    switch (code) {
    case fs::calculation_mode::kOptimise: return "OPTIMISE";
    case fs::calculation_mode::kSensitivity: return "SENSITIVITY";
    default: return "SIMULATE";
    }
}

const char* DerivationModeWord(int code) {
    switch (code) {
    case fs::derivation_mode::kTwoSide: return "TWOSIDE";
    case fs::derivation_mode::kPolynomial: return "POLYNOMIAL";
    default: return "ONESIDE";
    }
}

const char* ModelModeWord(int code) {
    switch (code) {
    case fs::model_mode::kApproximate: return "APPROXIMATE";
    case fs::model_mode::kLocal: return "LOCAL";
    case fs::model_mode::kCompleteGradient: return "COMPLETE_GRADIENT";
    case fs::model_mode::kExternal: return "EXTERNAL";
    default: return "COMPLETE";
    }
}

const char* CompressorModeWord(int code) {
    // Only the SIMPLE code is told apart, so every other value echoes as COMPLETE.
    return code == fs::compressor_mode::kSimple ? "SIMPLE" : "COMPLETE";
}

const char* OptimalModeWord(int code) {
    switch (code) {
    case fs::optimal_mode::kRobust: return "ROBUST";
    case fs::optimal_mode::kNpsol: return "NPSOL";
    default: return "FAST";
    }
}

// Converts the one word of a mode statement.
std::string ModeWord(const Statement& statement) {
    std::string word;
    // A mode statement carries a single word, read here as a string.
    statement.Convert("%s", word);
    return word;
}

void EchoSetting(const Statement& statement, const char* name, const char* value) {
    // A blank line comes before each setting line; the name is left-aligned in 20 columns and the
    // value in 10.
    statement.Echo("\n\n %-20s %-10s", name, value);
}

} // namespace

// The comparison is exact, so "optimise" in lower case gives the SIMULATE code, just as an empty
// word does.
int CalculationModeOf(std::string_view word) {
    if (word == "OPTIMISE") return fs::calculation_mode::kOptimise;
    if (word == "SENSITIVITY") return fs::calculation_mode::kSensitivity;
    return fs::calculation_mode::kSimulate;
}

int DerivationModeOf(std::string_view word) {
    if (word == "TWOSIDE") return fs::derivation_mode::kTwoSide;
    if (word == "POLYNOMIAL") return fs::derivation_mode::kPolynomial;
    return fs::derivation_mode::kOneSide;
}

int ModelModeOf(std::string_view word) {
    if (word == "APPROXIMATE") return fs::model_mode::kApproximate;
    if (word == "LOCAL") return fs::model_mode::kLocal;
    if (word == "COMPLETE_GRADIENT") return fs::model_mode::kCompleteGradient;
    if (word == "EXTERNAL") return fs::model_mode::kExternal;
    return fs::model_mode::kComplete;
}

int CompressorModeOf(std::string_view word) {
    return word == "SIMPLE" ? fs::compressor_mode::kSimple : fs::compressor_mode::kComplete;
}

int OptimalModeOf(std::string_view word) {
    if (word == "ROBUST") return fs::optimal_mode::kRobust;
    if (word == "NPSOL") return fs::optimal_mode::kNpsol;
    return fs::optimal_mode::kFast;
}

int PrintModeOf(std::string_view word) {
    // Only the exact word PRINT gives 1; NO_PRINT and any other word give 0.
    return word == "PRINT" ? 1 : 0;
}

void CalculationModeStatement(const Statement& statement) {
    const int code = CalculationModeOf(ModeWord(statement));
    // This plain assignment overwrites any earlier CalculationMode, so the last such statement in
    // the file wins.
    statement.flowsheet().Settings().CalculationMode = code;
    EchoSetting(statement, "CalculationMode", CalculationModeWord(code));
}

void DerivationModeStatement(const Statement& statement) {
    const int code = DerivationModeOf(ModeWord(statement));
    statement.flowsheet().Settings().DerivationMode = code;
    EchoSetting(statement, "DerivationMode", DerivationModeWord(code));
}

void ModelModeStatement(const Statement& statement) {
    const int code = ModelModeOf(ModeWord(statement));
    statement.flowsheet().Settings().ModelMode = code;
    EchoSetting(statement, "ModelMode", ModelModeWord(code));
}

void TermoModeStatement(const Statement& statement) {
    std::string model_word;
    std::string phases_word;
    statement.Convert("%s %s", model_word, phases_word);
    fs::TermoModeSettings& termo = statement.flowsheet().Settings().TermoMode;
    // Each flag is 1 only for its exact word; any other model word is stored as 0 and echoed as
    // SRK, and any other phases word is echoed as TWOPHASE.
    termo.model = model_word == "HVSRK" ? 1 : 0;
    termo.phases = phases_word == "MULTIPHASE" ? 1 : 0;
    statement.Echo("\n\n %-20s %-10s %-10s", "TermoMode", termo.model == 1 ? "HVSRK" : "SRK",
                   termo.phases == 1 ? "MULTIPHASE" : "TWOPHASE");
}

void CompressorModeStatement(const Statement& statement) {
    const int code = CompressorModeOf(ModeWord(statement));
    statement.flowsheet().Settings().CompressorMode = code;
    EchoSetting(statement, "CompressorMode", CompressorModeWord(code));
}

void OptimalModeStatement(const Statement& statement) {
    const int code = OptimalModeOf(ModeWord(statement));
    statement.flowsheet().Settings().OptimalMode = code;
    EchoSetting(statement, "OptimalMode", OptimalModeWord(code));
}

void ModelIterationStatement(const Statement& statement) {
    int limit = 0;
    double tolerance = 0.0;
    std::string tear_name;
    statement.Convert("%d %f %s", limit, tolerance, tear_name);
    // The tolerance is checked before the tear stream is looked up and before any setting is
    // written.
    CheckLoopTolerance(statement, tolerance);
    // The loop loads the tear stream, so it needs a row of the table.
    const int tear_stream = statement.StreamRow(tear_name);
    // All three fields are written only after the tear stream's row has been found, and they are
    // written together.
    fs::ModelIterationSettings& iteration = statement.flowsheet().Settings().ModelIteration;
    iteration.max_passes = limit;
    iteration.tolerance = tolerance;
    iteration.tear_stream = tear_stream;
    // The echo shows the tear stream's name as typed, not the table row that was stored.
    statement.Echo("\n\n %-20s %-5d %-10.2g %-20s", "ModelIteration", limit, tolerance,
                   tear_name.c_str());
}

void OptimalIterationStatement(const Statement& statement) {
    int passes = 0;
    int second = 0;
    double value = 0.0;
    // The three values are stored as read, with no range check here.
    statement.Convert("%d %d %f", passes, second, value);
    fs::OptimalIterationSettings& iteration = statement.flowsheet().Settings().OptimalIteration;
    iteration.passes = passes;
    iteration.second = second;
    iteration.value = value;
    // This tolerance does not come from the statement: every OptimalIteration statement resets it
    // to 1e-10.
    iteration.fixed_tolerance = 1e-10;
    statement.Echo("\n\n %-20s %-5d %-5d %-10.2g", "OptimalIteration", passes, second, value);
}

void PrintModeStatement(const Statement& statement) {
    const int code = PrintModeOf(ModeWord(statement));
    statement.flowsheet().Settings().PrintMode = code;
    EchoSetting(statement, "PrintMode", code == 1 ? "PRINT" : "NO_PRINT");
}

void ReportStatement(const Statement& statement) {
    std::string name;
    statement.Convert("%s", name);
    // The length check runs before the switch or the name is set.
    statement.CheckLength(name, fs::Flowsheet::kMaxNameLength, "report name");
    fs::CalculationSettings& settings = statement.flowsheet().Settings();
    // This function only ever sets the switch to 1; nothing in this file sets it back to 0.
    settings.report_switch = 1;
    settings.report_name = name;
    statement.Echo("\n\n %-20s %-20s", "SetReport", name.c_str());
}

void MarkStatement(const Statement& statement) {
    fs::Flowsheet& flowsheet = statement.flowsheet();
    // The three tests are independent, so one line can mark several sections, always in the order
    // PreCalc, Calc, PostCalc. For example, "PreCalc PostCalc" echoes and marks both. Each echo
    // line is printed before its mark is taken.
    if (statement.LineContains("PreCalc")) {
        statement.Echo("\n\n %-20s", "MarkPreCalc");
        flowsheet.MarkPreCalc();
    }
    if (statement.LineContains("MarkCalc")) {
        statement.Echo("\n\n %-20s", "MarkCalc");
        flowsheet.MarkCalc();
    }
    if (statement.LineContains("PostCalc")) {
        statement.Echo("\n\n %-20s", "MarkPostCalc");
        flowsheet.MarkPostCalc();
    }
}

} // namespace orv::configuration
