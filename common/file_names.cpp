#include "common/file_names.hpp"

#include <cstddef>

namespace orv {

NameFault WorkingDirectoryNameFault(std::string_view name) {
    if (name.empty()) return NameFault::kNone;
    if (name.front() == '/' || name.front() == '\\') return NameFault::kAbsolute;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return NameFault::kDriveLetter;
    }
    // Each part between separators; only a whole ".." part climbs.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return NameFault::kParent;
        start = end + 1;
    }
    return NameFault::kNone;
}

} // namespace orv
