// The board's live stream over a real loopback connection, read as curl -N reads it, with a manual
// clock for its keep-alive.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "internal/api/teamtasks/routes.h"
#include "internal/teamtask/dispatch/team_task_events.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/state_wait.h"

namespace velmar::api::teamtasks {
namespace {

using namespace std::chrono_literals;

class EventStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    routes_ = std::make_shared<TeamTaskRoutes>(TeamTaskRoutesDeps{.Events = broker_, .Clock = &clock_});
    // The handler is taken from the route table by its pattern, so the test serves just this one
    // route.
    for (Route& route : routes_->Routes()) {
      if (route.Pattern == "GET /api/team-tasks/events") handler_ = route.Handle;
    }
    auto server = testsupport::LoopbackServer::Start(handler_);
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
  }

  // Returns once the greeting has arrived. The handler subscribes before it writes that greeting,
  // so an event published after Open cannot come too early.
  testsupport::RawHttpConn Open() {
    auto conn = testsupport::RawHttpConn::Dial(server_->Addr());
    EXPECT_TRUE(conn && conn->SendRequest("GET", "/api/team-tasks/events"));
    auto head = conn->ReadHeader();
    EXPECT_TRUE(head && head->status == 200);
    EXPECT_EQ(head->Header("Content-Type"), "text/event-stream");
    auto connected = conn->ReadChunk();
    EXPECT_EQ(connected.value_or(""), ": connected\n\n");
    return std::move(*conn);
  }

  // Polls in real time, since the manual clock does not move by itself and the server may notice a
  // closed connection only after a delay.
  bool SubscribersBecome(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    while (broker_->SubscriberCount() != n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return broker_->SubscriberCount() == n;
  }

  // The start is 2026-03-01T02:00:00Z, the createdAt expected below. The broker is built from this
  // clock and so declared after it; server_ comes last and is destroyed first, before what its
  // handler uses.
  base::ManualClock clock_{base::Time::FromUnix(1772330400, 0)};
  std::shared_ptr<teamtask::dispatch::TeamTaskEventBroker> broker_ =
      std::make_shared<teamtask::dispatch::TeamTaskEventBroker>(clock_);
  std::shared_ptr<TeamTaskRoutes> routes_;
  httpserver::Handler handler_;
  std::unique_ptr<testsupport::LoopbackServer> server_;
};

TEST_F(EventStreamTest, EventsThenAKeepAliveAfterAQuietIntervalUntilTheClientLeaves) {
  testsupport::RawHttpConn stream = Open();
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  broker_->Publish({.ID = "task-1", .TeamID = "T0002", .ConversationID = "conv-t", .Revision = 2});
  auto event = stream.ReadChunk();
  ASSERT_TRUE(event) << event.error().Text();
  EXPECT_TRUE(
      event->starts_with("event: team_task.changed\ndata: {\"type\":\"team_task.changed\",\"task\":{\"id\":"
                         "\"task-1\""))
      << *event;
  EXPECT_TRUE(
      event->ends_with(",\"conversationId\":\"conv-t\",\"teamId\":\"T0002\","
                       "\"createdAt\":\"2026-03-01T02:00:00Z\"}\n\n"))
      << *event;

  for (int i = 0; i < 2; ++i) {  // one comment per interval
    // Advancing before the handler has set its timer would start that timer after the jump, and no
    // comment would come. The handler stops the old timer before it writes, so a waiter seen after
    // a chunk belongs to the next pass.
    ASSERT_TRUE(clock_.WaitForWaiters(1));
    clock_.Advance(20s);
    EXPECT_EQ(stream.ReadChunk().value_or(""), ": keepalive\n\n");
  }

  stream.Close();
  // The subscription is a local of the handler, so the count falls to 0 when the handler returns.
  EXPECT_TRUE(SubscribersBecome(0));
}

TEST_F(EventStreamTest, WithoutABrokerTheStreamIsRefused) {
  // Empty dependencies leave Events null, so the handler answers with a plain JSON error before it
  // sets any stream header.
  TeamTaskRoutes routes({});
  for (Route& route : routes.Routes()) {
    if (route.Pattern != "GET /api/team-tasks/events") continue;
    auto server = testsupport::LoopbackServer::Start(route.Handle);
    ASSERT_TRUE(server);
    auto resp = testsupport::Fetch((*server)->Addr(), "GET", "/api/team-tasks/events", {}, "");
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 500);
    EXPECT_EQ(resp->body, "{\"error\":\"当前环境不支持任务实时刷新\"}\n");
  }
}

}  // namespace
}  // namespace velmar::api::teamtasks
