// The collection stage of a job in pre-processing mode: the browser's live
// document is walked in five passes (hyperlinks, images, scripts, style
// sheets, movies), each logging its count line and handing its list to the
// material download, which saves every usable item. In complete mode the
// page source's own references and then the addresses the browser requested
// for the page follow, each list with its count line. The re-analysis then
// follows as in plain mode.
//
// On failure: no document (no browser window, no answer within the time
// limit) gives five count lines of 0; a failing member access gives an
// empty item and the walk goes on. A browser that is gone or does not
// answer when the stage begins makes the job collect from the page source
// instead, with a line that says so.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "browser/browser_document.h"
#include "job/job_state.h"

namespace quorvane::browser {

class Browser;

// The five passes over the document of the browser window under `window`.
void collect_dom_links(job::JobState& job, const WindowTree& windows, WindowHandle window,
                       std::string_view page_url, std::string_view save_folder);

// The pre-processing stages for the job driver. `browser` gives the running
// browser, or null; it is asked when the job reaches its collection.
class DomLinkStages : public job::MaterialStages {
public:
    explicit DomLinkStages(std::function<Browser*()> browser) : browser_(std::move(browser)) {}
    void collect(job::JobState& job, const std::string& page_text) override;
    void reanalyse(job::JobState& job) override;
    void finish(job::JobState& job) override;

private:
    std::function<Browser*()> browser_;
};

}  // namespace quorvane::browser
