// The document lookup over a window tree (depth-first, exact class name),
// and what the collection stage does when no browser document is found:
// five count lines of 0 and no downloads. No browser runs here.
#include <gtest/gtest.h>

#include <map>

#include "browser/browser_document.h"
#include "browser/dom_links.h"
#include "support/test_support.h"

namespace quorvane {
namespace {

using browser::WindowHandle;

// A window tree given as parent => children, with a class per window.
struct FakeWindows : browser::WindowTree {
    std::map<WindowHandle, std::vector<WindowHandle>> tree;
    std::map<WindowHandle, std::string> classes;
    mutable std::vector<WindowHandle> asked;  // document_of calls

    std::vector<WindowHandle> children(WindowHandle parent) const override {
        auto found = tree.find(parent);
        return found == tree.end() ? std::vector<WindowHandle>{} : found->second;
    }
    std::string class_name(WindowHandle window) const override {
        auto found = classes.find(window);
        return found == classes.end() ? std::string() : found->second;
    }
    browser::DomObject document_of(WindowHandle window,
                                   std::chrono::milliseconds limit) const override {
        EXPECT_EQ(limit, std::chrono::milliseconds(1000));
        asked.push_back(window);
        return {};  // never answers
    }
};

const std::string kBrowserClass = "Internet Explorer_Server";

TEST(FindBrowserWindow, DepthFirstExactClassName) {
    struct Case {
        const char* what;
        std::map<WindowHandle, std::vector<WindowHandle>> tree;
        std::map<WindowHandle, std::string> classes;
        WindowHandle found;
    };
    const Case cases[] = {
        {"none below", {{1, {2, 3}}}, {{2, "Edit"}, {3, "Static"}}, 0},
        {"a direct child", {{1, {2, 3}}}, {{2, "Edit"}, {3, kBrowserClass}}, 3},
        {"several levels down",
         {{1, {2}}, {2, {3}}, {3, {4}}},
         {{2, "Shell Embedding"}, {3, "Shell DocObject View"}, {4, kBrowserClass}},
         4},
        // The first child's whole subtree comes before the second child.
        {"an earlier subtree wins over a later sibling",
         {{1, {2, 3}}, {2, {4}}},
         {{2, "Panel"}, {3, kBrowserClass}, {4, kBrowserClass}},
         4},
        // A window is tested before its own descendants.
        {"a window before its descendants",
         {{1, {2}}, {2, {3}}},
         {{2, kBrowserClass}, {3, kBrowserClass}},
         2},
        {"letter case differs",
         {{1, {2, 3}}},
         {{2, "internet explorer_server"}, {3, "Internet Explorer_server"}},
         0},
        {"a longer class name", {{1, {2}}}, {{2, kBrowserClass + "2"}}, 0},
        {"the parent itself is not a descendant", {{1, {}}}, {{1, kBrowserClass}}, 0},
    };
    for (const auto& c : cases) {
        FakeWindows windows;
        windows.tree = c.tree;
        windows.classes = c.classes;
        EXPECT_EQ(browser::find_browser_window(windows, 1), c.found) << c.what;
    }

    FakeWindows two;
    two.tree = {{1, {2, 3}}, {2, {4}}};
    two.classes = {{2, "Panel"}, {3, kBrowserClass}, {4, kBrowserClass}};
    std::vector<WindowHandle> list;
    EXPECT_TRUE(browser::list_browser_windows(two, 1, list));
    EXPECT_EQ(list, (std::vector<WindowHandle>{4, 3}));
}

TEST(DocumentFromWindow, UsesABrowserWindowDirectlySearchesOtherwiseAndFailsWithoutAnswer) {
    FakeWindows windows;
    windows.tree = {{1, {2}}, {2, {3}}, {3, {}}};
    windows.classes = {{1, "Host"}, {2, "Frame"}, {3, kBrowserClass}};
    browser::BrowserDocument document;
    EXPECT_FALSE(document.attach(windows, 3));  // itself a browser window: no search
    EXPECT_FALSE(document.attach(windows, 1));  // found below
    EXPECT_EQ(windows.asked, (std::vector<WindowHandle>{3, 3}));

    FakeWindows empty;
    empty.tree = {{1, {2}}};
    empty.classes = {{2, "Edit"}};
    EXPECT_FALSE(document.attach(empty, 1));
    EXPECT_TRUE(empty.asked.empty());  // no browser window: nothing asked
    // An empty document yields empty collections, texts and objects.
    const browser::DomObject images = document.elements_by_tag("img");
    EXPECT_TRUE(images.empty());
    EXPECT_EQ(images.number("length"), 0);
    EXPECT_EQ(images.call("item", {0.0}).text("src"), "");
    EXPECT_EQ(document.document_text("outerHTML"), "");
    EXPECT_FALSE(document.click_link("x", 3));
    EXPECT_EQ(document.select_list("s", 0).option_count(), 0);
    EXPECT_EQ(document.frame_count(), 0);
}

TEST(ColourText, RedInTheLowestByteComesFirst) {
    const std::pair<std::uint32_t, std::string> cases[] = {
        {0x000000, "000000"}, {0x0000FF, "FF0000"}, {0x00FF00, "00FF00"},
        {0xFF0000, "0000FF"}, {0x102030, "302010"}, {0xC080FF, "FF80C0"},
    };
    for (const auto& [colour, text] : cases) EXPECT_EQ(browser::colour_text(colour), text);
}

TEST(CollectDomLinks, NoBrowserDocumentGivesFiveCountLinesOfZeroAndNoDownloads) {
    testing::MappedDrives drives;
    testing::RecordingHost host;
    job::SettingsStore store;
    job::JobState job(host, store);
    job.save_folder = "c:\\site_1\\";
    FakeWindows windows;  // no browser window at all
    windows.tree = {{1, {2}}};
    windows.classes = {{2, "Edit"}};
    browser::collect_dom_links(job, windows, 1, "http://127.0.0.1:1/", job.save_folder);
    const std::vector<std::string> expected = {
        "一共有 0 个超链接素材需要被下载", "一共有 0 个图片素材需要被下载",
        "一共有 0 个JS文件需要被下载",     "一共有 0 个CSS文件需要被下载",
        "一共有 0 个SWF文件需要被下载",
    };
    EXPECT_EQ(host.texts_utf8(), expected);
    for (const auto& line : host.lines) EXPECT_EQ(line.colour, job::LogColour::black);
    EXPECT_EQ(job.counters.downloads, 0);
    EXPECT_EQ(job.counters.errors, 0);

    // A browser window that does not answer in time gives the same.
    FakeWindows silent;
    silent.tree = {{1, {2}}};
    silent.classes = {{2, kBrowserClass}};
    host.lines.clear();
    browser::collect_dom_links(job, silent, 1, "http://127.0.0.1:1/", job.save_folder);
    EXPECT_EQ(host.texts_utf8(), expected);
    EXPECT_EQ(silent.asked, std::vector<WindowHandle>{2});
}

}  // namespace
}  // namespace quorvane
