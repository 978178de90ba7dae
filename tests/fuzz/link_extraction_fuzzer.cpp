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
    struct Search {
        const std::string& pattern;
        int group;
        bool stripped;
    };
    for (const Search& search : {Search{collect::attribute_link_pattern, 2, false},
                                 Search{collect::attribute_link_pattern, 2, true},
                                 Search{collect::parenthesis_link_pattern, 1, false}}) {
        job::LinkList list;
        const bool done = search.stripped ? collect::collect_links_by_pattern(text, search.pattern, search.group,
                                                                             list, "\\", "'", "\"")
                                          : collect::collect_links_by_pattern(text, search.pattern, search.group, list);
        QUORVANE_FUZZ_CHECK(done, search.pattern);
        for (const auto& item : list) {
            if (!search.stripped) {
                QUORVANE_FUZZ_CHECK(text.find(item) != std::string_view::npos, item);
                continue;
            }
            QUORVANE_FUZZ_CHECK(!text::contains(item, "\\") && !text::contains(item, "'") &&
                                    !text::contains(item, "\""),
                                item);
        }
    }
    return 0;
}
