// What the statement tests share: configuration lines from text, reading
// them into a flowsheet with the echo captured, and a refused read with its
// code and message.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "support/capture_stdout.hpp"

namespace orv::configuration::test_support {

inline ConfigurationLines Lines(const std::vector<std::string>& text) {
    ConfigurationLines lines;
    for (const std::string& line : text) EXPECT_TRUE(lines.Append(line));
    return lines;
}

// Reads the lines into the flowsheet and returns what was echoed.
inline std::string Read(flowsheet::Flowsheet& flowsheet, const std::vector<std::string>& text) {
    test::CaptureStdout out;
    EXPECT_EQ(ParseConfiguration(flowsheet, 0, " ", Lines(text)), 1);
    return out.text();
}

// What ReadConfiguration made of the lines (1 accepted, 0 refused), with
// the checks of the whole configuration, and what it printed.
struct Outcome {
    int result = 0;
    std::string printed;
};

inline Outcome ReadWhole(const std::vector<std::string>& text) {
    flowsheet::Flowsheet sheet;
    test::CaptureStdout out;
    Outcome o;
    o.result = ReadConfiguration(sheet, 0, " ", Lines(text));
    o.printed = out.text();
    return o;
}

// Reads the lines expecting a refusal with code -1 whose message holds the
// text; returns what was printed.
inline std::string Refused(const std::vector<std::string>& text, const std::string& message) {
    flowsheet::Flowsheet flowsheet;
    test::CaptureStdout out;
    try {
        ParseConfiguration(flowsheet, 0, " ", Lines(text));
        ADD_FAILURE() << "accepted; expected: " << message;
    } catch (const orv::FatalError& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    return out.text();
}

} // namespace orv::configuration::test_support
