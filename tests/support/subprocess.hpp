// Running a program of the build from a test: its environment, exit status
// and outputs.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace orv::test {

// The test's environment with `overrides` ("NAME=value") in place of the
// variables of the same names.
inline std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> variables = overrides;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string variable = *e;
        const std::string name = variable.substr(0, variable.find('=') + 1);
        bool overridden = false;
        for (const std::string& own : overrides) overridden |= own.rfind(name, 0) == 0;
        if (!overridden) variables.push_back(variable);
    }
    return variables;
}

// Pointers into `strings` ending with a null pointer, for the exec family.
inline std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct ProgramResult {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits for the program; its exit status, or 128 + the signal that ended it.
inline int WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `arguments` (the program's path first) in the test's environment with
// `overrides`, waits for it, and returns its status and outputs, which pass
// through files in `directory`.
inline ProgramResult RunProgram(std::vector<std::string> arguments,
                                const std::vector<std::string>& overrides,
                                const std::filesystem::path& directory) {
    static int counter = 0;
    const std::string stem = (directory / ("program-" + std::to_string(counter++))).string();
    const std::string outFile = stem + ".out";
    const std::string errFile = stem + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> variables = MergedEnvironment(overrides);
    std::vector<char*> argv = NullTerminated(arguments);
    std::vector<char*> envp = NullTerminated(variables);
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(r));
    ProgramResult result;
    result.status = WaitForExit(pid);
    result.out = ReadText(outFile);
    result.err = ReadText(errFile);
    return result;
}

// Starts `arguments` (the program's path first) in `directory`, in the
// test's environment with `overrides`, in a process whose files may grow to
// at most `bytes` bytes when `bytes` is not 0 (RLIMIT_FSIZE, as `ulimit -f`
// or a service unit's LimitFSIZE= set it) and that starts with SIGXFSZ at
// its default, as a shell starts a command. Its standard error, and its
// standard output unless `output` names a file or device to write it to
// (a file is emptied) or `output_descriptor` is an open descriptor to
// write it to (as it stands: a pipe the test made non-blocking stays so), go
// to one pipe, to which no file-size limit applies: `pipe` receives its
// reading end.
inline pid_t StartProgram(std::vector<std::string> arguments, const std::vector<std::string>& overrides,
                          const std::filesystem::path& directory, rlim_t bytes, const std::string& output, int& pipe,
                          int output_descriptor = -1) {
    std::vector<std::string> variables = MergedEnvironment(overrides);
    std::vector<char*> argv = NullTerminated(arguments);
    std::vector<char*> envp = NullTerminated(variables);
    const std::string where = directory.string();
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until the program runs.
        const rlimit limit{bytes, bytes};
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        const int out = output_descriptor >= 0 ? output_descriptor
                        : output.empty()        ? ends[1]
                                                : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || (bytes != 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ||
            ::sigaction(SIGXFSZ, &standard, nullptr) != 0 || ::dup2(out, 1) < 0 || ::dup2(ends[1], 2) < 0 ||
            ::chdir(where.c_str()) != 0) {
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    pipe = ends[0];
    return pid;
}

// StartProgram with both outputs on the pipe `output` and the files limited
// to `bytes`.
inline pid_t StartWithFileSizeLimit(std::vector<std::string> arguments, const std::vector<std::string>& overrides,
                                    const std::filesystem::path& directory, rlim_t bytes, int& output) {
    return StartProgram(std::move(arguments), overrides, directory, bytes, "", output);
}

// Everything a pipe gives until its writers have closed it; closes it.
inline std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Runs `arguments` as StartProgram starts them, with the standard output
// written to `output` and the files limited to `bytes` (0: no limit), and
// waits for it: its exit status and error output.
inline ProgramResult RunProgramWritingTo(std::vector<std::string> arguments, const std::vector<std::string>& overrides,
                                         const std::filesystem::path& directory, const std::string& output,
                                         rlim_t bytes) {
    int errors = -1;
    const pid_t pid = StartProgram(std::move(arguments), overrides, directory, bytes, output, errors);
    ProgramResult result;
    result.err = ReadToEnd(errors);
    result.status = WaitForExit(pid);
    return result;
}

} // namespace orv::test
