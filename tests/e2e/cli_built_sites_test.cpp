// quorvane-cli on pages as today's build tools and themes write them, served
// on 127.0.0.1: what a server answers with an error status, links written
// XHTML-style, relative to the page's folder with "./", on another host with
// "//", with queries, and what complete capture reads in built sites.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    testing::CommandResult result;
    fs::path site;  // the page host's folder in the job's save folder
};

// Runs the CLI on `address` (a page of `server`) with `options`.
CliRun run_cli(const testing::MappedDrives& drives, const testing::LoopbackServer& server,
               const std::string& address, const std::string& options) {
    CliRun run;
    run.result = testing::run_command("NO_COLOR=1 '" + std::string(QUORVANE_CLI) + "' " + address +
                                      " " + options);
    // Each run gets the next numbered save folder of the same site.
    const std::string prefix = "1_" + std::to_string(server.port()) + "_";
    for (int n = 1;; ++n) {
        const fs::path folder = drives.c() / (prefix + std::to_string(n));
        if (!fs::exists(drives.c() / (prefix + std::to_string(n + 1)))) {
            run.site = folder / ("127.0.0.1_" + std::to_string(server.port()));
            break;
        }
    }
    return run;
}

bool holds(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// A material answered with an error status is a failed transfer in every
// mode: its failure line, one error, no file, exit 4. The page itself is
// saved as served whatever its status, and --verbose names that status.
TEST(CliBuiltSites, AnErrorStatusFailsAMaterialButNotThePage) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.server().Get(".*", [](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/p/index.html")
            return response.set_content(
                "<link rel=stylesheet href=\"gone.css\"><img src=\"gone.png\"><img src=\"ok.png\">",
                "text/html");
        if (request.path == "/p/ok.png") return response.set_content("png", "image/png");
        if (request.path == "/p/own-404.html") {
            response.status = 404;
            return response.set_content("<p>the site's own 404 page</p>", "text/html");
        }
        response.status = 404;
        response.set_content("<h1>404</h1> url(ghost.png)", "text/html");
    });
    for (const char* mode : {"", "--complete", "--parallel 4"}) {
        SCOPED_TRACE(mode);
        const CliRun run = run_cli(drives, server, server.url("/p/index.html"), mode);
        const std::string& out = run.result.out;
        EXPECT_EQ(run.result.exit_code, 4) << out << run.result.err;
        EXPECT_TRUE(holds(out, "下载 " + server.url("/p/gone.png") + " 失败")) << out;
        EXPECT_TRUE(holds(out, "下载 " + server.url("/p/gone.css") + " 失败")) << out;
        EXPECT_TRUE(holds(out, "错误数:2")) << out;
        EXPECT_EQ(testing::files_below(run.site / "p"),
                  (std::vector<std::string>{"index.html", "ok.png"}));
        // Nothing is read in an error page.
        EXPECT_EQ(server.request_count("/p/ghost.png"), 0);
    }

    const CliRun page = run_cli(drives, server, server.url("/p/own-404.html"), "--verbose");
    EXPECT_EQ(page.result.exit_code, 0) << page.result.out;
    EXPECT_EQ(testing::read_bytes(page.site / "p" / "own-404.html"),
              "<p>the site's own 404 page</p>");
    EXPECT_TRUE(holds(page.result.err, "404")) << page.result.err;
    const CliRun quiet = run_cli(drives, server, server.url("/p/own-404.html"), "");
    EXPECT_EQ(quiet.result.err, "");
}

// Links read as a browser reads them, in the plain mode and in complete
// capture alike: a quoted value ends at its quote (XHTML's "/>"), a leading
// "./" is the page's own folder, "//host/x" is another host with the page's
// scheme, and the local view leaves "//" alone.
TEST(CliBuiltSites, LinksAreReadAsABrowserReadsThem) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    testing::LoopbackServer other;
    const std::string other_host = "127.0.0.1:" + std::to_string(other.port());
    const std::string page =
        "<html><head><link rel=\"icon\" href=\"fav.png\"/>\n"
        "<link rel=\"stylesheet\" href=\"./_app/immutable/s.css\"/>\n"
        "<script src=\"//" +
        other_host +
        "/lib/x.js\"></script></head>\n"
        "<body><img src=\"./icons/a.png\"><img src=\"././b.png\">"
        "<img src=\"/root.png\"></body></html>";
    server.server().Get(".*", [page](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/p/index.html") return response.set_content(page, "text/html");
        for (const char* known :
             {"/p/fav.png", "/p/_app/immutable/s.css", "/p/icons/a.png", "/p/b.png", "/root.png"})
            if (request.path == known)
                return response.set_content("bytes of " + request.path, "x/y");
        response.status = 404;
    });
    other.server().Get("/lib/x.js", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("var x = 1;", "text/javascript");
    });
    for (const char* mode : {"", "--complete"}) {
        SCOPED_TRACE(mode);
        const CliRun run = run_cli(drives, server, server.url("/p/index.html"), mode);
        EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
        for (const char* file : {"p/fav.png", "p/_app/immutable/s.css", "p/icons/a.png", "p/b.png"})
            EXPECT_EQ(testing::read_bytes(run.site / file), std::string("bytes of /") + file)
                << file;
        const fs::path other_folder =
            run.site.parent_path() / ("127.0.0.1_" + std::to_string(other.port()));
        EXPECT_EQ(testing::read_bytes(other_folder / "lib" / "x.js"), "var x = 1;");
        // The local view leaves another host alone; complete capture's
        // rewrite points at the saved file.
        const std::string saved = testing::read_bytes(run.site / "p" / "index.html");
        const std::string script_src =
            *mode ? "src=\"../../127.0.0.1_" + std::to_string(other.port()) + "/lib/x.js\""
                  : "src=\"//" + other_host + "/lib/x.js\"";
        EXPECT_TRUE(holds(saved, script_src)) << saved;
        if (!*mode) {
            EXPECT_TRUE(holds(saved, "<img src=\"root.png\">")) << saved;
        }
    }
    for (const auto& target : server.requests()) {
        EXPECT_FALSE(target.ends_with("/")) << target;
        EXPECT_FALSE(holds(target, "./")) << target;
        EXPECT_FALSE(holds(target, "127.0.0.1")) << target;
    }
}

// Complete capture asks for what a browser asks for and nothing else: code
// in style sheets (calc(), colour functions) and minified scripts, and
// hyperlinks, are not fetched.
TEST(CliBuiltSites, CompleteCaptureAsksForNothingABrowserWouldNot) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    const std::map<std::string, std::string> site = {
        {"/p/index.html",
         "<html><head><link rel=\"stylesheet\" href=\"s.css\">"
         "<script src=\"app.min.js\"></script></head><body><img src=\"a.png\">"
         "<a href=\"other.html\">other</a> <a href=\"doc.pdf\">doc</a>"
         "<div style=\"width:calc(100% - 2px)\">x</div></body></html>"},
        {"/p/s.css",
         ".a{width:calc(100% - 1.6em);box-shadow:0 1px 2px hsl(0 0% 0% / .18);"
         "transform:translate(-50%,-50%) rotate(.5turn)}\n.b{background:url(bg.png)}\n"
         "@media (min-width: 40em){.c{grid-template-columns:repeat(2,minmax(0,1fr))}}"},
        {"/p/app.min.js",
         "!function(){var e=document.createElement(\"img\");e.src=\"x\"+t+\".png\";"
         "var n={src:\"a/b.c\",href:o.href},r=i.src=\"/api/\"+e.id+\".json\";"
         "window.f=function(t){return t.href=t.src=\"http://\"+t.host+\"/p.js\"}}();"},
        {"/p/a.png", "png"},
        {"/p/bg.png", "png"},
    };
    server.server().Get(".*",
                        [&site](const httplib::Request& request, httplib::Response& response) {
                            if (auto found = site.find(request.path); found != site.end())
                                return response.set_content(found->second, "text/plain");
                            response.status = 404;
                        });
    const CliRun run = run_cli(drives, server, server.url("/p/index.html"), "--complete");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
    const std::vector<std::string> requests = server.requests();
    const std::set<std::string> asked(requests.begin(), requests.end());
    EXPECT_EQ(asked, (std::set<std::string>{"/p/index.html", "/p/s.css", "/p/app.min.js",
                                            "/p/a.png", "/p/bg.png"}));
}

// Complete capture keeps an address's query: each query is requested with
// it and saved as a file of its own, which the saved page points at.
TEST(CliBuiltSites, CompleteCaptureKeepsQueries) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    testing::LoopbackServer other;
    const std::string page =
        "<link rel=stylesheet href=\"s.css?v=2\"><link rel=stylesheet href=\"s.css?v=1\">"
        "<img src=\"//127.0.0.1:" +
        std::to_string(other.port()) + "/p.png?size=2&amp;q=a/b\"><img src=\"s.css\">";
    server.server().Get(".*", [page](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/p/index.html") return response.set_content(page, "text/html");
        if (request.path == "/p/s.css")
            return response.set_content("/* sheet " + request.get_param_value("v") + " */",
                                        "text/css");
        response.status = 404;
    });
    other.server().Get("/p.png", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("png " + request.get_param_value("q"), "image/png");
    });
    const CliRun run = run_cli(drives, server, server.url("/p/index.html"), "--complete");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
    EXPECT_GE(server.request_count("/p/s.css?v=2"), 1);
    EXPECT_GE(server.request_count("/p/s.css?v=1"), 1);
    EXPECT_GE(other.request_count("/p.png?size=2&q=a/b"), 1);
    EXPECT_EQ(testing::read_bytes(run.site / "p" / "s@v=2.css"), "/* sheet 2 */");
    EXPECT_EQ(testing::read_bytes(run.site / "p" / "s@v=1.css"), "/* sheet 1 */");
    EXPECT_EQ(testing::read_bytes(run.site / "p" / "s.css"), "/* sheet  */");
    const fs::path other_folder =
        run.site.parent_path() / ("127.0.0.1_" + std::to_string(other.port()));
    EXPECT_EQ(testing::read_bytes(other_folder / "p@size=2&q=a%2Fb.png"), "png a/b");
    const std::string saved = testing::read_bytes(run.site / "p" / "index.html");
    EXPECT_TRUE(holds(saved, "href=\"s@v=2.css\"")) << saved;
    EXPECT_TRUE(holds(saved, "href=\"s@v=1.css\"")) << saved;
    EXPECT_TRUE(holds(saved, "src=\"../../127.0.0.1_" + std::to_string(other.port()) +
                                 "/p@size=2%26q=a%252Fb.png\""))
        << saved;
}

// A site Vite built (tests/fixtures/vite-site): the style sheet of the lazily
// loaded page is named only in the dependency list of the entry module.
TEST(CliBuiltSites, CompleteCaptureSavesWhatAViteDependencyListNames) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    server.serve_folder(fs::path(QUORVANE_FIXTURES) / "vite-site");
    const CliRun run = run_cli(drives, server, server.url("/"), "--complete");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
    EXPECT_EQ(testing::files_below(run.site),
              (std::vector<std::string>{"assets/index-Os4hcmw9.js", "assets/page-DCjGFv9y.js",
                                        "assets/page-DH8SoSsE.css", "index.htm"}));
    // The list stays as the helper reads it.
    EXPECT_TRUE(holds(testing::read_bytes(run.site / "assets" / "index-Os4hcmw9.js"),
                      "[\"assets/page-DCjGFv9y.js\",\"assets/page-DH8SoSsE.css\"]"));

    testing::LoopbackServer relative;
    relative.serve_folder(fs::path(QUORVANE_FIXTURES) / "vite-site-relative");
    const CliRun second = run_cli(drives, relative, relative.url("/"), "--complete");
    EXPECT_EQ(second.result.exit_code, 0) << second.result.out;
    EXPECT_TRUE(fs::exists(second.site / "assets" / "page-DH8SoSsE.css"));
}

// Lazy pictures and island code are references in complete capture:
// fetched, saved and pointed at by relative paths.
TEST(CliBuiltSites, LazyPicturesAndIslandCodeAreSaved) {
    testing::MappedDrives drives;
    testing::LoopbackServer server;
    const std::string page =
        "<html><body><img class=lazy data-src=\"/img/a.jpg\" src=\"/img/blank.gif\">"
        "<img data-lazy-src=\"/img/b.jpg\"><img data-original=\"/img/c.jpg\">"
        "<picture><source data-srcset=\"/img/d.webp 1x\"></picture>"
        "<iframe data-src=\"/embed/e.svg\"></iframe><div class=lazy data-original=\"/img/f.jpg\">"
        "</div><astro-island component-url=\"/_astro/Counter.js\" renderer-url=\"/_astro/r.js\""
        " before-hydration-url=\"/_astro/h.js\"></astro-island></body></html>";
    server.server().Get(".*", [page](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/blog/post.html") return response.set_content(page, "text/html");
        response.set_content("bytes of " + request.path, "application/octet-stream");
    });
    const CliRun run = run_cli(drives, server, server.url("/blog/post.html"), "--complete");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
    for (const char* file : {"img/a.jpg", "img/b.jpg", "img/c.jpg", "img/d.webp", "embed/e.svg",
                             "img/f.jpg", "_astro/Counter.js", "_astro/r.js", "_astro/h.js"})
        EXPECT_EQ(testing::read_bytes(run.site / file), std::string("bytes of /") + file) << file;
    const std::string saved = testing::read_bytes(run.site / "blog" / "post.html");
    for (const char* rewritten :
         {"data-src=\"../img/a.jpg\"", "data-lazy-src=\"../img/b.jpg\"",
          "data-original=\"../img/c.jpg\"", "data-srcset=\"../img/d.webp 1x\"",
          "data-src=\"../embed/e.svg\"", "component-url=\"../_astro/Counter.js\"",
          "renderer-url=\"../_astro/r.js\"", "before-hydration-url=\"../_astro/h.js\""})
        EXPECT_TRUE(holds(saved, rewritten)) << rewritten << "\n" << saved;
}

}  // namespace
}  // namespace quorvane
