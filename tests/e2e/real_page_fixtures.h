// Small pages shaped like the ones users save: folders with parentheses
// and Chinese names, character references in attributes, Windows-made
// backslash paths, a Word-style "Page.files" folder, percent-encoded
// names, a GBK page with raw GBK values, a late <meta charset>, a module
// with decoy imports. A site serves them by their UTF-8 names only (as a
// server on the disk of today's machines does) and records who asked for
// what; anything else is a 404.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quorvane::testing {

struct SiteFile {
    std::string body;
    std::string content_type;
};

// One page and the files it names, by decoded UTF-8 path.
struct RealPage {
    std::string name;
    std::string page_path;  // the address path as typed (may be percent-encoded)
    std::map<std::string, SiteFile> files;
};

struct SiteRequest {
    std::string path;  // decoded UTF-8
    bool by_browser;   // asked by the browser, not by the job
};

class RealPageSite {
  public:
    explicit RealPageSite(const RealPage& page) : files_(page.files) {
        // A browser asks every site for its icon by itself.
        files_.try_emplace("/favicon.ico", SiteFile{"icon", "image/x-icon"});
        server_.server().Get(
            ".*", [this](const httplib::Request& request, httplib::Response& response) {
                const bool browser =
                    request.get_header_value("User-Agent").find("Chrome") != std::string::npos;
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back({request.path, browser});
                }
                const auto found = files_.find(request.path);
                if (found == files_.end()) {
                    response.status = 404;
                    return response.set_content("not here", "text/plain");
                }
                response.set_content(found->second.body, found->second.content_type);
            });
    }

    int port() const { return server_.port(); }
    std::string url(const std::string& path) const { return server_.url(path); }

    std::vector<SiteRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // How many times the job (not the browser) asked for `path`.
    int job_requests(const std::string& path) const {
        int count = 0;
        for (const auto& request : requests())
            if (!request.by_browser && request.path == path) ++count;
        return count;
    }
    // Paths asked for that the site does not have.
    std::set<std::string> missing() const {
        std::set<std::string> out;
        for (const auto& request : requests())
            if (!files_.contains(request.path)) out.insert(request.path);
        return out;
    }

  private:
    std::map<std::string, SiteFile> files_;
    mutable std::mutex mutex_;
    std::vector<SiteRequest> requests_;
    LoopbackServer server_;  // last: stopped before what its handler uses goes
};

// The files below `folder` as a set, for comparing with a table's row.
inline std::set<std::string> saved_files(const std::filesystem::path& folder) {
    const std::vector<std::string> files = files_below(folder);
    return {files.begin(), files.end()};
}

inline const std::string kHtml = "text/html";
inline const std::string kHtmlUtf8 = "text/html; charset=utf-8";

// The pages. Bodies are UTF-8 unless gbk() says otherwise.
inline const std::vector<RealPage>& real_pages() {
    static const std::vector<RealPage> pages = {
        {"folder_with_parentheses",
         "/新建文件夹 (2)/index.html",
         {{"/新建文件夹 (2)/index.html",
           {"<html><body><img src=\"x.png\"><img src=\"img/y.png\"><img src=\"a(1).png\">"
            "</body></html>",
            kHtmlUtf8}},
          {"/新建文件夹 (2)/x.png", {"x", "image/png"}},
          {"/新建文件夹 (2)/img/y.png", {"y", "image/png"}},
          {"/新建文件夹 (2)/a(1).png", {"a1", "image/png"}}}},
        {"character_references",
         "/wp/index.html",
         {{"/wp/index.html",
           {"<html><head><link rel=\"stylesheet\" href=\"style.css?ver=5.1&#038;x=1\">"
            "</head><body><img src=\"a.png?w=1&amp;h=2\">"
            "<div style=\"background:url(&quot;bg.png&quot;)\">x</div></body></html>",
            kHtmlUtf8}},
          {"/wp/style.css", {"body{color:red}", "text/css"}},
          {"/wp/a.png", {"a", "image/png"}},
          {"/wp/bg.png", {"bg", "image/png"}}}},
        {"backslash_path",
         "/win/index.html",
         {{"/win/index.html",
           {"<html><body><img src=\"images\\logo.gif\"></body></html>", kHtmlUtf8}},
          {"/win/images/logo.gif", {"gif", "image/gif"}}}},
        {"word_page",
         "/docs/Space%20Engine.htm",
         {{"/docs/Space Engine.htm",
           {"<html><head><link rel=\"stylesheet\" href=\"Space%20Engine.files/styles.css\">"
            "</head><body><img src=\"Space%20Engine.files/image001.jpg\">"
            "<img src=\"Space Engine.files/image002.png\"></body></html>",
            kHtmlUtf8}},
          {"/docs/Space Engine.files/styles.css", {"p{margin:0}", "text/css"}},
          {"/docs/Space Engine.files/image001.jpg", {"jpg", "image/jpeg"}},
          {"/docs/Space Engine.files/image002.png", {"png", "image/png"}}}},
        {"percent_encoded_folders",
         "/%E6%96%87%E6%A1%A3/index.html",
         {{"/文档/index.html",
           {"<html><body><img src=\"/images/HTTP%E5%8D%8F%E8%AE%AE/%E5%93%8D%E5%BA%94.png\">"
            "<img src=\"%E5%9B%BE/a.png\"></body></html>",
            kHtmlUtf8}},
          {"/images/HTTP协议/响应.png", {"resp", "image/png"}},
          {"/文档/图/a.png", {"a", "image/png"}}}},
        {"gbk_page",
         "/gbk/index.html",
         {{"/gbk/index.html",
           {gbk("<html><head><meta charset=\"gbk\"><link rel=\"stylesheet\" href=\"样式.css\">"
                "</head><body><img src=\"图片/标志.png\" alt=\"标志\"></body></html>"),
            kHtml}},
          {"/gbk/样式.css", {gbk("body{background:url(图片/背景.png)}"), "text/css"}},
          {"/gbk/图片/标志.png", {"logo", "image/png"}},
          {"/gbk/图片/背景.png", {"back", "image/png"}}}},
        {"live_picture",
         "/live/index.html",
         {{"/live/index.html", {"<html><body><img src=\"图片/a.png\"></body></html>", kHtmlUtf8}},
          {"/live/图片/a.png", {"a", "image/png"}}}},
        {"late_meta_charset",
         "/late/index.html",
         {{"/late/index.html",
           {"<html><head><!-- " + std::string(1500, '-') +
                " --><meta charset=\"utf-8\"></head><body><img src=\"图片/晚.png\"></body></html>",
            kHtml}},
          {"/late/图片/晚.png", {"late", "image/png"}}}},
        {"module_decoys",
         "/mod/index.html",
         {{"/mod/index.html",
           {"<html><body><script type=\"module\" src=\"app.js\"></script></body></html>",
            kHtmlUtf8}},
          {"/mod/app.js",
           {"// import \"./decoy1.js\";\n"
            "/* import './decoy2.js'; */\n"
            "const s = \"import './decoy3.js'\";\n"
            "const t = `import \"./decoy4.js\"`;\n"
            "import { a } from './real.js';\n"
            "import/* c */ './also.js';\n",
            "text/javascript"}},
          {"/mod/real.js", {"export const a = 1;\n", "text/javascript"}},
          {"/mod/also.js", {"window.also = 1;\n", "text/javascript"}}}},
    };
    return pages;
}

// The test name of a row: its page and the options it runs with.
//   {"gbk_page", "--preprocess --complete"} => "gbk_page_preprocesscomplete"
template <typename Row>
std::string run_name(const ::testing::TestParamInfo<Row>& info) {
    std::string name = info.param.page + (info.param.options.empty() ? "" : "_");
    for (char c : info.param.options)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

inline const RealPage& real_page(const std::string& name) {
    for (const auto& page : real_pages())
        if (page.name == name) return page;
    throw std::out_of_range(name);
}

}  // namespace quorvane::testing
