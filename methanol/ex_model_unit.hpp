// The methanol plant unit (code 25) as a unit kind of the flowsheet: its
// calculation, its initialisation at load, its exported blocks and its
// report on the methanol channel.
#pragma once

namespace orv::methanol {

// Registers the unit kind with the flowsheet's dispatch and the process
// model; the process components call it once before any run.
void InstallMethanolPlantUnit();

} // namespace orv::methanol
