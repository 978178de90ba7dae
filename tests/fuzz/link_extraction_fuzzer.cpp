// Link extraction over arbitrary bytes: the page pattern and the
// parenthesis pattern, plain as the page and style sheets are searched and
// with the script stage's strip texts. Extraction always completes; a plain
// capture is bytes of the text as they stand; a stripped one holds none of
// the strip texts.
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

    struct Search {
        const std::string& pattern;
        int group;
    };
    for (const Search& search : {Search{collect::attribute_link_pattern, 2},
                                 Search{collect::parenthesis_link_pattern, 1}}) {
        job::LinkList plain;
        QUORVANE_FUZZ_CHECK(collect::collect_links_by_pattern(text, search.pattern, search.group, plain),
                            search.pattern);
        for (const auto& item : plain) QUORVANE_FUZZ_CHECK(text.find(item) != std::string_view::npos, item);

        job::LinkList stripped;
        collect::collect_links_by_pattern(text, search.pattern, search.group, stripped, "\\", "'", "\"");
        QUORVANE_FUZZ_CHECK(stripped.size() == plain.size(), search.pattern);
        for (const auto& item : stripped)
            QUORVANE_FUZZ_CHECK(!text::contains(item, "\\") && !text::contains(item, "'") &&
                                    !text::contains(item, "\""),
                                item);
    }
    return 0;
}
