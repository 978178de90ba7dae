#include "browser/dom_links.h"

#include "browser/browser.h"
#include "collect/complete_sources.h"
#include "collect/material_download.h"
#include "job/url_model.h"
#include "text/gbk_text.h"
#include "text/texts.h"

namespace quorvane::browser {
void collect_dom_links(job::JobState& job, const WindowTree& windows, WindowHandle window,
                       std::string_view page_url, std::string_view save_folder) {
    const auto& t = text::texts();
    struct Pass {
        std::string_view tag;
        std::string_view property;
        const std::string& count_suffix;
    };
    const Pass passes[] = {
        {"a", "href", t.dom_links_count},       {"img", "src", t.dom_images_count},
        {"script", "src", t.dom_scripts_count}, {"link", "href", t.dom_styles_count},
        {"param", "value", t.dom_movies_count},
    };
    // The document, every collection and every element are released when
    // they go out of scope, the document last, at the end of the stage.
    BrowserDocument document;
    document.attach(windows, window);
    job::LinkList list;
    for (const Pass& pass : passes) {
        if (job.stop_requested()) return;  // the job ends with its stop line
        list.clear();
        const DomObject collection = document.elements_by_tag(pass.tag);
        // Read once: elements that scripts remove meanwhile give empty items.
        const int count = static_cast<int>(collection.number("length"));
        const bool movies = pass.tag == "param";
        for (int i = 0; i < count; ++i) {
            const DomObject element = collection.call("item", {static_cast<double>(i)});
            if (movies && text::to_lower_ascii(element.text("name")) != "movie") continue;
            // The browser reports addresses percent-encoded; the source names
            // the same file by its characters, and so does the job.
            list.push_back(job::decode_address(element.text(pass.property)));
        }
        job.append_log(t.count_prefix + std::to_string(list.size()) + pass.count_suffix,
                       job::LogColour::black);
        collect::download_links(job, list, page_url, save_folder);
    }
}

bool DomLinkStages::collect(job::JobState& job, const std::string& page_text,
                            collect::PageSourceReader& source) {
    const auto& t = text::texts();
    Browser* browser = browser_ ? browser_() : nullptr;
    read_document_ = false;
    if (!browser || !browser->answering()) {
        job.append_log(t.browser_gone, job::LogColour::orange);
        source.read_page_source(job, page_text);
        return false;
    }
    // A page that sent its window elsewhere (a login wall, a language
    // redirect) would give the other page's materials for its own: its
    // source is read instead, with what it requested before it left.
    if (const std::string elsewhere = browser->left_for(); !elsewhere.empty()) {
        job.append_log(t.page_left_prefix + elsewhere + t.page_left_suffix, job::LogColour::orange);
        source.read_page_source(job, page_text);
        if (job.stop_requested()) return false;
        collect::collect_network_sources(job, browser->requested_addresses(),
                                         t.page_left_count_suffix);
        return false;
    }
    read_document_ = true;
    collect_dom_links(job, *browser, browser->control_window(), job.address, job.save_folder);
    return true;
}

std::optional<std::vector<std::string>> DomLinkStages::loaded_addresses() {
    Browser* browser = read_document_ && browser_ ? browser_() : nullptr;
    if (!browser) return std::nullopt;
    return browser->requested_addresses();
}

}  // namespace quorvane::browser
