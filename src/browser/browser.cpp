#include "browser/browser.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "browser/browser_process.h"
#include "browser/devtools_client.h"
#include "browser/page_session.h"
#include "job/url_model.h"
#include "text/charset.h"
#include "text/gbk_text.h"

namespace quorvane::browser {
namespace {

// A fresh browser loads its own blank page and reports it stopped loading
// about 100 ms after the page domain is enabled; we wait for that report
// (at most this long) so it can never pass for the requested page.
constexpr auto kBlankPageLimit = std::chrono::seconds(3);

std::string with_scheme(const std::string& address) {
    if (address.find("://") != std::string::npos) return address;
    for (const char* scheme : {"about:", "data:", "file:", "javascript:"})
        if (text::starts_with_ignore_case(address, scheme)) return address;
    return "http://" + address;
}

}  // namespace

// Scrolls the page down in steps of most of a window, a tenth of a second
// apart, to its end (as it grows), then back to the top: pictures loaded
// when they come into view and viewport prefetches are requested within
// the wait. At most 40 steps, so it ends well inside the wait.
constexpr const char* kScrollThrough = R"js((async () => {
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  const height = () => Math.max(document.documentElement.scrollHeight,
                                document.body ? document.body.scrollHeight : 0);
  const step = Math.max(200, Math.floor(window.innerHeight * 0.8));
  for (let y = step, n = 0; y < height() + step && n < 40; y += step, n++) {
    window.scrollTo(0, y);
    await pause(100);
  }
  await pause(200);
  window.scrollTo(0, 0);
})())js";

// What the reader thread shares with the rest: the events to report and
// which navigation may report document-ready.
struct Browser::State {
    std::mutex mutex;
    std::condition_variable changed;
    Events events;
    std::string session;
    bool blank_page_loaded = false;
    long navigation = 0;  // the latest requested navigation
    long reporting = 0;   // the navigation whose frames report ready
    long scrolled = 0;    // the navigation whose page was scrolled through
    bool failure_reported = false;
    BrowserProcess* process = nullptr;  // for its output in failure reasons
    // The page's top-level frame (its id stays across its documents).
    std::string top_frame;
    // The page's own document in that frame: its loader (from its document
    // request or the answer to Page.navigate, fixed by the frame's first
    // commit) and the address it committed. A reload of that address is the
    // page again.
    std::string own_loader;
    std::string own_url;
    // Where the top frame went when it committed another document: from
    // then on nothing belongs to the page (UTF-8; empty while it stays).
    std::string left_for;
    // The network requests of the page's own document and of its frames
    // (UTF-8 addresses), once each, in request order.
    std::vector<std::string> requested;
    std::set<std::string> requested_once;

    void note_request(const Json& params) {
        const std::string frame = params.value("frameId", "");
        const std::string loader = params.value("loaderId", "");
        const std::string url = params.value("request", Json::object()).value("url", "");
        std::lock_guard lock(mutex);
        if (params.value("type", "") == "Document" && frame == top_frame) {
            // The page itself, or another document asked for in its place.
            if (own_loader.empty()) own_loader = loader;
            return;
        }
        if (params.contains("redirectResponse")) return;  // the first address stands
        // Requests of the top frame carry the loader of the document that
        // made them; a frame's (or a worker's, which has none) belong to the
        // page until the top frame has committed another document, which
        // detaches them.
        const bool of_top_document = frame == top_frame && !loader.empty() && !own_loader.empty();
        const bool own = of_top_document ? loader == own_loader : left_for.empty();
        if (!own) return;
        if (url.rfind("data:", 0) == 0 || url.rfind("blob:", 0) == 0 || url.empty()) return;
        if (requested_once.insert(url).second) requested.push_back(url);
    }

    // A document committed in a frame: in the top frame, a document other
    // than the page's own (and not the page reloaded) means it has left.
    void note_commit(const Json& params) {
        const Json frame = params.value("frame", Json::object());
        if (frame.contains("parentId")) return;  // only the top frame has none
        const std::string loader = frame.value("loaderId", "");
        const std::string url = frame.value("url", "");
        std::lock_guard lock(mutex);
        if (!left_for.empty()) return;
        // The first commit is the page's own (or the browser's error page
        // in its place), but for the fresh browser's blank page.
        if (own_url.empty() && url.rfind("about:", 0) == 0) return;
        if (own_url.empty() || loader == own_loader || url == own_url) {
            own_loader = loader;
            own_url = url;
            return;
        }
        left_for = url.empty() ? std::string("about:blank") : url;
    }

    void report_ready() {
        std::function<void()> ready;
        {
            std::lock_guard lock(mutex);
            ready = events.document_ready;
        }
        if (ready) ready();
    }
    void report_failure(const std::string& reason) {
        std::function<void(const std::string&)> failed;
        {
            std::lock_guard lock(mutex);
            if (failure_reported) return;
            failure_reported = true;
            failed = events.failed;
        }
        if (failed) failed(reason);
    }
};

std::unique_ptr<Browser> Browser::launch(std::string& failure) {
    return launch(find_browser_executable(), failure);
}

std::unique_ptr<Browser> Browser::launch(const std::string& executable, std::string& failure) {
    std::unique_ptr<Browser> browser(new Browser);
    browser->process_ = BrowserProcess::start(executable, failure);
    if (!browser->process_) return nullptr;
    auto state = std::make_shared<State>();
    state->process = browser->process_.get();
    browser->state_ = state;
    auto client = std::make_shared<DevToolsClient>(browser->process_->take_command_fd(),
                                                   browser->process_->take_event_fd());
    browser->page_ = std::make_shared<PageSession>();
    browser->page_->client = client;

    // The handlers hold the state, not the browser: they may still run
    // while the browser is being destroyed.
    std::weak_ptr<DevToolsClient> weak_client = client;
    client->set_handlers(
        [state, weak_client](const std::string& method, const Json& params,
                             const std::string& session) {
            std::string own_session;
            {
                std::lock_guard lock(state->mutex);
                own_session = state->session;
            }
            if (session.empty() || session != own_session) return;
            if (method == "Network.requestWillBeSent") {
                state->note_request(params);
            } else if (method == "Page.frameNavigated") {
                state->note_commit(params);
            } else if (method == "Page.frameStoppedLoading") {
                bool report = false;
                bool scroll = false;
                {
                    std::lock_guard lock(state->mutex);
                    if (!state->blank_page_loaded) {
                        state->blank_page_loaded = true;
                        state->changed.notify_all();
                    } else {
                        report = state->reporting != 0 && state->reporting == state->navigation;
                        scroll = report && state->scrolled != state->navigation;
                        if (scroll) state->scrolled = state->navigation;
                    }
                }
                // Once per page, during the wait: what loads when it comes
                // into view is requested as a person's scrolling asks for it.
                if (scroll)
                    if (auto live = weak_client.lock())
                        live->send("Runtime.evaluate", {{"expression", kScrollThrough}}, session);
                if (report) state->report_ready();
            } else if (method == "Page.javascriptDialogOpening") {
                // Alert, confirm, prompt and leave-page questions are
                // answered at once, so no dialog holds up the page's load.
                if (auto live = weak_client.lock())
                    live->send("Page.handleJavaScriptDialog", {{"accept", true}}, session);
            } else if (method == "Inspector.targetCrashed") {
                state->report_failure("the browser's page crashed");
            } else if (method == "Inspector.detached") {
                state->report_failure("the browser let go of its page");
            }
        },
        [state](const std::string& why) {
            if (!why.empty()) return state->report_failure(why);
            std::string printed;
            {
                std::lock_guard lock(state->mutex);
                if (state->process) printed = state->process->output_tail();
            }
            state->report_failure("the browser has ended" +
                                  (printed.empty() ? std::string() : "; it printed: " + printed));
        });

    auto fail = [&](const std::string& what) {
        const std::string printed = browser->process_->output_tail();
        failure = what + (printed.empty() ? std::string() : "; the browser printed: " + printed);
        return nullptr;
    };
    CallResult targets =
        client->call("Target.getTargets", Json::object(), {},
                     std::chrono::duration_cast<std::chrono::milliseconds>(kBrowserStartLimit));
    if (!targets.ok) return fail("the browser did not start (" + targets.error + ")");
    std::string target_id;
    for (const auto& info : targets.result.value("targetInfos", Json::array()))
        if (info.value("type", "") == "page") {
            target_id = info.value("targetId", "");
            break;
        }
    if (target_id.empty()) return fail("the browser has no page");
    CallResult attached =
        client->call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
    if (!attached.ok) return fail("cannot attach to the browser's page (" + attached.error + ")");
    {
        std::lock_guard lock(state->mutex);
        state->session = attached.result.value("sessionId", "");
        browser->page_->id = state->session;
    }
    CallResult enabled = client->call("Page.enable", Json::object(), browser->page_->id);
    if (!enabled.ok) return fail("the browser's page does not answer (" + enabled.error + ")");
    {
        // The page target's main frame carries the target's id; the frame
        // tree says so for certain.
        CallResult tree = client->call("Page.getFrameTree", Json::object(), browser->page_->id);
        std::string top = tree.ok ? tree.result.value("frameTree", Json::object())
                                        .value("frame", Json::object())
                                        .value("id", "")
                                  : std::string();
        std::lock_guard lock(state->mutex);
        state->top_frame = top.empty() ? target_id : top;
    }
    // What the page loads, for complete capture.
    client->call("Network.enable", Json::object(), browser->page_->id);
    // Files that a page would download are refused, never written.
    client->call("Browser.setDownloadBehavior", {{"behavior", "deny"}});
    {
        std::unique_lock lock(state->mutex);
        state->changed.wait_for(lock, kBlankPageLimit, [&] { return state->blank_page_loaded; });
        state->blank_page_loaded = true;
    }
    return browser;
}

Browser::~Browser() {
    if (page_ && page_->client) {
        // Ends every browser process within a moment; the guard makes sure.
        page_->client->call("Browser.close", Json::object(), {}, std::chrono::seconds(2));
        page_->client->close();
    }
    if (state_) {
        std::lock_guard lock(state_->mutex);
        state_->process = nullptr;
        state_->events = {};
    }
    process_.reset();
}

void Browser::set_events(Events events) {
    std::lock_guard lock(state_->mutex);
    state_->events = std::move(events);
}

bool Browser::navigate(const std::string& address) {
    long navigation;
    {
        std::lock_guard lock(state_->mutex);
        navigation = ++state_->navigation;
        state_->reporting = 0;
        state_->own_loader.clear();
        state_->own_url.clear();
        state_->left_for.clear();
        state_->requested.clear();
        state_->requested_once.clear();
    }
    auto state = state_;
    // Frames report ready only once the browser has taken the navigation
    // on; a navigation that produced no document at all (an address the
    // browser cannot even try) is reported ready once, as the browser's
    // answer to this request.
    return page_->client->send(
        "Page.navigate", {{"url", text::to_utf8(with_scheme(address))}}, page_->id,
        [state, navigation](const CallResult& result) {
            const bool no_document = !result.ok || !result.result.contains("loaderId");
            if (!result.ok && result.error.find("connection") != std::string::npos) return;
            {
                std::lock_guard lock(state->mutex);
                if (state->navigation != navigation) return;
                state->reporting = navigation;
                if (state->own_loader.empty() && !no_document)
                    state->own_loader = result.result.value("loaderId", "");
            }
            if (no_document) state->report_ready();
        });
}

bool Browser::answering(std::chrono::milliseconds limit) const {
    if (!page_->client->open()) return false;
    return page_->evaluate("1", limit).ok;
}

std::vector<WindowHandle> Browser::children(WindowHandle parent) const {
    if (parent == kControlWindow) return {kPageWindow};
    return {};
}

std::string Browser::class_name(WindowHandle window) const {
    if (window == kControlWindow) return "QuorvaneBrowserControl";
    if (window == kPageWindow) return std::string(kBrowserWindowClass);
    return {};
}

DomObject Browser::document_of(WindowHandle window, std::chrono::milliseconds limit) const {
    if (window != kPageWindow) return {};
    const CallResult result = page_->evaluate("document", limit);
    if (!result.ok) return {};
    const Json& remote = result.result.value("result", Json::object());
    if (!remote.contains("objectId")) return {};
    return DomObject(page_, remote["objectId"].get<std::string>());
}

std::vector<std::string> Browser::requested_addresses() const {
    std::vector<std::string> addresses;
    std::lock_guard lock(state_->mutex);
    for (const auto& url : state_->requested)
        addresses.push_back(job::decode_address(text::link_from_utf8(url)));
    return addresses;
}

std::string Browser::left_for() const {
    std::lock_guard lock(state_->mutex);
    if (state_->left_for.empty()) return {};
    return job::decode_address(text::link_from_utf8(state_->left_for));
}

std::string Browser::temp_folder() const { return process_ ? process_->temp_folder() : ""; }

}  // namespace quorvane::browser
