// Complete capture's scanners: read a page, a style sheet or a script the
// way a browser does (tags and attributes by the HTML tokenizer's rules,
// character references decoded, srcset by the HTML algorithm, url() /
// image-set() / @import with CSS escapes decoded, module imports in code
// only) and give every reference with its place in the text. References
// resolve as a browser resolves them: against the page's <base href> when
// it has one, against a style sheet's or a script's own address for what
// they name.
//
// Each scanner reads a text in a given charset: the internal form (the
// default) or a document's own bytes as served. A character a reference
// or an escape stands for is written in that same charset, and multi-byte
// characters are stepped over whole, so an address found comes out in the
// charset of the text it was found in.
//
// Pure functions: no job, no I/O, nothing thrown; the time taken grows with
// the length of the text. A text that cannot be read gives no references.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/charset.h"

namespace quorvane::scan {

// One reference as it stands in a text.
struct SourceReference {
    std::size_t offset = 0;  // first byte of the reference as written (inside any quotes)
    std::size_t length = 0;
    std::size_t fragment_length = 0;  // its last bytes that are its fragment ("#..."), as written
    std::string address;  // resolved, absolute http(s) address; empty when it names no file
    bool loaded = true;   // a browser fetches it to show the page (not a hyperlink)
    bool module = false;  // a module-script specifier: a relative one must begin "./" or "../"
    bool base = false;    // the page's own <base href>
    bool exact = true;    // delimited by the document's own syntax, not guessed
    // Code completes it at run time (a name in a build tool's dependency
    // list, put after the site's base by its preload helper): the rewrite
    // leaves it as written.
    bool as_written = false;
};

// A reference resolved against an absolute http(s) address, as a browser
// resolves it: "//host/x", "/x", "x", "./x", "../x", "?q", "http:x"; a backslash
// read as "/" before the query; "." and ".." segments (also written
// "%2e") resolved, in the base as well; query and fragment kept; blanks
// and control characters around it dropped, tabs and line breaks inside
// it (and the base) removed; scheme and an ASCII host in lower case, a
// default port dropped. Another scheme (data:, javascript:, mailto:), a
// bare fragment, an empty reference or a base that is no http(s) address
// give "". A resolved address resolves to itself.
//   ("http://a.com/x/y.css", "../img/b.png#f") => "http://a.com/img/b.png#f"
//   ("http://a.com/x/", "//cdn.b.net/a.js")    => "http://cdn.b.net/a.js"
//   ("http://a.com/x/p.htm", "/./i/../c.gif")  => "http://a.com/c.gif"
//   ("http://a.com/x/p.htm", "img\logo.gif")  => "http://a.com/x/img/logo.gif"
//   ("http://a.com/x/./p.htm", "?q")            => "http://a.com/x/p.htm?q"
std::string resolve_reference(std::string_view base, std::string_view reference,
                              std::string_view charset = text::kInternalCharset);

// Every reference of a page: src, srcset and data-srcset candidates, the
// lazy pictures' data-src, data-lazy-src and data-original, the islands'
// component-url, renderer-url and before-hydration-url (module specifiers),
// poster, <object data>, <link href> of style sheets, icons,
// preloads and manifests, SVG href and xlink:href, background, style
// attributes and <style> blocks, module imports of inline scripts (all
// loaded), and the hyperlinks and other links a browser does not load.
// Resolved against <base href> when the page has one, else `page_url`.
// Attribute values are read with the HTML rules (character references
// decoded); a srcset by the HTML algorithm (a candidate whose descriptors
// are not "<n>w", "<n>x" or "<n>h" is none). <param value> is a guess
// (exact = false); every other reference is exact.
std::vector<SourceReference> page_references(std::string_view page, std::string_view page_url,
                                             std::string_view charset = text::kInternalCharset);

// url(), image-set() strings and @import "x" of a style sheet (or of a
// style attribute or block), resolved against `sheet_url`. `data:` and
// url(#id) name no file.
std::vector<SourceReference> style_references(std::string_view sheet, std::string_view sheet_url,
                                              std::string_view charset = text::kInternalCharset);

// Static imports (import … from "x", import "x", export … from "x"),
// import("x") with a literal and new URL("x", import.meta.url) of a
// script, resolved against `script_url`. Bare names ("lodash") name no file.
// The strings of a Vite dependency list (`__vite__mapDeps`'s array) are
// addresses too, resolved as the file's own preload helper resolves them:
// after the base its helper puts in front (`return"/"+e` after the string
// "modulepreload"), or against the script's address when the helper uses
// `new URL(e, importer)`; with no helper in the file, "./" and "../" names
// against the script's address and others after the site's root (the
// build tool's default base). They keep their text in the saved copy
// (as_written), since the helper completes them at run time.
// Found by a small tokenizer, in code only: never inside comments, strings,
// template literals or regular expressions; comments may stand between the
// words ("import/* c */ './x.js'").
std::vector<SourceReference> script_references(std::string_view script, std::string_view script_url,
                                               std::string_view charset = text::kInternalCharset);

}  // namespace quorvane::scan
