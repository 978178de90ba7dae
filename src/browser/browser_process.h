// The browser child process: a headless Chromium that speaks the DevTools
// protocol over two pipes (it reads commands on its fd 3 and writes on its
// fd 4), with a fresh profile in a temporary folder that also holds its
// home, configuration, cache, data and temporary folders. No TCP port is
// opened.
//
// A small guard shell stands between us and the browser. It starts the
// browser, then waits for the end of a pipe that only this process holds:
// when the owner closes it, or dies in any way (a kill included), the guard
// ends the browser and removes the temporary folder. The browser itself
// dies with the guard (parent-death signal), so nothing outlives the
// program. Internal to the browser module.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace quorvane::browser {

// The browser executable: $QUORVANE_BROWSER when set (set but empty: none),
// otherwise "chromium" found on the PATH (Debian's /usr/bin/chromium is a
// wrapper script, so its real program under ../lib/chromium/ is used when
// present). Empty when there is none.
std::string find_browser_executable();

class BrowserProcess {
  public:
    // Starts the guard and the browser. On failure returns null and sets
    // `failure` to a readable reason.
    static std::unique_ptr<BrowserProcess> start(const std::string& executable,
                                                 std::string& failure);
    // Ends the browser (through the guard), bounded in time, and removes the
    // temporary folder.
    ~BrowserProcess();
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // Our ends of the browser's pipes; the DevTools client takes them over.
    int take_command_fd();
    int take_event_fd();

    // The last part of what the browser printed (its standard output and
    // error), for failure messages.
    std::string output_tail(std::size_t max_bytes = 2000) const;
    const std::string& temp_folder() const { return temp_folder_; }
    pid_t guard_pid() const { return guard_pid_; }

  private:
    BrowserProcess() = default;
    void end();

    pid_t guard_pid_ = -1;
    platform::UniqueFd command_fd_;  // we write, the browser reads on its fd 3
    platform::UniqueFd event_fd_;    // the browser writes on its fd 4, we read
    platform::UniqueFd guard_fd_;    // the guard waits for this to close
    std::string temp_folder_;
};

}  // namespace quorvane::browser
