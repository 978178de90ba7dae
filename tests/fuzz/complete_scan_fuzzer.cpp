// Complete capture's scanners over arbitrary bytes. The first byte chooses
// the reader (page, style sheet, script: its value modulo 3) and the text's
// charset (the internal form below 0x80, else UTF-8); the rest is the text.
// Whatever the text: every reference lies inside it, in order, none
// overlapping another, its fragment inside it; a resolved address resolves
// to itself; the rewrite keeps every byte that is no reference and puts at
// each reference the relative path to the file saved for its decoded
// address (one that code completes at run time stays as written); and
// that path, followed
// from the real folder of the file holding it, reaches the file and never
// leaves the save folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "collect/local_copy.h"
#include "fuzz_input.h"
#include "job/job_state.h"
#include "job/url_model.h"
#include "platform/platform.h"
#include "scan/complete_scan.h"
#include "text/charset.h"

namespace {

using namespace quorvane;

constexpr const char* kDriveFolder = "/quorvane-fuzz-drive-c";

// The place a path text names, without the trailing separator that
// lexical normalisation keeps after a final "." or "..".
std::filesystem::path normal(const std::string& path_text) {
    auto path = std::filesystem::path(platform::host_path(path_text)).lexically_normal();
    if (!path.empty() && path.filename().empty() && path.has_parent_path())
        path = path.parent_path();
    return path;
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::string percent_decoded(std::string_view text_value) {
    std::string out;
    for (std::size_t i = 0; i < text_value.size(); ++i) {
        if (text_value[i] == '%' && i + 2 < text_value.size()) {
            out +=
                static_cast<char>(std::stoi(std::string(text_value.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text_value[i];
        }
    }
    return out;
}

// The file each address is saved as: a path inside the save folder built
// from the address's bytes, "." and ".." among them, as a hostile address
// could make it.
std::string saved_path(const std::string& address) {
    std::string path = "c:\\s_1\\h";
    std::size_t start = address.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    for (std::size_t i = start; i < address.size(); ++i) {
        const char c = address[i];
        path += c == '/' ? '\\' : (c == '\\' || c == ':' || c == '\0') ? '_' : c;
    }
    if (path.back() == '\\') path += "index.html";  // a file, as the address rules name a folder's
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 16384) return 0;
    static const bool drive_set = ::setenv("QUORVANE_DRIVE_C", kDriveFolder, 1) == 0;
    (void)drive_set;
    static fuzz::SilentHost host;
    static const job::SettingsStore settings;

    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view charset = data[0] < 0x80 ? text::kInternalCharset : "UTF-8";
    const std::string url = "http://h.com/d/p.html";
    const int reader = data[0] % 3;
    const std::vector<scan::SourceReference> references =
        reader == 0   ? scan::page_references(text, url, charset)
        : reader == 1 ? scan::style_references(text, url, charset)
                      : scan::script_references(text, url, charset);

    const std::string file_path = "c:\\s_1\\h\\d\\p.html";
    job::JobState job(host, settings);
    std::size_t end = 0;
    for (const auto& ref : references) {
        QUORVANE_FUZZ_CHECK(ref.offset >= end && ref.offset + ref.length <= text.size(), text);
        QUORVANE_FUZZ_CHECK(ref.length > 0 && ref.fragment_length <= ref.length, text);
        end = ref.offset + ref.length;
        QUORVANE_FUZZ_CHECK(
            scan::resolve_reference("http://o.org/x/", ref.address, charset) == ref.address,
            ref.address);
        // Recorded as a complete job records what it saves: by the address
        // with its encoded characters decoded, the name the disk shows.
        const std::string decoded = job::decode_address(ref.address);
        job.local_files[job::address_key(decoded)] = saved_path(decoded);
    }

    // The rewrite, rebuilt from the references: the bytes between them as
    // they were, at each one the relative path and its fragment as written.
    std::size_t replaced = 0;
    const std::string rewritten =
        collect::rewrite_references(job, text, references, file_path, replaced);
    std::string expected;
    std::size_t copied = 0;
    const auto save_folder = normal("c:\\s_1\\");
    const auto from_folder = normal(file_path).parent_path();
    for (const auto& ref : references) {
        const std::string_view written = text.substr(ref.offset, ref.length);
        std::string with(written);
        if (ref.base) {
            with.clear();
        } else if (ref.as_written) {
            // Completed by code at run time: left as written.
        } else if (const std::string* target = job.local_file(job::decode_address(ref.address))) {
            const std::string relative =
                collect::relative_reference(file_path, *target, ref.module);
            if (!relative.empty()) {
                with = relative + std::string(written.substr(written.size() - ref.fragment_length));
                // Followed from the page's real folder, it reaches the file
                // (so a file inside the save folder is never reached by
                // leaving it).
                const auto reached = (from_folder / percent_decoded(relative)).lexically_normal();
                QUORVANE_FUZZ_CHECK(reached == normal(*target),
                                    relative + " from " + file_path + " to " + *target);
                QUORVANE_FUZZ_CHECK(
                    inside(reached, save_folder) == inside(normal(*target), save_folder), relative);
            } else {
                QUORVANE_FUZZ_CHECK(!inside(normal(*target), save_folder), *target);
            }
        }
        expected.append(text.substr(copied, ref.offset - copied));
        expected += with;
        copied = ref.offset + ref.length;
    }
    expected.append(text.substr(copied));
    QUORVANE_FUZZ_CHECK(rewritten == expected, text);
    return 0;
}
