// One-key access to the configuration file (section "Quorvane") and
// `load_settings`, which reads every setting again, derives the effective
// save root and suffix list, creates the save root, publishes the new record
// whole and brings the main window in line through `SettingsView` (the GUI
// implements it; the command line passes none). Switches are stored as the
// texts "真" and "假"; only "真" reads as true. The transfer limits are
// whole numbers (bytes, with K/M/G allowed, and seconds). Nothing here fails loudly: a
// missing or unreadable file gives the defaults, a failed write returns
// false and the next load reads the old value back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "job/settings.h"

namespace quorvane::app {

using job::Settings;
using job::SettingsStore;

// The configuration file's value of `key`, or `default_value` (empty when
// none is given) when the key or the file is missing.
std::string read_setting(std::string_view config_file, std::string_view key,
                         std::string_view default_value = {});
// Writes `key`; false when the file could not be written (callers may ignore it).
bool store_setting(std::string_view config_file, std::string_view key, std::string_view value);

// "真" or "假".
const std::string& switch_text(bool on);
// A switch: true exactly when its text is "真"; a missing key reads as `default_on`.
bool read_switch(std::string_view config_file, std::string_view key, bool default_on);

// A positive whole number, with an optional K, M or G (times 1024, 1024²,
// 1024³; either case) as a size; nullopt for anything else (zero, a sign, an
// overflow, other letters). Spaces around it are ignored.
//   "65536" => 65536   "64M" => 67108864   "2g" => 2147483648   "0", "-1", "1.5M", "" => nullopt
std::optional<std::int64_t> parse_count(std::string_view text_value);
// A count setting: its stored value when it parses, else `default_value`.
std::int64_t read_count(std::string_view config_file, std::string_view key,
                        std::int64_t default_value);

// What `load_settings` changes on the main window.
class SettingsView {
  public:
    virtual ~SettingsView() = default;
    // The hint label below the address (GBK text).
    virtual void set_hint_text(const std::string& text) = 0;
    // True: the address combo box is shown and the edit box hidden; false: the reverse.
    virtual void show_address_combo(bool combo_visible) = 0;
};

// The record as the configuration file gives it, without touching the disk
// otherwise (no folder is created).
Settings read_settings(std::string_view config_file);

// Reads the record, creates its save root with every missing parent (the
// result is ignored), publishes it to `store`, then sets the hint text and
// the address control on `view` when one is given. Returns the record.
Settings load_settings(std::string_view config_file, SettingsStore& store,
                       SettingsView* view = nullptr);

}  // namespace quorvane::app
