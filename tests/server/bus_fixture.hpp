// A private bus on which the server program is registered, so that the
// first call of a client starts it by activation: the registration's
// configuration and data folders lie in the test's directory, and the bus
// looks for activation files where the registration writes them.
#pragma once

#include "client/orv_client.hpp"
#include "support/private_bus.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::server::test {

class ServerOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& variable : ServerEnvironment()) {
            const std::size_t eq = variable.find('=');
            bus.SetEnvironment(variable.substr(0, eq), variable.substr(eq + 1));
        }
        bus.Start();
    }

    // Where the registration and the server program find their folders.
    std::vector<std::string> Folders() const {
        return {"XDG_CONFIG_HOME=" + (dir.path() / "config").string(),
                "XDG_DATA_HOME=" + (dir.path() / "data").string()};
    }

    // The environment of the servers the bus starts, which note their
    // process ids.
    std::vector<std::string> ServerEnvironment() const {
        std::vector<std::string> env = Folders();
        env.push_back("ORV_FAKE_SERVER_PID_FILE=" + PidFile().string());
        return env;
    }

    // The environment of the programs a test runs itself, with the private
    // bus as the session bus.
    std::vector<std::string> ProgramEnvironment() const {
        std::vector<std::string> env = Folders();
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.Address());
        return env;
    }

    void Register(const std::string& program) {
        const orv::test::ProgramResult r =
            orv::test::RunProgram({program, "-RegServer"}, ProgramEnvironment(), dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Registers the server program with the data directory "Plant data"
    // in the test's directory, holding the example fluid, as the README
    // says; returns the directory.
    std::filesystem::path RegisterWithExampleFluid() {
        const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
        const std::filesystem::path data = dir.path() / "Plant data";
        std::filesystem::create_directory(data);
        std::filesystem::copy_file(examples / "fluid" / "FLUID.DEF", data / "FLUID.DEF");
        const orv::test::ProgramResult r = orv::test::RunProgram(
            {ORV_SERVER_PROGRAM, "-RegServer", "--data-dir", data.string()}, ProgramEnvironment(), dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return data;
    }

    client::OrvClient::Options Client() const { return {bus.Address()}; }

    // Process ids of the fake-model servers started so far, in order.
    std::vector<pid_t> ServerPids() const {
        std::vector<pid_t> pids;
        std::ifstream in(PidFile());
        for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
        return pids;
    }

    // True while the process exists and has not ended.
    static bool Running(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return false;
        const std::size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' &&
               text[close + 2] != 'X';
    }

    // How often the bus has started the server.
    int Activations() const {
        const std::string log = bus.Log();
        const std::string mark = "Activating service name='OrvServer.OrvFuncs'";
        int n = 0;
        for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
        return n;
    }

    std::filesystem::path PidFile() const { return dir.path() / "server.pids"; }

    orv::test::ScopedTempDir dir;
    orv::test::PrivateBus bus{dir.path(), dir.path() / "data" / "dbus-1" / "services"};
};

} // namespace orv::server::test
