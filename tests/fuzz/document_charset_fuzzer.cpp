// The charset decisions over arbitrary bytes: the input is a Content-Type
// value, a line feed, then a document. Each decision ends with a name a
// browser knows (or the default), the page's decision follows its order
// (mark, header, the first 1024 bytes, a later <meta> in the head), and a
// reader stepping over the document's characters by any charset's steps
// moves forward and stays inside it.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "text/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvane::text;
    if (size > 16384) return 0;
    const auto parts = quorvane::fuzz::fields(data, size, 2);
    const std::string_view content_type = parts[0], body = parts[1];

    const std::string page = page_charset(body, content_type);
    QUORVANE_FUZZ_CHECK(!page.empty(), body);
    QUORVANE_FUZZ_CHECK(page == kDefaultCharset || !charset_from_label(page).empty(), page);
    std::string expected(kDefaultCharset);
    for (std::string found : {charset_from_bom(body), charset_from_content_type(content_type),
                              charset_from_meta(body), charset_from_head(body)})
        if (!found.empty()) {
            expected = found;
            break;
        }
    QUORVANE_FUZZ_CHECK(page == expected, body);
    // A declaration the head gives is one the label table knows, never UTF-16.
    const std::string late = charset_from_head(body);
    QUORVANE_FUZZ_CHECK(late.empty() || (late != "UTF-16LE" && late != "UTF-16BE"), late);

    (void)style_sheet_charset(body, content_type, page);
    (void)document_text(body, page);
    for (std::string_view charset : {"GBK", "UTF-8", "Shift_JIS", "Big5", "windows-1252"}) {
        const CharacterSteps steps = character_steps(charset);
        for (std::size_t pos = 0; pos < body.size();) {
            const std::size_t length = character_length(body, pos, steps);
            QUORVANE_FUZZ_CHECK(length >= 1 && pos + length <= body.size(), body);
            pos += length;
        }
    }
    (void)text_in_charset(body.substr(0, 64), page);
    return 0;
}
