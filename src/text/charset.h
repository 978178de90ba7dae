// Character sets of fetched documents: which one a page, a style sheet or a
// script is written in, decided as a browser decides it, and the conversion
// of a document into the internal form (GB18030: GBK bytes for GBK
// characters, four bytes for the rest of Unicode) on which the address rules
// run. The decision is pure: bytes and header texts in, a charset name out.
// Saved files never pass through here; only the texts read for links do.
//
// A charset is named by its canonical browser name: "GBK", "gb18030",
// "UTF-8", "UTF-16LE", "Big5", "Shift_JIS", "EUC-KR", "windows-1252", ...
// Nothing here throws: an unknown label decides nothing, and bytes that do
// not convert stay as they are (read as GBK).
//
//   charset_from_label(" GB2312 ")                      => "GBK"
//   charset_from_label("x-gbk") / ("chinese")            => "GBK"
//   charset_from_label("utf8") / ("unicode-1-1-utf-8")   => "UTF-8"
//   charset_from_label("latin1") / ("us-ascii")          => "windows-1252"
//   charset_from_label("sjis")                           => "Shift_JIS"
//   charset_from_label("klingon")                        => ""
//   charset_from_bom("\xEF\xBB\xBF<html>")               => "UTF-8"
//   charset_from_bom("\xFF\xFEa\0")                      => "UTF-16LE"
//   charset_from_content_type("text/html; Charset=\"UTF-8\"") => "UTF-8"
//   charset_from_content_type("text/html")               => ""
//   charset_from_meta("<meta charset=utf-8>")            => "UTF-8"
//   charset_from_meta("<meta http-equiv=Content-Type content='text/html; charset=gb2312'>")
//                                                        => "GBK"
//   charset_from_meta("<meta content='text/html; charset=gb2312'>") => ""   (no http-equiv)
//   charset_from_meta("<meta charset=utf-16>")           => "UTF-8"   (a page is never UTF-16 by
//   <meta>) charset_from_css("@charset \"utf-8\";")              => "UTF-8"
//   charset_from_css("@charset 'utf-8';")                => ""   (only the exact double-quoted
//   form)
//
//   page_charset(body, content_type): BOM, else the header's charset, else
//     <meta> in the first 1024 bytes, else a later <meta> in the document's
//     head (charset_from_head), else "GBK".
//   style_sheet_charset(body, content_type, page): BOM, header, @charset, else `page`.
//   script_charset(body, content_type, page): BOM, header, else `page`.
//
//   document_text("\xE4\xB8\xAD.gif", "UTF-8")  => "\xD6\xD0.gif" (中.gif in the internal form)
//   document_text("\xD6\xD0.gif", "GBK")        => "\xD6\xD0.gif" (unchanged)
//   document_text("a\0b", "GBK")                => "a"  (text ends at the first zero byte)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::text {

// The charset of documents that declare none, and of unknown labels.
inline constexpr std::string_view kDefaultCharset = "GBK";

// The canonical name of a browser label (surrounding white space and letter
// case ignored); the empty text for a label no browser knows.
std::string charset_from_label(std::string_view label);

// "UTF-8", "UTF-16LE" or "UTF-16BE" for a byte-order mark at the start;
// else the empty text.
std::string charset_from_bom(std::string_view bytes);

// The charset parameter of a Content-Type header value, as a canonical
// name; empty when there is none or its label is unknown.
std::string charset_from_content_type(std::string_view content_type);

// A <meta charset> or <meta http-equiv="content-type" content="...charset=...">
// found by a browser's pre-scan of the first 1024 bytes (comments and other
// tags stepped over); empty when none. A UTF-16 declaration means UTF-8.
std::string charset_from_meta(std::string_view bytes);

// A <meta> declaration further on, found as a browser still honours one
// when the first 1024 bytes hold none: the document is read tag by tag
// (comments, and the text of scripts, styles, titles and the like, stepped
// over) for as long as it is in its head; the first tag that cannot stand
// in a head ends the search once 1024 bytes are behind. Empty when none.
//   charset_from_head("<script>" + 2000 bytes + "</script><meta charset=utf-8>") => "UTF-8"
//   charset_from_head("<body>" + 2000 bytes + "<meta charset=utf-8>")            => ""
std::string charset_from_head(std::string_view bytes);

// A style sheet's opening `@charset "label";`; empty when absent. A UTF-16
// label means UTF-8.
std::string charset_from_css(std::string_view bytes);

// How many opening bytes of a style sheet or script its charset is decided
// from: its byte-order mark and its @charset lie within them.
inline constexpr std::size_t kDeclarationBytes = 1024;

std::string page_charset(std::string_view body, std::string_view content_type);
std::string style_sheet_charset(std::string_view body, std::string_view content_type,
                                std::string_view page_charset);
std::string script_charset(std::string_view body, std::string_view content_type,
                           std::string_view page_charset);

// True for the charsets whose bytes already are the internal form (GBK,
// gb18030, and any name this module does not know).
bool is_internal_charset(std::string_view charset);

// The name of the internal form, for the readers that take a text in a
// given charset.
inline constexpr std::string_view kInternalCharset = "gb18030";

// How a reader that looks for ASCII delimiters steps over the characters
// of a charset: the internal form and the double-byte charsets whose trail
// bytes can equal an ASCII byte ("\", "{", "`") step over whole
// characters (GBK's rule serves Big5 and EUC-KR too); in every other
// charset a non-ASCII byte is never ASCII, so one byte is one step.
enum class CharacterSteps { bytes, gbk, shift_jis };
CharacterSteps character_steps(std::string_view charset);

// Length of the character at `pos` (inside `text`) by those steps.
//   ("\x81\\a", 0, gbk) => 2   ("\xE4\xB8\xAD", 0, bytes) => 1
std::size_t character_length(std::string_view text, std::size_t pos, CharacterSteps steps);

// UTF-8 text as bytes of `charset`: UTF-8 as it is, the internal form as
// GB18030, another charset in its own bytes when it holds every character;
// else the UTF-8 bytes percent-encoded (as a browser sends them in a path).
//   ("\xE4\xB8\xAD", "GBK") => "\xD6\xD0"   ("\xE4\xB8\xAD", "windows-1252") => "%E4%B8%AD"
std::string text_in_charset(std::string_view utf8, std::string_view charset);

// A fetched document as text in the internal form: a byte-order mark of its
// charset dropped, converted from `charset` (bytes that do not convert kept
// as they are), then cut at the first zero byte.
std::string document_text(std::string_view body, std::string_view charset);

// A link text in UTF-8 (as the browser's live document reports it) in the
// internal form; bytes that are not UTF-8 stay as they are.
std::string link_from_utf8(std::string_view utf8);

// The replace tool's test: a UTF-8 byte-order mark, or valid UTF-8 holding
// at least one non-ASCII character.
//   "\xEF\xBB\xBFabc" => true   "\xE4\xB8\xAD" => true   "abc" => false   "\xD6\xD0" => false
bool reads_as_utf8(std::string_view bytes);

// True when a file says it is UTF-8, as a page or a style sheet says it: a
// UTF-8 byte-order mark, a <meta> declaration (charset_from_meta, else
// charset_from_head) or an opening @charset naming UTF-8, whatever its bytes.
//   "<meta charset=\"utf-8\"><p>abc" => true   "@charset \"UTF-8\";a{}" => true
//   "<meta charset=gbk>" => false   "abc" => false
bool declares_utf8(std::string_view bytes);

}  // namespace quorvane::text
