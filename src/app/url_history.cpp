/*
 * Keeps the address history file and the two last-address settings behind the main window's
 * address controls. Reading splits the file's text into lines and normalises each line. Recording
 * normalises the address, then appends it inside update_shared_file's callback only when no line
 * already holds it, and maps that call's result to a RememberOutcome. host_address cuts an address
 * down to scheme and host, last_edit_address applies it to the stored setting, and
 * store_last_addresses writes both settings back.
 */
#include "app/url_history.h"

#include <optional>

#include "app/settings_loader.h"
#include "job/url_model.h"
#include "platform/shared_file.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::app {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Whatever follows the first zero byte of the file is dropped, so a zero-padded file reads as its
// text alone.
std::string read_history_text(std::string_view history_file) {
    const auto file = platform::read_shared_file(history_file);
    return std::string(text::up_to_zero(file.content));
}

// The text before the first "/" of `text` (all of it when there is none);
// nullopt for the empty text, which splits into no pieces at all.
std::optional<std::string> first_piece(std::string_view text) {
    auto pieces = text::split(text, "/");
    if (pieces.empty()) return std::nullopt;
    return std::move(pieces.front());
}

}  // namespace

std::vector<std::string> history_items(std::string_view history_file) {
    std::vector<std::string> items;
    for (auto& line : text::split(read_history_text(history_file), "\n")) {
        // Dropping a trailing CR makes a CR LF line and a bare LF line read alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines, including the one after the file's final line break, add no item.
        if (line.empty()) continue;
        items.push_back(job::normalize_url(line));
    }
    return items;
}

HistoryBox fill_history_box(std::string_view history_file, std::string_view config_file,
                            std::string_view current_text) {
    return {history_items(history_file),
            read_setting(config_file, text::texts().key_last_address_2, current_text)};
}

Remembered remember_address(std::string_view history_file, std::string_view address,
                            bool remember_addresses) {
    // The address is normalised before the switch is checked, so the caller gets the normalised
    // form even when remembering is off.
    Remembered result{RememberOutcome::remembering_off, job::normalize_url(address)};
    if (!remember_addresses) return result;

    // Under the history's lock, so jobs that record at the same moment all
    // keep their address.
    const auto update = platform::update_shared_file(
        history_file, [&](const std::string& old_bytes) -> std::optional<std::string> {
            if (text::contains_ignore_case(text::up_to_zero(old_bytes), result.address))
                return std::nullopt;
            // Keep every old byte, and start the new address on a line of
            // its own even when a hand-edited file lacks its final line break.
            std::string new_bytes = old_bytes;
            // For example, old bytes "a.com" with no line break and the address "b.com" become
            // "a.com\r\nb.com\r\n". An empty file becomes "b.com\r\n".
            if (!new_bytes.empty() && new_bytes.back() != '\n') new_bytes += kLineEnd;
            new_bytes += result.address;
            new_bytes += kLineEnd;
            return new_bytes;
        });
    switch (update) {
        case platform::SharedFileUpdate::unchanged:
            result.outcome = RememberOutcome::already_known;
            break;
        case platform::SharedFileUpdate::replaced:
            result.outcome = RememberOutcome::recorded;
            break;
        case platform::SharedFileUpdate::failed:
            result.outcome = RememberOutcome::write_failed;
            break;
    }
    return result;
}

std::string host_address(std::string_view address) {
    constexpr std::string_view kHttps = "https://";
    constexpr std::string_view kHttp = "http://";
    if (text::contains_ignore_case(address, kHttps)) {
        const auto piece = first_piece(text::replace_all_ignore_case(address, kHttps, "*"));
        return piece ? text::replace_all(*piece, "*", kHttps) : std::string(address);
    }
    const auto piece = first_piece(text::replace_all_ignore_case(address, kHttp, "*"));
    if (!piece) return std::string(address);
    const std::string host = text::replace_all(*piece, "*", kHttp);
    return text::contains_ignore_case(address, kHttp) ? host : std::string(kHttp) + host;
}

std::string last_edit_address(std::string_view config_file, std::string_view design_text) {
    return host_address(read_setting(config_file, text::texts().key_last_address, design_text));
}

void store_last_addresses(std::string_view config_file, std::string_view edit_text,
                          std::string_view combo_text) {
    const auto& t = text::texts();
    store_setting(config_file, t.key_last_address, edit_text);
    store_setting(config_file, t.key_last_address_2, combo_text);
}

}  // namespace quorvane::app
