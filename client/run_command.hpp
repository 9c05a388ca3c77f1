// The command-line client's work: `orvclient run CONFIG [--bus]` sends the
// lines of the configuration file to an automation object, calculates (again
// while a pass-wise optimisation is unfinished, up to --max-calls calls) and
// prints the status and every table that holds something, readably.
// Without --bus the object lives in this process (no bus needed); with it the
// object lives in the server, which the session bus starts when needed.
#pragma once

#include "server/orvfuncs.hpp"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace orv::client {

// The lines of a configuration file, each without its line end ("\n" or
// "\r\n"). std::runtime_error naming the file when it cannot be read.
std::vector<std::string> ReadConfigurationFile(const std::filesystem::path& file);

// The lines as the one-column array of texts that InData takes.
platform::Variant LineArray(const std::vector<std::string>& lines);

// Calls of Calculate a run makes at the most unless --max-calls says
// otherwise: enough for the examples' pass-wise optimisations.
inline constexpr int kDefaultMaxCalls = 100;

// InData with the lines, one Calculate, and further ones while a pass-wise
// optimisation is unfinished (OutData cell (1,0)), up to maxCalls calls in
// all; then PrintResults. Returns what PrintResults returns.
int RunConfiguration(server::IOrvFuncs& object, const std::vector<std::string>& lines,
                     std::ostream& out, int maxCalls = kDefaultMaxCalls, bool printReason = false);

// The status (error code with what it means, the minimiser's error code
// and type), then every table that holds something, as client/printout.hpp
// prints them. For an optimisation a status line says whether it finished
// after `calls` calls of Calculate, and how. With printReason, a failed
// calculation's reason (GetErrorText row 1: the messages it printed) comes
// first, as the calculation printed it: for an object in the server, whose
// output the client does not see. Returns the error code (-1 when OutData
// holds none), or kOptimisationUnfinished (-925) for an optimisation still
// running.
int PrintResults(server::IOrvFuncs& object, std::ostream& out, int calls = 1, bool printReason = false);

// The program: parses the arguments (--help and --version print and end),
// runs, and reports failures as one line
// "orvclient: ..." on `err`. Returns 0, 3 when the calculation's error code
// is negative, 1 after a failure of the client, 2 after a usage error.
int OrvClientMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The program as its executable runs it: OrvClientMain on the process's
// standard output and error, with every write of the standard output
// checked (client/checked_output.hpp). An output that could not be written
// or closed ends the program with 1 and one line on standard error naming
// the output and the reason, whatever the run's own status.
int OrvClientProgram(int argc, const char* const* argv);

} // namespace orv::client
