// The INI reader and writer over arbitrary texts: the input is a section
// name, a line feed, a key name, a line feed, a value, a line feed, then the
// INI text. Reading never fails; a value written under a plain section and
// key reads back as written (its first line, trimmed), and writing back the
// value that was read changes nothing a reader sees.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/ini_file.h"
#include "text/gbk_text.h"

namespace {

using namespace quorvane;

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A name a section header or key line can carry and give back: one line,
// not blank, ending on a whole character; a section name without "]", a key
// without "=" that does not look like a header or a comment.
bool plain_name(std::string_view name) {
    return !trim(name).empty() && name.find_first_of("\r\n") == std::string_view::npos &&
           fuzz::well_formed_gbk(name);
}
bool plain_section(std::string_view section) {
    return plain_name(section) && text::find(section, "]") == text::npos;
}
bool plain_key(std::string_view key) {
    const auto trimmed = trim(key);
    return plain_name(key) && key.find('=') == std::string_view::npos && trimmed.front() != '[' &&
           trimmed.front() != ';';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    const auto input = fuzz::fields(data, size, 4);
    const std::string_view section = input[0], key = input[1], value = input[2], ini = input[3];

    const auto before = platform::find_profile_value(ini, section, key);
    const std::string written = platform::with_profile_value(ini, section, key, value);
    if (!plain_section(section) || !plain_key(key)) return 0;

    const std::string_view first_line = value.substr(0, value.find_first_of("\r\n"));
    const auto after = platform::find_profile_value(written, section, key);
    QUORVANE_FUZZ_CHECK(after && *after == trim(first_line), written);

    // Writing the value that was there changes nothing a reader sees (a
    // value holding a lone CR reads whole but is written up to the CR).
    if (before && before->find_first_of("\r\n") == std::string::npos) {
        const std::string same = platform::with_profile_value(ini, section, key, *before);
        QUORVANE_FUZZ_CHECK(platform::find_profile_value(same, section, key) == before, same);
    }
    return 0;
}
