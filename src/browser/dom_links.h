// The collection stage of a job in pre-processing mode: the browser's live
// document is walked in five passes (hyperlinks, images, scripts, style
// sheets, movies), each logging its count line and handing its list to the
// material download, which saves every usable item. The re-analysis then
// follows as in plain mode; complete capture, wrapped around it, adds the
// page source's own references and then the addresses the browser requested
// for the page (loaded_addresses), each list with its count line.
//
// On failure: no document (no browser window, no answer within the time
// limit) gives five count lines of 0; a failing member access gives an
// empty item and the walk goes on. A browser that is gone or does not
// answer when the stage begins makes the job read the page source instead
// (as the stages read it: complete capture by its scanner), with a line
// that says so. So does a page whose top-level frame
// went to another document during the wait (Browser::left_for): its line
// names where it went, and after the page source come the addresses the
// page requested before it left, with their own count line; nothing of the
// other document is read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser_document.h"
#include "collect/material_stages.h"
#include "job/job_state.h"

namespace quorvane::browser {

class Browser;

// The five passes over the document of the browser window under `window`.
void collect_dom_links(job::JobState& job, const WindowTree& windows, WindowHandle window,
                       std::string_view page_url, std::string_view save_folder);

// The pre-processing collection, for the run's stages
// (collect::material_stages). `browser` gives the running browser, or null;
// it is asked when the job reaches its collection.
class DomLinkStages : public collect::Collection {
  public:
    explicit DomLinkStages(std::function<Browser*()> browser) : browser_(std::move(browser)) {}
    bool collect(job::JobState& job, const std::string& page_text,
                 collect::PageSourceReader& source) override;
    // What the browser requested for the page, when collect() read its
    // document; nullopt when it fell back to the page source.
    std::optional<std::vector<std::string>> loaded_addresses() override;

  private:
    std::function<Browser*()> browser_;
    bool read_document_ = false;  // the last collect() read the live document
};

}  // namespace quorvane::browser
