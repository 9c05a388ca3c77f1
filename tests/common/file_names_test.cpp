#include "common/file_names.hpp"

#include <gtest/gtest.h>

namespace {

using orv::NameFault;

// Report names and data-file names share this check: only a whole ".." part
// climbs out of the working directory; dots inside a name do not.
TEST(WorkingDirectoryNameFault, RefusesAbsoluteDriveAndParentNames) {
    const struct {
        const char* name;
        NameFault fault;
    } cases[] = {
        {"", NameFault::kNone},
        {"Rapport.rpt", NameFault::kNone},
        {"ut/Strømmer.rpt", NameFault::kNone},
        {"a..b", NameFault::kNone},
        {"./a", NameFault::kNone},
        {"...", NameFault::kNone},
        {"/tmp/a", NameFault::kAbsolute},
        {"\\\\server\\share", NameFault::kAbsolute},
        {"C:a", NameFault::kDriveLetter},
        {"z:\\a", NameFault::kDriveLetter},
        {"1:a", NameFault::kNone},
        {"..", NameFault::kParent},
        {"../a", NameFault::kParent},
        {"a/..", NameFault::kParent},
        {"a\\..\\b", NameFault::kParent},
        {"sub/../../a", NameFault::kParent},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orv::WorkingDirectoryNameFault(c.name), c.fault) << c.name;
    }
}

} // namespace
