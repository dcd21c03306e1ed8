// The desktop shell's own page origin against the local API: a page served under velmar://localhost
// in the real web view reads GET /health across origins and sends a JSON POST that the
// cross-origin layer lets through.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "internal/api/server.h"
#include "internal/assembly/local_api.h"
#include "internal/base/json.h"
#include "internal/httpserver/router.h"
#include "internal/platform/gtk_desktop_window.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/virtual_display.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

// What the page reports to the probe route.
struct Report {
  // The handler writes, while the give_up thread and the test's end read, on different threads.
  std::mutex mu;  // guards the fields below
  std::condition_variable_any arrived;
  std::optional<std::string> body;
  std::string origin;
};

// The two calls have a catch of their own, so a blocked one is reported as a "failed: ..." text
// and the other still runs. The address of the API is pasted between two raw strings. The JSON
// content type makes the browser send a preflight before the POSTs.
std::string ProbePage(const std::string& api) {
  return R"(<!doctype html><meta charset="utf-8"><title>probe</title><script>
(async () => {
  const api = ")" + api + R"(";
  const report = {};
  try {
    const health = await fetch(api + "/health");
    report.health = await health.text();
  } catch (e) { report.health = "failed: " + e; }
  try {
    const action = await fetch(api + "/v1/permissions/perm-none/approve",
        {method: "POST", headers: {"Content-Type": "application/json"}, body: "{}"});
    report.actionStatus = action.status;
  } catch (e) { report.actionStatus = "failed: " + e; }
  await fetch(api + "/api/shell-probe",
      {method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(report)});
})();
</script>)";
}

TEST(DesktopShell, ALocalPageCallsTheLocalAPIAcrossOrigins) {
  auto display = testsupport::VirtualDisplay::Start();
  ASSERT_TRUE(display) << display.error().Text();
  ::setenv("DISPLAY", (*display)->Name().c_str(), 1);

  std::unique_ptr<platform::DesktopWindow> window = platform::NewGtkDesktopWindow();
  // Declared, like the window, before the server and the give_up thread that refer to them, so
  // both outlive those users when the test ends.
  Report report;
  auto server = assembly::LocalAPI::New({})->Server({});
  httpserver::Router router;
  ASSERT_TRUE(server->registerRoutes(router));
  // The probe route joins the router that gets the API's middleware below, so the report itself
  // must also pass the cross-origin layer.
  ASSERT_TRUE(router.Register("POST /api/shell-probe", [&](httpserver::Request& r, httpserver::ResponseWriter& w) {
    auto body = r.ReadBody();
    {
      // The lock ends with this block, so the waiter woken by notify_all can take it at once.
      std::lock_guard lock(report.mu);
      report.body = body ? *body : "unreadable";
      report.origin = r.Headers().Get("Origin");
    }
    report.arrived.notify_all();
    w.WriteHeader(204);
    window->Quit();
  }));
  auto loopback = testsupport::LoopbackServer::Start(server->withMiddleware(router.AsHandler()));
  ASSERT_TRUE(loopback) << loopback.error().Text();

  // The page never reporting must not hold the test: the window goes after a while.
  std::jthread give_up([&](std::stop_token stop) {
    std::unique_lock lock(report.mu);
    // Ends when the report came, when 60 seconds passed or when the thread is asked to stop. Quit
    // follows in each case, so after a report it can be called twice, here and in the handler.
    report.arrived.wait_for(lock, stop, 60s, [&] { return report.body.has_value(); });
    window->Quit();
  });
  // Built after the server started, because the URL holds the port it got.
  const std::string page = ProbePage((*loopback)->URL());
  // Blocks until Quit, so the checks below run after the page reported or the time ran out. Paths
  // other than the probe page get no page.
  base::Status shown = window->Run({.application_name = "Orlavanta",
                                    .name = "main",
                                    .title = "Orlavanta",
                                    .width = 800,
                                    .height = 600,
                                    .url = "velmar://localhost/probe.html",
                                    .local_pages = [&](std::string_view path) -> std::optional<platform::LocalPage> {
                                      if (path != "/probe.html") return std::nullopt;
                                      return platform::LocalPage{.content_type = "text/html; charset=utf-8", .body = page};
                                    }});
  ASSERT_TRUE(shown) << shown.error().Text();

  std::lock_guard lock(report.mu);
  ASSERT_TRUE(report.body.has_value()) << "the page never reported";
  EXPECT_EQ(report.origin, "velmar://localhost");
  auto got = base::ParseJson(*report.body);
  ASSERT_TRUE(got) << *report.body;
  EXPECT_EQ((*got)["health"], "{\"status\":\"ok\"}\n") << *report.body;
  // A number means the page was allowed to read the answer; a blocked call leaves a text here.
  ASSERT_TRUE((*got)["actionStatus"].is_number()) << *report.body;
  // No permission perm-none was created, so the exact status is left open: what counts is that it
  // is not the cross-origin layer's 403.
  EXPECT_NE((*got)["actionStatus"], 403) << "the JSON POST of a shell page must reach its handler";

  // The header the web view checked before handing the answer to the page.
  auto conn = testsupport::RawHttpConn::Dial((*loopback)->Addr());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->SendRequest("GET", "/health", {{"Origin", "velmar://localhost"}}));
  auto health = conn->ReadResponse();
  ASSERT_TRUE(health);
  EXPECT_EQ(health->Header("Access-Control-Allow-Origin"), "velmar://localhost");
}

}  // namespace
}  // namespace velmar
