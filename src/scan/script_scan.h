// Complete capture's script scanner: the module specifiers of static
// imports and re-exports, import() of a lone literal, and the asset of
// new URL("x", import.meta.url). A small JavaScript tokenizer (comments,
// strings, template literals, regular-expression literals) reads the
// script once from start to end, so an "import" inside any of them names
// nothing, comments may stand between the words of an import, and the time
// taken grows with the length of the script alone. Internal to
// complete_scan; nothing thrown.
#pragma once

#include <string_view>
#include <vector>

#include "scan/scan_text.h"

namespace quorvane::scan {

// Specifiers of `script` (a text in `charset`) that name a file ("./",
// "../", "/", "http(s)://"), inside their quotes; bare names are left out.
//   "import/* c */'./x.js'; // import './y.js'" => {"./x.js" at [14, 20)}
std::vector<Found> script_found(std::string_view script, std::string_view charset);

}  // namespace quorvane::scan
