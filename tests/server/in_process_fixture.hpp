// Runs through the process components inside the test: the real process
// model and optimisation problem, flashing through the tests' ideal stand-in
// of the PVT package, with the example fluid in the data directory.
#pragma once

#include "properties/gate_fixture.hpp"
#include "properties/pvt_backend.hpp"
#include "server/calculation_driver.hpp"
#include "server/process_components.hpp"

namespace orv::server::test {

class InProcessFixture : public properties::testing::GateFixture {
protected:
    void SetUp() override {
        ResetProcessDriver();
        InstallProcessComponents();
        // The run flashes through the ideal stand-in, whatever package the
        // components install; the fixture restores the previous backend.
        properties::set_pvt_backend(&package_);
        install_example_fluid();
    }
    void TearDown() override {
        ResetProcessDriver();
        SetComponentFactory(nullptr);
    }
};

} // namespace orv::server::test
