/*
 * Gives the job access to a live page document through remote object ids. A DomObject holds an id
 * on a PageSession and reads, writes and calls members by sending small functions that run with
 * the object as `this`; it releases the id when it goes away. PageSession turns each call into a
 * DevTools Runtime request and marks itself not answering after a timeout, so later calls fail at
 * once. BrowserDocument builds form, link, button, frame, selection and popup operations from
 * DomObject calls on one document, which it finds by window class through a WindowTree. A failed
 * step yields an empty object, empty text, 0 or false, and calls on an empty object return such a
 * result at once.
 */
#include "browser/browser_document.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "browser/page_session.h"
#include "platform/platform.h"
#include "text/gbk_text.h"

extern char** environ;

namespace quorvane::browser {
namespace {

// Member access by name, run in the page with the object as `this`. A
// missing member reads as an empty text or 0; a thrown exception fails
// the call, which the callers turn into the empty result.
constexpr const char* kReadText =
    "function(n){const v=this[n];return v===undefined||v===null?'':String(v)}";
// A value that does not convert to a finite number, such as NaN from a text, reads as 0.
constexpr const char* kReadNumber =
    "function(n){const v=Number(this[n]);return Number.isFinite(v)?v:0}";
// Primitive values return undefined, which carries no objectId, so object_of yields an empty
// DomObject for them.
constexpr const char* kReadObject =
    "function(n){const v=this[n];"
    "return v!==null&&(typeof v==='object'||typeof v==='function')?v:undefined}";
constexpr const char* kWrite = "function(n,v){this[n]=v;return true}";
constexpr const char* kCallObject = "function(n,...a){return this[n](...a)}";
constexpr const char* kCallText =
    "function(n,...a){const v=this[n](...a);return v===undefined||v===null?'':String(v)}";
// Returns true, so the call counts as done even when the called method returns nothing.
constexpr const char* kCallOk = "function(n,...a){this[n](...a);return true}";

// A text goes to the page as UTF-8. A null or empty DomObject becomes JavaScript null; for
// example, show_popup's missing anchor arrives as null and skips the offset.
Json argument(const DomValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return {{"value", text::to_utf8(*text)}};
    if (const auto* number = std::get_if<double>(&value)) return {{"value", *number}};
    if (const auto* truth = std::get_if<bool>(&value)) return {{"value", *truth}};
    const DomObject* object = std::get<const DomObject*>(value);
    if (!object || object->empty()) return {{"value", nullptr}};
    return {{"objectId", object->object_id()}};
}

// The member name comes first in `first` and the call's own arguments follow, matching the
// `(n,...a)` parameter lists above.
Json arguments(std::initializer_list<DomValue> first, std::initializer_list<DomValue> rest = {}) {
    Json list = Json::array();
    for (const auto& value : first) list.push_back(argument(value));
    for (const auto& value : rest) list.push_back(argument(value));
    return list;
}

std::size_t text_limit() {
    return static_cast<std::size_t>(platform::transfer_limits().max_text_bytes);
}

// A text longer than a text held in memory may be is a failed read. Its
// internal form takes at least 2 bytes for every 3 of UTF-8, so a UTF-8
// text over 1.5 times the limit is refused before it is converted.
std::string text_of(const CallResult& result) {
    if (!result.ok) return {};
    const Json& value = result.result.value("result", Json::object()).value("value", Json());
    if (!value.is_string()) return {};
    const auto& utf8 = value.get_ref<const std::string&>();
    // For example, with a limit of 1000 bytes, 1503 bytes of UTF-8 give 501 * 2 = 1002 and are
    // refused without converting. The check after conversion catches what this estimate lets
    // through.
    if (utf8.size() / 3 * 2 > text_limit()) return {};
    std::string text = text::from_utf8(utf8);
    return text.size() > text_limit() ? std::string() : text;
}

// A function run for a value returns null instead of a string with more
// UTF-16 units than the limit (each takes at least one byte in the internal
// form), so the browser never sends a text that would be refused anyway.
std::string with_text_limit(const std::string& function_declaration) {
    // Only by-value calls are wrapped, because a by-reference result is never sent as a string.
    return "function(...a){const r=(" + function_declaration +
           ").apply(this,a);return typeof r==='string'&&r.length>" + std::to_string(text_limit()) +
           "?null:r}";
}

bool true_of(const CallResult& result) {
    if (!result.ok) return false;
    const Json& value = result.result.value("result", Json::object()).value("value", Json());
    return value.is_boolean() && value.get<bool>();
}

// An empty language counts as script.
bool script_language_runs(const std::string& language) {
    return language.empty() || text::equals_ignore_case(language, "JScript") ||
           text::equals_ignore_case(language, "JavaScript") ||
           text::equals_ignore_case(language, "ECMAScript");
}

// An exact match compares the texts as they are; otherwise the key may appear anywhere, ignoring
// case.
bool key_matches(const std::string& text, const std::string& key, bool exact) {
    return exact ? text == key : text::contains_ignore_case(text, key);
}

// Only the whole-number part counts, so "2.7" gives 2. A key that is not a number gives 0, which
// every caller rejects as a position below 1.
int position_of(const std::string& key) {
    try {
        return static_cast<int>(std::stod(key));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

// ---- PageSession ------------------------------------------------------------------

CallResult PageSession::finish(CallResult result) {
    // After a timeout the session stops answering, so further calls fail at once instead of each
    // waiting out its own limit.
    if (!result.ok && result.error.find("no answer within") != std::string::npos) answering = false;
    // A script that threw still gets a protocol answer, so the exception details have to turn it
    // into a failure here.
    if (result.ok && result.result.contains("exceptionDetails"))
        return {false, {}, "the page's script failed"};
    return result;
}

CallResult PageSession::call_function(const std::string& object_id,
                                      const std::string& function_declaration,
                                      const Json& arguments_json, bool by_value,
                                      std::chrono::milliseconds limit) {
    if (object_id.empty() || !answering || !client) return {false, {}, "no object"};
    const Json params = {{"functionDeclaration",
                          by_value ? with_text_limit(function_declaration) : function_declaration},
                         {"objectId", object_id},
                         {"arguments", arguments_json},
                         {"returnByValue", by_value},
                         {"silent", true}};
    // `silent` keeps the page's exception from being reported as paused or logged; the failure
    // comes back only in exceptionDetails.
    return finish(client->call("Runtime.callFunctionOn", params, id, limit));
}

CallResult PageSession::evaluate(const std::string& expression, std::chrono::milliseconds limit) {
    if (!answering || !client) return {false, {}, "not answering"};
    const Json params = {{"expression", expression}, {"silent", true}};
    return finish(client->call("Runtime.evaluate", params, id, limit));
}

void PageSession::release(const std::string& object_id) {
    // Sent without waiting for an answer, so destroying a DomObject never blocks on the page.
    if (client && !object_id.empty())
        client->send("Runtime.releaseObject", {{"objectId", object_id}}, id);
}

// ---- DomObject --------------------------------------------------------------------

DomObject::DomObject(std::shared_ptr<PageSession> page, std::string object_id)
    : page_(std::move(page)), object_id_(std::move(object_id)) {
    // Without a page there is nothing to release the id to, so none is kept.
    if (!page_) object_id_.clear();
}

DomObject::~DomObject() {
    if (page_ && !object_id_.empty()) page_->release(object_id_);
}

DomObject::DomObject(DomObject&& other) noexcept
    : page_(std::move(other.page_)), object_id_(std::move(other.object_id_)) {
    // Clearing the source's id leaves exactly one owner to release the remote object.
    other.object_id_.clear();
}

DomObject& DomObject::operator=(DomObject&& other) noexcept {
    if (this != &other) {
        // The object held before is released first, so its remote id is not left behind in the
        // page.
        if (page_ && !object_id_.empty()) page_->release(object_id_);
        page_ = std::move(other.page_);
        object_id_ = std::move(other.object_id_);
        other.object_id_.clear();
    }
    return *this;
}

namespace {

DomObject object_of(const std::shared_ptr<PageSession>& page, const CallResult& result) {
    if (!result.ok) return {};
    const Json& remote = result.result.value("result", Json::object());
    if (!remote.contains("objectId")) return {};
    return DomObject(page, remote["objectId"].get<std::string>());
}

}  // namespace

// Returning `this` by reference gives a second id for the same page object, so the copy and the
// original each release their own id.
DomObject DomObject::clone() const { return run("function(){return this}"); }

std::string DomObject::text(std::string_view name) const {
    if (empty()) return {};
    return text_of(
        page_->call_function(object_id_, kReadText, arguments({std::string(name)}), true));
}

double DomObject::number(std::string_view name) const {
    if (empty()) return 0;
    const CallResult result =
        page_->call_function(object_id_, kReadNumber, arguments({std::string(name)}), true);
    if (!result.ok) return 0;
    const Json& value = result.result.value("result", Json::object()).value("value", Json());
    // The number function already maps non-numbers to 0; this also covers a reply with no numeric
    // value.
    return value.is_number() ? value.get<double>() : 0;
}

DomObject DomObject::object(std::string_view name) const {
    if (empty()) return {};
    return object_of(page_, page_->call_function(object_id_, kReadObject,
                                                 arguments({std::string(name)}), false));
}

bool DomObject::set(std::string_view name, const DomValue& value) const {
    if (empty()) return false;
    return true_of(
        page_->call_function(object_id_, kWrite, arguments({std::string(name), value}), true));
}

DomObject DomObject::call(std::string_view name, std::initializer_list<DomValue> args) const {
    if (empty()) return {};
    return object_of(page_, page_->call_function(object_id_, kCallObject,
                                                 arguments({std::string(name)}, args), false));
}

std::string DomObject::call_text(std::string_view name,
                                 std::initializer_list<DomValue> args) const {
    if (empty()) return {};
    return text_of(
        page_->call_function(object_id_, kCallText, arguments({std::string(name)}, args), true));
}

bool DomObject::call_ok(std::string_view name, std::initializer_list<DomValue> args) const {
    if (empty()) return false;
    return true_of(
        page_->call_function(object_id_, kCallOk, arguments({std::string(name)}, args), true));
}

DomObject DomObject::run(const std::string& function, std::initializer_list<DomValue> args) const {
    if (empty()) return {};
    return object_of(page_, page_->call_function(object_id_, function, arguments(args), false));
}

std::string DomObject::run_text(const std::string& function,
                                std::initializer_list<DomValue> args) const {
    if (empty()) return {};
    return text_of(page_->call_function(object_id_, function, arguments(args), true));
}

// ---- windows ------------------------------------------------------------------------

WindowHandle find_browser_window(const WindowTree& windows, WindowHandle parent) {
    for (WindowHandle child : windows.children(parent)) {
        // Searches depth first and returns the first match in child order; 0 means none was found.
        if (windows.class_name(child) == kBrowserWindowClass) return child;
        if (WindowHandle found = find_browser_window(windows, child)) return found;
    }
    return 0;
}

bool list_browser_windows(const WindowTree& windows, WindowHandle parent,
                          std::vector<WindowHandle>& list) {
    for (WindowHandle child : windows.children(parent)) {
        if (windows.class_name(child) == kBrowserWindowClass) list.push_back(child);
        list_browser_windows(windows, child, list);
    }
    // True when the list holds any window, including ones it held before the call.
    return !list.empty();
}

std::string colour_text(std::uint32_t colour) {
    char digits[7];
    // The low byte is written first. For example, 0x00336699 gives "996633".
    std::snprintf(digits, sizeof digits, "%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return digits;
}

bool shell_open(const std::string& target) {
    const std::string path = text::to_utf8(target);
    char program[] = "xdg-open";
    std::vector<char*> argv = {program, const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // The path is passed as a single argument with no shell, so its spaces and quotes reach
    // xdg-open unchanged.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Not waited for; reaped when it ends.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

// ---- groups and lists ---------------------------------------------------------------

int PlainCheckableGroup::count() const { return static_cast<int>(items_.number("length")); }

DomObject PlainCheckableGroup::item(int n) const {
    // Items are numbered from 1 here and from 0 in the page, so n = 1 reads item(0).
    if (n < 1) return {};
    return items_.call("item", {static_cast<double>(n - 1)});
}

// String(true) is "true", so a checked item reads as exactly that text.
bool PlainCheckableGroup::is_checked(int n) const { return item(n).text("checked") == "true"; }
bool PlainCheckableGroup::check(int n) const { return item(n).set("checked", true); }
bool PlainCheckableGroup::uncheck(int n) const { return item(n).set("checked", false); }
std::string PlainCheckableGroup::value(int n) const { return item(n).text("value"); }
bool CheckableGroup::click(int n) const { return item(n).call_ok("click"); }

DomObject SelectList::option(int n) const {
    if (n < 1) return {};
    return select_.object("options").call("item", {static_cast<double>(n - 1)});
}

int SelectList::option_count() const {
    return static_cast<int>(select_.object("options").number("length"));
}
std::string SelectList::option_text(int n) const { return option(n).text("text"); }
bool SelectList::set_option_text(int n, const std::string& text_value) const {
    return option(n).set("text", text_value);
}
std::string SelectList::option_value(int n) const { return option(n).text("value"); }
bool SelectList::set_option_value(int n, const std::string& value) const {
    return option(n).set("value", value);
}
int SelectList::selected_index() const {
    if (select_.empty()) return -1;
    return static_cast<int>(select_.number("selectedIndex"));
}
bool SelectList::select(int n) const {
    // No range check is made: n is passed on as n - 1, whatever its value.
    return select_.set("selectedIndex", static_cast<double>(n - 1));
}

// ---- BrowserDocument -----------------------------------------------------------------

BrowserDocument BrowserDocument::clone() const {
    BrowserDocument copy;
    copy.document_ = document_.clone();
    return copy;
}

bool BrowserDocument::attach(const WindowTree& windows, WindowHandle window) {
    return document_from_window(windows, window);
}

bool BrowserDocument::attach(const DomObject& document) {
    document_ = document.clone();
    return !document_.empty();
}

bool BrowserDocument::document_from_window(const WindowTree& windows, WindowHandle window) {
    if (windows.class_name(window) != kBrowserWindowClass) {
        window = find_browser_window(windows, window);
        if (window == 0) return false;
    }
    document_ = windows.document_of(window, kDocumentFromWindowLimit);
    return !document_.empty();
}

DomObject BrowserDocument::window() const { return document_.object("defaultView"); }

std::string BrowserDocument::document_text(std::string_view name) const {
    // The document node itself has no outerHTML or innerText, so these two are read from its root
    // element.
    if (name == "outerHTML" || name == "innerText")
        return document_.object("documentElement").text(name);
    return document_.text(name);
}

DomObject BrowserDocument::element_by_id_or_name(const std::string& key, int mode) const {
    // Mode 1 takes the first element with that name; every other mode looks the key up as an id.
    if (mode == 1) return document_.call("getElementsByName", {key}).call("item", {0.0});
    return document_.call("getElementById", {key});
}

bool BrowserDocument::click_link(const std::string& key, int mode, bool exact) const {
    // Modes: 0 and 1 are id and name, 2 is the 1-based position among the links, 3 matches the
    // link text and 4 the href. Any other mode clicks nothing.
    if (mode == 0 || mode == 1) return element_by_id_or_name(key, mode).call_ok("click");
    const DomObject links = elements_by_tag("a");
    const int count = static_cast<int>(links.number("length"));
    if (mode == 2) {
        const int position = position_of(key);
        if (position < 1 || position > count) return false;
        return links.call("item", {static_cast<double>(position - 1)}).call_ok("click");
    }
    if (mode != 3 && mode != 4) return false;
    for (int i = 0; i < count; ++i) {
        const DomObject link = links.call("item", {static_cast<double>(i)});
        if (key_matches(link.text(mode == 3 ? "innerText" : "href"), key, exact))
            return link.call_ok("click");
    }
    return false;
}

bool BrowserDocument::click_button(const std::string& key, int mode, bool exact) const {
    if (mode == 0 || mode == 1) return element_by_id_or_name(key, mode).call_ok("click");
    if (mode < 2 || mode > 4) return false;
    const DomObject inputs = elements_by_tag("input");
    const int count = static_cast<int>(inputs.number("length"));
    const int position = mode == 2 ? position_of(key) : 0;
    int buttons = 0;
    for (int i = 0; i < count; ++i) {
        const DomObject input = inputs.call("item", {static_cast<double>(i)});
        const std::string type = text::to_lower_ascii(input.text("type"));
        // Only inputs of these four types count as buttons. For example, with inputs of type text,
        // submit and button, the key "2" in mode 2 picks the third input.
        if (type != "submit" && type != "button" && type != "reset" && type != "image") continue;
        ++buttons;
        bool hit = false;
        if (mode == 2) hit = buttons == position;
        if (mode == 3) hit = key_matches(input.text("value"), key, exact);
        // Mode 4 can only hit image inputs, because only they have a picture address to match.
        if (mode == 4) hit = type == "image" && key_matches(input.text("src"), key, exact);
        if (hit) return input.call_ok("click");
    }
    return false;
}

bool BrowserDocument::set_field_value(const std::string& key, int mode,
                                      const std::string& value) const {
    return element_by_id_or_name(key, mode).set("value", value);
}

std::string BrowserDocument::field_value(const std::string& key, int mode) const {
    return element_by_id_or_name(key, mode).text("value");
}

bool BrowserDocument::click_element_by_id_or_name(const std::string& key, int mode) const {
    return element_by_id_or_name(key, mode).call_ok("click");
}

bool BrowserDocument::click_element(const DomObject& element) const {
    return element.call_ok("click");
}

bool BrowserDocument::suppress_dialogs() const {
    const DomObject view = window();
    bool ok = true;
    for (const char* statement :
         {"function alert(){return;}", "function confirm(){return;}", "function prompt(){return;}",
          "function showModalDialog(){return;}"})
        ok = view.call_ok("eval", {std::string(statement)}) && ok;
    return ok;
}

std::string BrowserDocument::selection_text(bool html) const {
    // Only the first range of the selection is read; with `h` set, its contents are cloned into a
    // detached div and returned as markup.
    return window().run_text(
        "function(h){const s=this.getSelection();if(!s||s.rangeCount===0)return '';"
        "if(!h)return s.toString();const d=this.document.createElement('div');"
        "d.appendChild(s.getRangeAt(0).cloneContents());return d.innerHTML}",
        {html});
}

bool BrowserDocument::paste_html(const std::string& html) const {
    // The markup is parsed in the context of the selection's range and replaces its contents. No
    // selection returns '', which makes the result false.
    return window().run_text(
               "function(h){const s=this.getSelection();if(!s||s.rangeCount===0)return '';"
               "const r=s.getRangeAt(0);r.deleteContents();"
               "r.insertNode(r.createContextualFragment(h));return '1'}",
               {html}) == "1";
}

CheckableGroup BrowserDocument::checkable_group(const std::string& name) const {
    return CheckableGroup(document_.call("getElementsByName", {name}));
}

PlainCheckableGroup BrowserDocument::plain_checkable_group(const std::string& name) const {
    return PlainCheckableGroup(document_.call("getElementsByName", {name}));
}

SelectList BrowserDocument::select_list(const std::string& key, int mode) const {
    // Only select elements inside the body are searched.
    const DomObject selects =
        document_.object("body").call("getElementsByTagName", {std::string("select")});
    const int count = static_cast<int>(selects.number("length"));
    if (mode == 2) {
        const int position = position_of(key);
        if (position < 1 || position > count) return SelectList(DomObject());
        return SelectList(selects.call("item", {static_cast<double>(position - 1)}));
    }
    if (mode != 0 && mode != 1) return SelectList(DomObject());
    // Both the key and the element's name or id are lowered, so the match ignores ASCII case.
    const std::string wanted = text::to_lower_ascii(key);
    for (int i = 0; i < count; ++i) {
        DomObject select = selects.call("item", {static_cast<double>(i)});
        if (text::to_lower_ascii(select.text(mode == 0 ? "name" : "id")) == wanted)
            return SelectList(std::move(select));
    }
    return SelectList(DomObject());
}

DomObject BrowserDocument::element_at_point(int x, int y) const {
    return document_.call("elementFromPoint", {static_cast<double>(x), static_cast<double>(y)});
}

std::string BrowserDocument::inner_html(const DomObject& e) const { return e.text("innerHTML"); }
std::string BrowserDocument::inner_text(const DomObject& e) const { return e.text("innerText"); }
std::string BrowserDocument::outer_html(const DomObject& e) const { return e.text("outerHTML"); }
std::string BrowserDocument::outer_text(const DomObject& e) const { return e.text("outerText"); }
bool BrowserDocument::set_inner_html(const DomObject& e, const std::string& v) const {
    return e.set("innerHTML", v);
}
bool BrowserDocument::set_inner_text(const DomObject& e, const std::string& v) const {
    return e.set("innerText", v);
}

int BrowserDocument::frame_count() const {
    return static_cast<int>(window().object("frames").number("length"));
}

DomObject BrowserDocument::find_frame(const std::string& key, int mode) const {
    const DomObject frames = window().object("frames");
    const int count = static_cast<int>(frames.number("length"));
    // window.frames is reached by index rather than through item(), so entries are read through
    // this small function.
    const std::string at_index = "function(i){return this[i]}";
    if (mode == 2) {
        const int position = position_of(key);
        if (position < 1 || position > count) return {};
        return frames.run(at_index, {static_cast<double>(position - 1)});
    }
    if (mode != 0 && mode != 1) return {};
    const std::string wanted = text::to_lower_ascii(key);
    for (int i = 0; i < count; ++i) {
        DomObject frame = frames.run(at_index, {static_cast<double>(i)});
        // A frame's id is that of the element that hosts it.
        const std::string name =
            mode == 0 ? frame.text("name") : frame.object("frameElement").text("id");
        if (text::to_lower_ascii(name) == wanted) return frame;
    }
    return {};
}

DomObject BrowserDocument::frame_element(const std::string& key, int mode) const {
    return find_frame(key, mode).object("frameElement");
}

DomObject BrowserDocument::frame_document(int n) const {
    if (n < 1) return {};
    return window()
        .object("frames")
        .run("function(i){return this[i]}", {static_cast<double>(n - 1)})
        .object("document");
}

bool BrowserDocument::navigate(const std::string& address) const {
    // location.assign leaves the current page in the history, so the browser can go back to it.
    return window().object("location").call_ok("assign", {address});
}

bool BrowserDocument::write_document(const std::string& text_value) const {
    // The steps run in order and stop at the first one that fails.
    return document_.call_ok("open") && document_.call_ok("write", {text_value}) &&
           document_.call_ok("close");
}

bool BrowserDocument::run_script(const std::string& code, const std::string& language) const {
    if (!script_language_runs(language)) return false;
    return window().call_ok("eval", {code});
}

bool BrowserDocument::eval_script(const std::string& code, const std::string& language) const {
    if (!script_language_runs(language)) return false;
    // The function returns '1' only when eval finished without throwing, so a throwing script
    // yields false here.
    return window().run_text("function(c){this.eval(c);return '1'}", {code}) == "1";
}

bool BrowserDocument::fire_event(const DomObject& element, const std::string& event_name) const {
    std::string type = event_name;
    // A handler name such as "onclick" becomes the event type "click"; the bare text "on" leaves
    // nothing to send and fails.
    if (text::starts_with_ignore_case(type, "on")) type = type.substr(2);
    if (type.empty()) return false;
    // A bubbling, cancelable event is dispatched, and any non-empty reply means the dispatch ran.
    return !element
                .run_text(
                    "function(t){this.dispatchEvent("
                    "new Event(t,{bubbles:true,cancelable:true}));return '1'}",
                    {type})
                .empty();
}

bool BrowserDocument::focus_element(const DomObject& element) const {
    return element.call_ok("focus");
}

bool BrowserDocument::show_element(const DomObject& element, bool show) const {
    // An input is shown or hidden by switching its type between text and hidden; any other element
    // by setting its display style.
    if (text::to_lower_ascii(element.text("tagName")) == "input")
        return element.set("type", std::string(show ? "text" : "hidden"));
    return element.object("style").set("display", std::string(show ? "block" : "none"));
}

std::string BrowserDocument::document_property(const std::string& name,
                                               const std::string& argument_text) const {
    // A member that is a function is called on the document with the single argument; any other
    // member is read as it is.
    return document_.run_text(
        "function(n,a){const v=this[n];const r=typeof v==='function'?v.call(this,a):v;"
        "return r===undefined||r===null?'':String(r)}",
        {name, argument_text});
}

DomObject BrowserDocument::find_form(const std::string& key, int mode) const {
    const DomObject forms = document_.object("forms");
    const int count = static_cast<int>(forms.number("length"));
    if (mode == 2) {
        const int position = position_of(key);
        if (position < 1 || position > count) return {};
        return forms.call("item", {static_cast<double>(position - 1)});
    }
    if (mode != 0 && mode != 1) return {};
    for (int i = 0; i < count; ++i) {
        DomObject form = forms.call("item", {static_cast<double>(i)});
        // Unlike select_list, form names and ids are compared exactly, with case.
        if (form.text(mode == 0 ? "name" : "id") == key) return form;
    }
    return {};
}

bool BrowserDocument::submit_form(const std::string& key, int mode) const {
    return find_form(key, mode).call_ok("submit");
}

DomObject BrowserDocument::show_popup(const std::string& html, int x, int y, int width, int height,
                                      const DomObject* anchor, const std::string& background,
                                      const std::string& border_colour, int border_width) const {
    // With an anchor, x and y are offsets from the anchor's top-left corner, turned into document
    // coordinates by adding the page's scroll. The div is laid over everything else, and it is
    // returned so that hide_popup can hide it.
    return document_.run(
        "function(h,x,y,w,t,a,bg,bc,bw){const d=this.createElement('div');const s=d.style;"
        "if(a){const r=a.getBoundingClientRect();x+=r.left+this.defaultView.scrollX;"
        "y+=r.top+this.defaultView.scrollY}"
        "s.position='absolute';s.left=x+'px';s.top=y+'px';s.width=w+'px';s.height=t+'px';"
        "s.overflow='hidden';s.zIndex='2147483647';s.backgroundColor=bg;"
        "s.border='solid '+bc+' '+bw+'px';d.innerHTML=h;"
        "(this.body||this.documentElement).appendChild(d);return d}",
        {html, static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
         static_cast<double>(height), anchor, background, border_colour,
         static_cast<double>(border_width)});
}

bool BrowserDocument::hide_popup(const DomObject& popup) const {
    return popup.object("style").set("display", std::string("none"));
}

DomObject BrowserDocument::elements_by_tag(std::string_view tag) const {
    return document_.call("getElementsByTagName", {std::string(tag)});
}

}  // namespace quorvane::browser
