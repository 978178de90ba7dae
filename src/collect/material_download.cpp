// Material download: cleans, resolves and filters link texts, maps each to
// its place in the mirrored folder tree, fetches it and writes it there.
#include "collect/material_download.h"

#include <algorithm>
#include <string>

#include "job/url_model.h"
#include "platform/platform.h"
#include "text/charset.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::collect {
namespace {

constexpr std::size_t kLongestLink = 200;
constexpr std::size_t kLongestSuffix = 7;

// Searched character by character so that an ASCII byte never matches the
// trail byte of a two-byte character ("|", "{", "}" and "\" can be one).
bool contains_any(std::string_view text_value, std::string_view characters) {
    for (char c : characters)
        if (text::contains(text_value, std::string_view(&c, 1))) return true;
    return false;
}

// True when the address text is never a material: a script fragment, a CSS
// value list, markup.
bool address_has_forbidden_character(std::string_view address) {
    return contains_any(address, "(),><{};|");
}

// The part of a resolved address that the link itself named: without the
// base's folder or the nearest of its parents that the address lies in.
// An address elsewhere is the link's own text whole. Either may come in
// either form (a pattern's link text as written, a name decoded where it
// entered the job; the page's address as typed, or named by complete
// capture): both are compared decoded, so an address the browser reports
// encoded still finds the folder of a page typed with its characters, and
// the other way round. This is the one decoding that makes no name: it
// only judges, and decoding never makes one of the odd characters (nor
// changes a name decoded already).
//   ("http://a.com/a(1)/x.png", "http://a.com/a(1)/p.htm")   => "x.png"
//   ("http://a.com/a(1)/x.png", "http://a.com/a(1)/b/p.htm") => "x.png"
//   ("http://a.com/b(2)/x.png", "http://a.com/a(1)/p.htm")   => "b(2)/x.png"
std::string own_part(std::string_view address, const std::string& base) {
    std::string decoded = job::decode_address(address);
    std::string folder_source = base;
    std::string folder = job::decode_address(job::base_url(folder_source));
    for (;;) {
        if (text::starts_with_ignore_case(decoded, folder)) return decoded.substr(folder.size());
        if (job::is_host_only(folder)) return decoded;
        std::string parent = job::parent_url(folder, 1);
        if (parent.size() >= folder.size()) return decoded;
        folder = std::move(parent);
    }
}

bool name_is_unusable(std::string_view name) {
    return contains_any(name, "><:\\/(){},;+|") || name.ends_with('-');
}

bool excluded_suffix(const job::JobState& job, std::string_view suffix) {
    const std::string check = "|" + std::string(suffix) + "|";
    return text::contains_ignore_case(job.settings.current()->excluded_suffixes, check);
}

void log_folder_result(job::JobState& job, int code, const std::string& folder) {
    const auto& t = text::texts();
    switch (code) {
        case platform::kCreated:
            job.append_log(t.created_folder + platform::display_path(folder));
            break;
        case platform::kAlreadyExists:
        case platform::kAccessDenied:
            break;
        case platform::kBadPathName:
            job.append_log(t.create_folder_failed + platform::display_path(folder),
                           job::LogColour::red);
            break;
        default:
            job.append_log(t.create_folder_unknown + std::to_string(code) + " " +
                               platform::display_path(folder),
                           job::LogColour::red);
            break;
    }
}

// How the stages will read a saved material's text, decided as it is saved:
// from its response's Content-Type and the opening bytes of its file.
job::DocumentReading reading_of(const job::JobState& job, job::DocumentKind kind,
                                const std::string& path, std::string_view content_type) {
    if (kind == job::DocumentKind::other) return {};
    const std::string opening =
        platform::read_file_start(path, text::kDeclarationBytes).value_or(std::string());
    return {kind, job.decide_charset(kind, opening, content_type)};
}

// Saves one material that passed every filter: its folder in the mirrored
// tree made (and logged), a file already there kept, else the body fetched
// straight into its file, each outcome logged and counted. The folder, the
// existence test and the body come through the job's fetcher, which answers
// each exactly as the one-at-a-time order would.
void save_material(job::JobState& job, MaterialLink& link, std::string_view save_folder) {
    job::MaterialFetcher& fetcher = *job.fetcher;
    const std::string& address = link.address;
    std::string folder = material_folder(job, link.place, save_folder);
    std::string path = job::clean_path(folder + link.name);

    if (!job.inside_save_folder(path)) {
        job.record_failed(address, job::LogColour::orange);
        return;
    }
    // A name another address of this job holds ("/v1.2/x.png" and
    // "/v1.3/x.png" both name "x.png" in the host's folder): the material
    // goes under its own folders when that name is free, else it fails,
    // saying which name is taken. Never does it overwrite or stand for the
    // other's file.
    if (job.path_taken_by_other(path, address)) {
        std::string own_folder = job::mirror_folder(link.place, save_folder, /*every_folder=*/true);
        std::string own_path = job::clean_path(own_folder + link.name);
        if (own_path == path || job.path_taken_by_other(own_path, address) ||
            !job.inside_save_folder(own_path)) {
            job.record_failed(address, job::LogColour::orange,
                              text::texts().reason_name_taken + platform::display_path(path));
            return;
        }
        folder = std::move(own_folder);
        path = std::move(own_path);
    }
    log_folder_result(job, fetcher.create_folder_tree(folder), folder);

    if (fetcher.exists(path)) {
        job.record_existing(address, path);
        return;
    }
    // Streamed to the file: a material is never held in memory whole. A
    // failed transfer leaves no file; one cut by a stop is not a failure of
    // the material, the job ends with its stop line instead.
    const platform::FileFetchResult fetched = fetcher.fetch_material(address, path);
    if (fetched.saved())
        job.record_saved(address, path, fetched.bytes,
                         reading_of(job, link.kind, path, fetched.content_type));
    else if (!job.stop_requested())
        job.record_failed(address, job::LogColour::orange, fetched.reason);
}

}  // namespace

std::string file_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');  // "." is never a trail byte
    if (dot == std::string_view::npos) return {};
    return std::string(name.substr(dot + 1));
}

std::string material_folder(const job::JobState& job, std::string& address,
                            std::string_view save_folder) {
    return job::mirror_folder(address, save_folder, job.rules().keeps_every_folder());
}

MaterialLink examine_link(const job::JobState& job, std::string& item, std::string& base_address,
                          LinkJudgement judgement) {
    MaterialLink link;
    const bool plain = judgement == LinkJudgement::plain;
    // A leading "./" names the folder the link was met in: judged without it.
    item = job::without_own_folder_prefix(job::strip_quotes(item));
    if (plain && !text::contains(item, ".")) return link;
    // The fragment never reaches the request; the query reaches it only in
    // complete capture, which saves each query as a file of its own.
    const bool keep_query = job.rules().keeps_queries();
    if (!keep_query && text::contains(item, "?")) item = job::text_before(item, "?");
    if (text::contains(item, "#")) item = job::text_before(item, "#");

    link.address = job::controls_escaped(job::resolve_link(base_address, item));
    // (Without complete capture a "?" is left only by the base's own
    // folder, as the folder rules read it.)
    const std::size_t query_mark = keep_query ? link.address.find('?') : std::string::npos;
    const bool has_query = query_mark != std::string::npos;
    link.place = link.address.substr(0, has_query ? query_mark : link.address.size());
    // The query counts towards no limit: a link is as long as its path.
    if (std::min(item.find('?'), item.size()) > kLongestLink) {
        link.verdict = MaterialLink::Verdict::too_long;
        return link;
    }
    if (plain && address_has_forbidden_character(own_part(link.place, base_address))) return link;

    link.name = job::file_segment(link.place);  // normalises the address
    if (link.name.empty()) return link;
    // The normalised form carries on, with the query as it was.
    link.address = link.place + (has_query ? link.address.substr(query_mark) : std::string());
    // A backslash would split the path text into another folder.
    if (plain ? name_is_unusable(link.name) : text::contains(link.name, "\\")) return link;
    const std::string suffix = file_extension(link.name);
    if (plain && suffix.size() > kLongestSuffix) return link;
    if (excluded_suffix(job, suffix)) return link;
    link.lower_suffix = text::to_lower_ascii(suffix);
    if (link.lower_suffix == "css")
        link.kind = job::DocumentKind::style_sheet;
    else if (job.rules().rereads_as_script(link.lower_suffix))
        link.kind = job::DocumentKind::script;
    if (has_query)
        link.name = job::query_file_name(link.name, link.address.substr(link.place.size() + 1));
    link.verdict = MaterialLink::Verdict::material;
    return link;
}

void download_links(job::JobState& job, job::LinkList& list, std::string_view base,
                    std::string_view save_folder, LinkJudgement judgement) {
    const auto& t = text::texts();
    std::string base_address(base);  // resolve_link may clean it; the cleaned form carries on
    const std::unique_ptr<job::FetchScope> ahead =
        job.fetcher->list_scope(job, save_folder, list, base, judgement == LinkJudgement::exact);
    const std::size_t count = list.size();
    job.expect_files(static_cast<std::size_t>(std::count_if(
        list.begin(), list.end(), [](const std::string& item) { return !item.empty(); })));
    for (std::size_t i = 0; i < count && !job.stop_requested(); ++i) {
        std::string& item = list[i];
        if (item.empty()) continue;  // names nothing (or was left out)
        MaterialLink link = examine_link(job, item, base_address, judgement);
        if (link.verdict == MaterialLink::Verdict::too_long) {
            job.append_log(t.unknown_error + link.address, job::LogColour::red);
            job.counters.errors += 1;
            job.pass_over_file();
            continue;
        }
        if (link.verdict != MaterialLink::Verdict::material) {
            job.pass_over_file();
            continue;
        }

        job.append_log(t.downloading + item, job::LogColour::red);
        job.append_log(t.network_address + link.address);

        if (link.kind == job::DocumentKind::style_sheet) job.style_queue.push_back(link.address);
        if (link.kind == job::DocumentKind::script) job.script_queue.push_back(link.address);

        ahead->reach(i);
        job.start_file(link.address);
        save_material(job, link, save_folder);
    }
}

void download_list(job::JobState& job, job::PlannedList& list, std::string_view save_folder) {
    if (list.references) leave_out_met(job, list.links);
    download_links(job, list.links, list.base, save_folder, judgement_of(list));
}

std::size_t leave_out_met(const job::JobState& job, job::LinkList& links) {
    std::size_t left = 0;
    for (std::string& item : links) {
        if (job.met(item)) item.clear();
        if (!item.empty()) ++left;
    }
    return left;
}

}  // namespace quorvane::collect
