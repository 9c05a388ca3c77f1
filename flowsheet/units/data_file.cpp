#include "flowsheet/units/data_file.hpp"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "common/cformat.hpp"
#include "common/confined_open.hpp"
#include "common/error.hpp"
#include "common/file_names.hpp"
#include "common/status_codes.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

std::optional<std::string> DataFileNameProblem(std::string_view name) {
    if (name.empty()) return std::string("the data-file name is empty");
    if (name.size() > kMaxDataFileNameLength) {
        return CFormat("the data-file name %s is longer than %d characters", std::string(name).c_str(),
                       static_cast<int>(kMaxDataFileNameLength));
    }
    switch (WorkingDirectoryNameFault(name)) {
    case NameFault::kNone:
        break;
    case NameFault::kAbsolute:
    case NameFault::kDriveLetter:
        return CFormat("the data-file name %s is absolute; data files are read from the working directory",
                       std::string(name).c_str());
    case NameFault::kParent:
        return CFormat("the data-file name %s leaves the working directory (\"..\")", std::string(name).c_str());
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> ReadWords(const std::string& file_name, std::string& why) {
    const auto content = ReadConfinedFile(file_name, DataFileSizeLimit(), why);
    if (!content) return std::nullopt;
    std::istringstream in(*content);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

void RefuseDataFile(const char* kind, const char* statement, const std::string& file, const std::string& what,
                    const std::string& fix) {
    Fail(CFormat("\n\n %s file %s (%s): %s. %s.\n", kind, file.c_str(), statement, what.c_str(), fix.c_str()),
         status::kDataFileRefused);
}

bool ParseSingle(std::string_view word, double& value) {
    const std::string text(word);
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    value = static_cast<double>(v);
    return true;
}

} // namespace orv::flowsheet
