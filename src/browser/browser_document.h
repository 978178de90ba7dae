// Access to the browser's live document from the job's thread. A DomObject
// is a counted reference to one object of the page (the document, a
// collection, an element, a window), reached by member name at run time;
// it is released when it goes. BrowserDocument holds the document and
// offers what the job needs (attach, elements_by_tag) and a set of
// document-automation operations that the product carries for scripting.
//
// On failure: every access on an empty reference, to a member the object
// lacks, or that fails or gets no answer in time, yields an empty text, 0,
// false or an empty reference. Nothing throws.
//
// Indexes that a caller passes to these operations are one-based; those of
// the document model are zero-based.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::browser {

struct PageSession;
class DomObject;

// An argument for a member call: a GBK text, a number, a truth value, or
// another object of the same page.
using DomValue = std::variant<std::string, double, bool, const DomObject*>;

class DomObject {
  public:
    DomObject() = default;
    DomObject(std::shared_ptr<PageSession> page, std::string object_id);
    ~DomObject();
    DomObject(DomObject&& other) noexcept;
    DomObject& operator=(DomObject&& other) noexcept;
    DomObject(const DomObject&) = delete;
    DomObject& operator=(const DomObject&) = delete;

    bool empty() const { return object_id_.empty(); }
    // A second, separately counted reference to the same object.
    DomObject clone() const;

    // A property read as text (GBK), as a number, or as an object.
    std::string text(std::string_view name) const;
    double number(std::string_view name) const;
    DomObject object(std::string_view name) const;
    // A property written. False when it could not be.
    bool set(std::string_view name, const DomValue& value) const;
    // A method called; its result as an object, as text, or as success.
    DomObject call(std::string_view name, std::initializer_list<DomValue> args = {}) const;
    std::string call_text(std::string_view name, std::initializer_list<DomValue> args = {}) const;
    bool call_ok(std::string_view name, std::initializer_list<DomValue> args = {}) const;

    // Runs a script function with this object as `this`; for the automation
    // operations that the document model cannot express member by member.
    DomObject run(const std::string& function, std::initializer_list<DomValue> args = {}) const;
    std::string run_text(const std::string& function,
                         std::initializer_list<DomValue> args = {}) const;

    const std::string& object_id() const { return object_id_; }

  private:
    std::shared_ptr<PageSession> page_;
    std::string object_id_;
};

// ---- windows ------------------------------------------------------------------

// 0 is no window.
using WindowHandle = std::uint64_t;
// The class of the window that shows a browser's document.
inline constexpr std::string_view kBrowserWindowClass = "Internet Explorer_Server";
inline constexpr auto kDocumentFromWindowLimit = std::chrono::milliseconds(1000);

// What the document lookup needs of a window system: children in the
// window system's order, class names, and the document a window shows.
class WindowTree {
  public:
    virtual ~WindowTree() = default;
    virtual std::vector<WindowHandle> children(WindowHandle parent) const = 0;
    // At most 255 bytes; empty for an unknown window.
    virtual std::string class_name(WindowHandle window) const = 0;
    // The document that `window` shows, asked for with a time limit; an
    // empty reference when there is none or no answer came.
    virtual DomObject document_of(WindowHandle window, std::chrono::milliseconds limit) const = 0;
};

// The first descendant of `parent`, depth-first (a window before its
// children, an earlier sibling's whole subtree before the next sibling),
// whose class is exactly kBrowserWindowClass; 0 when none.
WindowHandle find_browser_window(const WindowTree& windows, WindowHandle parent);
// Appends every such descendant, in the same order; true when `list` is
// not empty afterwards.
bool list_browser_windows(const WindowTree& windows, WindowHandle parent,
                          std::vector<WindowHandle>& list);

// A colour number (red in the lowest byte) as "RRGGBB", upper-case hex.
//   0x0000FF => "FF0000"     0x102030 => "302010"
std::string colour_text(std::uint32_t colour);

// Opens a file or address with the desktop's default program (xdg-open),
// without waiting. False when it could not be started.
bool shell_open(const std::string& target);

// ---- groups and lists --------------------------------------------------------

// Radio buttons or check boxes that share a name. n is one-based.
class PlainCheckableGroup {
  public:
    explicit PlainCheckableGroup(DomObject items) : items_(std::move(items)) {}
    int count() const;
    bool is_checked(int n) const;  // "checked" equals true
    bool check(int n) const;
    bool uncheck(int n) const;
    std::string value(int n) const;

  protected:
    DomObject item(int n) const;
    DomObject items_;
};

class CheckableGroup : public PlainCheckableGroup {
  public:
    using PlainCheckableGroup::PlainCheckableGroup;
    bool click(int n) const;
};

// A "select" element's options. n is one-based; selected_index() is the
// document model's own, zero-based, -1 when nothing is selected.
class SelectList {
  public:
    explicit SelectList(DomObject select) : select_(std::move(select)) {}
    bool found() const { return !select_.empty(); }
    int option_count() const;
    std::string option_text(int n) const;
    bool set_option_text(int n, const std::string& text) const;
    std::string option_value(int n) const;
    bool set_option_value(int n, const std::string& value) const;
    int selected_index() const;
    bool select(int n) const;

  private:
    DomObject option(int n) const;
    DomObject select_;
};

// ---- the document -------------------------------------------------------------

class BrowserDocument {
  public:
    BrowserDocument() = default;
    // Destruction releases the document. clone() holds its own reference.
    BrowserDocument clone() const;

    bool attach(const WindowTree& windows, WindowHandle window);
    bool attach(const DomObject& document);
    // The window itself when its class is the browser window's, otherwise
    // its first browser descendant; the document asked for with a 1000 ms
    // limit. True when the document is now held.
    bool document_from_window(const WindowTree& windows, WindowHandle window);
    const DomObject& document() const { return document_; }

    // "outerHTML" and "innerText" of the root element; any other name, that
    // text property of the document.
    std::string document_text(std::string_view name) const;

    // Mode 0: getElementById, 1: the first of getElementsByName.
    DomObject element_by_id_or_name(const std::string& key, int mode) const;
    // Modes 0, 1: as element_by_id_or_name. Among the links: 2, the key read
    // as a one-based position; 3, by inner text; 4, by href. Modes 3 and 4
    // compare exactly when `exact`, otherwise look for the key within the
    // text, ignoring letter case; the first match wins.
    bool click_link(const std::string& key, int mode, bool exact = false) const;
    // As click_link over the submit, button, reset and image inputs: mode 3
    // by value, mode 4 the image inputs by src.
    bool click_button(const std::string& key, int mode, bool exact = false) const;
    bool set_field_value(const std::string& key, int mode, const std::string& value) const;
    std::string field_value(const std::string& key, int mode) const;
    bool click_element_by_id_or_name(const std::string& key, int mode) const;
    bool click_element(const DomObject& element) const;

    // Alert, confirm, prompt and showModalDialog become empty functions.
    bool suppress_dialogs() const;

    // The current selection as text, or as HTML; empty with no selection.
    std::string selection_text(bool html = false) const;
    // Replaces the current selection by HTML (a standard range operation).
    bool paste_html(const std::string& html) const;

    CheckableGroup checkable_group(const std::string& name) const;
    PlainCheckableGroup plain_checkable_group(const std::string& name) const;
    // Mode 0: by name, 1: by id (both compared lower-cased), 2: one-based
    // position among the body's select elements.
    SelectList select_list(const std::string& key, int mode) const;

    DomObject element_at_point(int x, int y) const;
    std::string inner_html(const DomObject& element) const;
    std::string inner_text(const DomObject& element) const;
    std::string outer_html(const DomObject& element) const;
    std::string outer_text(const DomObject& element) const;
    bool set_inner_html(const DomObject& element, const std::string& value) const;
    bool set_inner_text(const DomObject& element, const std::string& value) const;

    int frame_count() const;
    // A frame's window by name (mode 0) or id (mode 1), both lower-cased, or
    // one-based position (mode 2); empty when none.
    DomObject find_frame(const std::string& key, int mode) const;
    DomObject frame_element(const std::string& key, int mode) const;
    DomObject frame_document(int n) const;

    bool navigate(const std::string& address) const;
    // document.open(), write(text), close().
    bool write_document(const std::string& text) const;
    // Script code run in the document's window. The browser runs
    // JavaScript only: a language named "JScript", "JavaScript" or none runs
    // the code; any other (VBScript) is not run and yields false.
    bool run_script(const std::string& code, const std::string& language = {}) const;
    bool eval_script(const std::string& code, const std::string& language = {}) const;
    // Dispatches a bubbling, cancelable event; a leading "on" is dropped
    // ("onclick" fires "click").
    bool fire_event(const DomObject& element, const std::string& event_name) const;
    bool focus_element(const DomObject& element) const;
    // An input becomes type "text" or "hidden"; any other element gets
    // style.display "block" or "none".
    bool show_element(const DomObject& element, bool show) const;
    // The named member of the document: called with `argument` when it is
    // a method, read when it is a property; as text.
    std::string document_property(const std::string& name, const std::string& argument) const;

    // Mode 0: exact name, 1: exact id, 2: one-based position.
    DomObject find_form(const std::string& key, int mode) const;
    bool submit_form(const std::string& key, int mode) const;

    // A pop-up drawn in the page: a positioned box at x, y (relative to
    // `anchor` when given) with the size, colours, border and HTML given.
    DomObject show_popup(const std::string& html, int x, int y, int width, int height,
                         const DomObject* anchor = nullptr, const std::string& background = "white",
                         const std::string& border_colour = "silver", int border_width = 1) const;
    bool hide_popup(const DomObject& popup) const;

    // The document's elements with that tag name, in document order.
    DomObject elements_by_tag(std::string_view tag) const;

  private:
    DomObject window() const;
    DomObject document_;
};

}  // namespace quorvane::browser
