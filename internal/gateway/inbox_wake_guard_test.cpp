/*
 * Runs DeliveryCore's wake guards against the fixture's store, inbox and recorder, and checks when
 * a guard starts, pauses, looks again and ends. A typical test enqueues entries, calls
 * WakeAgentInbox and steps the guard: on a manual clock WaitForWaiters shows that it has reached a
 * pause, and EndPause lets it make its next pass. HoldingInbox is for the tests that need the
 * guard stopped inside its pending check instead of between passes. Guards run as their own tasks,
 * so what they change is awaited before a test relies on it.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "internal/gateway/delivery_core.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/gateway/inbox_metadata.h"

namespace velmar::gateway {
namespace {

using testing::At;
using testing::Eventually;

// The store's inbox, whose first "nothing pending" answer, once armed, waits until the test lets
// it go: the guard that asked is held where it has decided to end.
class HoldingInbox final : public runcontract::AgentInbox {
 public:
  explicit HoldingInbox(std::shared_ptr<runcontract::AgentInbox> inner) : inner_(std::move(inner)) {}

  // Call this before the wake: a guard that already has its empty answer may end without being
  // held.
  void HoldNextEmptyAnswer() {
    std::lock_guard lock(mu_);
    armed_ = true;
  }
  // True from the moment an empty answer is caught until Release, so a test that sees it knows the
  // guard is in the middle of a pass.
  bool Holding() const {
    std::lock_guard lock(mu_);
    return holding_;
  }
  // Lets the held answer go and touches no claim; the overload that takes a claim ID is the inbox
  // operation, which is forwarded.
  void Release() {
    {
      std::lock_guard lock(mu_);
      holding_ = false;
    }
    cv_.notify_all();
  }

  // The wrapped inbox answers first, and the caller gets that same answer after the hold, however
  // long it lasted. An entry added meanwhile does not change it: the guard still hears "nothing
  // pending", which is the race under test. Errors and a "yes" pass straight through and leave the
  // hold armed.
  base::Result<bool> HasPending(const base::Context& ctx, std::string_view conversation_id,
                                std::string_view agent_id, std::string_view mode) override {
    auto pending = inner_->HasPending(ctx, conversation_id, agent_id, mode);
    if (!pending || *pending) return pending;
    std::unique_lock lock(mu_);
    if (!armed_) return pending;
    // Disarmed before the wait, so the hold works once: when the guard asks again, even an empty
    // answer returns at once and the guard can end.
    armed_ = false;
    holding_ = true;
    // The wait gives up mu_ while it sleeps, so the test's thread can enter Holding and Release;
    // the predicate sends a spurious wake-up back to sleep.
    cv_.wait(lock, [&] { return !holding_; });
    return pending;
  }
  base::Status Ack(const base::Context& ctx, std::string_view claim_id) override {
    return inner_->Ack(ctx, claim_id);
  }
  base::Status AddInboxMessage(const base::Context& ctx, const domain::AgentInboxMessage& entry) override {
    return inner_->AddInboxMessage(ctx, entry);
  }
  base::Result<domain::AgentInboxBatch> Claim(const base::Context& ctx, std::string_view conversation_id,
                                              std::string_view agent_id, std::string_view mode) override {
    return inner_->Claim(ctx, conversation_id, agent_id, mode);
  }
  base::Status Release(const base::Context& ctx, std::string_view claim_id) override {
    return inner_->Release(ctx, claim_id);
  }

 private:
  // Tests add entries to the fixture's inbox_ directly, and this shares that object, so they show
  // up in the answers here.
  std::shared_ptr<runcontract::AgentInbox> inner_;
  mutable std::mutex mu_;  // guards armed_ and holding_
  std::condition_variable cv_;
  bool armed_ = false;
  bool holding_ = false;
};

// Keeps the core under test in core_ so that TearDown can close it even when an assertion ends the
// test early. Closing matters because a test may finish with its guard still paused on the clock.
class InboxWakeGuardTest : public testing::GatewayTest {
 protected:
  void TearDown() override {
    if (core_) core_->Close();
  }

  // A second call replaces core_, and TearDown closes only the last one, so a test that makes
  // several cores closes each itself.
  std::shared_ptr<DeliveryCore> Core(ServiceDeps deps) {
    core_ = std::make_shared<DeliveryCore>(std::move(deps));
    return core_;
  }

  // Gives a1 a running turn with an active run; returns the run's ID.
  domain::ID MakeBusy(DeliveryCore& core) {
    // EXPECT, not ASSERT, because an ASSERT cannot return from a function that has a result; a
    // failed delivery yields an empty ID.
    auto run = core.deliverToAgentWithOptions(ctx_, "a1", "", "", conversation_, Message("msg-busy", "a1", At(1)), {});
    EXPECT_TRUE(run && !run->empty());
    return run.value_or("");
  }

  // Only stores the entry and wakes nobody, so each test decides when, or whether, a guard hears
  // of it. The default mode is the one that the tests' queued guards look for.
  void Enqueue(std::string id, base::Time created, InboxMetadata metadata = {}, std::string mode = "queued") {
    auto st = inbox_->AddInboxMessage(ctx_, {.ID = std::move(id),
                                             .ConversationID = "conv-1",
                                             .AgentID = "a1",
                                             .Role = "user",
                                             .Content = "内容",
                                             .Source = "employee_message",
                                             .Mode = std::move(mode),
                                             .CreatedAt = created,
                                             .Metadata = std::move(metadata)});
    ASSERT_TRUE(st) << st.error().Text();
  }

  std::shared_ptr<DeliveryCore> core_;
};

TEST_F(InboxWakeGuardTest, OneGuardRunsPerKeyAndALaterCallStartsAFreshOne) {
  auto core = Core(ManualClockDeps());
  // With an entry pending and a run active, every pass stops short of the claim and pauses, which
  // keeps the guard alive for the checks below.
  const domain::ID run = MakeBusy(*core);
  Enqueue("inbox-1", At(2));

  core->WakeAgentInbox("a1", "", "queued", conversation_);
  core->WakeAgentInbox("a1", "", "queued", conversation_);
  EXPECT_EQ(core->runningInboxWakeGuards(), 1u);
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  // The second call flagged the running guard to look again, which it does after its pause: a
  // task of its own would have paused beside it.
  EndPause(kWakePollInterval);
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  EXPECT_EQ(clock_.Waiters(), 1u) << "the second call started no task of its own";

  // Another mode is another guard.
  core->WakeAgentInbox("a1", "", "steer", conversation_);
  // The count can touch 2 while the steer guard makes its pass; the one left is the queued guard,
  // still paused on the busy agent.
  ASSERT_TRUE(Eventually([&] { return core->runningInboxWakeGuards() == 1; })) << "nothing of mode steer is pending";

  FinishRun(run);
  EndPause(kWakePollInterval);  // the pass that delivers the entry
  EndPause(kWakePollInterval);  // the pass that finds nothing left
  ASSERT_TRUE(Eventually([&] { return core->runningInboxWakeGuards() == 0; }));
  // One turn comes from MakeBusy, the other from the delivered entry.
  EXPECT_EQ(Count("conversation_turns", "agent_id = 'a1'"), 2);
  EXPECT_EQ(Count("agent_inbox_messages"), 0);

  // The turn that delivered inbox-1 now keeps the agent busy, so the new guard pauses instead of
  // delivering.
  Enqueue("inbox-2", At(3));
  core->WakeAgentInbox("a1", "", "queued", conversation_);
  EXPECT_EQ(core->runningInboxWakeGuards(), 1u);
  ASSERT_TRUE(clock_.WaitForWaiters(1)) << "a fresh guard waits for the busy agent";
}

TEST_F(InboxWakeGuardTest, NothingStartsWithoutInboxOrAgent) {
  ServiceDeps no_inbox = Deps();
  no_inbox.Inbox = nullptr;
  // Not handed to the fixture for closing: WakeAgentInbox returns before it makes a guard, so no
  // task is left behind.
  auto without_inbox = std::make_shared<DeliveryCore>(no_inbox);
  without_inbox->WakeAgentInbox("a1", "", "queued", conversation_);
  EXPECT_EQ(without_inbox->runningInboxWakeGuards(), 0u);

  auto core = Core(Deps());
  // The spaces are trimmed before the check, so a blank agent ID counts as none.
  core->WakeAgentInbox("  ", "", "queued", conversation_);
  EXPECT_EQ(core->runningInboxWakeGuards(), 0u);
}

TEST_F(InboxWakeGuardTest, PendingEntriesOfAnIdleAgentBecomeOneTurn) {
  const struct {
    std::string name;
    InboxMetadata first_metadata;
    std::string title;
    std::string source;
  } cases[] = {
      {"company",
       {{"channel", "company"}, {"source_kind", "agent"}, {"source_message_id", "mail-1"}, {"sender_id", "b7"},
        {"parent_turn_id", "turn-p"}, {"sender_name", true}},
       "收到跨公司消息",
       R"({"kind":"agent","channel":"company","sourceMessageId":"mail-1","parentTurnId":"turn-p","senderAgentId":"b7"})"},
      {"no metadata", {}, "收到新消息", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store and reuse the entry IDs, so the conversation is deleted and made
    // anew to start each case without the last one's entries and turn.
    ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-1"));
    ASSERT_TRUE(store_->CreateConversation(ctx_, conversation_));
    auto core = Core(ManualClockDeps());
    // Added out of order on purpose: stored as c, a, b but created as a, b, c. The turn must
    // follow the creation times, and its title and source must come from inbox-a, the earliest, so
    // the "direct" channel here shows up in neither.
    Enqueue("inbox-c", At(3), {{"channel", "direct"}});
    Enqueue("inbox-a", At(1), c.first_metadata);
    // Has both a text and blocks, and the expected content shows the blocks winning: "unused" must
    // not appear.
    auto with_blocks = domain::AgentInboxMessage{.ID = "inbox-b",
                                                 .ConversationID = "conv-1",
                                                 .AgentID = "a1",
                                                 .Role = "user",
                                                 .Content = "unused",
                                                 .ContentBlocks = {{.Type = "text", .Text = "块"}},
                                                 .Mode = "queued",
                                                 .CreatedAt = At(2)};
    ASSERT_TRUE(inbox_->AddInboxMessage(ctx_, with_blocks));
    Enqueue("inbox-steer", At(2), {}, "steer");  // another mode: not this guard's

    // The recorder keeps the starts of earlier cases, so the check is for one more than before.
    const size_t before = recorder_.Count();
    core->WakeAgentInbox("a1", "full_access", "queued", conversation_);
    ASSERT_TRUE(Eventually([&] { return recorder_.Count() == before + 1; }));
    EndPause(kWakePollInterval);  // after the delivered batch
    ASSERT_TRUE(Eventually([&] { return core->runningInboxWakeGuards() == 0; }));

    const runcontract::RunInput input = recorder_.Starts().back().input;
    EXPECT_TRUE(input.ReasoningEffort.empty());
    EXPECT_EQ(input.ToolPermissionMode, "full_access");
    // The order 内容, 块, 内容 puts inbox-b in the middle; the order of insertion would have put it
    // last.
    EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.content') FROM messages WHERE id = '" + input.MessageID + "';"),
              R"([{"type":"text","text":"内容"},{"type":"text","text":"块"},{"type":"text","text":"内容"}])");
    // The summary counts 3 messages, not 4, because the steer entry is outside this guard's batch.
    EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.notice.title'), json_extract(value_json, '$.notice.summary') "
                  "FROM messages WHERE id = '" + input.MessageID + "';"),
              c.title + "|收到 3 条新消息，正在处理。");
    // Without metadata the source falls back to the external kind and the inbox channel, and names
    // the trigger message itself. In the company case the sender_name of true is not text, so the
    // expected source has no sender name.
    const std::string source = c.source.empty() ? R"({"kind":"external","channel":"inbox","sourceMessageId":")" +
                                                      input.MessageID + R"("})"
                                                : c.source;
    EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.source') FROM conversation_turns WHERE id = '" + input.TurnID +
                  "';"),
              source);
    EXPECT_EQ(Sql("SELECT id FROM agent_inbox_messages;"), "inbox-steer") << "the batch was acknowledged";
    core->Close();
  }
}

TEST_F(InboxWakeGuardTest, EntriesArrivingDuringTheTurnBecomeTheNextBatch) {
  auto core = Core(ManualClockDeps());
  Enqueue("inbox-1", At(1));
  core->WakeAgentInbox("a1", "", "queued", conversation_);
  // The guard pauses only after the delivery and its acknowledgement, so once it waits the count
  // can be read without polling.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  ASSERT_EQ(recorder_.Count(), 1u);
  // No second wake follows: the guard that is already running finds the entry in its next pending
  // check.
  Enqueue("inbox-2", At(2));  // while the guard pauses after its first batch
  EndPause(kWakePollInterval);
  ASSERT_TRUE(clock_.WaitForWaiters(1)) << "the next pass found the agent busy";
  EXPECT_EQ(recorder_.Count(), 1u) << "nothing is delivered while the agent is busy";
  EXPECT_EQ(core->runningInboxWakeGuards(), 1u);

  FinishRunAndStartNextTurn(*core, recorder_.Starts()[0].run_id);
  EndPause(kWakePollInterval);
  ASSERT_TRUE(Eventually([&] { return recorder_.Count() == 2; }));
  EndPause(kWakePollInterval);  // every pause is a poll: none follows an error
  ASSERT_TRUE(Eventually([&] { return core->runningInboxWakeGuards() == 0; }));
}

TEST_F(InboxWakeGuardTest, AnEntryArrivingAsTheGuardEndsIsStillDelivered) {
  auto holding = std::make_shared<HoldingInbox>(inbox_);
  ServiceDeps deps = Deps();
  deps.Inbox = holding;
  auto core = Core(deps);
  // Armed before the wake, since the inbox is empty and the guard's first check would otherwise
  // end it at once.
  holding->HoldNextEmptyAnswer();
  core->WakeAgentInbox("a1", "", "queued", conversation_);
  ASSERT_TRUE(Eventually([&] { return holding->Holding(); })) << "the guard found nothing, about to end";

  // What a delivery to a busy agent does: the entry, then the wake, which finds the guard running.
  Enqueue("inbox-1", At(1));
  core->WakeAgentInbox("a1", "", "queued", conversation_);
  EXPECT_EQ(core->runningInboxWakeGuards(), 1u);
  // The guard now gets its stale empty answer and tries to end, but the second wake has set its
  // flag, so it makes another pass and finds inbox-1.
  holding->Release();

  ASSERT_TRUE(Eventually([&] { return core->runningInboxWakeGuards() == 0; }));
  EXPECT_EQ(recorder_.Count(), 1u) << "the guard looked again before it ended";
  EXPECT_EQ(Count("agent_inbox_messages"), 0);
}

// The guard's own thread then destroys the core, which must not try to join that thread.
TEST_F(InboxWakeGuardTest, ACoreLetGoWithoutCloseGoesWithItsLastTask) {
  auto holding = std::make_shared<HoldingInbox>(inbox_);
  std::weak_ptr<DeliveryCore> weak;
  {
    ServiceDeps deps = Deps();
    deps.Inbox = holding;
    // Made without Core(), whose core_ would hold a second reference; here the end of the block
    // drops the test's only one.
    auto core = std::make_shared<DeliveryCore>(std::move(deps));
    weak = core;
    holding->HoldNextEmptyAnswer();
    core->WakeAgentInbox("a1", "", "queued", conversation_);
    ASSERT_TRUE(Eventually([&] { return holding->Holding(); }));
  }
  EXPECT_FALSE(weak.expired()) << "the running guard holds the core";
  holding->Release();
  // The core's members, its hold on the inbox among them, go after its destructor's body.
  ASSERT_TRUE(Eventually([&] { return weak.expired() && holding.use_count() == 1; }));
}

TEST_F(InboxWakeGuardTest, DeletingTheConversationEndsItsGuard) {
  auto core = Core(ManualClockDeps());
  MakeBusy(*core);
  Enqueue("inbox-1", At(2));
  core->WakeAgentInbox("a1", "", "queued", conversation_);
  ASSERT_TRUE(clock_.WaitForWaiters(1));

  // The guard is paused between passes at this point, so its next pending check is what meets the
  // missing conversation.
  ASSERT_TRUE(store_->DeleteConversation(ctx_, "conv-1"));
  EndPause(kWakePollInterval);
  // A retry would pause again, for kWakeRetryAfterError, until the clock moved.
  ASSERT_TRUE(Eventually([&] { return core->runningInboxWakeGuards() == 0; }))
      << "no retry of a lost conversation";
}

TEST_F(InboxWakeGuardTest, CloseEndsAGuardThatWaitsAndStartsNoOther) {
  auto core = Core(ManualClockDeps());
  MakeBusy(*core);
  Enqueue("inbox-1", At(2));
  core->WakeAgentInbox("a1", "", "queued", conversation_);
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  // Closing cuts the pause short, and the guard removes its key on the way out. The count is read
  // without polling, so Close must not return before that.
  core->Close();
  EXPECT_EQ(core->runningInboxWakeGuards(), 0u);
  // A different mode gives a new key, so an empty count here shows that the closed core refused
  // the wake, not that a running guard absorbed it.
  core->WakeAgentInbox("a1", "", "steer", conversation_);
  EXPECT_EQ(core->runningInboxWakeGuards(), 0u);
  EXPECT_EQ(Count("agent_inbox_messages"), 1) << "the entry waits for the next start";
}

}  // namespace
}  // namespace velmar::gateway
