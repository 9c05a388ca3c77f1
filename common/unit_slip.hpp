// The unit a value far outside its range was most likely given in: read in
// another unit (kPa or Pa for bar, kelvin for degrees Celsius, Sm3/h for
// thousand Sm3/h), it would lie inside the range. Refusals and findings name
// it ("given in kPa it would be 30 bar").
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orv::units {

// Another unit a value may have been given in, and how a value in it
// becomes one in the expected unit: expected = given * scale + offset.
struct Reading {
    std::string_view given;  // how the text says it: "in kPa", "in K", "as a fraction"
    double scale = 1.0;
    double offset = 0.0;
};

// Pressures in bar read as pascal or kilopascal.
inline constexpr Reading kPressureReadings[] = {{"in Pa", 1e-5, 0.0}, {"in kPa", 1e-2, 0.0}};

// The first reading that puts `value` within [lo, hi], said as "given in
// kPa it would be 30 bar" (the value to six figures, `unit` the expected
// unit's name); empty when no reading does.
std::string LikelySlip(double value, double lo, double hi, std::span<const Reading> readings,
                       std::string_view unit);

} // namespace orv::units
