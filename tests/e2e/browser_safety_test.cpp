// The local API against a real browser: Debian's chromium, driven by playwright-core, must not let a
// page of another site (or of another port of this machine) or a rebound name make the API act or
// read, while the API's own page still works.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/server.h"
#include "internal/assembly/local_api.h"
#include "internal/base/json.h"
#include "internal/platform/process.h"
#include "tests/e2e/browser_script.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

// The page's view alone cannot show what the API did, because the browser hides answers to other
// sites. So the test compares three things: what the script saw, how often the handlers ran, and
// which status the request log gives each request.
TEST(BrowserTest, PagesOfOtherSitesCannotMakeTheAPIAct) {
  // Missing packages fail the test rather than skip it, so a machine without them cannot pass
  // unnoticed.
  ASSERT_TRUE(testing::BrowserPeersInstalled());

  auto log = std::make_shared<testsupport::CapturingSink>();
  const resources::EmbeddedFS ui =
      resources::EmbeddedFS::FromFiles({{"index.html", "<!doctype html><title>Velmar</title>"}});
  // StaticFiles takes a pointer, so ui has to outlive the server; it is declared first and
  // therefore destroyed later.
  auto server =
      assembly::LocalAPI::New({})->Server({.Logger = logging::NewLogger("info", "json", log), .StaticFiles = &ui});
  // The counters are atomic because the handlers may run on other threads than the test's.
  std::atomic<int> calls = 0;
  std::atomic<int> reads = 0;
  auto router = std::make_shared<httpserver::Router>();
  // The test's two routes join the real ones on the same router, so they are guarded by the same
  // middleware.
  ASSERT_TRUE(server->registerRoutes(*router).has_value());
  ASSERT_TRUE(router
                  ->Register("POST /api/test/calls",
                             [&calls](httpserver::Request& r, httpserver::ResponseWriter& w) {
                               // Counted before the body is read, so a request with a malformed
                               // body would still show as having got through.
                               ++calls;
                               base::AnyJson body;
                               if (base::Status read = api::readJSON(r, body); !read) {
                                 api::writeError(w, read.error());
                                 return;
                               }
                               api::writeJSON(w, 200, body);
                             })
                  .has_value());
  ASSERT_TRUE(router
                  ->Register("GET /api/test/reads",
                             [&reads](httpserver::Request&, httpserver::ResponseWriter& w) {
                               ++reads;
                               api::writeJSON(w, 200, base::Json{{"read", true}});
                             })
                  .has_value());
  // The middleware wraps the whole router, so its checks come before any route is chosen. The
  // lambda holds the router by shared pointer, which keeps it alive as long as the handler.
  auto api_server = testsupport::LoopbackServer::Start(
      server->withMiddleware([router](auto& r, auto& w) { router->ServeHTTP(r, w); }));
  ASSERT_TRUE(api_server.has_value());
  // This server differs from the API by its port, which makes it another origin, though the
  // browser counts pages on the same host as one site whatever their port.
  auto other_site = testsupport::LoopbackServer::Start([](httpserver::Request&, httpserver::ResponseWriter& w) {
    w.Headers().Set("Content-Type", "text/html; charset=utf-8");
    (void)w.Write("<!doctype html><title>elsewhere</title><body></body>");
  });
  ASSERT_TRUE(other_site.has_value());
  auto port = [](const testsupport::LoopbackServer& s) { return s.Addr().substr(s.Addr().rfind(':') + 1); };

  // A repository a page names by its path, whose planted fsmonitor command would show that git ran
  // in it with that command.
  testsupport::TempDir home;
  const std::filesystem::path repo = home.path() / "repo";
  const std::filesystem::path marker = home.path() / "git-ran";
  std::filesystem::create_directories(repo);
  // The repository must exist before its configuration can be set. The planted command leaves the
  // marker first and then fails through "false", so git looks through the files itself and can
  // still answer.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"init", "-q"}, {"config", "core.fsmonitor", "touch " + marker.string() + "; false"}}) {
    auto exit = platform::RunProcess({}, {.program = "git", .args = args, .dir = repo.string()});
    ASSERT_TRUE(exit && exit->Success());
  }
  // The script reads its arguments by position: the API's port, the other site's port, the
  // repository.
  const base::Json result = testing::BrowserResult(testing::RunBrowserScript(
      "local_api_safety.mjs", {port(**api_server), port(**other_site), repo.string()}, home, 120s));
  ASSERT_TRUE(result.is_object());

  // An image fails to load whether the request was refused or answered with JSON, so these values
  // prove little alone; the read counter and the log settle it.
  EXPECT_EQ(result["crossSiteImages"], base::Json::array({"error", "error"}));
  // An opaque response hides its status and body from the page, so the refusal has to be looked up
  // in the log.
  EXPECT_EQ(result["crossSiteRead"], "opaque");
  EXPECT_EQ(result["sameSiteImages"], base::Json::array({"error"}));
  EXPECT_EQ(result["ownReads"]["status"], 200);
  // Git did answer for the repository here, so a missing marker means that it ran without the
  // planted command, not that it did not run.
  EXPECT_EQ(result["ownReads"]["git"]["available"], true);
  EXPECT_EQ(result["ownReads"]["reads"], 200);
  EXPECT_EQ(reads, 1) << "only the API's own page read";
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the fsmonitor command ran";

  EXPECT_EQ(result["crossSiteFetch"], "opaque");
  EXPECT_EQ(result["crossSiteForm"]["status"], 403);
  EXPECT_EQ(result["crossSiteForm"]["body"], "{\"error\":\"origin not allowed\"}\n");
  // To the browser a rebound page and the API share one origin, so an origin check would let it
  // pass. The Host header still carries the foreign name, and that is what gets it refused.
  EXPECT_EQ(result["reboundPage"]["status"], 403);
  EXPECT_EQ(result["reboundPage"]["body"], "{\"error\":\"host not allowed\"}\n");
  EXPECT_EQ(result["reboundPost"], 403);
  EXPECT_EQ(result["ownPage"]["status"], 200);
  EXPECT_EQ(result["ownPage"]["body"]["from"], "own page");
  EXPECT_EQ(calls, 1) << "only the API's own page reached the handler";

  // The request log shows each refused post and what refused it.
  std::vector<std::pair<int, std::string>> posts;
  for (const base::Json& record : log->Records()) {
    // Other log lines have no method, so the defaults are needed to pass over them.
    if (record.value("method", "") == "POST") posts.emplace_back(record.value("status", 0), record.value("path", ""));
  }
  // The order counts here, as the list is not sorted: the three refused posts come first and the
  // API's own page posts last.
  EXPECT_EQ(posts, (std::vector<std::pair<int, std::string>>{
                       {403, "/api/test/calls"}, {403, "/api/test/calls"}, {403, "/api/test/calls"}, {200, "/api/test/calls"}}));
  // And each read of another site's page, refused before its handler ran.
  std::vector<std::pair<int, std::string>> api_reads;
  for (const base::Json& record : log->Records()) {
    const std::string path = record.value("path", "");
    if (record.value("method", "") == "GET" && path.starts_with("/api/")) api_reads.emplace_back(record.value("status", 0), path);
  }
  // Sorted by status and then path, so the check does not depend on the order in which the browser
  // sent its requests.
  std::ranges::sort(api_reads);
  // The four refusals are the two cross-site images, the cross-site read and the same-site image;
  // the two answered reads are the own page's.
  EXPECT_EQ(api_reads, (std::vector<std::pair<int, std::string>>{{200, "/api/project-status"},
                                                                 {200, "/api/test/reads"},
                                                                 {403, "/api/conversations"},
                                                                 {403, "/api/project-status"},
                                                                 {403, "/api/test/reads"},
                                                                 {403, "/api/test/reads"}}));
}

}  // namespace
}  // namespace velmar
