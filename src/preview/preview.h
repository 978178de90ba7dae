// The local preview of a saved copy: a small HTTP server on 127.0.0.1 that
// serves one job folder with the page's host folder as the site root, so
// the saved page is reached at its original path and what a built site
// computes at run time (module scripts, fetch() of data, root paths such as
// /static/media/x.png) resolves as it did online; a browser refuses most of
// that from file://.
//
// It only reads: nothing is ever written, no folder is listed, and no
// request reaches a file outside the job folder (a "..", written or
// percent-encoded, or a symlink that leads out answers 404). It listens on
// the loopback address alone and answers only requests that name it so
// (Host 127.0.0.1 or localhost), which a rebound name elsewhere does not.
// Failures are results: a folder that is no job folder, a page the job did
// not save, a port that cannot be had.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::preview {

// What a job folder says about its page. The job's log decides: the page
// stage writes the first "正在下载" line (the page's address, before any
// material) and the only "保存文件名" line (the name it gave the page); the
// page's folder follows from the address by the job's own rule.
struct SavedPage {
    std::string job_folder;   // path text of the job folder, with a final "\"
    std::string host_folder;  // the page's host folder (UTF-8): "127.0.0.1_8080"
    std::string file;         // the saved page below the job folder (UTF-8, "/"):
                              // "127.0.0.1_8080/docs/index.htm"
    // The page's path and query as a browser asks for them (non-ASCII
    // percent-encoded as UTF-8), and its fragment: "/docs/" and "".
    std::string path;
    std::string fragment;
};

enum class FolderProblem { none, no_job_folder, page_not_saved };

struct FoundPage {
    FolderProblem problem = FolderProblem::none;
    SavedPage page;  // when problem is none
};

// Reads the job folder `job_folder` (a path text).
//   "c:\1_8080_1" holding 软件日志.txt, 下载文件列表.txt and the page => the page
//   a folder without the two files => no_job_folder
//   a job whose page failed          => page_not_saved
FoundPage find_saved_page(std::string_view job_folder);

// The files below the job folder (UTF-8, "/") that may answer a request,
// best first; none for a request that would leave the folder. `path` is
// decoded (as the server hands it over), `query` as the browser sent it.
// The page's own path and query give the saved page. Else, below the
// page's host folder: with a query, the page stage's name for the last
// segment with its query (job::page_query_file_name), then complete
// capture's (job::query_file_name), then the path without it; a folder
// gives its kFolderPageName.
// A path whose first folder is another host folder of the job is that
// host's file as well, which is where the complete capture's relative
// references to other hosts lead once a browser resolves them against the
// preview's root ("../127.0.0.1_9090/x.png" from "/a.htm" is
// "/127.0.0.1_9090/x.png").
// The server also looks for the path as the browser sent it, undecoded, for
// names a job without complete capture keeps as written ("%E5%9B%BE.png").
//   "/", ""          (page "/")         => {"h/index.htm"}
//   "/list.asp", "id=5"                  => {"h/list.asp_id=5.htm", "h/list.asp"}
//   "/a/../../x", ""                     => {}
std::vector<std::string> candidate_files(const SavedPage& page, std::string_view path,
                                         std::string_view query);

// The Content-Type a browser needs for a file, by the suffix of the address
// asked for, else by the suffix of the file that answers (a page saved as
// "list.asp_id=5.htm"). Module scripts need text/javascript. A page gets a
// charset when its bytes tell it (byte-order mark, <meta>, else valid UTF-8
// with non-ASCII text is UTF-8, other non-ASCII text the job's GBK); plain
// ASCII gets none.
//   "/app.mjs"        => "text/javascript"
//   "/data.json"      => "application/json"
//   "/m.wasm"         => "application/wasm"
//   "/list.asp", "h/list.asp_id=5.htm", "<meta charset=utf-8>" => "text/html; charset=UTF-8"
std::string content_type(std::string_view request_path, std::string_view file,
                         std::string_view first_bytes = {});

class PreviewServer {
  public:
    enum class StartProblem { none, port_in_use, no_port };

    explicit PreviewServer(SavedPage page);
    ~PreviewServer();  // stops
    PreviewServer(const PreviewServer&) = delete;
    PreviewServer& operator=(const PreviewServer&) = delete;

    // Binds 127.0.0.1:`port`, or a free port the system picks when none is
    // asked, and serves on threads of its own until stop().
    StartProblem start(std::optional<int> port = std::nullopt);
    bool running() const;
    int port() const;
    // "http://127.0.0.1:PORT" + the page's path and fragment.
    std::string address() const;
    const SavedPage& page() const;
    void stop();

  private:
    struct Serving;
    std::unique_ptr<Serving> serving_;
};

}  // namespace quorvane::preview
