// Helpers shared by the fuzz targets: cutting one input into fields, a job
// host that shows nothing, and the failure report. A failed invariant aborts, so libFuzzer keeps
// the input and the corpus replay test fails on it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "job/job_host.h"

namespace quorvane::fuzz {

// A job host for targets that run job code: every line and message dropped.
class SilentHost : public job::JobHost {
  public:
    void log_line(const std::string&, const std::string&, job::LogColour) override {}
    void set_download_enabled(bool) override {}
    void show_open_folder() override {}
    void show_message(const std::string&, const std::string&) override {}
};

// The input cut at its first `count - 1` line feeds: the last field keeps
// every further line feed. Missing fields are empty.
//   "a\nb\nc\nd", 3 => {"a", "b", "c\nd"}
inline std::vector<std::string_view> fields(const std::uint8_t* data, std::size_t size,
                                            std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t cut = rest.find('\n');
        if (cut == std::string_view::npos) {
            out.push_back(rest);
            rest = {};
            continue;
        }
        out.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 1);
    }
    out.push_back(rest);
    return out;
}

// True when every lead byte (0x81-0xFE) is followed by a trail byte
// (0x40-0x7E or 0x80-0xFE): text that is GBK by the strict two-byte rule.
inline bool well_formed_gbk(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x81 || c == 0xFF) continue;
        if (i + 1 >= text.size()) return false;
        const auto trail = static_cast<unsigned char>(text[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
    }
    return true;
}

[[noreturn]] inline void invariant_failed(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant failed: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "  ");
        for (unsigned char c : detail) {
            if (c >= 0x20 && c < 0x7F && c != '\\')
                std::fputc(c, stderr);
            else
                std::fprintf(stderr, "\\x%02X", c);
        }
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

#define QUORVANE_FUZZ_CHECK(condition, detail)                                    \
    do {                                                                          \
        if (!(condition)) ::quorvane::fuzz::invariant_failed(#condition, detail); \
    } while (0)

// A folder of this process's own for targets that need files, on a RAM
// file system where there is one (their writes sync every file), removed
// when the process ends.
inline const std::string& scratch_folder() {
    static const std::string folder = [] {
        std::error_code ignored;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ignored)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        const auto path = base / ("quorvane-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path, ignored);
        return path.string();
    }();
    static const bool cleaned_at_exit = [] {
        return std::atexit([] {
                   std::error_code ignored;
                   std::filesystem::remove_all(scratch_folder(), ignored);
               }) == 0;
    }();
    (void)cleaned_at_exit;
    return folder;
}

}  // namespace quorvane::fuzz
