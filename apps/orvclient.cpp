// The command-line client: `orvclient run CONFIG [--bus]`.
#include "client/run_command.hpp"
#include "server/process_components.hpp"

int main(int argc, char** argv) {
    orv::server::InstallProcessComponents();
    return orv::client::OrvClientProgram(argc, argv);
}
