/*
 * Checks the same-machine rule and the capture levels with two tables of requests. The first table
 * calls localDiagnosticsRequest directly and varies peer, Host and Origin. The second goes through
 * requestDiagnostics with a fixed Host and compares the answer written with the level left in the
 * context. Both build their requests with MakeRequest, and each row's name is printed when it
 * fails.
 */
#include "internal/api/request_diagnostics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "internal/gateway/diagnostics.h"
#include "tests/support/response_recorder.h"

namespace velmar::api {
namespace {

// An origin of nullopt leaves the header out, while "" sets it to an empty value; the tables use
// both, since the rule accepts either. The default path only has to parse, as the code under test
// does not read it.
httpserver::Request MakeRequest(std::string peer, std::string host, std::optional<std::string> origin = {}) {
  auto r = httpserver::Request::New("POST", "/v1/conversations/c1/messages");
  EXPECT_TRUE(r.has_value());
  r->SetRemoteAddr(std::move(peer));
  r->Headers().Set("Host", std::move(host));
  if (origin) r->Headers().Set("Origin", std::move(*origin));
  return std::move(*r);
}

// Most refused rows differ from an accepted one in a single part, so a failure points at the check
// that let it through. Keep to that when adding rows.
TEST(LocalDiagnosticsRequest, PeerHostAndOriginMustAllNameThisMachine) {
  struct Case {
    const char* name;
    std::string peer;
    std::string host;
    std::optional<std::string> origin;
    bool local;
  };
  const Case cases[] = {
      {"loopback peer and host", "127.0.0.1:50000", "127.0.0.1:8765", {}, true},
      {"IPv6 loopback", "[::1]:50000", "[::1]:8765", {}, true},
      {"localhost host", "127.0.0.2:50000", "LocalHost:8765", {}, true},
      {"empty origin", "127.0.0.1:50000", "127.0.0.1:8765", "", true},
      {"origin equal to host", "127.0.0.1:50000", "127.0.0.1:8765", "http://127.0.0.1:8765", true},
      {"https origin equal to host", "127.0.0.1:50000", "localhost:8765", "https://localhost:8765", true},
      {"development server origin", "127.0.0.1:50000", "127.0.0.1:8765", "http://localhost:5173", true},
      {"remote peer", "192.0.2.7:50000", "127.0.0.1:8765", {}, false},
      {"peer given as a name", "localhost:50000", "127.0.0.1:8765", {}, false},
      {"peer without port", "127.0.0.1", "127.0.0.1:8765", {}, false},
      {"foreign host", "127.0.0.1:50000", "velmar.example.com:8765", {}, false},
      {"empty host", "127.0.0.1:50000", "", {}, false},
      {"host with a path", "127.0.0.1:50000", "127.0.0.1:8765/x", {}, false},
      {"host with user information", "127.0.0.1:50000", "me@127.0.0.1:8765", {}, false},
      {"host with a bad port", "127.0.0.1:50000", "127.0.0.1:http", {}, false},
      {"origin on another port", "127.0.0.1:50000", "127.0.0.1:8765", "http://127.0.0.1:3000", false},
      {"desktop window's own page", "127.0.0.1:50000", "127.0.0.1:8765", "velmar://localhost", true},
      {"desktop window's http page", "127.0.0.1:50000", "127.0.0.1:8765", "http://velmar.localhost", true},
      {"desktop window's https page", "[::1]:50000", "[::1]:8765", "https://velmar.localhost", true},
      {"desktop page origin from another machine", "192.0.2.7:50000", "127.0.0.1:8765", "velmar://localhost",
       false},
      {"another host of the custom scheme", "127.0.0.1:50000", "127.0.0.1:8765", "velmar://evil.example",
       false},
      {"desktop page origin with a port", "127.0.0.1:50000", "127.0.0.1:8765", "http://velmar.localhost:8765",
       false},
      {"origin with a path", "127.0.0.1:50000", "127.0.0.1:8765", "http://127.0.0.1:8765/", false},
      {"origin of another site on 5173", "127.0.0.1:50000", "127.0.0.1:8765", "http://evil.example:5173",
       false},
      {"origin written otherwise than host", "127.0.0.1:50000", "127.0.0.1:8765", "http://localhost:8765",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localDiagnosticsRequest(MakeRequest(c.peer, c.host, c.origin)), c.local) << c.name;
  }
}

// Covers both sides of the gate: an accepted level must reach the context without anything being
// written, and a refused one must write its exact body and leave the context alone.
TEST(RequestDiagnostics, AcceptsSummaryAndLocalDetailAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string capture;
    std::string peer;
    std::optional<std::string> origin;
    // Zero works as the mark because the recorder's code stays 0 until something is written. In
    // refused rows context_capture is not compared.
    int status;  // 0: accepted
    std::string context_capture;
    std::string body;
  };
  const Case cases[] = {
      {"empty is summary", "", "127.0.0.1:1", {}, 0, "summary", ""},
      {"summary from anywhere", "summary", "192.0.2.7:1", {}, 0, "summary", ""},
      {"detail from this machine", "detail", "127.0.0.1:1", {}, 0, "detail", ""},
      {"detail from another machine",
       "detail",
       "192.0.2.7:1",
       {},
       403,
       "",
       "{\"error\":\"请在本机应用中为本次运行开启详细诊断。\"}\n"},
      {"detail from the desktop window", "detail", "127.0.0.1:1", "velmar://localhost", 0, "detail", ""},
      {"detail from the development server", "detail", "127.0.0.1:1", "http://127.0.0.1:5173", 0, "detail",
       ""},
      {"detail from a foreign page", "detail", "127.0.0.1:1", "http://evil.example", 403, "",
       "{\"error\":\"请在本机应用中为本次运行开启详细诊断。\"}\n"},
      {"unknown level", "full", "127.0.0.1:1", {}, 400, "", "{\"error\":\"诊断采集级别无效\"}\n"},
      {"letter case counts", "Detail", "127.0.0.1:1", {}, 400, "", "{\"error\":\"诊断采集级别无效\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request is a named variable because requestDiagnostics replaces its context, which is
    // read again below.
    httpserver::Request r = MakeRequest(c.peer, "127.0.0.1:8765", c.origin);
    testsupport::ResponseRecorder w;
    const bool ok = requestDiagnostics(w, r, c.capture);
    EXPECT_EQ(ok, c.status == 0);
    if (ok) {
      EXPECT_EQ(w.Code(), 0) << "nothing written";
      EXPECT_EQ(gateway::diagnosticsFromContext(r.Context()).Capture, c.context_capture);
    } else {
      EXPECT_EQ(w.Code(), c.status);
      EXPECT_EQ(w.Body(), c.body);
      // A context without diagnostics reads as "summary", so a refused "detail" or "full" that had
      // been stored would show here.
      EXPECT_EQ(gateway::diagnosticsFromContext(r.Context()).Capture, "summary") << "context unchanged";
    }
  }
}

}  // namespace
}  // namespace velmar::api
