// The reminder scanner over a real state.db and the real messaging gateway (runs recorded, not
// run): what a due reminder leaves behind, how it is counted and completed, what happens to
// reminders whose agent left or whose conversation is gone, and that a delivery is never doubled
// and a change made meanwhile never undone.
#include "internal/reminder/scanner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/assembly/reminder_delivery.h"
#include "internal/base/json.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/gateway/system_messages.h"
#include "internal/reminder/change.h"
#include "internal/reminder/create.h"
#include "tests/support/capturing_sink.h"

namespace velmar::assembly {
namespace {

using namespace std::chrono_literals;

// Offsets other than Z work too: 18:00:01.2+08:00 is the instant 10:00:01.2Z.
base::Time T(std::string_view text) { return base::Time::ParseRFC3339(text).value(); }

// The gateway's delivery with a hook that runs first (a change that arrives while a reminder is
// being delivered) and a failure on demand.
class HookedSender final : public reminder::ReminderSender {
 public:
  explicit HookedSender(std::shared_ptr<reminder::ReminderSender> inner) : inner_(std::move(inner)) {}
  base::Status SendReminder(const base::Context& ctx, const reminder::ReminderDelivery& delivery) override {
    if (before_) before_();
    // Returns before inner_ is called, so a refused delivery leaves no message and no turn.
    if (fail_) return base::Fail("delivery refused");
    return inner_->SendReminder(ctx, delivery);
  }
  // Tests set this and fail_ between scans; an empty function means no hook.
  std::function<void()> before_;
  bool fail_ = false;

 private:
  std::shared_ptr<reminder::ReminderSender> inner_;
};

// All tests but the last call ProcessDue with a time of their own, so a scan runs on the test's
// thread and its effects can be checked at once. The last one starts the loop and moves the
// inherited clock_.
class ReminderScannerTest : public gateway::testing::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    gateway_ = std::make_shared<gateway::Service>(Deps());
    sender_ = std::make_shared<HookedSender>(NewGatewayReminderSender(gateway_));
  }

  // The sender is a parameter so that a test can pass none. The log goes to sink_ as JSON from
  // debug level up, which lets the tests read single fields back. The clock is lent by pointer; as
  // a base class member it outlives scanner_.
  std::unique_ptr<reminder::Scanner> NewScanner(std::shared_ptr<reminder::ReminderSender> sender) {
    return std::make_unique<reminder::Scanner>(reminder::ScannerOptions{.Stores = reminder::ScannerStores::Of(store_),
                                                                        .Sender = std::move(sender),
                                                                        .Clock = &clock_,
                                                                        .Logger = logging::NewLogger("debug", "json", sink_)});
  }
  // Made on first use and then kept, so the scans of one test share whatever the scanner remembers
  // between them.
  reminder::Scanner& Scanner() {
    if (scanner_ == nullptr) scanner_ = NewScanner(sender_);
    return *scanner_;
  }

  // Writes the record straight to the store, so next may be any time, even one already past. It is
  // created one interval before: due at 10:00:00.5 means created at 09:59:00.5. A repeat of 0 sets
  // no count at which the reminder completes.
  domain::ReminderTask Add(std::string id, base::Time next, int64_t repeat = 0, std::string agent = "a1",
                           std::string conversation = "conv-1") {
    domain::ReminderTask task{.ID = std::move(id),
                              .ConversationID = std::move(conversation),
                              .TargetAgentID = std::move(agent),
                              .ScheduleType = "interval",
                              .NextRemindAt = next,
                              .IntervalSeconds = 60,
                              .RepeatCount = repeat,
                              .Status = "active",
                              .CreatedAt = next.Add(-60s),
                              .UpdatedAt = next.Add(-60s)};
    // id has been moved from, so the text uses task.ID. Ending in the ID, it lets a test count one
    // reminder's messages with LIKE.
    task.Message = "写周报 " + task.ID;
    EXPECT_TRUE(store_->CreateReminderTask(ctx_, task));
    return task;
  }
  domain::ReminderTask Get(const std::string& id) { return store_->GetReminderTask(ctx_, id).value(); }
  // read may be older than the stored row. The edit touches only Status, so a delivery counted
  // since then must survive the change.
  void SetStatus(const domain::ReminderTask& read, std::string_view status, base::Time now) {
    auto changed = reminder::ChangeReminderTask(ctx_, *store_, read, now, [status](domain::ReminderTask& r) {
      r.Status = std::string(status);
      return true;
    });
    ASSERT_TRUE(changed) << changed.error().Text();
  }
  // Replaces the whole list in the stored conversation only. conversation_ keeps the original
  // participants, from which a test can restore them.
  void SetParticipants(std::vector<domain::ConversationAgent> participants) {
    auto c = store_->GetConversation(ctx_, "conv-1");
    ASSERT_TRUE(c);
    c->Participants = std::move(participants);
    ASSERT_TRUE(store_->UpdateConversation(ctx_, *c));
  }
  // The warnings logged with that message, as (reminder_task_id, error).
  std::vector<std::pair<std::string, std::string>> Warnings(std::string_view msg) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const base::Json& r : sink_->Records()) {
      if (r.value("msg", "") != msg) continue;
      // A record at another level fails the test but is still returned, so the counts that callers
      // check stay right.
      EXPECT_EQ(r.value("level", ""), "WARN") << r.dump();
      out.emplace_back(r.value("reminder_task_id", ""), r.value("error", ""));
    }
    return out;
  }

  std::shared_ptr<testsupport::CapturingSink> sink_ = std::make_shared<testsupport::CapturingSink>();
  std::shared_ptr<gateway::Service> gateway_;
  std::shared_ptr<HookedSender> sender_;
  std::unique_ptr<reminder::Scanner> scanner_;
};

TEST_F(ReminderScannerTest, ADueReminderBecomesOneScheduleTurnOfItsAgentAndMovesOnItsGrid) {
  const domain::ReminderTask task = Add("remtask-1", T("2026-03-01T10:00:00.5Z"));
  // A tenth of a second early: the fraction of the due time counts.
  Scanner().ProcessDue(ctx_, T("2026-03-01T10:00:00.4Z"));
  EXPECT_EQ(Count("messages"), 0) << "not due yet";

  // This is 10:00:01.2Z, 0.7 s after the due time. Written with an offset, it also shows that the
  // stored times come out in UTC.
  const base::Time tick = T("2026-03-01T18:00:01.2+08:00");
  Scanner().ProcessDue(ctx_, tick);
  // The key holds the reminder's ID and the time it was due, not the time of the scan, so another
  // attempt at the same occurrence arrives at the same message ID.
  const std::string id =
      gateway::reminderOccurrenceMessageID("conv-1", "a1", "reminder:remtask-1:2026-03-01T10:00:00.5Z");
  EXPECT_TRUE(id.starts_with("msg-reminder-")) << id;
  EXPECT_EQ(Sql("SELECT id, agent_id, json_extract(value_json, '$.role'), json_extract(value_json, '$.content[0].text') "
                "FROM messages;"),
            id + "|a1|user|<system message> 🔔 定时提醒：写周报 remtask-1");
  EXPECT_EQ(Sql("SELECT id, json_extract(value_json, '$.source.kind'), json_extract(value_json, '$.source.channel') "
                "FROM conversation_turns;"),
            "turn-" + id + "|schedule|schedule");
  EXPECT_EQ(recorder_.Count(), 1u) << "the idle agent's turn starts at once";

  const domain::ReminderTask fired = Get("remtask-1");
  EXPECT_EQ(fired.Status, "active");
  EXPECT_EQ(fired.TriggerCount, 1);
  EXPECT_EQ(fired.LastTriggeredAt, tick.UTC());
  EXPECT_EQ(fired.UpdatedAt, tick.UTC());
  // Counted from the due time: 10:00:00.5 plus 60 s. Counting from the scan would give 10:01:01.2
  // and drift a little with each delivery.
  EXPECT_EQ(fired.NextRemindAt, T("2026-03-01T10:01:00.5Z"));
  Scanner().ProcessDue(ctx_, tick.Add(1s));
  EXPECT_EQ(Count("messages"), 1);
  EXPECT_TRUE(Warnings("发送提醒任务消息失败").empty());
}

TEST_F(ReminderScannerTest, AReminderCompletesWithItsLastSuccessfulDelivery) {
  const base::Time due = T("2026-03-01T10:00:00Z");
  Add("remtask-once", due, 1);
  Scanner().ProcessDue(ctx_, due.Add(300ms));
  domain::ReminderTask once = Get("remtask-once");
  EXPECT_EQ(once.Status, "completed");
  EXPECT_EQ(once.TriggerCount, 1);
  EXPECT_EQ(once.LastTriggeredAt, due.Add(300ms));
  EXPECT_EQ(once.NextRemindAt, due) << "the time that was due stays";

  // Three repeats, with failed deliveries in between that do not count.
  Add("remtask-three", due.Add(1h), 3);
  base::Time now = due.Add(1h);
  auto scan = [&](bool fail) {
    sender_->fail_ = fail;
    Scanner().ProcessDue(ctx_, now);
    now = now.Add(61s);
  };
  // Steps of 61 s against an interval of 60 s make the reminder due at each scan. After the first
  // delivery it is next due at 60 s; the scan at 61 s is refused, the one at 122 s delivers and
  // moves it to 180 s, and the one at 183 s is refused. That makes two counted deliveries, and the
  // next scan brings the third.
  for (bool fail : {false, true, false, true}) scan(fail);
  EXPECT_EQ(Get("remtask-three").TriggerCount, 2);
  EXPECT_EQ(Get("remtask-three").Status, "active");
  scan(false);
  const domain::ReminderTask three = Get("remtask-three");
  EXPECT_EQ(three.TriggerCount, 3);
  EXPECT_EQ(three.Status, "completed");
  EXPECT_EQ(Warnings("发送提醒任务消息失败").size(), 2u);
  // One scan past completion, which would add a fourth message if completed reminders were still
  // picked up.
  scan(false);
  EXPECT_EQ(Count("messages", "json_extract(value_json, '$.content[0].text') LIKE '%remtask-three'"), 3);

  // One found at its count already is completed without a delivery.
  domain::ReminderTask done = Add("remtask-done", due, 2);
  // The count is set by hand, because the scanner completes a reminder together with the delivery
  // that reaches its count and so would not leave this state itself.
  done.TriggerCount = 2;
  ASSERT_TRUE(store_->UpdateReminderTask(ctx_, done));
  Scanner().ProcessDue(ctx_, now);
  EXPECT_EQ(Get("remtask-done").Status, "completed");
  EXPECT_EQ(Count("messages", "json_extract(value_json, '$.content[0].text') LIKE '%remtask-done'"), 0);
}

TEST_F(ReminderScannerTest, RemindersDueTogetherAreDeliveredInOneScanSoonestFirstThenByID) {
  const base::Time due = T("2026-03-01T10:00:00Z");
  // Added in the order b, a, c, so neither the order of insertion nor the ID alone gives the
  // expected c, a, b: c is due half a second sooner, and a and b tie.
  Add("remtask-b", due.Add(500ms));
  Add("remtask-a", due.Add(500ms), 0, "a2");
  Add("remtask-c", due, 0, "a3");
  Scanner().ProcessDue(ctx_, due.Add(900ms));
  // rowid follows the order of insertion, so it shows the order of delivery.
  EXPECT_EQ(Sql("SELECT agent_id || ' ' || json_extract(value_json, '$.content[0].text') FROM messages ORDER BY rowid;"),
            "a3 <system message> 🔔 定时提醒：写周报 remtask-c\n"
            "a2 <system message> 🔔 定时提醒：写周报 remtask-a\n"
            "a1 <system message> 🔔 定时提醒：写周报 remtask-b");
  EXPECT_EQ(Count("conversation_turns", "json_extract(value_json, '$.source.kind') = 'schedule'"), 3);
}

TEST_F(ReminderScannerTest, AReminderWhoseAgentLeftBacksOffAndDeliversOnceTheAgentIsBack) {
  const base::Time due = T("2026-03-01T10:00:00Z");
  Add("remtask-left", due, 0, "a3");
  // Leaves out the third participant, the reminder's agent a3.
  SetParticipants({conversation_.Participants[0], conversation_.Participants[1]});
  // One scan per second, 61 in all. Delays doubling from 1 s put the tries at 0, 1, 3, 7, 15 and
  // 31 s, with the next at 63 s, so only about six of the scans may attempt a delivery.
  for (int second = 0; second <= 60; ++second) Scanner().ProcessDue(ctx_, due.Add(std::chrono::seconds(second)));
  const auto warnings = Warnings("发送提醒任务消息失败");
  EXPECT_GE(warnings.size(), 6u);
  EXPECT_LE(warnings.size(), 7u) << "tries 1, 2, 4 ... s apart";
  for (const auto& [id, error] : warnings) {
    EXPECT_EQ(id, "remtask-left");
    EXPECT_EQ(error, "Agent a3 is not in the current discussion");
  }
  domain::ReminderTask left = Get("remtask-left");
  EXPECT_EQ(left.Status, "active");
  EXPECT_EQ(left.TriggerCount, 0);
  // A failed delivery moves nothing: the reminder stays due at its original time and is held back
  // only by the delay between tries.
  EXPECT_EQ(left.NextRemindAt, due);

  SetParticipants(conversation_.Participants);
  // The agent's return does not cut the current delay short, so the scans run on long enough to
  // reach the next try.
  for (int second = 61; second <= 100; ++second) Scanner().ProcessDue(ctx_, due.Add(std::chrono::seconds(second)));
  EXPECT_EQ(Get("remtask-left").TriggerCount, 1);
  // Delivered somewhere between 61 and 100 s, it skips the slot at 60 s and takes the next one on
  // the grid, which also keeps the remaining scans from delivering again.
  EXPECT_EQ(Get("remtask-left").NextRemindAt, due.Add(120s));
  EXPECT_EQ(Count("messages", "agent_id = 'a3'"), 1);
}

TEST_F(ReminderScannerTest, AReminderOfADeletedConversationIsCancelled) {
  domain::Conversation other = store::testing::MakeConversation("conv-2");
  other.Participants = {{.ID = "a1", .Name = "Lead"}};
  ASSERT_TRUE(store_->CreateConversation(ctx_, other));
  const base::Time due = T("2026-03-01T10:00:00Z");
  Add("remtask-gone", due, 0, "a1", "conv-2");
  // Deleted after the reminder was added; the reminder's own record is still there to be read
  // below.
  ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-2"));
  Scanner().ProcessDue(ctx_, due);
  // A reminder left active would be tried and warned about again here. Unlike an agent that left,
  // a missing conversation is final.
  Scanner().ProcessDue(ctx_, due.Add(5s));
  EXPECT_EQ(Get("remtask-gone").Status, "cancelled");
  EXPECT_EQ(Get("remtask-gone").TriggerCount, 0);
  EXPECT_EQ(Warnings("提醒任务的会话已不存在，已取消提醒").size(), 1u);
  EXPECT_TRUE(Warnings("发送提醒任务消息失败").empty());
}

TEST_F(ReminderScannerTest, AReminderMissedWhileStoppedIsDeliveredOnceOnItsGrid) {
  auto made = reminder::CreateTask(ctx_, *store_, T("2026-03-01T10:00:00.25Z"),
                                   {.Message = "喝水", .ScheduleType = "interval", .IntervalSeconds = 60,
                                    .Target = {.ConversationID = "conv-1", .AgentID = "a1"}});
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_EQ(made->NextRemindAt, T("2026-03-01T10:01:00.25Z"));
  // Stopped from 10:01 to 10:05:30; the first tick after the start.
  Scanner().ProcessDue(ctx_, T("2026-03-01T10:05:30.6Z"));
  // Another tick one second later must find nothing due, although several slots were missed.
  Scanner().ProcessDue(ctx_, T("2026-03-01T10:05:31.6Z"));
  EXPECT_EQ(Count("messages"), 1);
  EXPECT_EQ(Get(made->ID).TriggerCount, 1);
  // Five slots, from 10:01:00.25 to 10:05:00.25, passed while stopped. One message stands for them
  // all, and the next time is the first slot after the scan.
  EXPECT_EQ(Get(made->ID).NextRemindAt, T("2026-03-01T10:06:00.25Z"));
}

TEST_F(ReminderScannerTest, WithoutASenderADueReminderIsAFailedDelivery) {
  const base::Time due = T("2026-03-01T10:00:00Z");
  Add("remtask-1", due);
  // A scanner of its own, since the fixture's has a sender. It can be built without one, and the
  // lack shows only when a reminder is due.
  auto scanner = NewScanner(nullptr);
  scanner->ProcessDue(ctx_, due);
  EXPECT_EQ(Get("remtask-1").TriggerCount, 0);
  EXPECT_EQ(Get("remtask-1").NextRemindAt, due);
  EXPECT_EQ(Warnings("发送提醒任务消息失败").size(), 1u);
}

// A cancel or pause by a tool or endpoint while the reminder is being delivered stays; the
// delivery is still counted.
TEST_F(ReminderScannerTest, AChangeMadeDuringADeliveryIsNotUndone) {
  const base::Time due = T("2026-03-01T10:00:00Z");
  Add("remtask-cancel", due);
  // Runs inside the delivery, after the scanner has picked the reminder as active and before it
  // writes the count, so that write must not bring the old status back.
  sender_->before_ = [&] { SetStatus(Get("remtask-cancel"), "cancelled", due); };
  Scanner().ProcessDue(ctx_, due);
  EXPECT_EQ(Get("remtask-cancel").Status, "cancelled");
  EXPECT_EQ(Get("remtask-cancel").TriggerCount, 1);
  // Left in place, the hook would run again during the next delivery.
  sender_->before_ = nullptr;

  // A pause written from a record read before the delivery.
  const domain::ReminderTask read = Add("remtask-pause", due.Add(1h));
  Scanner().ProcessDue(ctx_, due.Add(1h));
  // read still has a count of 0 while the stored row has 1. The pause must take effect without
  // writing the old count back.
  SetStatus(read, "paused", due.Add(1h));
  EXPECT_EQ(Get("remtask-pause").Status, "paused");
  EXPECT_EQ(Get("remtask-pause").TriggerCount, 1);
  EXPECT_EQ(Count("messages"), 2);
}

TEST_F(ReminderScannerTest, ADeliveryWhoseCountCannotBeWrittenIsNotDoubled) {
  const base::Time due = T("2026-03-01T10:00:00Z");
  Add("remtask-1", due);
  // Makes every update of a reminder fail while messages and turns can still be written, so the
  // delivery succeeds and only its count is lost.
  Sql("CREATE TRIGGER no_reminder_writes BEFORE UPDATE ON reminder_tasks BEGIN SELECT RAISE(ABORT, 'read only'); END;");
  for (int second = 0; second < 3; ++second) Scanner().ProcessDue(ctx_, due.Add(std::chrono::seconds(second)));
  EXPECT_EQ(Count("messages"), 1);
  EXPECT_EQ(Count("conversation_turns"), 1);
  // One warning per scan: the write is tried again each second, without the growing delays of a
  // failed delivery.
  EXPECT_EQ(Warnings("更新提醒任务失败").size(), 3u);
  EXPECT_EQ(Get("remtask-1").TriggerCount, 0);

  Sql("DROP TRIGGER no_reminder_writes;");
  // The count that was held up goes in without a second message, and the next time still follows
  // from the original due time.
  Scanner().ProcessDue(ctx_, due.Add(3s));
  EXPECT_EQ(Count("messages"), 1);
  EXPECT_EQ(Count("conversation_turns"), 1);
  EXPECT_EQ(Get("remtask-1").TriggerCount, 1);
  EXPECT_EQ(Get("remtask-1").NextRemindAt, due.Add(60s));
}

TEST_F(ReminderScannerTest, TheLoopScansAtEachTickUntilTheContextEnds) {
  Add("remtask-1", clock_.Now());
  auto [ctx, cancel] = base::WithCancel(ctx_);
  Scanner().Start(ctx);
  // The loop must already be waiting on the clock, or the advance below could come before it and
  // its tick be missed.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  EXPECT_EQ(Count("messages"), 0) << "no scan before the first tick";
  clock_.Advance(1s);
  // The scan runs on the loop's thread and writes the message before the count, so each is waited
  // for separately.
  ASSERT_TRUE(gateway::testing::Eventually([&] { return Count("messages") == 1; }));
  EXPECT_TRUE(gateway::testing::Eventually([&] { return Get("remtask-1").TriggerCount == 1; }));
  // The cancel comes first, because Wait lasts until the loop has ended; after it the log can be
  // read in full.
  cancel();
  Scanner().Wait();
  bool stopped = false;
  for (const base::Json& r : sink_->Records()) {
    // Stays false when the message is absent, and turns false when it was logged at a level other
    // than DEBUG.
    if (r.value("msg", "") == "reminder scanner stopped") stopped = r.value("level", "") == "DEBUG";
  }
  EXPECT_TRUE(stopped) << sink_->Text();
}

}  // namespace
}  // namespace velmar::assembly
