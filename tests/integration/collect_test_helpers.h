// Helpers shared by the tests of the collect module: the log lines of a
// recording host with their colours.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace quorvane::testing {

using ColouredLine = std::pair<job::LogColour, std::string>;  // colour, UTF-8 text

inline std::vector<ColouredLine> coloured_lines(const RecordingHost& host) {
    std::vector<ColouredLine> out;
    for (const auto& line : host.lines) out.emplace_back(line.colour, utf8(line.text));
    return out;
}

}  // namespace quorvane::testing
