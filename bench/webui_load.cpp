// The first load of the embedded web UI in chromium, against a minimal static page from the same
// server in the same run: the bytes the browser receives and the time from navigation to the first
// rendered conversation list (for the minimal page, to its one list). The API is the program's own
// (Server::Routes' chain and routes over a fresh state store of a company already set up), served
// with the web build and its compressed copies at "/", as the program serves them, and the same
// once more without the copies, for what compression saves; and for the web UI, what a reload in
// the same profile fetches again (webui_load.mjs).
//
// Usage: velmar_bench_webui_load [rounds, default 10]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "internal/assembly/local_api.h"
#include "internal/httpserver/router.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "web/dist.h"

namespace {

constexpr std::string_view kMinimalPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>minimal</title></head>"
    "<body><ul class=\"conversation-list\" data-loaded=\"true\"></ul></body></html>";

int Run(int rounds) {
  using namespace velmar;
  testsupport::TempDir home;
  // A company already set up, so that the page opens on its conversations, not the first-run setup.
  std::ofstream(home.File("config.yaml"))
      << "company:\n  name: Acme\n  owner:\n    name: Li\n    locked: true\n  assistant:\n    generated: true\n";
  auto state = store::NewSQLiteStoreWithConfig(home.File("state.db"), home.File("config.yaml"));
  if (!state) {
    std::fprintf(stderr, "store: %s\n", state.error().Text().c_str());
    return 1;
  }
  auto api = assembly::LocalAPI::New({.Store = std::move(*state)});
  // The API and the UI behind the program's chain, with the minimal page beside them.
  auto serve = [&](const resources::EmbeddedFS* encodings) -> std::unique_ptr<testsupport::LoopbackServer> {
    auto server = api->Server(
        {.Logger = logging::NewLogger("error", "text"), .StaticFiles = &web::Dist(), .StaticFileEncodings = encodings});
    auto router = std::make_shared<httpserver::Router>();
    if (!server->registerRoutes(*router) ||
        !router->Register("GET /bench/minimal", [](httpserver::Request&, httpserver::ResponseWriter& w) {
          w.Headers().Set("Content-Type", "text/html; charset=utf-8");
          (void)w.Write(kMinimalPage);
        })) {
      std::fprintf(stderr, "routes did not register\n");
      std::exit(1);
    }
    auto http = testsupport::LoopbackServer::Start(
        server->withMiddleware([router](auto& r, auto& w) { router->ServeHTTP(r, w); }));
    if (!http) {
      std::fprintf(stderr, "listen: %s\n", http.error().Text().c_str());
      std::exit(1);
    }
    return std::move(*http);
  };
  // As the program serves it, and without the compressed copies, as it was served before them.
  auto served = serve(&web::DistEncoded());
  auto uncompressed = serve(nullptr);

  auto browser = testsupport::ChildProcess::Start(VELMAR_NODE,
                                                  {VELMAR_BENCH_DIR "/webui_load.mjs", served->URL("/"),
                                                   served->URL("/bench/minimal"), std::to_string(rounds),
                                                   uncompressed->URL("/")},
                                                  {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}},
                                                  home.File("browser.log"));
  if (!browser) {
    std::fprintf(stderr, "node: %s\n", browser.error().Text().c_str());
    return 1;
  }
  const auto code = browser->Wait(std::chrono::minutes(5));
  std::fputs(browser->Output().c_str(), stdout);
  return code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc > 1 ? std::atoi(argv[1]) : 10); }
