// Helpers shared by the tests of the collect module: the requests a test
// server has answered, recorded by its handler, and the log lines of a
// recording host with their colours.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace quorvane::testing {

// Recorded in the handler, before the answer leaves, so a request whose
// answer the client has had is always here (the server's own log of
// requests is written after the answer).
class AnsweredRequests {
public:
    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        targets_.push_back(request.target);
    }
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    int count(const std::string& target) const {
        int found = 0;
        for (const auto& seen : all()) found += seen == target;
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
};

using ColouredLine = std::pair<job::LogColour, std::string>;  // colour, UTF-8 text

inline std::vector<ColouredLine> coloured_lines(const RecordingHost& host) {
    std::vector<ColouredLine> out;
    for (const auto& line : host.lines) out.emplace_back(line.colour, utf8(line.text));
    return out;
}

}  // namespace quorvane::testing
