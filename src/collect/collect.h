// Link collection and materials: turns a page source, a style sheet or a
// script into a list of link texts by regular expression, saves every usable
// link into the job's save folder in a tree that mirrors the site's host and
// folders, and reads downloaded style sheets and scripts again for what they
// name, through at most three follow-up passes. In fast mode (a setting)
// the materials are fetched ahead over several connections with the same
// results; collect/fast_mode.h says how.
//
// On failure: nothing here throws or stops a job. Extraction always
// succeeds (a text the regular expression engine gives up on keeps the
// links found before that point); a link that cannot be saved is logged and
// counted in the job's errors, and the next one is tried; nothing is created
// or written outside the save folder, whatever the page says.
#pragma once

#include <string>
#include <string_view>

#include "job/job_state.h"

namespace quorvane::collect {

// "(src|href|value|background)\s*=\s*(.*?)[>\s*]" — the link is group 2.
extern const std::string attribute_link_pattern;
// "\((.*?)\)" — the link is group 1 (url(...) and any parenthesised text).
extern const std::string parenthesis_link_pattern;

// Replaces `list` with capture group `group` of every match of `pattern`
// (Perl syntax, case ignored, "." matching line breaks) in `text`, in order,
// duplicates and empty items kept; each strip text given is removed from
// every captured value (case ignored). Always returns true.
bool collect_links_by_pattern(std::string_view text, const std::string& pattern, int group,
                              job::LinkList& list, std::string_view strip_1 = {},
                              std::string_view strip_2 = {}, std::string_view strip_3 = {});

// The plain-mode collection stage: empties both queues, collects every
// src / href / value / background value of the page as fetched, logs
// "一共有 N 个文件需要被下载" and downloads the list against `page_url`.
void collect_page_links(job::JobState& job, const std::string& page_text, std::string_view page_url,
                        std::string_view save_folder);

// How the material download judges the texts of a list. `plain`: texts
// that a coarse pattern cut out of a text, so the guessing filters run (no
// dot, odd characters, unusable name characters, a long suffix). `exact`:
// references whose ends a reader found exactly, as a browser does (complete
// capture's scanners, the browser's own requests); they skip the guessing
// filters. The suffix exclusion, the length limit and the confinement to
// the save folder hold for both.
enum class LinkJudgement { plain, exact };

// Saves every usable item of `list` (relative links resolved against `base`)
// into the mirrored folder tree under `save_folder`, counting bytes,
// downloads and errors and queueing style sheets and scripts. Items are
// cleaned in place.
void download_links(job::JobState& job, job::LinkList& list, std::string_view base,
                    std::string_view save_folder, LinkJudgement judgement = LinkJudgement::plain);

// What the filters of the material download make of one link text: the
// query and fragment cut off, resolved against `base_address` (both cleaned
// in place), then skipped, refused as too long (the address is set), or a
// material with its normalised address, file name and lower-case suffix.
// A link is judged by its own text: the odd-character test reads the
// address without the part that comes from the base's own folder (or one
// of its parents), so a page in "a(1)/" still saves "x.png". In complete
// capture the address is decoded for the disk (job::decode_address).
struct MaterialLink {
    enum class Verdict { skipped, too_long, material };
    Verdict verdict = Verdict::skipped;
    std::string address;
    std::string name;
    std::string lower_suffix;
};
MaterialLink examine_link(const job::JobState& job, std::string& item, std::string& base_address,
                          LinkJudgement judgement = LinkJudgement::plain);

// The bytes after the last "." of a file name; empty without a "." or when
// the name ends with one.
std::string file_extension(std::string_view name);

// The two re-analysis stages: every queued style sheet (then script) is
// fetched again and what it names is downloaded; style sheets resolve
// against their own folder, scripts against the page's folder.
void reanalyse_style_sheets(job::JobState& job, std::string_view save_folder);
void reanalyse_scripts(job::JobState& job, std::string_view page_url, std::string_view save_folder);

// The plain-mode stages for the job driver: collect() searches the page
// source, reanalyse() runs the style-sheet stage and then the script stage.
class PlainStages : public job::MaterialStages {
public:
    void collect(job::JobState& job, const std::string& page_text) override;
    void reanalyse(job::JobState& job) override;
    // In complete mode with local viewing on: the saved copy made to point
    // at its saved files.
    void finish(job::JobState& job) override;
};

}  // namespace quorvane::collect
