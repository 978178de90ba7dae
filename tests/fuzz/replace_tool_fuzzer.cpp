// The replace tool on arbitrary file bytes, patterns and replacements: the
// input is an options byte (bit 0: match case, bit 1: keep a backup) and the
// pattern on the first line, the replacement on the second, then the file.
// Whatever happens, the file is either rewritten or left byte for byte as it
// was, a backup holds the old bytes, and no temporary file stays behind.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/platform.h"
#include "tools/replace_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvane;
    if (size < 1 || size > 4096) return 0;
    const unsigned options = data[0];
    const auto input = fuzz::fields(data + 1, size - 1, 3);
    const std::string_view content = input[2];

    const std::string folder = fuzz::scratch_folder() + "/replace";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    const std::string file = folder + "/target.txt";
    if (!platform::write_file(file, content)) fuzz::invariant_failed("target file not written");

    tools::ReplaceRequest request;
    request.file = file;
    request.pattern = std::string(input[0]);
    request.replacement = std::string(input[1]);
    request.match_case = (options & 1) != 0;
    request.keep_backup = (options & 2) != 0;
    const tools::ReplaceResult result = tools::run_replace(request);

    const auto after = platform::read_file(file);
    QUORVANE_FUZZ_CHECK(after.has_value(), file);
    const std::size_t zero = content.find('\0');
    switch (result.status) {
        case tools::ReplaceStatus::done:
            QUORVANE_FUZZ_CHECK(zero == std::string_view::npos && !content.empty(), content);
            if (result.replacements == 0) QUORVANE_FUZZ_CHECK(*after == content, *after);
            if (request.keep_backup)
                QUORVANE_FUZZ_CHECK(platform::read_file(result.backup_file) == std::string(content),
                                    content);
            break;
        case tools::ReplaceStatus::zero_byte_refused:
            QUORVANE_FUZZ_CHECK(result.zero_byte_offset == zero && *after == content, content);
            break;
        case tools::ReplaceStatus::nothing_to_do:
            QUORVANE_FUZZ_CHECK(request.pattern.empty() || content.empty(), request.pattern);
            QUORVANE_FUZZ_CHECK(*after == content, content);
            break;
        case tools::ReplaceStatus::bad_pattern:
        case tools::ReplaceStatus::too_complex:
            QUORVANE_FUZZ_CHECK(!result.reason.empty() && *after == content, request.pattern);
            break;
        case tools::ReplaceStatus::backup_failed:
        case tools::ReplaceStatus::write_failed:
            fuzz::invariant_failed("a writable scratch file was not rewritten", request.pattern);
    }
    // Only the file and, when asked for and written, its backup.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    const bool backup_written = result.status == tools::ReplaceStatus::done && request.keep_backup;
    QUORVANE_FUZZ_CHECK(entries == (backup_written ? 2u : 1u), request.pattern);
    return 0;
}
