// Browser pre-processing: the page loaded in a real browser (a headless
// Chromium child over the DevTools pipe, started on demand, with a fresh
// profile that is removed afterwards, ended with the program even when the
// program is killed), the handshake that waits for it, access to its live
// document, and the collection of links from that document.
//
// This header: the browser itself, in the role of the program's embedded
// browser control. It loads an address, reports document-ready events (one
// per frame of the requested page; the fresh browser's own blank page is
// never reported), and offers a small window tree in which its page is the
// window of class kBrowserWindowClass, whose document the job reads.
//
// On failure: nothing throws. A browser that is missing, cannot start or
// does not answer in time yields a null Browser with a readable reason (it
// names what the browser printed); one that ends or crashes later reports
// `failed`; every document call is bounded in time and yields an empty
// result.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_document.h"

namespace quorvane::browser {

class BrowserProcess;
class DevToolsClient;
struct PageSession;

// How long the browser may take to start and answer its first command.
inline constexpr auto kBrowserStartLimit = std::chrono::seconds(20);

class Browser : public WindowTree {
  public:
    // Both run on the browser's reader thread: a front end posts them to
    // its own thread. Neither may call back into the browser synchronously.
    struct Events {
        std::function<void()> document_ready;
        std::function<void(const std::string& reason)> failed;
    };

    // Starts the browser found by find_browser_executable() (or the one
    // given). Null, with `failure` set, when it cannot.
    static std::unique_ptr<Browser> launch(std::string& failure);
    static std::unique_ptr<Browser> launch(const std::string& executable, std::string& failure);
    ~Browser() override;
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    void set_events(Events events);

    // Makes the page load `address` (a GBK text, as typed; one without a
    // scheme gets "http://", as a browser's address bar would). Returns at
    // once; document-ready events follow. False when the browser is gone.
    bool navigate(const std::string& address);

    // True while the browser runs and answers a command within `limit`.
    bool answering(std::chrono::milliseconds limit = std::chrono::seconds(3)) const;

    // The window tree: the control window, and below it the page's window.
    static constexpr WindowHandle kControlWindow = 1;
    static constexpr WindowHandle kPageWindow = 2;
    WindowHandle control_window() const { return kControlWindow; }
    std::vector<WindowHandle> children(WindowHandle parent) const override;
    std::string class_name(WindowHandle window) const override;
    DomObject document_of(WindowHandle window, std::chrono::milliseconds limit) const override;

    // Where the browser's profile and output live until it ends.
    std::string temp_folder() const;

    // What the page loaded since the last navigate(), from the browser's
    // network events: every request that the page's own document and its
    // frames made besides the document itself (frames' documents, style
    // sheets, scripts and modules, pictures, fonts, media, fetches), once
    // each, in the order the browser made them, as link texts in the
    // internal form with their percent-encoded names decoded
    // (job::decode_address). data: and blob: addresses are left out; a
    // redirect counts under the address first asked for. When the page
    // has left (left_for), what it requested before it left, and nothing
    // of the document it went to.
    std::vector<std::string> requested_addresses() const;

    // Where the page went when its top-level frame committed another
    // document since the last navigate() (a script's location change, a
    // meta refresh), as a link text like those above; empty while the
    // page's own document (or the page reloaded) is shown. Once set, the
    // browser's document is no longer the page's.
    std::string left_for() const;

  private:
    Browser() = default;
    struct State;
    std::unique_ptr<BrowserProcess> process_;
    std::shared_ptr<PageSession> page_;
    std::shared_ptr<State> state_;
};

}  // namespace quorvane::browser
