// Why a transfer or a write failed, in the catalog's words (GBK): one
// Chinese text per kind of failure a user meets, with the library's or the
// system's English detail after it in parentheses for whoever reports it.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "platform/curl_get.h"
#include "platform/platform.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::platform::detail {
namespace {

// Maps a libcurl code to its catalog text by pointer, without copying the string. Codes not listed
// give nullptr, so the caller falls back to the generic transfer-failed text.
const std::string* transfer_text(CURLcode code) {
    const auto& t = text::texts();
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return &t.reason_connect;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return &t.reason_resolve;
        case CURLE_OPERATION_TIMEDOUT:
            return &t.reason_timed_out;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            return &t.reason_certificate;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return &t.reason_tls;
        case CURLE_TOO_MANY_REDIRECTS:
            return &t.reason_redirects;
        case CURLE_FILESIZE_EXCEEDED:
            return &t.reason_too_large;
        case CURLE_GOT_NOTHING:
            return &t.reason_empty_reply;
        case CURLE_PARTIAL_FILE:
            return &t.reason_cut_off;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return &t.reason_connection_broken;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return &t.reason_bad_reply;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return &t.reason_bad_address;
        case CURLE_OUT_OF_MEMORY:
            return &t.reason_out_of_memory;
        case CURLE_ABORTED_BY_CALLBACK:
            return &t.reason_aborted;
        default:
            return nullptr;
    }
}

// Maps an errno to its catalog text. Any other value gives nullptr, and the caller then shows the
// system's own text alone.
const std::string* system_text(int error_number) {
    const auto& t = text::texts();
    switch (error_number) {
        case ENOSPC:
        case EDQUOT:
            return &t.reason_disk_full;
        case EACCES:
        case EPERM:
        case EROFS:
            return &t.reason_no_permission;
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            return &t.reason_no_folder;
        case ENAMETOOLONG:
            return &t.reason_name_too_long;
        case EIO:
            return &t.reason_disk_error;
        default:
            return nullptr;
    }
}

// The English detail is converted from UTF-8 so the whole reason is in one encoding. For example,
// a Chinese text plus "Connection refused" gives "<text> (Connection refused)".
std::string with_detail(const std::string& chinese, std::string_view english) {
    return chinese + " (" + text::from_utf8(english) + ")";
}

}  // namespace

std::string transfer_failure_reason(CURLcode code, std::string_view library_detail) {
    // An empty error buffer falls back to libcurl's text for the code. For example,
    // CURLE_COULDNT_CONNECT with no buffer text gives reason_connect followed by
    // curl_easy_strerror's words in parentheses.
    const std::string* known = transfer_text(code);
    return with_detail(known ? *known : text::texts().reason_transfer_failed,
                       library_detail.empty() ? curl_easy_strerror(code) : library_detail);
}

namespace {

// Whether the file system that holds `place` (a file or folder, made or
// not: its nearest existing folder is asked) has no inode left, which the
// kernel reports as a full disk.
bool out_of_inodes(std::string place) {
    // Each failed statvfs climbs one folder: "/a/b/c" becomes "/a/b", then "/a", then "/" (slash
    // at 0 keeps the root). If "/" itself fails, or a relative name has no slash left, the answer
    // is false.
    while (!place.empty()) {
        struct statvfs info {};
        // A file system that reports zero inodes in total is not counted as out of them, even when
        // none are available.
        if (::statvfs(place.c_str(), &info) == 0) return info.f_files > 0 && info.f_favail == 0;
        const auto slash = place.find_last_of('/');
        if (slash == std::string::npos || place == "/") return false;
        place.resize(slash == 0 ? 1 : slash);
    }
    return false;
}

}  // namespace

// Every reason starts with the write-failed text. A known errno adds its catalog text with the
// system text in parentheses; an unknown one adds only the converted system text.
std::string write_failure_reason(int error_number, const std::string& host) {
    const char* detail = std::strerror(error_number);
    const std::string* known = system_text(error_number);
    // ENOSPC can mean no inodes rather than no blocks. Only with a host path can the file system
    // be asked, and then the disk-full text is replaced.
    if (error_number == ENOSPC && !host.empty() && out_of_inodes(host))
        known = &text::texts().reason_no_inodes;
    return text::texts().reason_write_failed +
           (known ? with_detail(*known, detail) : text::from_utf8(detail));
}

}  // namespace quorvane::platform::detail

namespace quorvane::platform {

// An empty path text gives an empty host, so the inode check is skipped and a full disk is
// reported as such.
std::string write_failure_reason(int error_number, std::string_view path_text) {
    return detail::write_failure_reason(error_number,
                                        path_text.empty() ? std::string() : host_path(path_text));
}

}  // namespace quorvane::platform
