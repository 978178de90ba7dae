// The settings record and its store. `Settings` is an immutable snapshot;
// `SettingsStore` publishes a new snapshot atomically, so a job reading a
// value on its worker thread never meets a half-written text while the
// user-interface thread reloads. Readers take `current()` each time they use
// a value, so a change made during a job applies to the job's later steps.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quorvane::job {

struct Settings {
    bool remember_addresses = false;
    bool preprocess = false;
    bool use_custom_folder = false;
    std::string save_root;  // GBK path text; may lack a final backslash
    bool exclude_suffixes = true;
    std::string excluded_suffixes;  // "|" + list (or "url") + "|"
    bool local_view = true;
    // Complete capture: also saves what a browser loads that the patterns
    // miss, and rewrites the saved page, style sheets and module scripts so
    // every reference to a saved file points at it. Off unless asked for.
    bool complete = false;
    // Fast mode: materials fetched ahead over several connections, with the
    // same log, file list and saved tree as one at a time. The switch as
    // stored, and the number of transfers a job may have under way (1 is
    // one at a time; kDefaultParallelTransfers when the switch is on).
    bool fast_mode = false;
    int parallel_transfers = 1;
    // The bounds of every transfer (memory, disk, time); the job hands them
    // to the fetcher when it starts.
    platform::TransferLimits limits;

    static constexpr int kDefaultParallelTransfers = 8;
    static constexpr int kMaxParallelTransfers = 32;

    // The record as it stands with no configuration file at all.
    static Settings defaults();
};

class SettingsStore {
  public:
    SettingsStore();
    explicit SettingsStore(Settings initial);

    std::shared_ptr<const Settings> current() const;
    void publish(Settings next);

  private:
    std::atomic<std::shared_ptr<const Settings>> snapshot_;
};

}  // namespace quorvane::job
