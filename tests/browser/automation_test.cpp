// The document-automation operations of BrowserDocument on one fixture page
// in the real browser: links, buttons, fields, groups, select lists,
// frames, forms, scripts, events, focus, show/hide, selection, pop-ups,
// and the empty results of failing accesses. Also the shell's open verb.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "browser/browser.h"
#include "browser_test_helpers.h"
#include "platform/platform.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using browser::BrowserDocument;
using browser::DomObject;
using testing::gbk;
using testing::utf8;

// The one page every case in OperationsOnTheLiveDocument works on. Each onclick calls log, which
// pushes a name onto window.clicks, so a case can tell which handler ran. The links and the submit
// and image buttons return false, so clicking them does not leave the page. The form's action is
// javascript:void(0), so submitting it does not leave the page either.
const char kFixture[] = R"html(<html><head><title>Fixture</title></head><body>
<p id="intro">Hello <b>world</b></p>
<a id="first" href="one.htm" onclick="log('first');return false">First Link</a>
<a href="two.htm" onclick="log('second');return false">Second link</a>
<form name="order" id="orderForm" action="javascript:void(0)">
<input type="text" id="city" name="town" value="Paris">
<input type="submit" value="Send Now" onclick="log('send');return false">
<input type="button" value="Other" onclick="log('other')">
<input type="image" src="go.gif" onclick="log('image');return false">
<input type="radio" name="size" value="S"><input type="radio" name="size" value="M" checked>
<select name="Colour" id="colourList"><option value="r">Red</option><option value="g" selected>Green</option></select>
</form>
<iframe name="Side" id="sideFrame" src="frame.htm"></iframe>
<div id="box" onclick="log('box')">box</div>
<script>window.clicks=[];function log(x){window.clicks.push(x)}</script>
</body></html>)html";

// Each test gets its own temporary folder, loopback server and launched browser. The browser's
// first event callback counts reports under the mutex and wakes waiters, so a test can block in
// wait_for_reports until a given count is reached.
class Automation : public ::testing::Test {
  protected:
    // Declared first, so TMPDIR already points at its fresh folder when SetUp launches the
    // browser. It is also destroyed after the members below it.
    testing::BrowserTempFolder temp;
    testing::LoopbackServer server;
    std::unique_ptr<browser::Browser> chromium;
    std::mutex mutex;
    std::condition_variable changed;
    // Raised by the browser's event callback. The callback and wait_for_reports both hold the
    // mutex while they touch it.
    int reports = 0;

    void SetUp() override {
        // Registers a fixed HTML body for one path. The body is captured by value, so the handler
        // keeps its own copy after serve returns.
        auto serve = [this](const std::string& path, const std::string& body) {
            server.server().Get(path, [body](const httplib::Request&, httplib::Response& r) {
                r.set_content(body, "text/html");
            });
        };
        serve("/fixture.htm", kFixture);
        serve("/frame.htm", "<p>in the frame</p>");
        serve("/two.htm", "<p>two</p>");
        std::string failure;
        // When launch gives back no browser, the assertion prints the reason in failure and the
        // test stops there.
        chromium = browser::Browser::launch(failure);
        ASSERT_TRUE(chromium) << failure;
        // Only the first callback is given; the second entry is left null. Each call of the first
        // one is counted and wakes wait_for_reports.
        chromium->set_events({[this] {
                                  std::lock_guard lock(mutex);
                                  ++reports;
                                  changed.notify_all();
                              },
                              nullptr});
    }
    // The browser is released first, then the test waits up to becomes_clean's default ten seconds
    // for no profile or process to remain in the temp folder.
    void TearDown() override {
        chromium.reset();
        EXPECT_TRUE(temp.becomes_clean());
    }
    // Blocks for at most 20 seconds until reports reaches count. The predicate is checked before
    // the first wait and after every wake-up, so reports that came earlier and spurious wake-ups
    // are both handled. Returns false on timeout.
    bool wait_for_reports(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return reports >= count; });
    }
};

// The cases run in order and share one live page. Earlier cases leave state that later ones read:
// the radios, window.ran, the selection in intro, and popup.
TEST_F(Automation, OperationsOnTheLiveDocument) {
    ASSERT_TRUE(chromium->navigate(server.url("/fixture.htm")));
    ASSERT_TRUE(wait_for_reports(2));  // the frame and the page
    BrowserDocument doc;
    ASSERT_TRUE(doc.attach(*chromium, chromium->control_window()));
    // The document's window object. log stores the clicks on it, and the script cases set ran and
    // ev on it.
    const DomObject view = doc.document().object("defaultView");
    // Reads window.clicks joined by commas, then empties it by setting its length to 0. Each case
    // therefore sees only the handlers its own operation fired; after click_link("first", 0) it
    // returns "first".
    auto clicks = [&] {
        const std::string all = view.object("clicks").call_text("join", {std::string(",")});
        view.object("clicks").set("length", 0.0);
        return all;
    };
    // box is looked up by its id and city by its name town. Both are reused by several later
    // cases.
    const DomObject box = doc.element_by_id_or_name("box", 0);
    const DomObject city = doc.element_by_id_or_name("town", 1);
    // Set by the show_popup case and hidden by the hide_popup case, so those two must stay in that
    // order.
    DomObject popup;

    // operation labels a failing case, run performs it and returns text, and expected is compared
    // after the loop passes it through gbk.
    struct Case {
        const char* operation;
        std::function<std::string()> run;
        std::string expected;  // UTF-8
    };
    // Renders a bool as "true" or "false", so a case's pieces join into one comparable string.
    auto yes = [](bool done) { return std::string(done ? "true" : "false"); };
    // The operation runs before the reading (operands of + have no order).
    auto clicked = [&](bool done) { return yes(done) + clicks(); };
    // Like clicked, but with any reading. done is evaluated as an argument before read is called
    // inside, so the reading sees the operation's effect.
    auto then = [&](bool done, const std::function<std::string()>& read) {
        return yes(done) + read();
    };
    const std::vector<Case> cases = {
        {"document_text title", [&] { return doc.document_text("title"); }, "Fixture"},
        {"document_text outerHTML of the root",
         [&] { return doc.document_text("outerHTML").substr(0, 13); }, "<html><head><"},
        {"document_text innerText of the root",
         [&] {
             // The intro paragraph's text is followed, across the b element, by "Hello world".
             return yes(doc.document_text("innerText").find("Hello world") != std::string::npos);
         },
         "true"},
        {"elements_by_tag length",
         [&] { return std::to_string(int(doc.elements_by_tag("a").number("length"))); }, "2"},
        {"a missing property is empty", [&] { return box.text("noSuchProperty"); }, ""},
        {"a missing method is an empty reference",
         [&] { return yes(box.call("noSuchMethod").empty()); }, "true"},
        {"click_link by id", [&] { return clicked(doc.click_link("first", 0)); }, "truefirst"},
        {"click_link by position", [&] { return clicked(doc.click_link("2", 2)); }, "truesecond"},
        {"click_link position out of range", [&] { return clicked(doc.click_link("3", 2)); },
         "false"},
        {"click_link text contained, case ignored",
         [&] { return clicked(doc.click_link("LINK", 3)); }, "truefirst"},
        {"click_link exact text, case differs",
         [&] { return clicked(doc.click_link("second link", 3, true)); }, "false"},
        {"click_link exact text", [&] { return clicked(doc.click_link("Second link", 3, true)); },
         "truesecond"},
        {"click_link by href", [&] { return clicked(doc.click_link("two.htm", 4)); }, "truesecond"},
        {"click_button by value", [&] { return clicked(doc.click_button("send", 3)); }, "truesend"},
        {"click_button by position among buttons",
         [&] { return clicked(doc.click_button("2", 2)); }, "trueother"},
        {"click_button image by src", [&] { return clicked(doc.click_button("go.gif", 4)); },
         "trueimage"},
        {"click_button src only for images", [&] { return clicked(doc.click_button("Other", 4)); },
         "false"},
        {"click_element", [&] { return clicked(doc.click_element(box)); }, "truebox"},
        {"click_element_by_id_or_name",
         [&] { return clicked(doc.click_element_by_id_or_name("box", 0)); }, "truebox"},
        {"fire_event drops the on prefix", [&] { return clicked(doc.fire_event(box, "onclick")); },
         "truebox"},
        {"field_value by name", [&] { return doc.field_value("town", 1); }, "Paris"},
        {"set_field_value by id, Chinese text",
         [&] {
             // The value goes in as GBK bytes through the id city and is read back through the
             // same id.
             return then(doc.set_field_value("city", 0, gbk("北京")),
                         [&] { return doc.field_value("city", 0); });
         },
         gbk("true北京")},
        {"checkable_group",
         [&] {
             // Positions count from 1. The trace is: count 2; the second radio (M) starts checked;
             // value(1) is S; check(1) moves the check to the first and clears the second;
             // click(2) checks the second again. This gives 2, true, S, true, false, true.
             auto group = doc.checkable_group("size");
             std::string out = std::to_string(group.count());
             out += yes(group.is_checked(2));
             out += group.value(1);
             group.check(1);
             out += yes(group.is_checked(1)) + yes(group.is_checked(2));
             group.click(2);
             return out + yes(group.is_checked(2));
         },
         "2trueStruefalsetrue"},
        {"plain_checkable_group uncheck",
         [&] {
             // The second radio is checked again after the previous case's click. uncheck(2)
             // clears it and the group still counts 2.
             auto group = doc.plain_checkable_group("size");
             group.uncheck(2);
             return yes(group.is_checked(2)) + std::to_string(group.count());
         },
         "false2"},
        {"select_list by name, letter case ignored",
         [&] {
             // Option positions and select count from 1, while selected_index gives 1 for Green
             // and then 0 after select(1). The trace is: 2, Green, g, 1, then 0, Rouge, rr.
             auto list = doc.select_list("colour", 0);
             std::string out = std::to_string(list.option_count());
             out += list.option_text(2);
             out += list.option_value(2);
             out += std::to_string(list.selected_index());
             list.select(1);
             list.set_option_text(1, "Rouge");
             list.set_option_value(1, "rr");
             return out + std::to_string(list.selected_index()) + list.option_text(1) +
                    list.option_value(1);
         },
         "2Greeng10Rougerr"},
        {"select_list by id and position",
         [&] {
             // COLOURLIST matches the id colourList whatever its case. "1" with mode 2 is the
             // first list. "2" is out of range because the page has one list, and "nothing"
             // matches nothing.
             return yes(doc.select_list("COLOURLIST", 1).found()) +
                    yes(doc.select_list("1", 2).found()) +
                    yes(doc.select_list("nothing", 0).found()) +
                    yes(doc.select_list("2", 2).found());
         },
         "truetruefalsefalse"},
        {"frames",
         [&] {
             // The case of side and SIDEFRAME is ignored for the frame's name and id. Position 1
             // finds the only frame and position 2 finds none. frame_document(1) reads the body
             // served at /frame.htm.
             return std::to_string(doc.frame_count()) + yes(!doc.find_frame("side", 0).empty()) +
                    doc.frame_element("SIDEFRAME", 1).text("tagName") +
                    yes(doc.find_frame("1", 2).empty()) + yes(doc.find_frame("2", 2).empty()) +
                    doc.frame_document(1).object("body").text("innerText");
         },
         "1trueIFRAMEfalsetruein the frame"},
        {"find_form by exact name, id, position",
         [&] {
             // Form names must match exactly, so "Order" finds nothing, unlike the select list's
             // name. orderForm is found as the id and "1" as the first form.
             return yes(!doc.find_form("order", 0).empty()) +
                    yes(!doc.find_form("Order", 0).empty()) +
                    yes(!doc.find_form("orderForm", 1).empty()) +
                    yes(!doc.find_form("1", 2).empty());
         },
         "truefalsetruetrue"},
        {"submit_form",
         [&] { return yes(doc.submit_form("order", 0)) + yes(doc.submit_form("none", 0)); },
         "truefalse"},
        {"inner and outer texts of an element",
         [&] {
             // Replaces box's children. outer_html keeps the div's own attributes, and both text
             // readings give the new content. Later cases see this changed box.
             doc.set_inner_html(box, "<i>new</i>");
             return doc.inner_html(box) + "|" + doc.outer_html(box) + "|" + doc.inner_text(box) +
                    "|" + doc.outer_text(box);
         },
         "<i>new</i>|<div id=\"box\" onclick=\"log('box')\"><i>new</i></div>|new|new"},
        {"set_inner_text",
         [&] {
             // Markup given as text is escaped, so the angle brackets come back as entities.
             doc.set_inner_text(box, "<plain>");
             return doc.inner_html(box);
         },
         "&lt;plain&gt;"},
        {"show_element hides and shows",
         [&] {
             // The div is hidden through style.display and the input through its type becoming
             // hidden. Showing them again gives block and text back.
             doc.show_element(box, false);
             doc.show_element(city, false);
             std::string out = box.object("style").text("display") + city.text("type");
             doc.show_element(box, true);
             doc.show_element(city, true);
             return out + box.object("style").text("display") + city.text("type");
         },
         "nonehiddenblocktext"},
        {"focus_element",
         [&] {
             // Focusing city makes it the document's activeElement, read here by id.
             doc.focus_element(city);
             return doc.document().object("activeElement").text("id");
         },
         "city"},
        {"document_property reads or calls with the argument",
         [&] {
             // With an empty argument the title is read. With "intro", getElementById is called on
             // it and the element comes back in its string form.
             return doc.document_property("title", "") + "|" +
                    doc.document_property("getElementById", "intro");
         },
         "Fixture|[object HTMLParagraphElement]"},
        {"run_script runs JavaScript",
         [&] {
             // Returns true, and the script's 1 + 1 leaves window.ran at 2.
             return then(doc.run_script("window.ran = 1 + 1"), [&] { return view.text("ran"); });
         },
         "true2"},
        {"run_script with VBScript does not run",
         [&] {
             // The VBScript call returns false and ran keeps the 2 set by the previous case.
             return then(doc.run_script("window.ran = 5", "VBScript"),
                         [&] { return view.text("ran"); });
         },
         "false2"},
        {"eval_script with JScript",
         [&] {
             // Under the name JScript, eval_script runs the code and sets window.ev.
             return then(doc.eval_script("window.ev = 'yes'", "JScript"),
                         [&] { return view.text("ev"); });
         },
         "trueyes"},
        {"a failing script yields false",
         [&] { return yes(doc.run_script("throw new Error('no')")); }, "false"},
        {"suppress_dialogs",
         [&] {
             // After the call, the test checks that the source text of window.alert and
             // window.prompt contains return;.
             const bool done = doc.suppress_dialogs();
             return yes(done) +
                    yes(view.object("alert").call_text("toString").find("return;") !=
                        std::string::npos) +
                    yes(view.object("prompt").call_text("toString").find("return;") !=
                        std::string::npos);
         },
         "truetruetrue"},
        {"selection as text and HTML",
         [&] {
             // Nothing is selected at first, so the part before the first bar is empty. After
             // intro's children are selected, the plain reading drops the b tag and the HTML
             // reading keeps it.
             std::string out = doc.selection_text() + "|";
             doc.run_script("getSelection().selectAllChildren(document.getElementById('intro'))");
             return out + doc.selection_text() + "|" + doc.selection_text(true);
         },
         "|Hello world|Hello <b>world</b>"},
        {"paste_html replaces the selection",
         [&] {
             // Depends on the selection the previous case made: the pasted markup replaces the
             // whole content of intro.
             return then(doc.paste_html("<u>x</u>"),
                         [&] { return doc.inner_html(doc.element_by_id_or_name("intro", 0)); });
         },
         "true<u>x</u>"},
        {"show_popup and element_at_point",
         [&] {
             // The popup is placed at 300,20 with size 100 by 50. The point 350,60 lies inside
             // 300..400 by 20..70, and the element found there is a DIV. The border is read
             // without being given.
             popup = doc.show_popup("<b>pop</b>", 300, 20, 100, 50);
             const std::string border = popup.object("style").text("border");
             return doc.inner_html(popup) + "|" + border + "|" +
                    doc.element_at_point(350, 60).text("tagName");
         },
         "<b>pop</b>|1px solid silver|DIV"},
        {"show_popup relative to an element, own colours",
         [&] {
             // The extra arguments place the popup relative to intro and set red as its
             // background, blue as its border colour and 3 as its border width.
             const DomObject intro = doc.element_by_id_or_name("intro", 0);
             DomObject second = doc.show_popup("p", 5, 5, 10, 10, &intro, "red", "blue", 3);
             // Both tops come from bounding rectangles, so scrolling cancels out. The difference
             // is the 5 passed as y.
             const double top = intro.call("getBoundingClientRect").number("top");
             return std::to_string(int(second.call("getBoundingClientRect").number("top") - top)) +
                    "|" + second.object("style").text("border") + "|" +
                    second.object("style").text("backgroundColor");
         },
         "5|3px solid blue|red"},
        {"hide_popup",
         [&] {
             // Hides the first popup, whose style.display then reads none.
             return then(doc.hide_popup(popup),
                         [&] { return popup.object("style").text("display"); });
         },
         "truenone"},
        {"clone holds its own reference",
         [&] {
             // The copy's document is attached to a third BrowserDocument, and both read the same
             // title.
             BrowserDocument copy = doc.clone();
             BrowserDocument other;
             other.attach(copy.document());
             return copy.document_text("title") + other.document_text("title");
         },
         "FixtureFixture"},
        {"write_document",
         [&] {
             // After writing to the clone, its innerText is only the written text.
             BrowserDocument copy = doc.clone();
             copy.write_document("<p>written</p>");
             return copy.document_text("innerText");
         },
         "written"},
    };
    // Every case runs even after a failure, and the label names the failing one.
    for (const auto& c : cases) EXPECT_EQ(c.run(), gbk(c.expected)) << c.operation;

    // navigate makes the document's window load another address.
    const int before = reports;
    // The document's own window loads /two.htm, and the test waits for one report beyond those
    // counted so far.
    ASSERT_TRUE(doc.navigate(server.url("/two.htm")));
    EXPECT_TRUE(wait_for_reports(before + 1));
    // Exactly one request shows that the click_link cases above never loaded two.htm, since their
    // handlers return false.
    EXPECT_EQ(server.request_count("/two.htm"), 1);
    BrowserDocument now;
    // A new BrowserDocument is attached to read the page the control window now shows.
    ASSERT_TRUE(now.attach(*chromium, chromium->control_window()));
    EXPECT_EQ(now.document_text("innerText"), "two");
}

// While a RunContext with max_text_bytes 1000 is bound, a title over 1000 GBK bytes reads as empty
// through both a property and getAttribute. Once the scope ends, the full text comes back.
TEST_F(Automation, ATextLongerThanTheLimitReadsAsEmpty) {
    ASSERT_TRUE(chromium->navigate(server.url("/fixture.htm")));
    ASSERT_TRUE(wait_for_reports(2));
    BrowserDocument doc;
    ASSERT_TRUE(doc.attach(*chromium, chromium->control_window()));
    const DomObject box = doc.element_by_id_or_name("box", 0);
    platform::TransferLimits limits;
    limits.max_text_bytes = 1000;
    auto run = std::make_unique<platform::RunContext>(limits);
    // The binding lasts until bound is reset below.
    auto bound = std::make_unique<platform::RunContext::Scope>(*run);
    struct Case {
        const char* what;
        std::string text;  // GBK
        bool kept;
    };
    // 500 characters that take two GBK bytes each make exactly 1000 bytes. One more makes 1002
    // bytes but only 501 UTF-16 units, so the limit is shown to count GBK bytes.
    std::string chinese_500;
    for (int i = 0; i < 500; ++i) chinese_500 += gbk("中");
    const Case cases[] = {
        {"at the limit", std::string(1000, 'a'), true},
        {"one byte over", std::string(1001, 'a'), false},
        {"far over: refused in the page", std::string(200000, 'a'), false},
        {"two-byte characters at the limit", chinese_500, true},
        {"two-byte characters over it (fewer UTF-16 units than the limit)", chinese_500 + gbk("中"),
         false},
    };
    for (const auto& c : cases) {
        // Writing is not limited; only the readings below turn empty.
        ASSERT_TRUE(box.set("title", c.text)) << c.what;
        EXPECT_EQ(box.text("title"), c.kept ? c.text : std::string()) << c.what;
        EXPECT_EQ(box.call_text("getAttribute", {std::string("title")}),
                  c.kept ? c.text : std::string())
            << c.what;
    }
    bound.reset();  // back to the default limits
    // The 501-character title from the last case now reads in full.
    EXPECT_EQ(box.text("title"), chinese_500 + gbk("中"));
}

// A fake xdg-open placed first on PATH writes its first argument to record. shell_open returns
// without waiting, so the test polls up to five seconds for the file. The path, given in GBK, must
// arrive as its UTF-8 spelling.
TEST(ShellOpen, RunsTheDesktopOpenerWithTheTargetWithoutWaiting) {
    testing::TempDir bin;
    const fs::path record = bin / "opened";
    // printf '%s' writes the argument with no newline, so the file holds exactly the path.
    testing::write_bytes(bin / "xdg-open",
                         "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + "'\n");
    // Owner read, write and execute, so the shell can run the script.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    testing::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    EXPECT_TRUE(browser::shell_open(gbk("/tmp/报告.htm")));
    EXPECT_TRUE(testing::wait_until(
        [&] { return fs::exists(record) && !testing::read_bytes(record).empty(); },
        std::chrono::seconds(5)));
    EXPECT_EQ(testing::read_bytes(record), "/tmp/报告.htm");
}

}  // namespace
}  // namespace quorvane
