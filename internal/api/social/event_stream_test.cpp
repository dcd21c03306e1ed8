// GET /api/social/events over a loopback server, its heartbeat on a manual clock.
#include <gtest/gtest.h>

#include "internal/api/social/event_broker.h"
#include "internal/api/social/routes.h"
#include "internal/cloudnode/manager.h"
#include "internal/platform/memory_credential_store.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::social {
namespace {

using namespace std::chrono_literals;

// Drives the real handler over a socket and reads it chunk by chunk, so each write has to be
// flushed for the test to go on.
TEST(SocialEventStreamTest, ConnectedAtOnceThenHeartbeatsAndEvents) {
  // Time moves only through Advance, so the 20 s heartbeats need no real waiting.
  base::ManualClock clock(base::Time::ParseRFC3339("2026-03-01T10:00:00Z").value());
  testsupport::TempDir dir;
  auto events = std::make_shared<SocialEventBroker>();
  auto routes = std::make_shared<SocialRoutes>(SocialRoutesDeps{
      .Manager = cloudnode::Manager::NewManager({.CredentialPath = dir.File("cloud-node.json"),
                                                 .DefaultServerURL = "http://127.0.0.1:9",
                                                 .Credentials = std::make_shared<platform::MemoryCredentialStore>()}),
      .Events = events,
      .Clock = &clock});
  httpserver::Handler get;
  for (auto& route : routes->Routes()) {
    // A later match replaces an earlier one, so the test relies on the event stream being the last
    // GET route in the list.
    if (route.Pattern.starts_with("GET ")) get = route.Handle;
  }
  auto server = testsupport::LoopbackServer::Start(get);
  ASSERT_TRUE(server) << server.error().Text();
  auto conn = testsupport::RawHttpConn::Dial((*server)->Addr());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->SendRequest("GET", "/api/social/events"));
  auto head = conn->ReadHeader();
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(head->Header("Cache-Control"), "no-cache");
  // Reading this first also orders the test: the handler fixes its first beat before writing the
  // line, so the clock cannot move too early.
  EXPECT_EQ(conn->ReadChunk(), ": connected\n\n");

  for (int beat = 0; beat < 2; ++beat) {
    // Exactly the heartbeat interval, which brings the clock to the deadline and not past it.
    clock.Advance(20s);
    EXPECT_EQ(conn->ReadChunk(), ": heartbeat\n\n") << beat;
  }
  // The clock stands still from here on, so it is the payload and not a beat that wakes the
  // handler.
  events->Publish(R"({"type":"friend_message.delivered","data":{"id":"m-1"}})");
  EXPECT_EQ(conn->ReadChunk(), "event: update\ndata: {\"type\":\"friend_message.delivered\",\"data\":{\"id\":\"m-1\"}}\n\n");
  conn->Close();
  (*server)->Close();
}

}  // namespace
}  // namespace velmar::social
