// The methanol plant unit's judgement of its model's converged answer
// against physics, on the streams it exports: no flow below zero beyond
// round-off, every mole fraction within 0 to 1, the plant's C, H and O atoms
// and its inerts kept from its feeds to its products, no stream rising in
// pressure where no machine stands, and no compressor running backwards or
// with negative power.
#pragma once

#include <string>

namespace orv::methanol {

class ExModel;

// What makes the unit's last answer (kinds 1 and 2, its model_streams and
// model_results) no plant that can exist, in words naming the stream and the
// value ("stream 23 (the purge to fuel) has a molar flow of -2.29 kmol/h,
// below 0"); empty when it is one. Flows are judged to 1e-9 of the plant's
// feed (kmol/h), fractions to 1e-9, the element balances to 1e-7 of the
// feed, pressures to 1e-9 of their own.
std::string PlantFault(const ExModel& m);

} // namespace orv::methanol
