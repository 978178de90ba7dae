// Helpers shared by the tests: a fresh temp folder per test, drive letters
// mapped into it, a loopback HTTP server on an ephemeral port of 127.0.0.1,
// a job host that records what the job reports, and GBK/UTF-8 shorthands.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "job/job_host.h"

namespace quorvane::testing {

// UTF-8 literal => GBK text, and back.
std::string gbk(const std::string& utf8);
std::string utf8(const std::string& gbk_text);

// A fresh folder under the system temp folder, removed at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for its lifetime.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// Drives C: and D: mapped to <temp>/c and <temp>/d (both created).
class MappedDrives {
  public:
    MappedDrives();
    std::filesystem::path c() const { return temp_.path() / "c"; }
    std::filesystem::path d() const { return temp_.path() / "d"; }
    const TempDir& temp() const { return temp_; }

  private:
    TempDir temp_;
    ScopedEnv drive_c_;
    ScopedEnv drive_d_;
};

// A cpp-httplib server on 127.0.0.1 with an ephemeral port, running on its
// own thread. Add routes through server() before or after start().
class LoopbackServer {
  public:
    LoopbackServer();
    ~LoopbackServer();
    httplib::Server& server() { return server_; }
    // Serves the files below `folder` at "/".
    void serve_folder(const std::filesystem::path& folder);
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path
    std::string url(const std::string& path = "/") const;
    // Every request path the server has seen, in order.
    std::vector<std::string> requests() const;
    // How many requests asked for `target` (path and query).
    int request_count(const std::string& target) const;
    std::map<std::string, std::string> last_headers() const;

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::map<std::string, std::string> last_headers_;
};

// A port on 127.0.0.1 where nothing listens.
int closed_port();

// Records everything a job reports; log lines keep their GBK bytes.
struct RecordingHost : job::JobHost {
    struct Line {
        std::string stamp, text;
        job::LogColour colour;
    };
    std::vector<Line> lines;
    std::vector<std::string> messages;
    bool download_enabled = true;
    bool open_folder_shown = false;
    std::string save_folder;
    std::vector<job::JobProgress> progress_reports;

    void log_line(const std::string& stamp, const std::string& text,
                  job::LogColour colour) override;
    void set_download_enabled(bool enabled) override { download_enabled = enabled; }
    void show_open_folder() override { open_folder_shown = true; }
    void show_message(const std::string& text, const std::string& caption) override;
    void save_folder_ready(const std::string& folder) override { save_folder = folder; }
    void progress(const job::JobProgress& report) override { progress_reports.push_back(report); }

    // The texts of all lines, converted to UTF-8, for readable assertions.
    std::vector<std::string> texts_utf8() const;
    bool has_line(const std::string& utf8_text, job::LogColour colour) const;
};

std::string read_bytes(const std::filesystem::path& file);
// Every file below `folder`, as sorted paths relative to it with "/"
// between names; none when the folder is missing.
std::vector<std::string> files_below(const std::filesystem::path& folder);
// The lines of a job's output (UTF-8, "\n" ends each) without their time
// stamps ("【2026/12/12 23:36:01】" and what comes before it).
std::vector<std::string> lines_without_stamps(const std::string& output);
void write_bytes(const std::filesystem::path& file, const std::string& bytes);

// Runs a command line through the shell; returns its exit code and output.
struct CommandResult {
    int exit_code;
    std::string out, err;
};
CommandResult run_command(const std::string& command_line);

// A program run on a fresh pseudo-terminal (raw: the bytes as written, no
// "\n" turned into "\r\n"), with standard input, output and error on it and
// `environment` ("NAME=value", or "NAME" alone to unset it) applied.
struct TerminalRun {
    int exit_code = -1;
    std::string screen;  // every byte the terminal received
};
TerminalRun run_on_terminal(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment = {});

}  // namespace quorvane::testing
