// Complete capture's scanners: read a page, a style sheet or a script the
// way a browser does (tags and attributes, url() / image-set() / @import,
// module imports) and give every reference with its place in the text.
// References resolve as a browser resolves them: against the page's
// <base href> when it has one, against a style sheet's or a script's own
// address for what they name.
//
// Pure functions: no job, no I/O, nothing thrown. A text that cannot be
// read gives no references.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::collect {

// One reference as it stands in a text.
struct SourceReference {
    std::size_t offset = 0;  // first byte of the reference as written (inside any quotes)
    std::size_t length = 0;
    std::string address;     // resolved, absolute http(s) address; empty when it names no file
    bool loaded = true;      // a browser fetches it to show the page (not a hyperlink)
    bool module = false;     // a module-script specifier: a relative one must begin "./" or "../"
    bool base = false;       // the page's own <base href>
};

// A reference resolved against an absolute http(s) address, as a browser
// resolves it: "//host/x", "/x", "x", "./x", "../x", "?q"; query and
// fragment kept; blanks around it dropped, tabs and line breaks inside it
// removed. Another scheme (data:, javascript:, mailto:), a bare fragment,
// an empty reference or a base that is no http(s) address give "".
//   ("http://a.com/x/y.css", "../img/b.png#f") => "http://a.com/img/b.png#f"
//   ("http://a.com/x/", "//cdn.b.net/a.js")    => "http://cdn.b.net/a.js"
//   ("http://a.com/x/p.htm", "/./i/../c.gif")  => "http://a.com/c.gif"
std::string resolve_reference(std::string_view base, std::string_view reference);

// Every reference of a page: src, srcset and data-srcset candidates,
// data-src, poster, <object data>, <link href> of style sheets, icons,
// preloads and manifests, SVG href and xlink:href, background, style
// attributes and <style> blocks, module imports of inline scripts (all
// loaded), and the hyperlinks and other links a browser does not load.
// Resolved against <base href> when the page has one, else `page_url`.
std::vector<SourceReference> page_references(std::string_view page, std::string_view page_url);

// url(), image-set() strings and @import "x" of a style sheet (or of a
// style attribute or block), resolved against `sheet_url`. `data:` and
// url(#id) name no file.
std::vector<SourceReference> style_references(std::string_view sheet, std::string_view sheet_url);

// Static imports (import … from "x", import "x", export … from "x"),
// import("x") with a literal and new URL("x", import.meta.url) of a
// script, resolved against `script_url`. Bare names ("lodash") name no file.
std::vector<SourceReference> script_references(std::string_view script,
                                               std::string_view script_url);

}  // namespace quorvane::collect
