/*
 * Runs the command-line client from arguments to exit status. OrvClientMain parses the arguments,
 * reads the configuration file into lines and picks an object in this process or a bus client,
 * then hands it to RunConfiguration. RunConfiguration loads the lines with InData and calls
 * Calculate until OutData cell (1,0) no longer says running or maxCalls is reached. PrintResults
 * then reads OutData and GetError once, builds the status and optimisation lines, and prints the
 * tables. OrvClientProgram wraps the whole run, so a failed write of standard output replaces the
 * run's status with 1.
 */
#include "client/run_command.hpp"

#include "client/checked_output.hpp"
#include "client/orv_client.hpp"
#include "client/printout.hpp"
#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "common/version.hpp"
#include "platform/file_size_limit.hpp"
#include "platform/switches.hpp"
#include "properties/data_directory.hpp"
#include "server/orvfuncs.hpp"

#include <charconv>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace orv::client {

namespace {

using platform::SafeArray;
using platform::Variant;

constexpr char kUsage[] = "usage: orvclient run CONFIG [--bus] [--data-dir DIR] [--max-calls N]";

// Exit status of a run whose calculation ended with a negative error code.
constexpr int kCalculationFailed = 3;

// What --help prints after the usage line.
std::string HelpText() {
    // Built at each call, so the default data directory shown is the one properties reports at
    // that moment; the adjacent literals join first, then operator+ appends the std::string
    // pieces.
    return "       orvclient --help | --version\n"
    "Sends the configuration file CONFIG to an automation object of the OrvServer\n"
    "process-model and optimisation server, calculates, and prints the status and\n"
    "every table that holds something. A pass-wise optimisation that has not\n"
    "finished after one Calculate is calculated again, up to --max-calls calls in\n"
    "all; the status says whether it finished, and how.\n"
    "\n"
    "Options:\n"
    "  --bus            calculate in the server on the session bus, which the bus\n"
    "                   starts when it is not running (register it first with\n"
    "                   \"orvserver -RegServer\"); without it the calculation runs in\n"
    "                   this process and needs no bus\n"
    "  --data-dir DIR   for a calculation in this process: the directory of the\n"
    "                   fluid definition file FLUID.DEF and the characterisation\n"
    "                   trace files, by default " + properties::default_data_directory().string() + ";\n"
    "                   a relative DIR is taken from the working directory. The\n"
    "                   server has an option of its own.\n"
    "  --max-calls N    at most N calls of Calculate for a pass-wise optimisation\n"
    "                   (default " + std::to_string(kDefaultMaxCalls) + ")\n"
    "  --help, -h       print this text and end\n"
    "  --version        print the version and end\n"
    "Report files, the characterisation files QARNMIX.CHR and QARN.RTN, Log.rpt and\n"
    "the column file Kolonne.data are written and read in the working directory.\n"
    "\n"
    "Exit status: 0 when the calculation ended without error; 3 when its error code\n"
    "is negative or the optimisation is unfinished (the status lines say what the\n"
    "code means, and the tables are still printed); 1 when the client itself failed\n"
    "(a file, the bus, its own output that could not be written whole); 2 after a\n"
    "usage error.\n";
}

// Where the optimisation stands (OutData cell (1,0)).
int OptimisationState(server::IOrvFuncs& object) {
    // A missing cell reads as kNone, so an object whose OutData lacks row 1 counts as no
    // optimisation and ends the Calculate loop.
    return StatusNumber(object.OutData(), 1, 0, server::optimisation_state::kNone);
}

// Whether the optimisation finished, and how: nothing for a run that is
// no optimisation.
std::string OptimisationLine(int state, int code, int minimiserCode, int calls) {
    // For example, calls 1 gives " after 1 call" and calls 3 gives " after 3 calls".
    const std::string after = CFormat(" after %d call%s", calls, calls == 1 ? "" : "s");
    if (state == server::optimisation_state::kRunning)
        return "unfinished" + after + ": another Calculate goes on with it (raise --max-calls)";
    // Any state but running or ended, kNone included, gives an empty line, which PrintStatus then
    // leaves out.
    if (state != server::optimisation_state::kEnded) return {};
    if (code >= 0) return "finished" + after + ": " + std::string(status::minimiser::Message(minimiserCode));
    const std::string_view how = status::minimiser::Message(minimiserCode);
    // Without a positive minimiser code that has a message, the line falls back to what the
    // calculation's own error code means.
    if (minimiserCode <= 0 || how.empty()) return "ended without its answer" + after + ": " + StatusMeaning(code);
    // A failed evaluation has its own code: what failed follows.
    const std::string failed = minimiserCode == status::minimiser::kStopped ? ": " + StatusMeaning(code) : "";
    return "ended without its answer" + after + ": " + std::string(how) + failed;
}

// Why the calculation failed, as it printed it (GetErrorText row 1), ending
// with its line; nothing when the object keeps no reason.
void PrintReason(const Variant& errorText, std::ostream& out) {
    // The reason is the text in row 1, column 0; any other shape or type prints nothing.
    if (errorText.Type() != platform::VarType::ArrayOfVariant || errorText.AsArray().Rows() < 2 ||
        errorText.AsArray().Columns() < 1) {
        return;
    }
    const Variant& cell = errorText.AsArray().At(1, 0);
    if (cell.Type() != platform::VarType::BSTR) return;
    const std::string& reason = cell.AsString();
    // A reason of only spaces and line ends counts as none, which also keeps back() below from
    // meeting an empty string.
    if (reason.find_first_not_of(" \n") == std::string::npos) return;
    out << reason;
    if (reason.back() != '\n') out << '\n';
}

} // namespace

std::vector<std::string> ReadConfigurationFile(const std::filesystem::path& file) {
    // Binary mode keeps any "\r", which the loop strips itself, so "\n" and "\r\n" files give the
    // same lines.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the configuration file " + file.string());
    std::vector<std::string> lines;
    std::string line;
    // getline keeps a last line that has no line end; an empty file gives no lines.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    // bad() rather than fail(): getline sets failbit at the end of the file, so only a real read
    // error throws.
    if (in.bad()) throw std::runtime_error("cannot read the configuration file " + file.string());
    return lines;
}

platform::Variant LineArray(const std::vector<std::string>& lines) {
    SafeArray array = SafeArray::Matrix(lines.size(), 1);
    for (std::size_t i = 0; i < lines.size(); ++i) array.At(i, 0) = Variant(lines[i]);
    return Variant(std::move(array));
}

int RunConfiguration(server::IOrvFuncs& object, const std::vector<std::string>& lines,
                     std::ostream& out, int maxCalls, bool printReason) {
    // The first Calculate is always made, even with maxCalls 1; with maxCalls 3 and an
    // optimisation still running, Calculate runs three times and calls ends at 3.
    object.InData(LineArray(lines));
    object.Calculate();
    int calls = 1;
    while (calls < maxCalls && OptimisationState(object) == server::optimisation_state::kRunning) {
        object.Calculate();
        ++calls;
    }
    return PrintResults(object, out, calls, printReason);
}

int PrintResults(server::IOrvFuncs& object, std::ostream& out, int calls, bool printReason) {
    // Each status number below comes from this one reading of OutData and GetError.
    const Variant outData = object.OutData();
    const Variant errors = object.GetError();
    const int state = StatusNumber(outData, 1, 0, server::optimisation_state::kNone);
    // A cell with no error code reads as status::kStopped.
    const int code = StatusNumber(outData, 0, 0, status::kStopped);
    // The reason comes before the status lines, as the calculation printed it.
    if (printReason && code < 0) PrintReason(object.GetErrorText(), out);
    // Running counts only while the code is not negative, so a negative code in a running
    // optimisation is reported as a failure with its own meaning.
    const bool running = code >= 0 && state == server::optimisation_state::kRunning;
    PrintStatus(outData, errors, out, running ? "no failure so far: the run goes on" : "",
                OptimisationLine(state, code, StatusNumber(errors, 1, 0, 0), calls));
    PrintTables(object, out);
    // A run the client stopped calling before it finished has no answer.
    if (running) return status::kOptimisationUnfinished;
    return code;
}

int OrvClientMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    platform::IgnoreFileSizeSignal();
    bool overBus = false;
    int maxCalls = kDefaultMaxCalls;
    std::optional<std::string> dataDirectory;
    std::vector<std::string> words;
    // Options and words may come in any order; for a repeated --data-dir or --max-calls, the last
    // one wins.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--bus") {
            overBus = true;
        } else if (const auto dir = platform::OptionValue(argc, argv, i, "--data-dir")) {
            if (dir->empty()) {
                err << "orvclient: --data-dir needs a directory\n" << kUsage << '\n';
                return 2;
            }
            dataDirectory = std::string(*dir);
        } else if (const auto given = platform::OptionValue(argc, argv, i, "--max-calls")) {
            const std::string_view number = *given;
            int value = 0;
            const auto [end, fault] = std::from_chars(number.data(), number.data() + number.size(), value);
            // from_chars rejects a leading '+' or space; the end check rejects trailing text such
            // as "5x", an overflow gives a fault, and value < 1 rejects 0 and negatives.
            if (number.empty() || fault != std::errc() || end != number.data() + number.size() || value < 1) {
                err << "orvclient: --max-calls takes a whole number of at least 1, not \"" << number << "\"\n"
                    << kUsage << '\n';
                return 2;
            }
            maxCalls = value;
        } else if (arg == "--help" || arg == "-h") {
            out << kUsage << '\n' << HelpText();
            return 0;
        } else if (arg == "--version") {
            out << "orvclient (OrvServer) " << ProjectVersion() << '\n';
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            err << "orvclient: unknown option " << arg << "\n" << kUsage << '\n';
            return 2;
        } else {
            words.emplace_back(arg);
        }
    }
    // Exactly two words are allowed: "run" and the configuration file.
    if (words.size() != 2 || words[0] != "run") {
        err << kUsage << '\n';
        return 2;
    }
    // This is checked after the loop, so the order of the two options does not matter.
    if (dataDirectory && overBus) {
        err << "orvclient: --data-dir applies to a calculation in this process; start the server with its own --data-dir\n";
        return 2;
    }
    try {
        // This runs inside the try and before the object exists, so a failure becomes exit status
        // 1 with its message.
        if (dataDirectory) properties::set_data_directory(*dataDirectory);
        const std::vector<std::string> lines = ReadConfigurationFile(words[1]);
        std::unique_ptr<server::IOrvFuncs> object;
        if (overBus) {
            object = std::make_unique<OrvClient>();
        } else {
            object = std::make_unique<server::OrvFuncs>();
        }
        // In process the calculation prints why it fails; the server's
        // output is not the client's, so the reason is read from the object.
        const int code = RunConfiguration(*object, lines, out, maxCalls, overBus);
        // The flush puts everything printed so far ahead of the return, and ahead of the error
        // line in the handler below.
        out.flush();
        // Every code that is not negative, however large, exits with 0.
        return code < 0 ? kCalculationFailed : 0;
    } catch (const std::exception& e) {
        out.flush();
        err << "orvclient: " << e.what() << '\n';
        return 1;
    }
}

int OrvClientProgram(int argc, const char* const* argv) {
    // Constructed before the run, so every write of std::cout is checked; Finish returns an empty
    // text when all of it was written and closed.
    CheckedStandardOutput output;
    const int status = OrvClientMain(argc, argv, std::cout, std::cerr);
    const std::string failure = output.Finish();
    if (failure.empty()) return status;
    std::cerr << "orvclient: " << failure << '\n';
    return 1;
}

} // namespace orv::client
