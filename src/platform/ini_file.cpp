#include "platform/ini_file.h"

#include <vector>

#include "platform/platform.h"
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
    std::size_t end = 0;       // end of the content, before the line break
    std::size_t next = 0;      // start of the following line
    LineKind kind = LineKind::other;
    std::string_view name;
    std::string_view value;
};

std::vector<Line> parse_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        const auto newline = text.find('\n', pos);
        line.next = newline == std::string_view::npos ? text.size() : newline + 1;
        line.end = newline == std::string_view::npos ? text.size() : newline;
        if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;
        pos = line.next;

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
        lines.push_back(line);
    }
    return lines;
}

// Index of the first key line named `key` inside a section named `section`.
std::optional<std::size_t> find_key_line(const std::vector<Line>& lines, std::string_view section,
                                         std::string_view key) {
    bool in_section = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::section)
            in_section = text::equals_ignore_case(line.name, section);
        else if (in_section && line.kind == LineKind::key && text::equals_ignore_case(line.name, key))
            return i;
    }
    return std::nullopt;
}

// Index of the last non-blank line of the first section named `section`
// (its header when it has nothing else).
std::optional<std::size_t> last_line_of_section(const std::vector<Line>& lines,
                                                std::string_view ini_text,
                                                std::string_view section) {
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::section) {
            if (last) return last;
            if (text::equals_ignore_case(line.name, section)) last = i;
        } else if (last && !trim(ini_text.substr(line.begin, line.end - line.begin)).empty()) {
            last = i;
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
    const auto lines = parse_lines(ini_text);
    const auto index = find_key_line(lines, trim(section), trim(key));
    if (!index) return std::nullopt;
    return std::string(lines[*index].value);
}

std::string with_profile_value(std::string_view ini_text, std::string_view section,
                               std::string_view key, std::string_view value) {
    section = trim(section);
    key = trim(key);
    value = trim(first_line_of(value));
    const auto lines = parse_lines(ini_text);

    std::string result;
    if (const auto index = find_key_line(lines, section, key)) {
        // Same line, same spelling of the key; only the value changes.
        const Line& line = lines[*index];
        result.append(ini_text.substr(0, line.begin));
        result.append(line.name).append("=").append(value).append(kLineEnd);
        result.append(ini_text.substr(line.next));
        return result;
    }

    const std::string new_key_line = std::string(key) + "=" + std::string(value) + std::string(kLineEnd);
    if (const auto last = last_line_of_section(lines, ini_text, section)) {
        const Line& line = lines[*last];
        result.append(ini_text.substr(0, line.next));
        if (ini_text[line.next - 1] != '\n') result.append(kLineEnd);  // last line had no break
        result.append(new_key_line);
        result.append(ini_text.substr(line.next));
        return result;
    }

    result.assign(ini_text);
    if (!result.empty() && result.back() != '\n') result.append(kLineEnd);
    result.append("[").append(section).append("]").append(kLineEnd);
    result.append(new_key_line);
    return result;
}

std::string read_profile_string(std::string_view file_text, std::string_view section,
                                 std::string_view key, std::string_view default_value) {
    if (const auto content = read_file(file_text)) {
        if (auto value = find_profile_value(*content, section, key)) return cut_to_buffer(*value);
    }
    return cut_to_buffer(trim_right(default_value));
}

bool write_profile_string(std::string_view file_text, std::string_view section,
                          std::string_view key, std::string_view value) {
    if (trim(section).empty() || trim(key).empty()) return false;
    std::string old_content;
    if (exists(file_text)) {
        auto content = read_file(file_text);
        if (!content) return false;  // never overwrite a file we could not read
        old_content = std::move(*content);
    }
    return replace_file(file_text, with_profile_value(old_content, section, key, value));
}

}  // namespace quorvane::platform
