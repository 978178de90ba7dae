/*
 * Reads and writes single settings in the configuration file's product section and builds the
 * whole Settings record from them. read_settings turns the stored values into effective ones.
 * load_settings adds the side effects in a fixed order: the save root is created, the record is
 * published, then the view is updated.
 */
#include "app/settings_loader.h"

#include <limits>

#include "platform/ini_file.h"
#include "platform/platform.h"
#include "text/texts.h"

namespace quorvane::app {

std::string read_setting(std::string_view config_file, std::string_view key,
                         std::string_view default_value) {
    // Every key lives in the section named by the product name text.
    return platform::read_profile_string(config_file, text::texts().product_name, key,
                                         default_value);
}

bool store_setting(std::string_view config_file, std::string_view key, std::string_view value) {
    return platform::write_profile_string(config_file, text::texts().product_name, key, value);
}

const std::string& switch_text(bool on) {
    const auto& t = text::texts();
    return on ? t.switch_true : t.switch_false;
}

bool read_switch(std::string_view config_file, std::string_view key, bool default_on) {
    // A missing key yields the default's own text, so the comparison gives default_on. Any other
    // stored text reads as false, even when default_on is true.
    return read_setting(config_file, key, switch_text(default_on)) == text::texts().switch_true;
}

std::optional<std::int64_t> parse_count(std::string_view text_value) {
    std::string_view digits = text_value;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
        digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
        digits.remove_suffix(1);
    // For example, " 3k\t" trims to "3k"; the k sets the unit to 1024 and is removed, leaving "3",
    // so the result is 3072.
    std::int64_t unit = 1;
    if (!digits.empty()) {
        switch (digits.back()) {
            case 'K':
            case 'k':
                unit = std::int64_t{1} << 10;
                break;
            case 'M':
            case 'm':
                unit = std::int64_t{1} << 20;
                break;
            case 'G':
            case 'g':
                unit = std::int64_t{1} << 30;
                break;
            default:
                break;
        }
        if (unit > 1) digits.remove_suffix(1);
    }
    // At most 18 digits stay below the int64 maximum, so the loop below cannot overflow; the check
    // after it guards the multiplication by the unit.
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    // The value < 1 test rejects zero written with any number of digits, such as "000".
    if (value < 1 || value > std::numeric_limits<std::int64_t>::max() / unit) return std::nullopt;
    return value * unit;
}

std::int64_t read_count(std::string_view config_file, std::string_view key,
                        std::int64_t default_value) {
    // An absent key reads as empty text, which fails to parse and so gives the default.
    return parse_count(read_setting(config_file, key)).value_or(default_value);
}

Settings read_settings(std::string_view config_file) {
    const auto& t = text::texts();
    Settings s;
    s.remember_addresses = read_switch(config_file, t.key_remember, false);
    s.preprocess = read_switch(config_file, t.key_preprocess, false);
    s.use_custom_folder = read_switch(config_file, t.key_use_custom_folder, false);
    const std::string stored_folder =
        read_setting(config_file, t.key_custom_folder, t.default_save_root);
    // The stored folder is read either way but is used only when the custom-folder switch is on.
    s.save_root = s.use_custom_folder ? stored_folder : t.default_save_root;
    s.exclude_suffixes = read_switch(config_file, t.key_exclude, true);
    const std::string stored_list =
        read_setting(config_file, t.key_excluded_list, t.default_suffix_list);
    // The list is wrapped in bars, so "url" becomes "|url|" and every entry, first and last
    // included, has a bar on both sides.
    s.excluded_suffixes = "|" + (s.exclude_suffixes ? stored_list : std::string("url")) + "|";
    s.local_view = read_switch(config_file, t.key_local_view, true);
    s.complete = read_switch(config_file, t.key_complete, false);
    s.fast_mode = read_switch(config_file, t.key_fast_mode, false);
    // Fast mode alone decides the parallelism; without it, one transfer runs at a time.
    s.parallel_transfers = s.fast_mode ? Settings::kDefaultParallelTransfers : 1;
    // Each limit keeps the record's built-in value when its key is missing or does not parse.
    s.limits.max_text_bytes = read_count(config_file, t.key_max_text_size, s.limits.max_text_bytes);
    s.limits.max_file_bytes = read_count(config_file, t.key_max_file_size, s.limits.max_file_bytes);
    s.limits.timeout_seconds = static_cast<long>(
        read_count(config_file, t.key_transfer_timeout, s.limits.timeout_seconds));
    return s;
}

Settings load_settings(std::string_view config_file, SettingsStore& store, SettingsView* view) {
    const auto& t = text::texts();
    Settings s = read_settings(config_file);
    platform::create_folder_tree(s.save_root);
    // Published whole before the window is told, so whatever the window
    // reads back already sees the new record.
    store.publish(s);
    if (view) {
        view->set_hint_text(s.use_custom_folder ? t.hint_custom_folder : t.hint_drive_c);
        view->show_address_combo(s.remember_addresses);
    }
    return s;
}

}  // namespace quorvane::app
