#include "server/result_tables.hpp"

#include <new>
#include <type_traits>

#include <sys/mman.h>

namespace orv::server {

static_assert(std::is_trivially_copyable_v<AutomationResultTables> &&
                  std::is_trivially_destructible_v<AutomationResultTables>,
              "the record must stay plain storage to live in anonymous pages");

// Fresh anonymous pages read as zero and are given memory by the system only
// when first written, so a record costs what a run fills, not its capacity.
ResultTablesPtr MakeResultTables() {
    void* pages = ::mmap(nullptr, sizeof(AutomationResultTables), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return ResultTablesPtr(std::launder(static_cast<AutomationResultTables*>(pages)));
}

void ResultTablesRelease::operator()(AutomationResultTables* tables) const noexcept {
    ::munmap(tables, sizeof(AutomationResultTables));
}

} // namespace orv::server
