#include "common/unit_slip.hpp"

#include "common/cformat.hpp"

#include <cmath>

namespace orv::units {

std::string LikelySlip(double value, double lo, double hi, std::span<const Reading> readings,
                       std::string_view unit) {
    if (!std::isfinite(value)) return {};
    for (const Reading& r : readings) {
        const double v = value * r.scale + r.offset;
        if (v >= lo && v <= hi)
            return CFormat("given %.*s it would be %.6g %.*s", static_cast<int>(r.given.size()), r.given.data(), v,
                           static_cast<int>(unit.size()), unit.data());
    }
    return {};
}

} // namespace orv::units
