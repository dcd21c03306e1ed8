// openai_script_server: the scriptable model server (openai_server.h) as a program of its own, for
// tests that drive velmar from outside the process, such as the browser tests. It prints one line
// "LISTENING <base URL>" (the URL ends in "/v1", as a provider's base URL does) and serves until
// SIGTERM or SIGINT.
//
// Control routes, besides the chat completions it answers:
//   POST /control/scripts          queue one script (openai_script_json.h)  → {}
//   POST /control/fallback         the script played when the queue is empty → {}
//   POST /control/release-stalls   end every stall                            → {}
//   GET  /control/requests         the chat requests so far: [{"target", "body"}]
#include <signal.h>

#include <cstdio>
#include <functional>

#include "internal/base/json.h"
#include "tests/support/loopback_server.h"
#include "tests/support/openai_script_json.h"
#include "tests/support/openai_server.h"

namespace velmar::testsupport {
namespace {

void WriteJson(httpserver::ResponseWriter& w, int status, const base::Json& body) {
  w.Headers().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  (void)w.Write(base::EncodeJson(body) + "\n");
}

// A handler that reads the body as a script and hands it to use.
httpserver::Handler ScriptRoute(std::function<base::Json(OpenAIScript)> use) {
  return [use = std::move(use)](httpserver::Request& r, httpserver::ResponseWriter& w) {
    auto spec = base::ParseJson(ReadWholeBody(r));
    if (!spec) return WriteJson(w, 400, {{"error", spec.error().Text()}});
    auto script = ScriptFromJson(*spec);
    if (!script) return WriteJson(w, 400, {{"error", script.error().Text()}});
    WriteJson(w, 200, use(std::move(*script)));
  };
}

int Run() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Blocked before any thread starts, so that every thread leaves them to sigwait below.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto started = OpenAIServer::Start();
  if (!started) {
    std::fprintf(stderr, "openai_script_server: %s\n", started.error().Text().c_str());
    return 1;
  }
  OpenAIServer& server = **started;
  server.Route("POST /control/scripts", ScriptRoute([&server](OpenAIScript script) {
                 server.Enqueue(std::move(script));
                 return base::Json::object();
               }));
  server.Route("POST /control/fallback", ScriptRoute([&server](OpenAIScript script) {
                 server.SetFallback(std::move(script));
                 return base::Json::object();
               }));
  server.Route("POST /control/release-stalls", [&server](httpserver::Request&, httpserver::ResponseWriter& w) {
    server.ReleaseStalls();
    WriteJson(w, 200, base::Json::object());
  });
  server.Route("GET /control/requests", [&server](httpserver::Request&, httpserver::ResponseWriter& w) {
    base::Json list = base::Json::array();
    for (const RecordedRequest& rec : server.Requests()) {
      if (!rec.target.starts_with("/control/")) list.push_back({{"target", rec.target}, {"body", rec.JsonBody()}});
    }
    WriteJson(w, 200, list);
  });

  std::printf("LISTENING %s\n", server.BaseURL().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  server.Close();
  return 0;
}

}  // namespace
}  // namespace velmar::testsupport

int main() { return velmar::testsupport::Run(); }
