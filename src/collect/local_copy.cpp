// Complete capture, the rewrite: at the end of a complete job the saved page
// and every saved style sheet and script are made to point at the files the
// job saved, by relative paths, so the copy opens from disk as it showed
// online. Only the bytes of references to saved files change; the page's
// own encoding is never touched (the paths written are ASCII).
#include "collect/local_copy.h"

#include <algorithm>
#include <optional>

#include "collect/complete_sources.h"
#include "collect/material_download.h"
#include "platform/platform.h"
#include "scan/complete_scan.h"
#include "text/charset.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::collect {
namespace {

// Host-path components of a path text ("/"-separated on this host), with
// "." and ".." resolved as the disk resolves them; nothing for a path that
// climbs above its root.
std::optional<std::vector<std::string>> components(std::string_view path_text) {
    const std::string host = platform::host_path(path_text);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= host.size()) {
        const std::size_t end = std::min(host.find('/', start), host.size());
        const std::string_view part = std::string_view(host).substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// Bytes a relative reference may carry as they are, in HTML, CSS and
// scripts alike; every other byte (non-ASCII, quotes, "%", "?", "#", "&",
// parentheses, ":", blanks) is percent-encoded.
std::string encode_component(std::string_view component) {
    return text::percent_encoded(component, [](unsigned char c) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == '!' || c == '$' || c == '*' || c == '+' || c == ',' || c == ';' ||
                          c == '=' || c == '@';
        return !kept;
    });
}

void rewrite_file(job::JobState& job, const std::string& path,
                  const std::vector<scan::SourceReference>& references, std::string_view original) {
    std::size_t replaced = 0;
    const std::string rewritten = rewrite_references(job, original, references, path, replaced);
    if (replaced == 0 || !platform::write_file(path, rewritten)) return;
    job.append_log(text::texts().complete_rewritten + std::to_string(replaced) +
                       text::texts().complete_places + platform::display_path(path),
                   job::LogColour::grey);
}

}  // namespace

std::string relative_reference(std::string_view from_path, std::string_view to_path, bool module) {
    // From the folders the two files really lie in, so that the path
    // written never leads out of the folder they share.
    const auto from_parts = components(from_path);
    const auto to_parts = components(to_path);
    if (!from_parts || !to_parts || from_parts->empty() || to_parts->empty()) return {};
    const std::vector<std::string>& from = *from_parts;
    const std::vector<std::string>& to = *to_parts;
    // Folders shared by both; the last component of `from` is its file.
    std::size_t shared = 0;
    while (shared + 1 < from.size() && shared + 1 < to.size() && from[shared] == to[shared])
        ++shared;
    std::string out;
    for (std::size_t i = shared; i + 1 < from.size(); ++i) out += "../";
    for (std::size_t i = shared; i < to.size(); ++i) {
        if (i > shared) out += "/";
        out += encode_component(to[i]);
    }
    if (module && !out.starts_with("../")) out = "./" + out;
    return out;
}

std::string rewrite_references(const job::JobState& job, std::string_view text_value,
                               const std::vector<scan::SourceReference>& references,
                               std::string_view file_path, std::size_t& replaced) {
    replaced = 0;
    std::string out;
    out.reserve(text_value.size());
    std::size_t copied = 0;
    for (const auto& ref : references) {
        if (ref.offset < copied || ref.offset + ref.length > text_value.size()) continue;
        if (ref.as_written) continue;  // completed by code at run time
        std::string with;
        if (ref.base) {
            with = "";  // the saved page is its own base
        } else if (const std::string* target = job.local_file(complete_capture_name(ref.address))) {
            with = relative_reference(file_path, *target, ref.module);
            if (with.empty()) continue;
            // The fragment as written, in the file's own bytes.
            with += text_value.substr(ref.offset + ref.length - ref.fragment_length,
                                      ref.fragment_length);
        } else {
            continue;  // not saved: the reference stays as written
        }
        if (with == text_value.substr(ref.offset, ref.length)) continue;  // already right
        out.append(text_value.substr(copied, ref.offset - copied));
        out += with;
        copied = ref.offset + ref.length;
        ++replaced;
    }
    out.append(text_value.substr(copied));
    return out;
}

void rewrite_saved_copy(job::JobState& job) {
    job.append_log(text::texts().complete_rewrite_start, job::LogColour::grey);
    for (const job::SavedFile& file : job.saved_files) {
        if (job.stop_requested()) return;
        const job::DocumentKind kind = file.reading.kind;
        if (kind == job::DocumentKind::other) continue;
        // One past the bound of a text in memory was not read for its links
        // either (the job said so); it stays as saved.
        const std::optional<std::string> bytes =
            platform::read_file_up_to(file.path, platform::transfer_limits().max_text_bytes);
        if (!bytes) continue;
        // Scanned as saved (its own bytes, in the charset decided when it was
        // fetched, its response's Content-Type included); the addresses
        // found are then read in the internal form, the one the job
        // recorded them in.
        const std::string& charset = file.reading.charset;
        std::vector<scan::SourceReference> references =
            kind == job::DocumentKind::page ? scan::page_references(*bytes, file.address, charset)
            : kind == job::DocumentKind::style_sheet
                ? scan::style_references(*bytes, file.address, charset)
                : scan::script_references(*bytes, file.address, charset);
        if (!text::is_internal_charset(charset))
            for (auto& ref : references) ref.address = text::document_text(ref.address, charset);
        rewrite_file(job, file.path, references, *bytes);
    }
}

}  // namespace quorvane::collect
