// The remembered page addresses: a GBK text file in the product folder, one
// normalised address per CR LF line, in the order recorded, never trimmed or
// reordered; plus the two last-address keys of the configuration file. This
// is the plain logic behind the main window's address controls: it returns
// the items and texts, the window shows them. Nothing here shows a message:
// a missing file (or a path that is not a regular file) reads as empty, a
// failed write is reported by the result and never leaves a cut-off file
// behind. Recording reads and replaces the file under a lock, so jobs that
// record at the same moment all keep their address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::app {

// The history file's non-empty lines, each through `normalize_url`, in file
// order. The text ends at a zero byte; lines end with CR LF (a bare LF, as
// an editor here may leave, ends a line too).
std::vector<std::string> history_items(std::string_view history_file);

// What the address combo box starts with.
struct HistoryBox {
    std::vector<std::string> items;
    std::string text;  // "上次下载的网址2", defaulting to the box's current text
};
HistoryBox fill_history_box(std::string_view history_file, std::string_view config_file,
                            std::string_view current_text);

enum class RememberOutcome {
    remembering_off,  // the setting is off: nothing changes
    already_known,    // found in the file (ignoring case, also inside a longer line)
    recorded,         // appended to the file
    write_failed,     // new, but the file could not be written; the old file stays
};
struct Remembered {
    RememberOutcome outcome;
    std::string address;  // the normalised address
    // The combo box gains the address for this run (also when the write failed).
    bool add_to_box() const {
        return outcome == RememberOutcome::recorded || outcome == RememberOutcome::write_failed;
    }
};
Remembered remember_address(std::string_view history_file, std::string_view address,
                            bool remember_addresses);

// Scheme and host of an address, the scheme in lower case:
//   "HTTP://a.com/x" => "http://a.com"   "a.com/b" => "http://a.com"   "" => ""
// A text holding "http://" only further on keeps its own beginning:
//   "a.com/?u=http://b.com" => "a.com"
std::string host_address(std::string_view text);

// The address edit box's text at start: the scheme and host of the stored
// "上次下载的网址" (default: the box's design-time text).
std::string last_edit_address(std::string_view config_file, std::string_view design_text);

// The close sequence: stores the texts of both address controls.
void store_last_addresses(std::string_view config_file, std::string_view edit_text,
                          std::string_view combo_text);

}  // namespace quorvane::app
