// Complete capture's style-sheet scanner: the url() tokens (escapes
// decoded), the strings of @import and of image-set(), read with the CSS
// tokenizer's rules (comments, strings, identifiers, numbers), so that
// "myurl(" or a url( inside a string or comment names nothing. Internal to
// complete_scan. Linear in the text; nothing thrown.
#pragma once

#include <string_view>
#include <vector>

#include "scan/scan_text.h"

namespace quorvane::scan {

// References of `css`, a text in `charset`, at their places in it.
//   "a{background:url(a\\ b.png)}" => {"a b.png" at [17, 25)}
//   "@import 'x.css';"            => {"x.css" at [9, 14)}
std::vector<Found> style_found(std::string_view css, std::string_view charset);

}  // namespace quorvane::scan
