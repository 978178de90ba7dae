// Address text operations. The tool never parses an address into a
// structured URL: every address is a GBK text, and these operations answer
// what the job asks of it (the completed address, its folder address, its
// host, the local folder and file name for it, and how a link found in a
// page, style sheet or script becomes an absolute address). Their exact
// results, odd ones included, define the folder layout that a job produces.
// Every search and replacement steps over two-byte characters, so an ASCII
// needle ("http://", "/", ".") never matches the trail byte of a Chinese
// character; letter case is folded for ASCII letters only.
// Nothing here fails or throws: an address that yields nothing gives an
// empty text (or false). The path texts built here are not checked against
// the save folder; the writer refuses a path that would leave it.
//
// Operations marked in-out also replace the caller's text with the form
// they worked on (the normalised address, the unquoted link).
// The occurrence count the link rule uses is text::count_occurrences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::job {

// Cuts an address at every "/", except the slashes of each "http://" or
// "https://" (any letter case, wherever it stands), which stay in their
// segment. Adjacent slashes give an empty segment, a leading one an empty
// first segment, a final one no empty last segment. The first segment is
// the host segment.
//   "http://a.com/x//y.htm"        => {"http://a.com", "x", "", "y.htm"}
//   "http://a.com/go?u=HTTP://b/c" => {"http://a.com", "go?u=HTTP://b", "c"}
//   "/a/"                          => {"", "a"}        ""  => {}
std::vector<std::string> url_segments(std::string_view address);

// Joins the first `count` segments (all of them when there are fewer), each
// non-empty one followed by "/"; empty ones add nothing. Scheme prefixes are
// written in lower case.
//   {"HTTP://a.com", "", "x", "y"}, 3 => "http://a.com/x/"
//   {"a"}, 0                         => ""
std::string join_segments(const std::vector<std::string>& segments, std::size_t count);

// Puts "http://" in front unless the address begins with "http://" or
// "https://" (any case). Nothing else changes; spaces are not trimmed.
//   "news.example.com"     => "http://news.example.com"
//   "HTTPS://a.com/"       => "HTTPS://a.com/"
//   "ftp://example.com/a"  => "http://ftp://example.com/a"
//   ""                     => "http://"
std::string normalize_url(std::string_view address);

// The folder address: normalises `address` in place, then joins the
// segments up to (not including) the first one after the host that holds a
// ".", skipping empty ones. A segment with "?" or "#" but no "." counts as a
// folder.
//   "http://a.com/dir/sub/page.html" => "http://a.com/dir/sub/"
//   "http://a.com/dir/page"          => "http://a.com/dir/page/"
//   "http://a.com/2.0/x/"            => "http://a.com/"
//   "HTTP://A.com/x/"                => "http://A.com/x/"
//   "http://a.com/x/./img/a.png"     => "http://a.com/x/"
std::string base_url(std::string& address);

// Scheme (any "://") and host, with a final "/" unless `without_slash`.
// Does not normalise; the scheme keeps its letter case. An address with
// nothing after its "://" is returned unchanged.
//   "http://a.com/x/y.html"      => "http://a.com/"   (without_slash: "http://a.com")
//   "http://a.com:8080/x"        => "http://a.com:8080/"
//   "news.example.com/a/b.htm"   => "news.example.com/"
//   "http://"                    => "http://"
std::string root_url(std::string_view address, bool without_slash = false);

// Normalises `address` in place; true when no segment after the host holds ".".
//   "http://a.com/news/" => true     "http://a.com/a.htm" => false
//   "http://a.com/?p=1"  => true     "http://a.com/v1.2/" => false
bool is_folder_address(std::string& address);

// Normalises `address` in place; the last segment when some segment after
// the host holds ".", else empty.
//   "http://a.com/x/b.gif"  => "b.gif"     "http://a.com/x/" => ""
//   "http://a.com/b.htm//"  => ""          "http://a.com/v1.2/x" => "x"
std::string file_segment(std::string& address);

// The name a job gives the page of a folder address, and the name the
// preview serves for a folder.
inline constexpr std::string_view kFolderPageName = "index.htm";

// The page stage's name for a page address with a query: the last segment
// with its query ("list.asp?id=5") becomes a name every file system takes,
// each "?" turned into "_" and ".htm" appended. A segment without "?" stays
// as it is. The preview finds such a page by its address with the query
// (complete capture's materials are named by query_file_name below).
//   "list.asp?id=5" => "list.asp_id=5.htm"      "a.png" => "a.png"
std::string page_query_file_name(std::string_view segment);

// The local file name of a page: normalises `address` in place;
// kFolderPageName for a folder address, else the file segment named by
// page_query_file_name. A "#" fragment stays. The
// result is empty when the address ends in "//" (the caller then uses
// "index.htm").
//   "http://a.com/news/"           => "index.htm"
//   "http://a.com/list.asp?id=5"   => "list.asp_id=5.htm"
//   "http://a.com/list?x=1.5"      => "list_x=1.5.htm"
//   "http://a.com/a.htm#top"       => "a.htm#top"
std::string page_file_name(std::string& address);

// The host part used for naming: the host without scheme prefixes and
// slashes, split at "."; a last part that is exactly "cn" is dropped, then
// (once each, in this order, case-sensitive) "net", "org", "com"; the result
// is the last part left. A host made of nothing else (empty, "com",
// "com.cn") has no site name: empty text.
//   "news.example.com.cn" => "example"   "example.cn.com"  => "cn"
//   "news.example.co.uk"  => "uk"        "192.168.1.5"     => "5"
//   "localhost:8080"      => "localhost:8080"
//   "NEWS.EXAMPLE.COM"    => "COM"       "com.cn"          => ""
std::string site_name(std::string_view address);

// site_name with every "\", "/" and "." turned into "_". The job turns ":"
// into "_" as well.
//   "http://localhost:8080/a/b.html" => "localhost:8080"
std::string save_folder_name(std::string_view address);

// True when exactly one segment is not empty (no normalising).
//   "http://a.com/" => true   "a.com" => true   "http://a.com/x/" => false
//   ""              => false
bool is_host_only(std::string_view address);

// A folder address `levels` folders up. A host-only address is returned
// unchanged; otherwise the segments (empty ones counted) minus `levels` are
// joined; when nothing is left the result is root_url of the address.
//   "http://a.com/x/y/", 1 => "http://a.com/x/"
//   "http://a.com/x/y/", 5 => "http://a.com/"
std::string parent_url(std::string_view folder_address, int levels);

// A link without the leading "./" (once or more) that names the folder it
// was met in: the link is judged, logged and resolved as the rest.
//   "./icons/a.png" => "icons/a.png"     "././a.png" => "a.png"
//   "./../a.png"    => "../a.png"        "a/./b.png" => unchanged
//   ".//a.png"      => "/a.png"          "./"        => ""
std::string without_own_folder_prefix(std::string_view link);

// An absolute address for a link met in the page `page_url`. Both texts lose
// their quotes in place (strip_quotes), the link its leading "./"
// (without_own_folder_prefix); `page_url` is also normalised in place. A
// link holding "://" is returned as it is (any scheme); "//host/..." is that
// host with the page's scheme; "/..." is put after the host; "../" links
// climb one folder per "../" met anywhere in them, never above the host;
// anything else is put after the page's folder address. Inner "./" and
// "../" and "javascript:" are not interpreted. With the page
// "http://a.com/x/y/page.html":
//   "img/a.png"       => "http://a.com/x/y/img/a.png"
//   "./img/a.png"     => "http://a.com/x/y/img/a.png"
//   "/img/a.png"      => "http://a.com/img/a.png"
//   "../img/a.png"    => "http://a.com/x/img/a.png"
//   "../../../a.png"  => "http://a.com/a.png"
//   "//cdn.b.net/a.js"=> "http://cdn.b.net/a.js"  (on an https page "https://cdn.b.net/a.js")
//   ""                => "http://a.com/x/y/"
std::string resolve_link(std::string& page_url, std::string& link);

// The page stage's local view: every double quote followed by "/" loses the
// "/", so site-absolute paths in double quotes point below the page's
// folder; a double quote followed by "//" (another host) stays as it is.
//   <img src="/a.gif">        => <img src="a.gif">
//   <script src="//cdn/x.js"> => unchanged       <img src='/a.gif'> => unchanged
std::string local_view_text(std::string_view page);

// The file name under which complete capture saves an address that has a
// query: `name` is the address's file name as saved without a query (its
// last path segment, as job::file_segment gives it), `query` the text after
// the address's first "?" with its fragment cut off, both in the internal
// form of an address the job holds (after job::decode_address). The name's
// suffix stays last, so the file keeps its type; the query goes between the
// name's stem and its suffix after an "@":
//   stem "@" escaped(query) "." suffix      (a name with a ".")
//   name "@" escaped(query)                 (a name without one)
// escaped(query) is the query with each ASCII byte that a file system may
// refuse or that this rule gives a meaning (control bytes, blanks, DEL and
// the 13 bytes  \ / : * ? " < > | % @ . ~ ) written "%XX" in upper-case hex;
// every other byte, characters beyond ASCII whole, as it is. An escaped
// query longer than 80 bytes keeps its longest start of at most 40 bytes
// that ends after a whole %XX or character, then "~" and the 16 lower-case
// hex digits of the 64-bit FNV-1a hash (offset basis cbf29ce484222325,
// prime 100000001b3) of the whole query's bytes as given. So a name with a
// query always holds an "@" after which no "." but the suffix's comes, two
// queries of one name never give one name (short of a hash collision), and
// no name saved without a query is one of these unless written so.
//   ("s.css", "v=2")          => "s@v=2.css"
//   ("s.css", "v=1.2&t=a/b")  => "s@v=1%2E2&t=a%2Fb.css"
//   ("s.css", "")             => "s@.css"       (an address ending in "?")
//   ("a.b.js", "x")           => "a.b@x.js"
//   ("api", "q=1")            => "api@q=1"
std::string query_file_name(std::string_view name, std::string_view query);

// The local folder that mirrors an address: the save folder, then the host
// and each folder of base_url(address) as one level (":" turned into "_"),
// ending with "\". Normalises `address` in place. With `every_folder`, every
// folder of the address's path is a level, dotted ones too ("." skipped,
// ".." one level up, never above the host), so that two addresses with one
// file name in different folders never share a file.
//   "http://a.com:8080/a/b.html", "c:\example_1\" => "c:\example_1\a.com_8080\a\"
//   "http://a.com/v1.2/x.png", "c:\s\"           => "c:\s\a.com\"
//   the same with every_folder                   => "c:\s\a.com\v1.2\"
std::string mirror_folder(std::string& address, std::string_view save_folder,
                          bool every_folder = false);

// An address as a browser finds its files on disk: each percent-encoded
// UTF-8 character becomes the character (in the internal form), and so do
// "%20" and the escaped letters, digits, "-", "_" and "~". Everything that
// would change what the address means or where its file lies stays
// encoded: "%2F", "%5C", "%2E", "%25", "%00", "%3F", "%23", other
// punctuation and control bytes, and bytes that are no complete UTF-8
// character (a cut or overlong sequence, a GBK pair). A raw control byte
// (C0, DEL, or 0x80..0x9F where it starts no character) is escaped, and
// reads as its escape. Decoding twice gives what decoding once gives: an
// escape stays as written where its decoded byte would complete an escape
// with a "%" before it or join a lone high byte into a character, and so
// does a private-use character that GB18030 as converted here cannot hold.
//   "http://a.com/HTTP%E5%8D%8F%E8%AE%AE/x.png" => "http://a.com/HTTP协议/x.png"
//   "http://a.com/Space%20Engine.files/a.jpg"   => "http://a.com/Space Engine.files/a.jpg"
//   "http://a.com/a%2Fb/%2E%2E/c%25.png"        => unchanged
//   "http://a.com/%E5%8D.png" / "%C0%AF" / "%D6%D0" => unchanged
//   "http://a.com/a\x80b.png"                        => "http://a.com/a%80b.png"
//   "http://a.com/%C2\x80.png"                       => as from "%C2%80.png"
//   "http://a.com/%%34%31.png"                       => "http://a.com/%4%31.png"
std::string decode_address(std::string_view address);

// The address with every control byte that stands alone escaped (C0, DEL,
// and C1 bytes 0x80..0x9F that start no character), so that none reaches a
// file name; the request asks for the same bytes. Nothing else changes.
//   "http://a.com/a\x80b\x01.png" => "http://a.com/a%80b%01.png"
//   "http://a.com/\x81\x40.png"   => unchanged (a two-byte character)
std::string controls_escaped(std::string_view address);

// Every run of two or more backslashes becomes one, except a leading pair
// (a network share keeps its "\\"). A backslash that is the trail byte of a
// two-byte character is part of that character, not of a run.
//   "c:\example_1\\a\\\b.gif" => "c:\example_1\a\b.gif"
//   "\\server\share\\a\"      => "\\server\share\a\"
std::string clean_path(std::string_view path);

// Removes every double quote and every single quote.
//   "'img/a.png'" => "img/a.png"
std::string strip_quotes(std::string_view text);

// The part of `text` before / after the first occurrence of `what`, found
// without regard to letter case; empty when `what` does not occur.
//   text_before("news.Example.com", "EXAMPLE") => "news."
//   text_after("news.Example.com", "EXAMPLE")  => ".com"
//   text_before("a.com", "://")                => ""
std::string text_before(std::string_view text, std::string_view what);
std::string text_after(std::string_view text, std::string_view what);

}  // namespace quorvane::job
