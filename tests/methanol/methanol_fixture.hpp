// Fixture of the methanol model's tests: a fresh model state, and channel 10
// (unopened, so the default output) collected line by line.
#pragma once

#include "common/channels.hpp"
#include "methanol/ex_model.hpp"
#include "methanol/plant_defaults.hpp"
#include "methanol/state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orv::methanol::test {

class MethanolTest : public ::testing::Test {
protected:
    void SetUp() override {
        state().reset();
        io::channels().reset();
        io::channels().set_default_output(&out_);
    }
    void TearDown() override { io::channels().reset(); }

    // The lines written on channel 10 since the last call.
    std::vector<std::string> take_lines() {
        std::vector<std::string> lines;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        out_.str("");
        return lines;
    }

private:
    std::ostringstream out_;
};

// The unit `m` with `controls` as Control entries after its own (a later
// entry of a name wins), initialised with the driver's constants as a
// configuration load does.
inline ExModel WithInputs(ExModel m, const std::vector<std::pair<std::string, double>>& controls) {
    for (const auto& [name, value] : controls) {
        flowsheet::ControlItem& c = m.lists.control.Append("full");
        c.name = name;
        c.value = value;
    }
    m.Init(kMethanolPlantDefaults);
    return m;
}

// A methanol plant unit with these Mode words and Control entries,
// initialised as a configuration load does.
inline ExModel MakeUnit(std::initializer_list<const char*> modes,
                        const std::vector<std::pair<std::string, double>>& controls = {}) {
    ExModel m("Meoh");
    for (const char* word : modes) m.lists.mode.Append("full") = word;
    return WithInputs(std::move(m), controls);
}

// Frees the unit's Control entry `control` for the optimiser, at `value`.
inline void Free(ExModel& m, int control, double value) {
    flowsheet::FreeItem& f = m.lists.free.Append("full");
    f.control = control;
    f.name = m.lists.control[control].name;
    m.lists.control[control].value = value;
}

// A value in Fortran's Ew.d form (0.dddE+xx, right-aligned in w), built from
// C's %e conversion: an independent reference for the message lines.
inline std::string fortran_e(double v, int w, int d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", d - 1, v);  // [-]m.ddde[+-]xx
    std::string s(buf);
    const bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    const std::size_t e = s.find('e');
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    int exponent = std::stoi(s.substr(e + 1)) + 1;
    if (v == 0.0) exponent = 0;
    // A three-digit exponent takes the place of the letter E.
    char ebuf[16];
    const int magnitude = exponent < 0 ? -exponent : exponent;
    std::snprintf(ebuf, sizeof ebuf, magnitude > 99 ? "%c%03d" : "E%c%02d", exponent < 0 ? '-' : '+', magnitude);
    std::string body = "0." + digits + ebuf;
    if (neg) body = "-" + body;
    const std::size_t lead = neg ? 1 : 0;
    if (static_cast<int>(body.size()) > w && body.compare(lead, 2, "0.") == 0) body.erase(lead, 1);  // the optional leading zero goes first
    return std::string(static_cast<std::size_t>(std::max(0, w - static_cast<int>(body.size()))), ' ') + body;
}

} // namespace orv::methanol::test
