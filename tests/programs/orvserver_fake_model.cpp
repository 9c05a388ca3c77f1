// The server program over the calculation driver's recording fakes in place
// of the plant model, for the tests that start the server through the bus.
// When ORV_FAKE_SERVER_PID_FILE names a file, the program appends its
// process id to it at start, so that a test can watch it end. When
// ORV_FAKE_SERVER_CALCULATION_MS is set, every calculation pass takes that
// many milliseconds, as a long calculation would, after noting "calculating"
// in ORV_FAKE_SERVER_PID_FILE's file with ".calc" appended.
#include "fakes/recording_fakes.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs_bus.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    if (const char* pidFile = std::getenv("ORV_FAKE_SERVER_PID_FILE")) {
        std::ofstream(pidFile, std::ios::app) << ::getpid() << "\n";
    }
    orv::server::test::FakeSet fakes;
    int passMilliseconds = 0;
    if (const char* ms = std::getenv("ORV_FAKE_SERVER_CALCULATION_MS")) passMilliseconds = std::atoi(ms);
    orv::server::SetComponentFactory([&fakes, passMilliseconds] {
        orv::server::DriverComponents components = fakes.MakeComponents();
        if (passMilliseconds > 0) {
            fakes.model->onSetIteration = [passMilliseconds] {
                if (const char* pidFile = std::getenv("ORV_FAKE_SERVER_PID_FILE")) {
                    std::ofstream(std::string(pidFile) + ".calc", std::ios::app) << "calculating\n";
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(passMilliseconds));
            };
        }
        return components;
    });
    return orv::server::OrvServerMain(argc, argv);
}
