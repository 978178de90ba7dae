// INI profile strings: read one key with a default, write one key, the way
// the desktop platform's profile-string service does it. Section and key
// names match ignoring ASCII letter case; spaces around names and values are
// ignored; a value is read into a 10240-byte buffer, so it comes back cut to
// 10239 bytes. A write changes only the key's own line (or adds the key, the
// section or the file when missing) and keeps every other line, comment and
// section byte for byte; written lines end with CR LF. Files are GBK bytes.
// Failures are results: a missing or unreadable file, or a path that is not
// a regular file, reads as the default; a write that cannot be made returns
// false and leaves the old file whole (the new content goes to a temporary
// file that is renamed over it). A write reads and replaces the file under
// the lock of shared_file.h, so concurrent writers never undo each other.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform {

// Size of the buffer a value is read into, terminator included.
inline constexpr std::size_t kProfileBufferSize = 10240;

// The value of `key` in `section` of an INI text, trimmed, not yet cut to
// the buffer; nullopt when the section or the key is missing. The first
// section of that name that holds the key wins.
std::optional<std::string> find_profile_value(std::string_view ini_text, std::string_view section,
                                              std::string_view key);

// The INI text with `key` in `section` set to `value`: the key's first line
// is replaced in place, or the key is added after the last line of the
// section, or the section is added at the end. A value is cut at its first
// line break, which is where a later read would stop anyway.
std::string with_profile_value(std::string_view ini_text, std::string_view section,
                               std::string_view key, std::string_view value);

// `file_text` is a path text (see platform.h). The default loses trailing
// blanks and, like a stored value, is cut to kProfileBufferSize - 1 bytes.
std::string read_profile_string(std::string_view file_text, std::string_view section,
                                std::string_view key, std::string_view default_value);

// Creates the file when missing (its folder must exist). False when the
// section or key name is empty or the file could not be written.
bool write_profile_string(std::string_view file_text, std::string_view section,
                          std::string_view key, std::string_view value);

}  // namespace quorvane::platform
