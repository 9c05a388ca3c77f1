// The fixed-width records of a characterisation file, read through a numbered
// channel one Fortran-style format a record, and its fixed-width texts: what
// the characterisation file's reader and the weaving of fluids share.
#pragma once

#include "common/fortran_format.hpp"

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv::pvt::charrecords {

// A record that is missing or cannot be read: the reader stops and reports
// the file as faulty.
struct ReadFailure {};

// Reads the records of one characterisation file from its channel.
class RecordReader {
public:
    explicit RecordReader(int channel) : channel_(channel) {}

    // The next record without its line end; end of file is a failure, and
    // so is a line beyond the limits of an input file, which the package
    // state's channel fault then names.
    std::string next();

    // The next record read with a one-record format. `reach` is the length
    // the record must have so that every value the caller keeps from it is
    // present: a value missing from a short record is a fault, not a zero.
    // A reach of 0 takes a record of any length.
    std::vector<orv::fmt::Value> fields(std::string_view format, std::size_t reach = 0);

private:
    int channel_;
};

// A value read by the formatted reader as an integer within lo to hi, a real
// or a text; a value of another kind (or an integer outside the range) is a
// failure.
int as_int(const orv::fmt::Value& v, long long lo = INT_MIN, long long hi = INT_MAX);
double as_real(const orv::fmt::Value& v);
std::string as_text(const orv::fmt::Value& v);

// `text` blank padded or cut to `width` characters. Widths count UTF-8
// characters, as the formatted reader's fields do, so a cut never splits one.
std::string fixed_width(std::string_view text, std::size_t width);

} // namespace orv::pvt::charrecords
