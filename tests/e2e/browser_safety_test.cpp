// The local API against a real browser: Debian's chromium, driven by playwright-core, must not let a
// page of another site or a rebound name make the API act, while the API's own page still works.
#include <gtest/gtest.h>

#include <atomic>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/server.h"
#include "internal/assembly/local_api.h"
#include "internal/base/json.h"
#include "tests/e2e/browser_script.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

TEST(BrowserTest, PagesOfOtherSitesCannotMakeTheAPIAct) {
  ASSERT_TRUE(testing::BrowserPeersInstalled());

  auto log = std::make_shared<testsupport::CapturingSink>();
  const resources::EmbeddedFS ui =
      resources::EmbeddedFS::FromFiles({{"index.html", "<!doctype html><title>Velmar</title>"}});
  auto server =
      assembly::LocalAPI::New({})->Server({.Logger = logging::NewLogger("info", "json", log), .StaticFiles = &ui});
  std::atomic<int> calls = 0;
  auto router = std::make_shared<httpserver::Router>();
  ASSERT_TRUE(server->registerRoutes(*router).has_value());
  ASSERT_TRUE(router
                  ->Register("POST /api/test/calls",
                             [&calls](httpserver::Request& r, httpserver::ResponseWriter& w) {
                               ++calls;
                               base::AnyJson body;
                               if (base::Status read = api::readJSON(r, body); !read) {
                                 api::writeError(w, read.error());
                                 return;
                               }
                               api::writeJSON(w, 200, body);
                             })
                  .has_value());
  auto api_server = testsupport::LoopbackServer::Start(
      server->withMiddleware([router](auto& r, auto& w) { router->ServeHTTP(r, w); }));
  ASSERT_TRUE(api_server.has_value());
  auto other_site = testsupport::LoopbackServer::Start([](httpserver::Request&, httpserver::ResponseWriter& w) {
    w.Headers().Set("Content-Type", "text/html; charset=utf-8");
    (void)w.Write("<!doctype html><title>elsewhere</title><body></body>");
  });
  ASSERT_TRUE(other_site.has_value());
  auto port = [](const testsupport::LoopbackServer& s) { return s.Addr().substr(s.Addr().rfind(':') + 1); };

  testsupport::TempDir home;
  const base::Json result = testing::BrowserResult(testing::RunBrowserScript(
      "local_api_safety.mjs", {port(**api_server), port(**other_site)}, home, 120s));
  ASSERT_TRUE(result.is_object());

  EXPECT_EQ(result["crossSiteFetch"], "opaque");
  EXPECT_EQ(result["crossSiteForm"]["status"], 403);
  EXPECT_EQ(result["crossSiteForm"]["body"], "{\"error\":\"origin not allowed\"}\n");
  EXPECT_EQ(result["reboundPage"]["status"], 403);
  EXPECT_EQ(result["reboundPage"]["body"], "{\"error\":\"host not allowed\"}\n");
  EXPECT_EQ(result["reboundPost"], 403);
  EXPECT_EQ(result["ownPage"]["status"], 200);
  EXPECT_EQ(result["ownPage"]["body"]["from"], "own page");
  EXPECT_EQ(calls, 1) << "only the API's own page reached the handler";

  // The request log shows each refused post and what refused it.
  std::vector<std::pair<int, std::string>> posts;
  for (const base::Json& record : log->Records()) {
    if (record.value("method", "") == "POST") posts.emplace_back(record.value("status", 0), record.value("path", ""));
  }
  EXPECT_EQ(posts, (std::vector<std::pair<int, std::string>>{
                       {403, "/api/test/calls"}, {403, "/api/test/calls"}, {403, "/api/test/calls"}, {200, "/api/test/calls"}}));
}

}  // namespace
}  // namespace velmar
