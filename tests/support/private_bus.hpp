// A private D-Bus daemon for one test, so that tests need neither a system
// nor a session bus: its own configuration in a directory of the test's
// (listening on a local socket there, with its own service directory for
// activation files), started by the test and killed at the end. Programs it
// starts by activation inherit the test's environment and find the bus in
// DBUS_STARTER_ADDRESS.
#pragma once

#include "subprocess.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orv::test {

// Polls `done` every few milliseconds until it holds or `limit` has passed;
// returns its last answer. A wait for something to happen, not a timing.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class PrivateBus {
public:
    // The bus's files go into `directory`, which must exist; the socket path
    // must stay short (unix socket paths hold about 100 bytes). Activation
    // files are looked for in `services` (by default a folder of
    // `directory`).
    explicit PrivateBus(std::filesystem::path directory, std::filesystem::path services = {})
        : directory_(std::move(directory)),
          services_(services.empty() ? directory_ / "services" : std::move(services)) {
        std::filesystem::create_directories(services_);
    }
    ~PrivateBus() { Stop(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // An activation file: a call to `name` starts `program`.
    void AddService(const std::string& name, const std::filesystem::path& program) {
        std::ofstream out(services_ / (name + ".service"));
        out << "[D-BUS Service]\nName=" << name << "\nExec=" << program.string() << "\n";
        if (!out) throw std::runtime_error("cannot write the activation file for " + name);
    }

    // A variable of the environment in which the daemon, and every program
    // it starts, runs; set before Start.
    void SetEnvironment(const std::string& name, const std::string& value) {
        environment_.push_back(name + "=" + value);
    }

    // Starts the daemon and waits for its address.
    void Start() {
        const std::filesystem::path config = directory_ / "bus.conf";
        {
            std::ofstream out(config);
            out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <listen>unix:dir="
                << directory_.string()
                << "</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <servicedir>"
                << services_.string()
                << "</servicedir>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n";
            if (!out) throw std::runtime_error("cannot write " + config.string());
        }
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        const std::string log = (directory_ / "bus.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string configArg = "--config-file=" + config.string();
        std::vector<std::string> args = {"dbus-daemon", configArg, "--nofork", "--nopidfile",
                                         "--print-address=3"};
        std::vector<char*> argv = NullTerminated(args);
        std::vector<std::string> variables = MergedEnvironment(environment_);
        std::vector<char*> envp = NullTerminated(variables);
        const int r = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (r != 0) {
            ::close(pipeFds[0]);
            pid_ = -1;
            throw std::runtime_error(std::string("cannot start dbus-daemon: ") + std::strerror(r));
        }
        address_ = ReadLine(pipeFds[0]);
        ::close(pipeFds[0]);
        if (address_.empty()) {
            Stop();
            throw std::runtime_error("dbus-daemon printed no address; see " + log);
        }
    }

    // Kills the daemon; programs it started lose their bus.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    // What the daemon wrote to its log so far (activations among others).
    std::string Log() const {
        std::ifstream in(directory_ / "bus.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    const std::string& Address() const { return address_; }
    // The daemon's process id; -1 when it is not running.
    pid_t Pid() const { return pid_; }
    const std::filesystem::path& Directory() const { return directory_; }

private:
    static std::string ReadLine(int fd) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char ch = 0;
            const ssize_t n = ::read(fd, &ch, 1);
            if (n <= 0 || ch == '\n') break;
            line += ch;
        }
        return line;
    }

    std::filesystem::path directory_;
    std::filesystem::path services_;
    std::vector<std::string> environment_;
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace orv::test
