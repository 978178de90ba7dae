// The local preview: reading a job folder, mapping a request to a saved
// file, and the loopback server that hands the file out.
#include "preview/preview.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "job/url_model.h"
#include "platform/platform.h"
#include "text/charset.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::preview {
namespace {

constexpr char kLoopback[] = "127.0.0.1";
// Files up to this size are answered from memory; larger ones (media) are
// read piece by piece as the answer, or the range asked for, goes out.
constexpr std::int64_t kWholeAnswer = 256 * 1024;
constexpr std::size_t kPiece = 64 * 1024;

// Every "%XX" decoded, as the server decodes a request's path.
std::string percent_decoded(std::string_view text_value) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text_value.size(); ++i) {
        if (text_value[i] == '%' && i + 2 < text_value.size() && hex(text_value[i + 1]) >= 0 &&
            hex(text_value[i + 2]) >= 0) {
            out += static_cast<char>(hex(text_value[i + 1]) * 16 + hex(text_value[i + 2]));
            i += 2;
        } else {
            out += text_value[i];
        }
    }
    return out;
}

// A path text below the job folder ("h\a\b.htm", GBK) in the host's form.
std::string host_relative(std::string_view path_text) {
    std::string out;
    for (const std::string& part : text::split(path_text, "\\")) {
        if (part.empty()) continue;
        if (!out.empty()) out += '/';
        out += text::to_utf8(part);
    }
    return out;
}

// The text after the log line's time stamp ("【...】").
std::string_view after_stamp(std::string_view line) {
    static const std::string close = text::from_utf8("】");
    const std::size_t end = text::find(line, close);
    return end == text::npos ? line : line.substr(end + close.size());
}

std::string lower_suffix(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return text::to_lower_ascii(name.substr(dot + 1));
}

std::string_view type_of_suffix(std::string_view suffix) {
    struct Type {
        std::string_view suffix, type;
    };
    static constexpr Type kTypes[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"shtml", "text/html"},
        {"xhtml", "application/xhtml+xml"},
        {"css", "text/css"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"cjs", "text/javascript"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"wasm", "application/wasm"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"apng", "image/apng"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"bmp", "image/bmp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"eot", "application/vnd.ms-fontobject"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"webm", "video/webm"},
        {"ogv", "video/ogg"},
        {"ogg", "audio/ogg"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"wav", "audio/wav"},
        {"flac", "audio/flac"},
        {"vtt", "text/vtt"},
        {"txt", "text/plain"},
        {"xml", "application/xml"},
        {"pdf", "application/pdf"},
        {"swf", "application/x-shockwave-flash"},
    };
    for (const Type& type : kTypes)
        if (type.suffix == suffix) return type.type;
    return {};
}

// The charset a page's own bytes tell, or empty.
std::string page_charset_of(std::string_view bytes) {
    for (const std::string& declared :
         {text::charset_from_bom(bytes), text::charset_from_meta(bytes),
          text::charset_from_head(bytes)})
        if (!declared.empty()) return declared;
    if (text::reads_as_utf8(bytes)) return "UTF-8";
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? std::string() : std::string(text::kDefaultCharset);
}

// Only SO_REUSEADDR: the library's own choice, SO_REUSEPORT, would let the
// preview share a port another server already listens on.
void loopback_socket_options(int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

FoundPage find_saved_page(std::string_view job_folder) {
    const auto& t = text::texts();
    FoundPage found;
    const std::string folder = text::ensure_trailing_backslash(job_folder);
    const std::optional<std::string> log = platform::read_file(folder + t.log_file_name);
    if (!log || !platform::is_regular_file(folder + t.file_list_name)) {
        found.problem = FolderProblem::no_job_folder;
        return found;
    }
    std::string address, name;
    for (const std::string& line : text::split(*log, "\r\n")) {
        const std::string_view said = after_stamp(line);
        if (address.empty() && said.starts_with(t.downloading))
            address = said.substr(t.downloading.size());
        else if (name.empty() && said.starts_with(t.save_file_name))
            name = said.substr(t.save_file_name.size());
        if (!address.empty() && !name.empty()) break;
    }
    found.problem = FolderProblem::page_not_saved;
    if (address.empty() || name.empty()) return found;

    std::string page_address = address;
    const std::string file =
        host_relative(job::clean_path(job::mirror_folder(page_address, "") + name));
    const std::size_t first_slash = file.find('/');
    if (first_slash == std::string::npos || !platform::FileBeneath::open(folder, file))
        return found;

    SavedPage& page = found.page;
    page.job_folder = folder;
    page.file = file;
    page.host_folder = file.substr(0, first_slash);
    // The path as a browser sends it; "http://h" alone is "/".
    const std::string request = platform::encode_for_request(page_address);
    const std::size_t scheme_end = request.find("://");
    const std::size_t path_start =
        scheme_end == std::string::npos ? std::string::npos : request.find('/', scheme_end + 3);
    std::string path = path_start == std::string::npos ? "/" : request.substr(path_start);
    if (const std::size_t hash = path.find('#'); hash != std::string::npos) {
        page.fragment = path.substr(hash);
        path.resize(hash);
    }
    page.path = path;
    found.problem = FolderProblem::none;
    return found;
}

std::vector<std::string> candidate_files(const SavedPage& page, std::string_view path,
                                         std::string_view query) {
    if (!path.starts_with('/')) return {};
    const std::vector<std::string> segments = text::split(path.substr(1), "/");
    for (const std::string& segment : segments)
        if (segment == "." || segment == ".." || segment.find('\\') != std::string::npos ||
            segment.find('\0') != std::string::npos)
            return {};

    std::vector<std::string> files;
    const std::size_t query_mark = page.path.find('?');
    const std::string page_path = percent_decoded(page.path.substr(0, query_mark));
    const std::string page_query =
        query_mark == std::string::npos ? std::string() : page.path.substr(query_mark + 1);
    if (path == page_path && query == page_query) files.push_back(page.file);

    std::vector<std::string> queries;
    if (!query.empty()) {
        queries.emplace_back(query);
        const std::string decoded = percent_decoded(query);
        if (decoded != query) queries.push_back(decoded);
    }
    const std::string rest(path.substr(1));
    auto add_below = [&](const std::string& root, const std::string& below) {
        const std::string prefix = root + "/";
        const std::string folder_page(job::kFolderPageName);
        if (below.empty() || below.ends_with('/')) {
            files.push_back(prefix + below + folder_page);
            return;
        }
        const std::size_t slash = below.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : below.substr(0, slash + 1);
        const std::string last = below.substr(folder.size());
        // A page saved with its query, or a material complete capture saved
        // under a name of its own per query.
        const std::string last_text = text::from_utf8(last);
        for (const std::string& asked : queries) {
            const std::string asked_text = text::from_utf8(asked);
            files.push_back(prefix + folder +
                            text::to_utf8(job::page_query_file_name(last_text + "?" + asked_text)));
            files.push_back(prefix + folder +
                            text::to_utf8(job::query_file_name(last_text, asked_text)));
        }
        files.push_back(prefix + below);
        files.push_back(prefix + below + "/" + folder_page);
    };
    add_below(page.host_folder, rest);
    // Another host's folder of the same job.
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos && slash > 0 && rest.substr(0, slash) != page.host_folder)
        add_below(rest.substr(0, slash), rest.substr(slash + 1));
    return files;
}

std::string content_type(std::string_view request_path, std::string_view file,
                         std::string_view first_bytes) {
    std::string_view type = type_of_suffix(lower_suffix(request_path));
    if (type.empty()) type = type_of_suffix(lower_suffix(file));
    if (type.empty()) return "application/octet-stream";
    if (type != "text/html") return std::string(type);
    const std::string charset = page_charset_of(first_bytes);
    return charset.empty() ? std::string(type) : std::string(type) + "; charset=" + charset;
}

struct PreviewServer::Serving {
    SavedPage page;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // False when no file answers: the server then says 404 itself, with no
    // range applied to the error text.
    bool answer(const httplib::Request& request, httplib::Response& response) const {
        if (request.method != "GET" && request.method != "HEAD") return false;
        // A page elsewhere that points its own name at 127.0.0.1 (DNS
        // rebinding) gets nothing: only the loopback names are answered.
        const std::string host = request.get_header_value("Host");
        const std::string port_suffix = ":" + std::to_string(port);
        if (!host.empty() && host != kLoopback + port_suffix && host != "localhost" + port_suffix)
            return false;
        const std::size_t mark = request.target.find('?');
        const std::string_view query = mark == std::string::npos
                                           ? std::string_view()
                                           : std::string_view(request.target).substr(mark + 1);
        std::vector<std::string> candidates = candidate_files(page, request.path, query);
        // Without complete capture a name stays as the page wrote it, escapes
        // and all ("%E5%9B%BE.png"): the path as sent is looked for too.
        const std::string sent = request.target.substr(0, mark);
        if (!candidates.empty() && sent != request.path)
            for (std::string& file : candidate_files(page, sent, query))
                candidates.push_back(std::move(file));
        for (const std::string& candidate : candidates) {
            std::optional<platform::FileBeneath> file =
                platform::FileBeneath::open(page.job_folder, candidate);
            if (!file) continue;
            response.set_header("Cache-Control", "no-cache");
            response.set_header("Accept-Ranges", "bytes");
            const std::int64_t size = file->size();
            if (size <= kWholeAnswer) {
                const std::optional<std::string> bytes =
                    file->read(0, static_cast<std::size_t>(size));
                if (!bytes) return false;
                response.set_content(*bytes, content_type(request.path, candidate, *bytes));
                return true;
            }
            const std::string head = file->read(0, kPiece).value_or(std::string());
            auto shared = std::make_shared<platform::FileBeneath>(std::move(*file));
            response.set_content_provider(
                static_cast<std::size_t>(size), content_type(request.path, candidate, head),
                [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    const std::optional<std::string> piece =
                        shared->read(static_cast<std::int64_t>(offset), std::min(length, kPiece));
                    if (!piece || piece->empty()) return false;
                    return sink.write(piece->data(), piece->size());
                });
            return true;
        }
        return false;
    }
};

PreviewServer::PreviewServer(SavedPage page) : serving_(std::make_unique<Serving>()) {
    serving_->page = std::move(page);
}

PreviewServer::~PreviewServer() { stop(); }

PreviewServer::StartProblem PreviewServer::start(std::optional<int> port) {
    if (running()) return StartProblem::none;
    Serving& s = *serving_;
    s.server.set_socket_options(loopback_socket_options);
    // A short keep-alive lets stop() end promptly while a browser holds
    // its connections open.
    s.server.set_keep_alive_timeout(1);
    // Every request is answered before the library's routing, which then
    // only says 404 (or 400 for a method with a body), with no body and no
    // range applied, for what was not.
    s.server.set_pre_routing_handler(
        [&s](const httplib::Request& request, httplib::Response& response) {
            return s.answer(request, response) ? httplib::Server::HandlerResponse::Handled
                                               : httplib::Server::HandlerResponse::Unhandled;
        });
    if (port) {
        if (*port < 1 || *port > 65535 || !s.server.bind_to_port(kLoopback, *port))
            return StartProblem::port_in_use;
        s.port = *port;
    } else {
        s.port = s.server.bind_to_any_port(kLoopback);
        if (s.port <= 0) return StartProblem::no_port;
    }
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    // The library's stop() does nothing before its loop runs, so the start
    // returns only once it does (at once in practice; bounded all the same).
    for (int waited = 0; !s.server.is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return StartProblem::none;
}

bool PreviewServer::running() const { return serving_->thread.joinable(); }

int PreviewServer::port() const { return serving_->port; }

std::string PreviewServer::address() const {
    return "http://" + std::string(kLoopback) + ":" + std::to_string(serving_->port) +
           serving_->page.path + serving_->page.fragment;
}

const SavedPage& PreviewServer::page() const { return serving_->page; }

void PreviewServer::stop() {
    if (!serving_ || !serving_->thread.joinable()) return;
    serving_->server.stop();
    serving_->thread.join();
}

}  // namespace quorvane::preview
