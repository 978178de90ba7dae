// The address text operations over arbitrary page addresses and links, and
// the confinement of every path the job would write: the input is a page
// address, a line feed, then a link met in that page. Whatever the two say,
// each folder the job would create and the file it would write, once the
// host path is resolved as the kernel resolves it, lie inside the job's save
// folder (a folder made on the way may also be the save folder or one of its
// parents, which exist already). The job decides with
// JobState::inside_save_folder; this target checks that decision against
// std::filesystem's lexical normalisation.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "job/download_job.h"
#include "job/job_state.h"
#include "job/url_model.h"
#include "platform/platform.h"
#include "text/gbk_text.h"

namespace {

using namespace quorvane;

constexpr const char* kDriveFolder = "/quorvane-fuzz-drive-c";
constexpr const char* kSaveRoot = "c:\\q\\";

// Components of an absolute host path after lexical normalisation; empty
// names (a final "/") left out.
std::vector<std::string> normal_components(const std::string& host) {
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(host).lexically_normal().relative_path())
        if (!part.empty()) parts.push_back(part.string());
    return parts;
}

bool starts_with(const std::vector<std::string>& whole, const std::vector<std::string>& prefix) {
    if (prefix.size() > whole.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (whole[i] != prefix[i]) return false;
    return true;
}

std::vector<std::string> absolute_components(const std::string& path_text) {
    const std::string host = platform::host_path(path_text);
    QUORVANE_FUZZ_CHECK(!host.empty() && host.front() == '/', path_text);
    return normal_components(host);
}

// The folders create_folder_tree asks the kernel to make for `folder`: each
// leading run of its host path's components, the whole path last.
std::vector<std::string> folders_made(const std::string& folder) {
    const std::string host = platform::host_path(folder);
    std::vector<std::string> made;
    std::string built;
    std::size_t start = 0;
    while (start < host.size()) {
        std::size_t slash = host.find('/', start);
        if (slash == std::string::npos) slash = host.size();
        if (slash > start) {
            built += "/" + host.substr(start, slash - start);
            made.push_back(built);
        }
        start = slash + 1;
    }
    return made;
}

// A path the job accepted: the file strictly inside the save folder, every
// folder made on the way inside it, the save folder itself or above it.
// (corpus/url_model/lead_byte_before_slash is the escape found while a lead
// byte paired with any byte: "\x81/" was one character to the path texts
// but a separator on disk, so "z\x81" was made beside the save folder.)
void check_confined(const std::string& save_folder, const std::string& folder,
                    const std::string& path) {
    const auto save = absolute_components(save_folder);
    const auto file = absolute_components(path);
    QUORVANE_FUZZ_CHECK(file.size() > save.size() && starts_with(file, save), path);
    for (const auto& made : folders_made(folder)) {
        const auto parts = normal_components(made);
        QUORVANE_FUZZ_CHECK(starts_with(parts, save) || starts_with(save, parts), made);
    }
}

// The documented form of clean_path's result: no run of backslashes (a
// trail byte is no backslash) except a leading pair.
void check_clean(const std::string& cleaned) {
    bool previous_backslash = false;
    for (std::size_t pos = 0; pos < cleaned.size(); pos += text::char_length(cleaned, pos)) {
        const bool backslash = cleaned[pos] == '\\';
        QUORVANE_FUZZ_CHECK(!(backslash && previous_backslash && pos != 1), cleaned);
        previous_backslash = backslash;
    }
}

// Every operation once, for what the sanitizers see.
void exercise(const std::string& page, const std::string& link) {
    const auto segments = job::url_segments(page);
    (void)job::join_segments(segments, link.size() % 8);
    std::string address = page;
    (void)job::base_url(address);
    (void)job::root_url(page);
    (void)job::root_url(page, true);
    address = page;
    (void)job::is_folder_address(address);
    address = page;
    (void)job::file_segment(address);
    (void)job::site_name(page);
    (void)job::save_folder_name(page);
    (void)job::is_host_only(page);
    (void)job::parent_url(page, static_cast<int>(link.size() % 6));
    (void)job::strip_quotes(link);
    (void)job::text_before(page, link);
    (void)job::text_after(page, link);
    const std::string normal = job::normalize_url(page);
    QUORVANE_FUZZ_CHECK(text::starts_with_ignore_case(normal, "http://") ||
                            text::starts_with_ignore_case(normal, "https://"),
                        normal);
    check_clean(job::clean_path(link));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool drive_set = ::setenv("QUORVANE_DRIVE_C", kDriveFolder, 1) == 0;
    static fuzz::SilentHost host;
    static const job::SettingsStore settings;
    if (!drive_set || size > 4096) return 0;

    const auto input = fuzz::fields(data, size, 2);
    const std::string page(input[0]);
    const std::string link(input[1]);
    exercise(page, link);

    // The save folder as the job makes it, one level below the root.
    job::JobState job(host, settings);
    job.address = job::normalize_url(page);
    job.save_folder = std::string(kSaveRoot) + job::job_folder_name(job.address) + "_1\\";
    const auto root = absolute_components(kSaveRoot);
    const auto save = absolute_components(job.save_folder);
    QUORVANE_FUZZ_CHECK(save.size() > root.size() && starts_with(save, root), job.save_folder);

    // The page stage's path.
    {
        std::string page_address = job.address;
        std::string file = job::page_file_name(page_address);
        if (file.empty()) file = "index.htm";
        const std::string folder = job::mirror_folder(page_address, job.save_folder);
        const std::string path = job::clean_path(folder + file);
        if (job.inside_save_folder(path)) check_confined(job.save_folder, folder, path);
    }
    // The material download's path for the link, whatever its filters
    // would say about the address.
    {
        std::string item = link;
        if (text::contains(item, "?")) item = job::text_before(item, "?");
        if (text::contains(item, "#")) item = job::text_before(item, "#");
        std::string base = job.address;
        std::string address = job::resolve_link(base, item);
        const std::string name = job::file_segment(address);
        const std::string folder = job::mirror_folder(address, job.save_folder);
        const std::string path = job::clean_path(folder + name);
        if (job.inside_save_folder(path)) check_confined(job.save_folder, folder, path);
    }
    // Complete capture's names on disk: decoding never adds a folder split,
    // a NUL or a climb the address did not hold, what it gives decodes to
    // itself (so a name decoded where it entered the job can be trusted),
    // and the decoded address's path is confined like any other.
    {
        const std::string decoded = job::decode_address(link);
        QUORVANE_FUZZ_CHECK(job::decode_address(decoded) == decoded, decoded);
        QUORVANE_FUZZ_CHECK(
            text::count_occurrences(decoded, "/") == text::count_occurrences(link, "/"), decoded);
        QUORVANE_FUZZ_CHECK(
            text::count_occurrences(decoded, "\\") == text::count_occurrences(link, "\\"), decoded);
        QUORVANE_FUZZ_CHECK(
            text::count_occurrences(decoded, "..") <= text::count_occurrences(link, ".."), decoded);
        QUORVANE_FUZZ_CHECK(
            decoded.find('\0') == std::string::npos || link.find('\0') != std::string::npos,
            decoded);
        std::string base = job.address;
        std::string item = link;
        std::string address = job::decode_address(job::resolve_link(base, item));
        const std::string name = job::file_segment(address);
        const std::string folder =
            job::mirror_folder(address, job.save_folder, /*every_folder=*/true);
        const std::string path = job::clean_path(folder + name);
        if (job.inside_save_folder(path)) check_confined(job.save_folder, folder, path);
    }
    return 0;
}
