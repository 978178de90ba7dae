/*
 * Builds the default settings and holds the current record as an immutable shared snapshot that
 * publish replaces whole; a reader keeps its snapshot alive while holding it.
 */
#include "job/settings.h"

#include "text/texts.h"

namespace quorvane::job {

Settings Settings::defaults() {
    const auto& t = text::texts();
    Settings s;
    s.save_root = t.default_save_root;
    // Pipes on both ends put every listed suffix between two pipes.
    s.excluded_suffixes = "|" + t.default_suffix_list + "|";
    return s;
}

SettingsStore::SettingsStore() : SettingsStore(Settings::defaults()) {}

SettingsStore::SettingsStore(Settings initial)
    : snapshot_(std::make_shared<const Settings>(std::move(initial))) {}

std::shared_ptr<const Settings> SettingsStore::current() const { return snapshot_.load(); }

void SettingsStore::publish(Settings next) {
    snapshot_.store(std::make_shared<const Settings>(std::move(next)));
}

}  // namespace quorvane::job
