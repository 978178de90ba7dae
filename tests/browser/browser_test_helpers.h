// Shared by the browser tests: a private temporary folder for the browser's
// profile (so a test can see that none is left behind), a check for browser
// processes still running from it, and a wait with a limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace quorvane::testing {

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Browser profiles ("quorvane-browser-*") still present under `folder`.
inline int profiles_in(const std::filesystem::path& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind("quorvane-browser-", 0) == 0) ++count;
    return count;
}

// Processes whose command line names something under `folder` (the browser
// and its helpers all carry the profile's path).
inline int processes_using(const std::filesystem::path& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (text.str().find(folder.string()) == std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z')
            continue;  // already ended, only not yet reaped by its parent
        ++count;
    }
    return count;
}

// TMPDIR pointed at a fresh folder for the test's lifetime.
struct BrowserTempFolder {
    TempDir root;
    std::filesystem::path folder = root.path() / "tmp";
    ScopedEnv tmpdir{"TMPDIR", (root.path() / "tmp").string()};
    BrowserTempFolder() { std::filesystem::create_directories(folder); }
    bool clean() const { return profiles_in(folder) == 0 && processes_using(folder) == 0; }
    // The browser's guard ends asynchronously after a killed owner.
    bool becomes_clean(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return wait_until([this] { return clean(); }, limit);
    }
};

// The news page of the pre-processing tests: /news/today.htm links a.gif,
// and one second after its load a script adds late.gif, which only a
// reading of the live document finds. Both pictures are served.
inline void serve_late_image_page(LoopbackServer& server) {
    server.server().Get("/news/today.htm", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(
            "<html><body><a href='a.gif'>a</a><script>"
            "window.addEventListener('load', function () { setTimeout(function () {"
            "  var i = document.createElement('img'); i.src = 'la' + 'te.gif';"
            "  document.body.appendChild(i); }, 1000); });</script></body></html>",
            "text/html");
    });
    for (const char* file : {"/news/a.gif", "/news/late.gif"})
        server.server().Get(file, [file](const httplib::Request&, httplib::Response& r) {
            r.set_content(file, "image/gif");
        });
}

}  // namespace quorvane::testing
