// Complete capture: what a browser loads that the coarse patterns miss, and
// a saved copy whose references point at the files the job saved.
//
// The finders read a page, a style sheet or a script the way a browser
// does (tags and attributes, url() / image-set() / @import, module imports)
// and give every reference with its place in the text, so the same scan
// serves the collection (which downloads what is loaded) and the rewrite
// (which replaces each reference to a saved file by a relative path to it).
// References resolve as a browser resolves them: against the page's
// <base href> when it has one, against a style sheet's or a script's own
// address for what they name.
//
// Nothing here throws or fails a job: a text that cannot be read gives no
// references, a saved file that cannot be read or written keeps its bytes.
// Only the bytes of a reference to a saved file ever change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "job/job_state.h"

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

// The collection hooks. Each downloads, through download_links, the loaded
// references its text names that the job has not met yet, once each. The
// page's list is announced by a count line; the others go straight on.
void collect_complete_page_sources(job::JobState& job, std::string_view page_text);
void collect_complete_style_sources(job::JobState& job, std::string_view sheet,
                                    std::string_view sheet_url);
void collect_complete_script_sources(job::JobState& job, std::string_view script,
                                     std::string_view script_url);
// In pre-processing mode, after the five passes: what the browser loaded
// (absolute addresses in request order), announced by its own count line.
void collect_complete_network_sources(job::JobState& job, const std::vector<std::string>& addresses);

// A relative reference from the file `from_path` to the file `to_path`
// (both path texts inside one save folder), as the disk names them:
// "/"-separated, bytes outside the safe set percent-encoded, "./" in front
// when `module` asks for a module specifier.
//   "c:\s_1\h\a\index.htm", "c:\s_1\h\img\x.gif"  => "../img/x.gif"
std::string relative_reference(std::string_view from_path, std::string_view to_path,
                               bool module = false);

// `text` with every reference to an address the job saved replaced by the
// relative path from `file_path` to that file (its fragment kept); every
// other byte as it was. A page's <base href> is emptied, so what it names
// resolves next to the saved page. `replaced` counts the references changed.
std::string rewrite_references(const job::JobState& job, std::string_view text,
                               const std::vector<SourceReference>& references,
                               std::string_view file_path, std::size_t& replaced);

// The end of a complete job: the saved page and every saved style sheet
// and script are rewritten in place to point at the saved files.
void rewrite_saved_copy(job::JobState& job);

}  // namespace quorvane::collect
