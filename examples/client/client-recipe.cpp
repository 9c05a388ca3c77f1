// A client of the server on the session bus, written with the C++ client
// library (client/orv_client.hpp): it sends a configuration file, calculates
// once, and prints the error code and each process stream's name and flow,
// or why the calculation failed.
//
//   client-recipe CONFIG
#include "client/orv_client.hpp"
#include "client/run_command.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: client-recipe CONFIG\n";
        return 2;
    }
    try {
        // Connects to the session bus and creates an object in the server,
        // which the bus starts when it is not running; the object is
        // released when `server` goes out of scope.
        orv::client::OrvClient server;

        // The configuration lines as one column of texts, then one calculation.
        server.InData(orv::client::LineArray(orv::client::ReadConfigurationFile(argv[1])));
        server.Calculate();

        // OutData: cell (0,0) is the error code, 0 after a good run.
        const double code = server.OutData().AsArray().At(0, 0).AsDouble();
        std::cout << "error code " << code << '\n';
        if (code < 0) {
            // GetErrorText row 1: why, as the run printed it in the server.
            std::cout << server.GetErrorText().AsArray().At(1, 0).AsString() << '\n';
            return 3;
        }

        // GetArray(11): the stream names; GetArray(0): the process streams,
        // row r for the stream named in row r, column 4 its flow in ton/h.
        const orv::platform::Variant names = server.GetArray(11);
        const orv::platform::Variant streams = server.GetArray(0);
        for (std::size_t r = 0; r < names.AsArray().Rows(); ++r) {
            std::cout << names.AsArray().At(r, 0).AsString() << "  "
                      << streams.AsArray().At(r, 4).AsDouble() << " ton/h\n";
        }
        return 0;
    } catch (const std::exception& e) {
        // No server registered, the bus gone, a table not there.
        std::cerr << "client-recipe: " << e.what() << '\n';
        return 1;
    }
}
