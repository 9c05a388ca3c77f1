// File names a configuration gives (report files, data files) are read and
// written under the working directory: absolute names and names with a ".."
// part, which could climb out of it, are refused.
#pragma once

#include <string_view>

namespace orv {

// Why a file name does not stay under the working directory.
enum class NameFault {
    kNone,         // a relative name below the working directory (or empty)
    kAbsolute,     // begins with "/" or "\"
    kDriveLetter,  // begins with a Windows drive letter and ":"
    kParent,       // has a ".." part between separators ("/" or "\")
};

// The first fault of the name in the order above; kNone for an empty name,
// which each caller judges by itself.
NameFault WorkingDirectoryNameFault(std::string_view name);

} // namespace orv
