/*
 * Delivers messages through the gateway's Service and checks what reaches the store, the live
 * event stream and the agent runtime. Most tests build a Service from the fixture's dependencies,
 * whose start hook only records the runs it is handed, so a run stays open and its agent busy
 * until the test ends it. Two tests drop that hook and supply a scripted runtime, which makes the
 * gateway carry the runs out. Results are read back as SQL columns joined by '|' or as JSON
 * values. Work done in the background is awaited with Eventually before it is checked.
 */
#include "internal/gateway/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <thread>

#include "internal/base/json.h"
#include "internal/gateway/diagnostics.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/observability/trace_context.h"

namespace velmar::gateway {
namespace {

using testing::At;
using testing::Eventually;

const std::vector<domain::ContentBlock> kHello{{.Type = "text", .Text = "你好"}};
constexpr std::string_view kTraceparent = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";

using ServiceTest = testing::GatewayTest;

// The target is passed as " a1 " and must come back as "a1", so surrounding blanks are trimmed
// before the participant is looked up. The turn ID is built from the message ID: message "msg-7"
// would get turn "turn-msg-7". Later tests rely on that rule to name turns in advance.
TEST_F(ServiceTest, AChatMessageToAnIdleParticipantIsStoredClaimedAndStarted) {
  Service service(Deps());
  auto result = service.DeliverUserMessage(ctx_, "conv-1", " a1 ", "high", kHello, "full_access");
  ASSERT_TRUE(result) << result.error().Text();
  const domain::ID message_id = result->Message.ID;
  ASSERT_TRUE(message_id.starts_with("msg-"));
  EXPECT_EQ(result->TurnID, "turn-" + message_id);
  EXPECT_EQ(result->Message.AgentID, "a1");

  EXPECT_EQ(Json("messages", "$.turnId", Is(message_id)), result->TurnID);
  // The turn is already running while its run record still says queued. Claiming the turn is the
  // gateway's step; moving the run on is left to whoever executes it, and here the start was only
  // recorded.
  EXPECT_EQ(Sql("SELECT id, status FROM conversation_turns;"), result->TurnID + "|running");
  EXPECT_EQ(Sql("SELECT id, status, json_extract(value_json, '$.diagnostics'), json_extract(value_json, '$.turnId') "
                "FROM runs;"),
            result->RunID + "|queued|{\"capture\":\"summary\"}|" + result->TurnID);

  const auto starts = recorder_.Starts();
  // ASSERT rather than EXPECT, because the next lines index the vector and must not be reached
  // when it is empty.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].run_id, result->RunID);
  EXPECT_EQ(starts[0].input, (runcontract::RunInput{.Diagnostics = {.Capture = "summary"},
                                                    .RunID = result->RunID,
                                                    .ConversationID = "conv-1",
                                                    .AgentID = "a1",
                                                    .MessageID = message_id,
                                                    .TurnID = result->TurnID,
                                                    .ReasoningEffort = "high",
                                                    .ToolPermissionMode = "full_access"}));

  const auto live = LiveEvents();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].Type, "message.added");
  // The announcement concerns the message and its turn, so it carries no run ID even though a run
  // was started for them.
  EXPECT_TRUE(live[0].RunID.empty());
  EXPECT_EQ(live[0].Payload.Get()["message"]["id"], message_id);
  EXPECT_EQ(live[0].Payload.Get()["message"]["turnId"], result->TurnID);
  EXPECT_EQ(live[0].Payload.Get()["turn"]["id"], result->TurnID);
  EXPECT_EQ(live[0].Payload.Get()["turn"]["agentId"], "a1");
  EXPECT_EQ(live[0].Payload.Get()["turn"]["source"],
            (base::AnyJson{{"kind", "human"}, {"channel", "chat"}, {"sourceMessageId", message_id}}));
  EXPECT_EQ(Count("events"), 0) << "the announcement is live only";
}

TEST_F(ServiceTest, PluginMentionsTravelOnTheStoredMessage) {
  Service service(Deps());
  std::vector<domain::PluginMention> mentions{{.Kind = "plugin_skill", .PluginID = "p1", .PluginName = "P", .SkillName = "s"}};
  auto result = service.DeliverUserMessageWithPluginMentions(ctx_, "conv-1", "a1", "", kHello, mentions, "");
  ASSERT_TRUE(result) << result.error().Text();
  // Changing the caller's vector after delivery must not show in the stored message, which still
  // has to name plugin p1.
  mentions[0].PluginID = "changed";
  EXPECT_EQ(Json("messages", "$.pluginMentions", Is(result->Message.ID)),
            R"([{"kind":"plugin_skill","pluginId":"p1","pluginName":"P","skillName":"s"}])");
}

// Delivery is idempotent by message ID. The repeat is a success holding an empty run ID, not an
// error, so callers that retry must test for empty before treating the value as a run. The repeat
// adds no row, starts nothing and announces nothing.
TEST_F(ServiceTest, AMessageDeliveredTwiceGetsOneTurn) {
  Service service(Deps());
  const ExternalTrigger trigger{.Conversation = conversation_, .Message = Message("msg-x", "a1")};
  auto first = service.DeliverExternalTrigger(ctx_, "a1", "", trigger);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_FALSE(first->empty());
  // LiveEvents hands back what arrived since its previous call. This call takes the first
  // delivery's event, which is why the check after the second delivery can expect none at all.
  EXPECT_EQ(LiveEvents().size(), 1u);

  auto second = service.DeliverExternalTrigger(ctx_, "a1", "", trigger);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_TRUE(second->empty());
  EXPECT_TRUE(LiveEvents().empty());
  EXPECT_EQ(Count("messages"), 1);
  EXPECT_EQ(Count("conversation_turns"), 1);
  EXPECT_EQ(Count("runs"), 1);
  EXPECT_EQ(recorder_.Count(), 1u);
  EXPECT_EQ(Json("conversation_turns", "$.source", Is("turn-msg-x")),
            R"({"kind":"human","channel":"chat","sourceMessageId":"msg-x"})");

  domain::Message own = Message("msg-y", "a2");
  // A turn ID already set on the message wins over the derived one, so this turn is "turn-own" and
  // not "turn-msg-y". Agent a2 is used so that the query by agent finds this turn alone.
  own.TurnID = "turn-own";
  ASSERT_TRUE(service.DeliverExternalTrigger(ctx_, "a2", "", {.Conversation = conversation_, .Message = own}));
  EXPECT_EQ(Sql("SELECT id, json_extract(value_json, '$.triggerMessageId') FROM conversation_turns "
                "WHERE agent_id = 'a2';"),
            "turn-own|msg-y");
  EXPECT_EQ(Json("messages", "$.turnId", Is("msg-y")), "turn-own");
}

TEST_F(ServiceTest, TheSameMessageFromManyThreadsAtOnceGetsOneTurn) {
  Service service(Deps());
  const ExternalTrigger trigger{.Conversation = conversation_, .Message = Message("msg-x", "a1")};
  constexpr int kThreads = 12;
  std::atomic<int> started{0}, repeated{0}, failed{0};
  // The latch holds the threads back until the twelfth has arrived, so that the deliveries overlap
  // as much as possible instead of running one after another as threads are created.
  std::latch go(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      go.arrive_and_wait();
      auto r = service.DeliverExternalTrigger(ctx_, "a1", "", trigger);
      // The conditional yields one of the three counters itself, and that one is incremented.
      // Failure is tested first because only a successful result has a value to look into. With 12
      // threads the counts must be 1 started, 11 repeated and 0 failed.
      ++(!r ? failed : r->empty() ? repeated : started);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(repeated.load(), kThreads - 1);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(Count("conversation_turns"), 1);
  EXPECT_EQ(recorder_.Count(), 1u);
}

// A delivery to a busy agent succeeds with a turn ID but no run ID: the turn is stored as queued
// and waits. StartNextTurn has the same convention, returning success with an empty run ID both
// when the agent is busy and when nothing is queued.
TEST_F(ServiceTest, ABusyAgentsTurnWaitsUntilTheRunningOneEnds) {
  Service service(Deps());
  auto first = service.DeliverUserMessage(ctx_, "conv-1", "a1", "", kHello, "");
  ASSERT_TRUE(first);
  auto second = service.DeliverUserMessage(ctx_, "conv-1", "a1", "", kHello, "");
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_TRUE(second->RunID.empty());
  EXPECT_EQ(Sql("SELECT status FROM conversation_turns WHERE " + Is(second->TurnID) + ";"), "queued");

  auto while_busy = service.StartNextTurn(ctx_, "conv-1", "a1");
  ASSERT_TRUE(while_busy);
  EXPECT_TRUE(while_busy->RunID.empty());
  EXPECT_EQ(recorder_.Count(), 1u);

  // Ending the run only frees the agent. The queued turn is claimed by the StartNextTurn call that
  // follows, which is why it can return the second delivery's turn.
  FinishRun(first->RunID);
  auto started = service.StartNextTurn(ctx_, "conv-1", "a1");
  ASSERT_TRUE(started) << started.error().Text();
  EXPECT_EQ(started->TurnID, second->TurnID);
  ASSERT_EQ(recorder_.Count(), 2u);
  EXPECT_EQ(recorder_.Starts()[1].run_id, started->RunID);

  auto nothing = service.StartNextTurn(ctx_, "conv-1", "a3");
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->RunID.empty());
  EXPECT_TRUE(nothing->TurnID.empty());
}

// Queue order is message creation time, then turn ID, and not order of arrival. msg-0 starts at
// once because the agent is idle. The rest arrive as b (time 5), a (time 5), c (time 4) and must
// run as c, a, b: c is older, and a precedes b by ID at equal times.
TEST_F(ServiceTest, QueuedTurnsStartOldestFirstThenByID) {
  Service service(Deps());
  // ASSERT_TRUE returns from the lambda, not from the test, so the lambda has to return void and a
  // failed delivery does not stop the later ones.
  auto deliver = [&](domain::Message m) {
    auto r = service.DeliverExternalTrigger(ctx_, "a1", "", {.Conversation = conversation_, .Message = std::move(m)});
    ASSERT_TRUE(r) << r.error().Text();
  };
  deliver(Message("msg-0", "a1", At(1)));
  deliver(Message("msg-b", "a1", At(5)));
  deliver(Message("msg-a", "a1", At(5)));
  domain::Message context_only = Message("msg-c", "a1", At(4));
  context_only.ContextOnly = true;
  deliver(context_only);
  EXPECT_EQ(LiveEvents().size(), 3u) << "a context-only message is not announced";

  std::vector<domain::ID> order;
  // Pass i expects i + 1 starts: the one from the first delivery plus one for each earlier
  // StartNextTurn. The fourth pass calls StartNextTurn on an empty queue, which must still
  // succeed.
  for (int i = 0; i < 4; ++i) {
    const auto starts = recorder_.Starts();
    ASSERT_EQ(starts.size(), static_cast<size_t>(i + 1));
    order.push_back(starts.back().input.TurnID);
    FinishRun(starts.back().run_id);
    ASSERT_TRUE(service.StartNextTurn(ctx_, "conv-1", "a1"));
  }
  EXPECT_EQ(order, (std::vector<domain::ID>{"turn-msg-0", "turn-msg-c", "turn-msg-a", "turn-msg-b"}));
}

TEST_F(ServiceTest, TwentyThreadsDeliveringToOneAgentGetOneTurnEachRunOneAtATimeOldestFirst) {
  auto runtime = std::make_shared<testing::ScriptedRuntime>(store_);
  std::latch queued(1);
  std::atomic<bool> first{true};
  std::atomic<int> overlaps{0};
  runtime->SetScript([&](const base::Context&, const runcontract::RunInput& input) {
    // exchange returns true to one caller only, so just the first run waits here. Without the
    // wait, a message could run before an older one had been queued, and the order checked at the
    // end would no longer be guaranteed.
    if (first.exchange(false)) queued.wait();  // the first run holds the agent until all are queued
    auto runs = store_->ListRunsByConversation(base::Context::Background(), "conv-1");
    // The run executing this script is itself not final yet, so exactly one open run is expected.
    // Two would mean that runs overlap, and a failed listing is counted as an overlap too.
    if (!runs || std::count_if(runs->begin(), runs->end(),
                               [](const domain::Run& r) { return !domain::RunStatusFinal(r.Status); }) != 1) {
      ++overlaps;
    }
    return runtime->Finish(input, domain::kRunCompleted);
  });
  ServiceDeps deps = Deps();
  // With no start hook the gateway executes turns on the runtime itself and moves on to the next
  // queued turn when one ends. Nothing in this test calls StartNextTurn.
  deps.StartRun = nullptr;
  deps.Runtime = runtime;
  Service service(deps);
  ASSERT_TRUE(service.DeliverUserMessage(ctx_, "conv-1", "a1", "", kHello, ""));

  constexpr int kThreads = 20;
  std::vector<UserMessageResult> results(kThreads);
  std::latch go(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      auto r = service.DeliverUserMessage(ctx_, "conv-1", "a1", "", {{.Type = "text", .Text = std::to_string(i)}}, "");
      // The vector has its full size before the threads start and each thread writes only its own
      // slot, so no lock is needed. A failed delivery leaves the slot's turn ID empty, which is
      // caught after the runs are done.
      if (r) results[i] = *r;
    });
  }
  for (auto& t : threads) t.join();
  // Released only after the joins, when all 20 turns are stored. The expected total from here on
  // is 21: these and the one that held the agent.
  queued.count_down();

  ASSERT_TRUE(Eventually([&] { return Count("runs", "status = 'completed'") == kThreads + 1; }));
  EXPECT_EQ(runtime->MaxRunning(), 1);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(Count("messages"), kThreads + 1);
  EXPECT_EQ(Count("conversation_turns", "status = 'completed'"), kThreads + 1);
  EXPECT_EQ(Sql("SELECT count(DISTINCT json_extract(value_json, '$.turnId')) FROM runs;"), std::to_string(kThreads + 1));

  // After the first, the runs follow the messages' creation, then their turn IDs.
  std::map<domain::ID, base::Time> created;
  for (const UserMessageResult& r : results) {
    ASSERT_FALSE(r.TurnID.empty());
    created[r.TurnID] = r.Message.CreatedAt;
  }
  const auto inputs = runtime->Inputs();
  ASSERT_EQ(inputs.size(), static_cast<size_t>(kThreads + 1));
  // inputs[0] is the delivery made before the threads started and has no entry in created. The
  // first pair compared is therefore inputs[1] and inputs[2].
  for (size_t i = 2; i < inputs.size(); ++i) {
    const auto& prev = inputs[i - 1].TurnID;
    const auto& next = inputs[i].TurnID;
    const bool ordered = created[prev].Before(created[next]) || (created[prev].Equal(created[next]) && prev < next);
    EXPECT_TRUE(ordered) << prev << " ran before " << next;
  }
}

// Each refusal has to come before anything is written. The setup delivery to a2 accounts for the
// one message and one turn counted in the loop, so any higher count comes from a refused call.
// Participant IDs are matched by exact case, while the word "group" is recognized in any case and
// with blanks around it.
TEST_F(ServiceTest, RefusalsStoreNothing) {
  Service service(Deps());
  ASSERT_TRUE(service.DeliverUserMessage(ctx_, "conv-1", "a2", "", kHello, ""));  // a2 is busy from here
  domain::Conversation empty = store::testing::MakeConversation("conv-empty");
  empty.Participants.clear();
  ASSERT_TRUE(store_->CreateConversation(ctx_, empty));
  const std::vector<domain::PluginMention> none;

  // The calls are wrapped in functions so that each runs inside the loop, directly before the
  // counts that belong to it.
  const struct {
    std::string name;
    std::function<base::Result<UserMessageResult>()> call;
    std::string text;
  } cases[] = {
      {"busy agent, idle only", [&] { return service.DeliverUserMessageWhenIdle(ctx_, "conv-1", "a2", "", kHello, ""); },
       "agent is busy"},
      {"blank target", [&] { return service.DeliverUserMessage(ctx_, "conv-1", "  ", "", kHello, ""); },
       "target_agent_id is required"},
      {"letter case counts", [&] { return service.DeliverUserMessage(ctx_, "conv-1", "A1", "", kHello, ""); },
       "Agent A1 is not in the current discussion"},
      {"unknown conversation", [&] { return service.DeliverUserMessage(ctx_, "conv-none", "a1", "", kHello, ""); },
       "not found"},
      {"group without participants",
       [&] { return service.DeliverUserMessage(ctx_, "conv-empty", "group", "", kHello, ""); },
       "group has no recipients"},
      {"steering a group",
       [&] { return service.DeliverUserSteerInputWithPluginMentions(ctx_, "conv-1", " GROUP ", "", kHello, none); },
       "group does not support steer input"},
      {"steering nobody",
       [&] { return service.DeliverUserSteerInputWithPluginMentions(ctx_, "conv-1", "", "", kHello, none); },
       "target_agent_id is required"},
      {"steering a stranger",
       [&] { return service.DeliverUserSteerInputWithPluginMentions(ctx_, "conv-1", "a9", "", kHello, none); },
       "Agent a9 is not in the current discussion"},
  };
  for (const auto& c : cases) {
    auto result = c.call();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().Text(), c.text) << c.name;
    EXPECT_EQ(Count("messages"), 1) << c.name;
    EXPECT_EQ(Count("conversation_turns"), 1) << c.name;
    EXPECT_EQ(Count("agent_inbox_messages"), 0) << c.name;
  }
  // The loop compares only the text. Callers tell a busy agent from other failures by the error's
  // identity, so that is checked separately.
  auto busy = service.DeliverUserMessageWhenIdle(ctx_, "conv-1", "a2", "", kHello, "");
  EXPECT_TRUE(base::Is(busy.error(), ErrAgentBusy));

  auto idle = service.DeliverUserMessageWhenIdle(ctx_, "conv-1", "a1", "", kHello, "");
  ASSERT_TRUE(idle) << idle.error().Text();
  EXPECT_FALSE(idle->RunID.empty()) << "an idle agent is delivered to as usual";
}

TEST_F(ServiceTest, MissingDependenciesAreNamed) {
  Service no_store({.Inbox = inbox_, .StartRun = recorder_.Hook()});
  auto chat = no_store.DeliverUserMessage(ctx_, "conv-1", "a1", "", kHello, "");
  EXPECT_TRUE(base::Is(chat.error(), ErrMissingConversationGateway));
  auto next = no_store.StartNextTurn(ctx_, "conv-1", "a1");
  EXPECT_EQ(next.error().Text(), "missing conversation gateway");
  // An inbox is supplied here, yet steering without stores reports the inbox as missing, unlike
  // the chat path, which names the conversation gateway.
  auto steer = no_store.DeliverUserSteerInputWithPluginMentions(ctx_, "conv-1", "a1", "", kHello, {});
  EXPECT_EQ(steer.error().Text(), "missing agent inbox");

  // Neither a start hook nor a runtime is given. Delivery must notice this before storing the
  // message, or a turn would be left that nothing can run.
  Service no_runner({.Stores = ServiceStores::Of(store_), .Inbox = inbox_});
  auto trigger = no_runner.DeliverExternalTrigger(ctx_, "a1", "", {.Conversation = conversation_, .Message = Message("m", "a1")});
  EXPECT_EQ(trigger.error().Text(), "missing agent runtime");
  EXPECT_EQ(Count("messages"), 0);

  // A queued turn is not claimed when nothing could run it.
  ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
      ctx_, {.ID = "turn-m", .ConversationID = "conv-1", .AgentID = "a1", .Status = "queued", .CreatedAt = At(1)},
      Message("m", "a1")));
  // The turn was written straight to the store because this service refuses to deliver one.
  auto start = no_runner.StartNextTurn(ctx_, "conv-1", "a1");
  EXPECT_EQ(start.error().Text(), "missing agent runtime");
  EXPECT_EQ(Sql("SELECT status FROM conversation_turns;"), "queued");
}

TEST_F(ServiceTest, AFailingRunRecordFailsTheClaimedTurn) {
  Service service(Deps());
  // The store keeps no run of a conversation it does not know.
  domain::Conversation ghost = store::testing::MakeConversation("conv-ghost");
  domain::Message message = Message("msg-g", "leader");
  message.ConversationID = "conv-ghost";
  // The ghost conversation is passed in the trigger but was never created in the store. The turn
  // is stored and claimed before the run record fails, so it must be closed as failed; left
  // running, it would keep the agent busy.
  auto result = service.DeliverExternalTrigger(ctx_, "leader", "", {.Conversation = ghost, .Message = message});
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::Is(result.error(), store::ErrNotFound)) << result.error().Text();
  // The third column compares the finish time with the zero time as it is written in JSON, so it
  // reads 1 once a real finish time has been set.
  EXPECT_EQ(Sql("SELECT status, json_extract(value_json, '$.error'), json_extract(value_json, '$.finishedAt') != "
                "'0001-01-01T00:00:00Z' FROM conversation_turns WHERE " + Is("turn-msg-g") + ";"),
            "failed|not found|1");
  EXPECT_EQ(Count("runs"), 0);
  EXPECT_EQ(recorder_.Count(), 0u);
}

// A group message is fanned out to the participants. Idle ones get a turn and a run at once, while
// a busy one gets a context-only inbox entry that a guard later turns into a turn. The group
// message is only returned to the caller; its ID lives on as the source message ID of the turns
// and the entry.
TEST_F(ServiceTest, AGroupMessageGivesIdleParticipantsTurnsAndABusyOneAnInboxEntry) {
  Service service(ManualClockDeps());
  auto busy = service.DeliverUserMessage(ctx_, "conv-1", "a2", "", kHello, "");
  ASSERT_TRUE(busy);
  LiveEvents();

  // Asking for idle agents only does not reach a group's participants.
  auto group = service.DeliverUserMessageWhenIdle(ctx_, "conv-1", " Group ", "low", kHello, "full_access");
  ASSERT_TRUE(group) << group.error().Text();
  EXPECT_EQ(group->Message.AgentID, "group");
  EXPECT_EQ(group->Message.Content, kHello);
  EXPECT_EQ(Count("messages", Is(group->Message.ID)), 0) << "the group message itself is not stored";

  const auto starts = recorder_.Starts();
  // The first start belongs to the delivery that made a2 busy, so the group's own starts are at 1
  // and 2.
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[1].input.AgentID, "a1");
  EXPECT_EQ(starts[2].input.AgentID, "a3");
  EXPECT_EQ(group->RunID, starts[1].run_id) << "the first run started";
  EXPECT_EQ(group->TurnID, starts[1].input.TurnID) << "the first participant's turn";
  EXPECT_EQ(Json("conversation_turns", "$.source", Is(group->TurnID)),
            R"({"kind":"human","channel":"group","channelName":"研发部","sourceMessageId":")" + group->Message.ID +
                R"(","senderName":"我"})");
  EXPECT_EQ(Count("conversation_turns", "agent_id = 'a2'"), 1);
  EXPECT_EQ(Sql("SELECT agent_id, mode, json_extract(value_json, '$.contextOnly'), "
                "json_extract(value_json, '$.metadata.channel'), json_extract(value_json, '$.metadata.channel_name'), "
                "json_extract(value_json, '$.metadata.sender_name'), json_extract(value_json, '$.metadata.source_message_id') "
                "FROM agent_inbox_messages;"),
            "a2|queued|1|group|研发部|我|" + group->Message.ID);
  // One announcement each for a1 and a3. The inbox entry for a2 is not announced.
  EXPECT_EQ(LiveEvents().size(), 2u);

  // The busy participant's wake guard delivers its entry as a turn once its run has ended.
  ASSERT_TRUE(clock_.WaitForWaiters(1)) << "the guard polls while the participant is busy";
  // The run is ended before the guard's pause, so that its next look finds the agent free. Waiting
  // for the guard to be asleep on the manual clock first keeps the advance from being missed.
  FinishRunAndStartNextTurn(service, busy->RunID);
  EndPause(std::chrono::milliseconds(250));
  ASSERT_TRUE(Eventually([&] { return Count("conversation_turns", "agent_id = 'a2'") == 2; }));
  // The guard stores the turn queued and then claims it.
  ASSERT_TRUE(
      Eventually([&] { return Count("conversation_turns", "agent_id = 'a2' AND status = 'running'") == 1; }));
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.notice.title'), json_extract(value_json, '$.notice.summary'), "
                "json_extract(value_json, '$.content[0].text') FROM messages "
                "WHERE agent_id = 'a2' AND json_extract(value_json, '$.notice') IS NOT NULL;"),
            "收到群聊消息|收到 1 条新消息，正在处理。|你好");
  // The permission mode travels with the inbox entry into the later turn, but the reasoning effort
  // "low" given with the group message does not.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.toolPermissionMode'), "
                "coalesce(json_extract(value_json, '$.reasoningEffort'), '') FROM conversation_turns "
                "WHERE agent_id = 'a2' AND status = 'running';"),
            "full_access|");
  ASSERT_TRUE(Eventually([&] { return Count("agent_inbox_messages") == 0; }));
}

// Steering a busy agent joins its current run: the result names that run and has no turn ID.
// Nothing is stored as a message or announced. The entry's text is the trimmed text block, while
// both blocks, the image included, are kept in contentBlocks, hence the final 2.
TEST_F(ServiceTest, SteeringABusyAgentQueuesAContextOnlyEntry) {
  Service service(Deps());
  auto busy = service.DeliverUserMessage(ctx_, "conv-1", "a1", "", kHello, "");
  ASSERT_TRUE(busy);
  LiveEvents();
  const std::vector<domain::PluginMention> mentions{{.Kind = "plugin", .PluginID = "p1", .PluginName = "P"}};
  auto steer = service.DeliverUserSteerInputWithPluginMentions(
      ctx_, "conv-1", "a1", "default", {{.Type = "text", .Text = " 改成蓝色 "}, {.Type = "image_url", .ImageURL = "data:z"}},
      mentions);
  ASSERT_TRUE(steer) << steer.error().Text();
  EXPECT_EQ(steer->RunID, busy->RunID);
  EXPECT_TRUE(steer->TurnID.empty());
  EXPECT_TRUE(steer->Message.ContextOnly);
  EXPECT_EQ(steer->Message.PluginMentions, mentions);
  EXPECT_EQ(Count("messages", Is(steer->Message.ID)), 0);
  EXPECT_TRUE(LiveEvents().empty());
  EXPECT_EQ(Sql("SELECT id, mode, source, json_extract(value_json, '$.contextOnly'), "
                "json_extract(value_json, '$.content'), json_extract(value_json, '$.metadata.channel'), "
                "json_extract(value_json, '$.metadata.display_content'), "
                "json_extract(value_json, '$.metadata.source_message_id'), "
                "json_extract(value_json, '$.metadata.diagnostics_capture'), "
                "json_extract(value_json, '$.pluginMentions[0].pluginId'), "
                "json_array_length(value_json, '$.contentBlocks') FROM agent_inbox_messages;"),
            steer->Message.ID + "|steer|human_steer|1|改成蓝色|chat|改成蓝色|" + steer->Message.ID + "|summary|p1|2");
}

// With no run to join, the entry first goes to the inbox and the call returns without a run ID. A
// turn is made from it in the background, with source kind "external" instead of "human".
TEST_F(ServiceTest, SteeringAnIdleAgentBecomesATurnShortlyAfter) {
  Service service(Deps());
  auto steer = service.DeliverUserSteerInputWithPluginMentions(ctx_, "conv-1", "a3", "full_access",
                                                               {{.Type = "text", .Text = "看看日志"}}, {});
  ASSERT_TRUE(steer) << steer.error().Text();
  EXPECT_TRUE(steer->RunID.empty());
  ASSERT_TRUE(Eventually([&] { return recorder_.Count() == 1; }));
  const runcontract::RunInput input = recorder_.Starts()[0].input;
  EXPECT_EQ(input.AgentID, "a3");
  EXPECT_EQ(input.ToolPermissionMode, "full_access");
  EXPECT_EQ(Json("conversation_turns", "$.source", Is(input.TurnID)),
            R"({"kind":"external","channel":"chat","sourceMessageId":")" + steer->Message.ID + R"("})");
  EXPECT_EQ(Json("messages", "$.content[0].text", Is(input.MessageID)), "看看日志");
  EXPECT_EQ(Json("messages", "$.notice.title", Is(input.MessageID)), "收到新消息");
  ASSERT_TRUE(Eventually([&] { return Count("agent_inbox_messages") == 0; }));
}

TEST_F(ServiceTest, WithoutARunTrackerTheGatewayRunsTurnsAndFinishesWhatTheRuntimeLeft) {
  auto runtime = std::make_shared<testing::ScriptedRuntime>(store_);
  runtime->SetScript(
      [&](const base::Context&, const runcontract::RunInput& input) -> base::Result<domain::Run> {
        // The script covers three endings. msg-cancel returns an error and leaves its run open, so
        // the gateway must close run and turn as cancelled. msg-done completes its run and then
        // returns an error, which must not overwrite the final status. msg-next ends normally and
        // shows that the queue still moves.
        if (input.MessageID == "msg-cancel")
          return base::Fail(base::Error::Wrap("model call", base::kCanceled));
        if (input.MessageID == "msg-done") {
          // EXPECT is required here, since ASSERT returns without a value and this lambda returns
          // a Result.
          EXPECT_TRUE(runtime->Finish(input, domain::kRunCompleted));
          return base::Fail("late failure");
        }
        return runtime->Finish(input, domain::kRunCompleted);
      });
  ServiceDeps deps = Deps();
  deps.StartRun = nullptr;
  deps.Runtime = runtime;
  Service service(deps);
  for (auto [id, t] : {std::pair{"msg-cancel", 1}, {"msg-done", 2}, {"msg-next", 3}}) {
    ASSERT_TRUE(service.DeliverExternalTrigger(ctx_, "a1", "", {.Conversation = conversation_, .Message = Message(id, "a1", At(t))}));
  }
  ASSERT_TRUE(Eventually([&] { return Count("conversation_turns", "status IN ('completed', 'cancelled')") == 3; }));

  EXPECT_EQ(Sql("SELECT status, json_extract(value_json, '$.error') FROM runs WHERE json_extract(value_json, "
                "'$.turnId') = 'turn-msg-cancel';"),
            "cancelled|model call: context canceled");
  EXPECT_EQ(Sql("SELECT status, json_extract(value_json, '$.error') FROM conversation_turns WHERE " +
                Is("turn-msg-cancel") + ";"),
            "cancelled|model call: context canceled");
  EXPECT_EQ(Sql("SELECT type, json_extract(value_json, '$.payload') FROM events;"),
            R"(run.cancelled|{"error":"model call: context canceled"})")
      << "the completed run's late error leaves no event";
  EXPECT_EQ(Sql("SELECT status, coalesce(json_extract(value_json, '$.error'), '') FROM runs WHERE "
                "json_extract(value_json, '$.turnId') = 'turn-msg-done';"),
            "completed|");
  std::vector<domain::Event> live = LiveEvents();
  // The live stream also carries the announcements of the three messages, so the events are
  // counted by type.
  EXPECT_EQ(std::count_if(live.begin(), live.end(), [](const domain::Event& e) { return e.Type == "run.cancelled"; }), 1);
  EXPECT_EQ(runtime->Inputs().size(), 3u) << "both outcomes moved the queue on";
}

TEST_F(ServiceTest, TheCaptureLevelAndTraceOfARequestReachTurnRunAndInbox) {
  Service service(Deps());
  // Delivered with the plain context, so a2's first run has neither the trace nor the "detail"
  // level. Whatever its later batch turn shows must have come through the inbox entry.
  auto busy = service.DeliverUserMessage(ctx_, "conv-1", "a2", "", kHello, "");
  ASSERT_TRUE(busy);
  const base::Context request =
      WithDiagnostics(observability::ContextWithTraceparent(ctx_, kTraceparent), "detail");
  auto group = service.DeliverUserMessage(request, "conv-1", "group", "", kHello, "");
  ASSERT_TRUE(group) << group.error().Text();

  const std::string traced = R"({"traceparent":")" + std::string(kTraceparent) + R"("})";
  EXPECT_EQ(Json("conversation_turns", "$.diagnostics", Is(group->TurnID)), R"({"capture":"detail"})");
  EXPECT_EQ(Json("conversation_turns", "$.traceOrigin", Is(group->TurnID)), traced);
  EXPECT_EQ(Json("runs", "$.diagnostics", Is(group->RunID)), R"({"capture":"detail"})");
  EXPECT_EQ(Json("runs", "$.traceOrigin", Is(group->RunID)), traced);
  EXPECT_EQ(recorder_.Starts()[1].input.TraceOrigin.Traceparent, kTraceparent);
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.metadata.traceparent'), "
                "json_extract(value_json, '$.metadata.diagnostics_capture') FROM agent_inbox_messages;"),
            std::string(kTraceparent) + "|detail");

  // The entry's batch turn continues the request's trace.
  FinishRunAndStartNextTurn(service, busy->RunID);
  // The four starts are a2's first run, the group's runs for a1 and a3, and then the batch turn at
  // index 3.
  ASSERT_TRUE(Eventually([&] { return recorder_.Count() == 4; }));
  const runcontract::RunInput batch = recorder_.Starts()[3].input;
  EXPECT_EQ(batch.AgentID, "a2");
  EXPECT_EQ(batch.Diagnostics.Capture, "detail");
  EXPECT_EQ(batch.TraceOrigin.Traceparent, kTraceparent);
}

}  // namespace
}  // namespace velmar::gateway
