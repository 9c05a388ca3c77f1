// The fluid definition file: the plant fluid that the PVT package
// characterises. Free-format text: a header record (weight, characterisation
// mode, three plus-fraction options, component count n, at most 92), then n
// component records (name, code, mole fraction, molar mass in g/mol, critical
// pressure in atm, critical temperature in K, acentric factor, liquid density
// in g/cm3, normal boiling point in K). Each record starts on a new line and
// whatever follows its last value on that line is ignored.
#pragma once

#include "properties/pvt_backend.hpp"

#include <string>
#include <string_view>

namespace orv::properties {

// Channels of the fluid definition file and of its echo "TestRead.test".
constexpr int kFluidFileChannel = 50;
constexpr int kFluidEchoChannel = 28;

// Reads the file FNAME (trailing blanks are not part of the name) into
// position FLUID (1 to 5) of the per-fluid arrays, echoes it into
// "TestRead.test" in the data directory and flags implausible values there.
// IER is guard and result: a non-zero IER on entry reads nothing and stays as
// it is; a failure (file missing or unreadable, short header or records, more
// than 92 components, fluid position out of range) sets it to 1; success
// leaves it unchanged. Values read before a failure stay in the arrays.
void READFLUID(std::string_view FNAME, int FLUID, FluidInputs& fluids, int& IER);

// The same; a failure also says in `why` what failed, naming the file
// (missing, not a regular file, leading out of its folder, not readable,
// larger than the data-file size limit, a line longer than 750 characters,
// or which record is short or holds a value that is no number).
void READFLUID(std::string_view FNAME, int FLUID, FluidInputs& fluids, int& IER, std::string& why);

} // namespace orv::properties
