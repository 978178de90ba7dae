// The fixture of the fault tests that run one whole job of the real
// quorvane-cli (with --verbose) against a FaultServer on mapped drives, and
// read what the job left: its save folder, the host's folder in it, its log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fault_server.h"
#include "support/test_support.h"

namespace quorvane::testing {

class FaultJob : public ::testing::Test {
  protected:
    // Serves `html` as the page at `path`.
    void page(const std::string& path, const std::string& html) {
        server.on(path,
                  [html](FaultServer::Connection& c) { c.send(FaultServer::response(200, html)); });
    }
    Child::Result run(const std::string& path, const std::vector<std::string>& options) {
        std::vector<std::string> argv = {QUORVANE_CLI, server.url(path), "--verbose"};
        argv.insert(argv.end(), options.begin(), options.end());
        Child child(argv);
        return child.wait();
    }
    std::filesystem::path save_folder() const {
        return drives.c() / ("1_" + std::to_string(server.port()) + "_1");
    }
    std::string site() const { return "127.0.0.1_" + std::to_string(server.port()); }
    std::string log() const { return utf8(read_bytes(save_folder() / "软件日志.txt")); }

    MappedDrives drives;
    FaultServer server;
};

}  // namespace quorvane::testing
