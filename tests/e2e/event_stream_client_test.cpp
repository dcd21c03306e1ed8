// The conversation stream read by the eventsource client of npm, which reconnects as a browser
// does: after the server drops the stream it comes back with Last-Event-ID and gets every stored
// event once, what was stored while it was away included.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <mutex>
#include <sstream>

#include "internal/api/event_streams.h"
#include "internal/api/query_int.h"
#include "internal/api/server.h"
#include "internal/assembly/local_api.h"
#include "internal/base/text.h"
#include "internal/events/memory_bus.h"
#include "internal/store/conversation_test_util.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using store::testing::At;

class EventSourceClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(VELMAR_BROWSER_DIR "/node_modules/eventsource"))
        << "run scripts/install-deps.sh to install the node test peers";
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_NE(store_, nullptr);
    api_ = assembly::LocalAPI::New({.Store = store_, .Bus = bus_});
    server_ = api_->Server({.Logger = logging::NewLogger("error", "text", &discarded_)});
    // After the server's start-up recovery, which would cancel the running run.
    ASSERT_TRUE(store_->CreateConversation(ctx_, store::testing::MakeConversation("conv-1")));
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, store::testing::MakeTurn("turn-1", "conv-1", "leader", At(1)),
        store::testing::MakeMessage("msg-1", "conv-1", "leader", domain::kRoleUser, "", At(1))));
    ASSERT_TRUE(store_->CreateRun(ctx_, store::testing::MakeRun("run-1", "conv-1", "leader", "turn-1", "running", At(2))));
    auto router = std::make_shared<httpserver::Router>();
    ASSERT_TRUE(server_->registerRoutes(*router));
    // The web UI's conversation stream, whose context the test can end to drop the connection.
    ASSERT_TRUE(router->Register("GET /api/conversations/{id}/events", [this](auto& r, auto& w) {
      auto [ctx, cancel] = base::WithCancel(r.Context());
      {
        std::lock_guard lock(mu_);
        drops_.push_back(cancel);
        last_event_ids_.push_back(r.Headers().Get("Last-Event-ID"));
      }
      r.SetContext(ctx);
      api::streamConversationEvents(w, r, *store_, *bus_, r.PathValue("id"), api::queryInt64(r, "after"));
    }));
    auto started = testsupport::LoopbackServer::Start(
        server_->withMiddleware([router](auto& r, auto& w) { router->ServeHTTP(r, w); }));
    ASSERT_TRUE(started);
    http_ = std::move(*started);
  }

  void StoreToolEvent(const std::string& id, bool publish) {
    domain::Event event =
        store::testing::MakeEvent(id, "run-1", "conv-1", domain::kEventToolCompleted, At(10), {{"name", "bash"}});
    ASSERT_TRUE(store_->AppendEvent(ctx_, event));
    if (publish) {
      ASSERT_TRUE(bus_->Publish(ctx_, event));
    }
  }
  void DropStreams() {
    std::lock_guard lock(mu_);
    for (const base::CancelFunc& drop : drops_) drop();
  }
  std::vector<std::string> LastEventIDs() {
    std::lock_guard lock(mu_);
    return last_event_ids_;
  }

  // The reader's lines of one kind ("OPEN", "EVENT").
  static std::vector<std::string> Lines(const testsupport::ChildProcess& reader, std::string_view kind) {
    std::vector<std::string> lines;
    std::istringstream in(reader.Output());
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(kind)) lines.push_back(line);
    }
    return lines;
  }
  static bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The "id:" of each event the reader got, in order.
  static std::vector<std::string> EventIDs(const testsupport::ChildProcess& reader) {
    std::vector<std::string> ids;
    for (const std::string& line : Lines(reader, "EVENT ")) {
      std::vector<std::string_view> fields = base::Split(line, ' ');
      ids.emplace_back(fields.size() > 2 ? fields[2] : "");
    }
    return ids;
  }

  testsupport::TempDir dir_;
  base::Context ctx_;
  std::ostringstream discarded_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<events::MemoryBus> bus_ = std::make_shared<events::MemoryBus>();
  std::unique_ptr<assembly::LocalAPI> api_;
  std::unique_ptr<api::Server> server_;
  std::unique_ptr<testsupport::LoopbackServer> http_;
  std::mutex mu_;  // guards drops_ and last_event_ids_
  std::vector<base::CancelFunc> drops_;
  std::vector<std::string> last_event_ids_;
};

TEST_F(EventSourceClientTest, ReconnectsAfterAServerSideDropWithNoEventTwice) {
  StoreToolEvent("evt-2", false);
  StoreToolEvent("evt-3", false);
  auto reader = testsupport::ChildProcess::Start(
      VELMAR_NODE,
      {VELMAR_BROWSER_DIR "/event_stream_reader.mjs", http_->URL("/api/conversations/conv-1/events?after=0"),
       "message.added,tool.completed"},
      {{"HOME", dir_.path().string()}, {"PATH", "/usr/bin:/bin"}}, dir_.File("reader.log"));
  ASSERT_TRUE(reader.has_value());
  ASSERT_TRUE(Eventually([&] { return EventIDs(*reader).size() == 3; })) << reader->Output();
  StoreToolEvent("evt-4", true);
  ASSERT_TRUE(Eventually([&] { return EventIDs(*reader).size() == 4; })) << reader->Output();

  // The server drops the stream; two events are stored while the reader is away.
  DropStreams();
  StoreToolEvent("evt-5", false);
  StoreToolEvent("evt-6", false);
  ASSERT_TRUE(Eventually([&] { return Lines(*reader, "OPEN").size() == 2 && EventIDs(*reader).size() >= 6; }))
      << reader->Output();
  StoreToolEvent("evt-7", true);
  ASSERT_TRUE(Eventually([&] { return EventIDs(*reader).size() >= 7; })) << reader->Output();

  // Every stored item once, in order, each with its sequence as its id.
  auto stored = store_->ListConversationEventsAfter(ctx_, "conv-1", 0);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 7u);
  std::vector<std::string> sequences;
  for (const domain::Event& event : *stored) sequences.push_back(std::to_string(event.Sequence));
  EXPECT_EQ(EventIDs(*reader), sequences) << reader->Output();
  EXPECT_EQ(LastEventIDs(), (std::vector<std::string>{"", sequences[3]})) << "it came back after the 4th";
  EXPECT_NE(reader->Output().find("EVENT message.added " + sequences[0] + " "), std::string::npos) << reader->Output();
  reader->Signal(SIGTERM);
  reader->Wait(10s);
}

}  // namespace
}  // namespace velmar
