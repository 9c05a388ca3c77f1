/*
 * Hands ReadConfiguration to the process model as the reader it calls with the new flowsheet it
 * creates, passing the statements' source and the methanol constants through.
 */
#include "configuration/load.hpp"

#include "configuration/parser.hpp"

namespace orv::configuration {

int LoadConfiguration(flowsheet::ProcessModel& model, int from_file, const std::string& path,
                      const ConfigurationLines& lines, flowsheet::MethanolConstants constants) {
    return model.LoadConfiguration(
        [&](flowsheet::Flowsheet& flowsheet) { return ReadConfiguration(flowsheet, from_file, path, lines); },
        constants);
}

} // namespace orv::configuration
