// Link extraction over arbitrary bytes, with every search the stages make.
// Extraction always completes; a plain capture is bytes of the text as they
// stand; a stripped one holds none of the strip texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "collect/collect.h"
#include "fuzz_input.h"
#include "text/gbk_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvane;
    if (size > 8192) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The searches the stages make: the page pattern plain (page, style
    // sheets) and with the strip texts (scripts), the parenthesis pattern
    // plain (style sheets).
    job::LinkList page, script, style;
    QUORVANE_FUZZ_CHECK(
        collect::collect_links_by_pattern(text, collect::attribute_link_pattern, 2, page), text);
    QUORVANE_FUZZ_CHECK(collect::collect_links_by_pattern(text, collect::attribute_link_pattern, 2,
                                                          script, "\\", "'", "\""),
                        text);
    QUORVANE_FUZZ_CHECK(
        collect::collect_links_by_pattern(text, collect::parenthesis_link_pattern, 1, style), text);
    for (const auto* plain : {&page, &style})
        for (const auto& item : *plain)
            QUORVANE_FUZZ_CHECK(text.find(item) != std::string_view::npos, item);

    // The same captures, stripped. A lone lead byte left before a quote
    // pairs with what follows once the quote is gone, which can leave a
    // backslash standing alone (corpus/link_extraction/lead_byte_before_quote):
    // only a well-formed capture is sure to lose every strip text.
    QUORVANE_FUZZ_CHECK(script.size() == page.size(), text);
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (!fuzz::well_formed_gbk(page[i])) continue;
        QUORVANE_FUZZ_CHECK(!text::contains(script[i], "\\") && !text::contains(script[i], "'") &&
                                !text::contains(script[i], "\""),
                            script[i]);
    }
    return 0;
}
