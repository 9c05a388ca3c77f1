// Loading a configuration into the process model: the model creates the new
// flowsheet and initialises it, the statement parser reads the statements
// into it.
#pragma once

#include <string>

#include "configuration/configuration_lines.hpp"
#include "flowsheet/process_model.hpp"

namespace orv::configuration {

// ProcessModel::LoadConfiguration with ReadConfiguration as its reader (from
// the lines when from_file is 0, else from the file at path): 1 when loaded,
// 0 when the configuration is refused.
int LoadConfiguration(flowsheet::ProcessModel& model, int from_file, const std::string& path,
                      const ConfigurationLines& lines, flowsheet::MethanolConstants constants);

} // namespace orv::configuration
