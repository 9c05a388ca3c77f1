#include "methanol/conventions.hpp"

#include "common/channels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::methanol {

void write_message(std::string_view line) { io::channels().write_line(kMessageChannel, line); }

void refuse(std::string_view routine, const std::string& what) {
    throw FatalError(std::string(routine) + ": " + what, -1);
}

void require_size(std::string_view routine, std::string_view what, std::size_t size, long long n) {
    if (n < 0 || size < static_cast<std::size_t>(n))
        refuse(routine, std::string(what) + " holds " + std::to_string(size) + " values, " + std::to_string(n) +
                            " needed");
}

void check_slot(std::size_t size, int k) {
    if (k < 1 || k > kParamSlots || static_cast<std::size_t>(k) > size)
        refuse("slot", "parameter slot " + std::to_string(k) + " outside 1.." +
                           std::to_string(std::min<std::size_t>(size, kParamSlots)));
}

int truncate_to_int(double v, std::string_view what) {
    // Bounds of int that are exact doubles: every value strictly between
    // them truncates into range.
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
    if (!(v > lo && v < hi)) refuse("truncate_to_int", std::string(what) + " is not an integer value in range");
    return static_cast<int>(v);
}

} // namespace orv::methanol
