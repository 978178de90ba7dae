// Material download: cleans, resolves and filters link texts, maps each to
// its place in the mirrored folder tree, and saves it there through the
// job's material fetcher (job/material_fetcher.h), which alone knows whether
// it fetches one at a time or ahead.
//
// On failure: a link that cannot be saved is logged and counted in the
// job's errors, and the next one is tried; nothing is created or written
// outside the save folder, whatever the page says.
#pragma once

#include <string>
#include <string_view>

#include "job/material_fetcher.h"

namespace quorvane::collect {

// How the material download judges the texts of a list. `plain`: texts
// that a coarse pattern cut out of a text, so the guessing filters run (no
// dot, odd characters, unusable name characters, a long suffix). `exact`:
// references whose ends a reader found exactly, as a browser does (complete
// capture's scanners, the browser's own requests); they skip the guessing
// filters. The suffix exclusion, the length limit and the confinement to
// the save folder hold for both.
enum class LinkJudgement { plain, exact };

// The judgement of a planned list: complete capture's references are exact.
inline LinkJudgement judgement_of(const job::PlannedList& list) {
    return list.exact ? LinkJudgement::exact : LinkJudgement::plain;
}

// Saves every usable item of `list` (relative links resolved against `base`)
// into the mirrored folder tree under `save_folder`, counting bytes,
// downloads and errors and queueing style sheets and scripts. Items are
// cleaned in place.
void download_links(job::JobState& job, job::LinkList& list, std::string_view base,
                    std::string_view save_folder, LinkJudgement judgement = LinkJudgement::plain);

// A planned list handed to download_links; for complete capture's
// references, what the job has met by now is left out first.
void download_list(job::JobState& job, job::PlannedList& list, std::string_view save_folder);

// Empties every item of `links` that the job has met (saved, found or
// failed); an empty item is passed over without a word. Returns how many
// items are left.
std::size_t leave_out_met(const job::JobState& job, job::LinkList& links);

// What the filters of the material download make of one link text: the
// fragment and (but in complete capture) the query cut off, resolved against `base_address` (both
// cleaned in place), then skipped, refused as too long (the address is set), or a material with its
// normalised address, file name and lower-case suffix. A link is judged by its own text: the
// odd-character test reads the address without the part that comes from the base's own folder (or
// one of its parents), so a page in "a(1)/" still saves "x.png". Link texts come named already:
// the patterns' as written, the browser's and complete capture's scanners' decoded where they
// entered the job (collect::complete_capture_name), so nothing here decodes a name. When the
// stages keep queries, the address keeps its query: it is requested with it, and
// saved in the folder of the address without it under job::query_file_name.
struct MaterialLink {
    enum class Verdict { skipped, too_long, material };
    Verdict verdict = Verdict::skipped;
    std::string address;  // as requested, logged and recorded
    std::string name;     // the file name in the folder of `place`
    std::string place;    // the address without its query: the folder rules read it
    std::string lower_suffix;
    // What the stages read it as, by its suffix: "css" a style sheet, one the
    // job's stages read again as a script (job::MaterialStages::rereads_as_script)
    // a script; it is queued for that re-analysis.
    job::DocumentKind kind = job::DocumentKind::other;
};
// The folder a material's file goes in: the mirrored folder of its address
// (normalised in place), with every folder of its path in complete capture.
std::string material_folder(const job::JobState& job, std::string& address,
                            std::string_view save_folder);

MaterialLink examine_link(const job::JobState& job, std::string& item, std::string& base_address,
                          LinkJudgement judgement = LinkJudgement::plain);

// The bytes after the last "." of a file name; empty without a "." or when
// the name ends with one.
std::string file_extension(std::string_view name);

}  // namespace quorvane::collect
