#include "platform/ini_file.h"

#include "platform/shared_file.h"
#include "text/gbk_text.h"

namespace quorvane::platform {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kLineEnd = "\r\n";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

std::string_view trim_right(std::string_view text) {
    const auto last = text.find_last_not_of(kBlanks);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

enum class LineKind { other, section, key };

// One line of the file: where it lies, what it is, and for a section or key
// line its (trimmed) name and value.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;   // end of the content, before the line break
    std::size_t next = 0;  // start of the following line
    LineKind kind = LineKind::other;
    std::string_view name;
    std::string_view value;
};

// The line that starts at `begin` (< text.size()). Lines are read one at a
// time and never collected: a large file costs one pass per read and no
// memory beyond the text.
Line line_at(std::string_view text, std::size_t begin) {
    Line line;
    line.begin = begin;
    const auto newline = text.find('\n', begin);
    line.next = newline == std::string_view::npos ? text.size() : newline + 1;
    line.end = newline == std::string_view::npos ? text.size() : newline;
    if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;

    const std::string_view content = trim(text.substr(line.begin, line.end - line.begin));
    if (!content.empty() && content.front() == '[') {
        // A GBK trail byte can be 0x5D, so look for "]" character-wise.
        const std::string_view inner = content.substr(1);
        const auto close = text::find(inner, "]");
        line.kind = LineKind::section;
        line.name = trim(close == text::npos ? inner : inner.substr(0, close));
    } else if (!content.empty() && content.front() != ';') {
        const auto equals = content.find('=');  // 0x3D is never a trail byte
        if (equals != std::string_view::npos) {
            line.kind = LineKind::key;
            line.name = trim(content.substr(0, equals));
            line.value = trim(content.substr(equals + 1));
        }
    }
    return line;
}

// The first key line named `key` inside a section named `section`.
std::optional<Line> find_key_line(std::string_view text, std::string_view section,
                                  std::string_view key) {
    bool in_section = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const Line line = line_at(text, pos);
        pos = line.next;
        if (line.kind == LineKind::section)
            in_section = text::equals_ignore_case(line.name, section);
        else if (in_section && line.kind == LineKind::key &&
                 text::equals_ignore_case(line.name, key))
            return line;
    }
    return std::nullopt;
}

// The last non-blank line of the first section named `section` (its header
// when it has nothing else).
std::optional<Line> last_line_of_section(std::string_view text, std::string_view section) {
    std::optional<Line> last;
    for (std::size_t pos = 0; pos < text.size();) {
        const Line line = line_at(text, pos);
        pos = line.next;
        if (line.kind == LineKind::section) {
            if (last) return last;
            if (text::equals_ignore_case(line.name, section)) last = line;
        } else if (last && !trim(text.substr(line.begin, line.end - line.begin)).empty()) {
            last = line;
        }
    }
    return last;
}

std::string_view first_line_of(std::string_view value) {
    const auto line_break = value.find_first_of("\r\n");
    return line_break == std::string_view::npos ? value : value.substr(0, line_break);
}

std::string cut_to_buffer(std::string_view value) {
    return std::string(value.substr(0, kProfileBufferSize - 1));
}

}  // namespace

std::optional<std::string> find_profile_value(std::string_view ini_text, std::string_view section,
                                              std::string_view key) {
    const auto line = find_key_line(ini_text, trim(section), trim(key));
    if (!line) return std::nullopt;
    return std::string(line->value);
}

std::string with_profile_value(std::string_view ini_text, std::string_view section,
                               std::string_view key, std::string_view value) {
    section = trim(section);
    key = trim(key);
    value = trim(first_line_of(value));

    std::string result;
    result.reserve(ini_text.size() + section.size() + key.size() + value.size() + 8);
    if (const auto found = find_key_line(ini_text, section, key)) {
        // Same line, same spelling of the key; only the value changes.
        const Line& line = *found;
        result.append(ini_text.substr(0, line.begin));
        result.append(line.name).append("=").append(value).append(kLineEnd);
        result.append(ini_text.substr(line.next));
        return result;
    }

    const std::string new_key_line =
        std::string(key) + "=" + std::string(value) + std::string(kLineEnd);
    if (const auto last = last_line_of_section(ini_text, section)) {
        const Line& line = *last;
        result.append(ini_text.substr(0, line.next));
        if (ini_text[line.next - 1] != '\n') result.append(kLineEnd);  // last line had no break
        result.append(new_key_line);
        result.append(ini_text.substr(line.next));
        return result;
    }

    result.append(ini_text);
    if (!result.empty() && result.back() != '\n') result.append(kLineEnd);
    result.append("[").append(section).append("]").append(kLineEnd);
    result.append(new_key_line);
    return result;
}

std::string read_profile_string(std::string_view file_text, std::string_view section,
                                std::string_view key, std::string_view default_value) {
    const SharedFileRead file = read_shared_file(file_text);
    if (file.state == SharedFileState::read) {
        if (auto value = find_profile_value(file.content, section, key))
            return cut_to_buffer(*value);
    }
    return cut_to_buffer(trim_right(default_value));
}

bool write_profile_string(std::string_view file_text, std::string_view section,
                          std::string_view key, std::string_view value) {
    if (trim(section).empty() || trim(key).empty()) return false;
    return update_shared_file(file_text, [&](const std::string& old_content) {
               return std::optional(with_profile_value(old_content, section, key, value));
           }) == SharedFileUpdate::replaced;
}

}  // namespace quorvane::platform
