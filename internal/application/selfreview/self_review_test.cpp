/*
 * Drives the self-review against scripted model answers on a run harness, then checks its event
 * translation alone. The fixture delivers a message, and that delivery's run, turn and message IDs
 * become the input of the review. Results are read back from the stored run, turn and events, from
 * a live subscription and from the review file. Order matters throughout: model answers are queued
 * and the subscription is taken before Run is called.
 */
#include "internal/application/selfreview/self_review.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "internal/application/selfreview/review_wrappers.h"
#include "internal/runtime/runtime_test_util.h"
#include "internal/store/self_review_store.h"

namespace velmar::application::selfreview {
namespace {

using runtime::testing::OpenAIScript;

// Compared byte for byte with what critiquePrompt inserts, closing newline included, so the two
// texts have to change together.
constexpr const char* kExtraMarker = "用户在本次自审中额外要求关注以下问题：\n";

// A file that cannot be opened yields an empty string, so a review that was never written shows up
// as a failed search in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SelfReviewTest : public runtime::testing::RunHarness {
 protected:
  // p1 has answered once, and a message asks for the review (the endpoint's run and turn).
  runtime::testing::Delivered Prepared() {
    // The first exchange gives the agent a history that the review could disturb. The second
    // delivery is returned without being run, because its run and turn are the ones the review
    // takes over.
    server_->Enqueue(OpenAIScript::TextAnswer("Hello"));
    EXPECT_TRUE(RunDelivered(Deliver("你好")));
    return Deliver("请自审");
  }

  // ReasoningEffort stays empty, and an empty prompt means no extra concern. Tests that need
  // another agent overwrite AgentID on the returned value.
  static Input InputFor(const runtime::testing::Delivered& d, std::string prompt = "") {
    return {.RunID = d.result.RunID,
            .TurnID = d.result.TurnID,
            .TriggerMessageID = d.result.Message.ID,
            .ConversationID = kConversation,
            .AgentID = kAgent,
            .Prompt = std::move(prompt)};
  }

  // The text is split around a reasoning piece and a tool call, and the answer finishes with
  // "tool_calls", although the review offers no tools. The review must still complete, with both
  // pieces joined: "工具权限" and "太繁琐" give "工具权限太繁琐".
  static OpenAIScript Critique(std::string_view first, std::string_view second) {
    OpenAIScript s;
    s.Text(first).Reasoning("想一想").ToolCall(0, "c1", "read", "{}").Text(second).Finish("tool_calls").Done();
    return s;
  }

  // Keeps the order, so comparing two lists catches added, missing and reordered messages.
  std::vector<std::string> MessageIDs(const std::vector<domain::Message>& messages) {
    std::vector<std::string> ids;
    for (const auto& m : messages) ids.push_back(m.ID);
    return ids;
  }

  // The conversation's ID is spelled out in the file name, so this literal has to follow
  // kConversation.
  std::string ReviewFile() const { return (std::filesystem::path(dir_.File("config.yaml")).parent_path() / "self-review-conv-1.md").string(); }
};

TEST_F(SelfReviewTest, TheReviewIsWrittenToItsFileWithoutTouchingTheConversation) {
  const auto d = Prepared();
  // Taken after the request for the review was delivered, so any later difference comes from the
  // review itself.
  const auto history = MessageIDs(AgentMessages());
  // Deltas are absent from the stored events, so this subscription is the only place where the
  // test can see them.
  auto live = bus_->Subscribe(d.result.RunID);
  server_->Enqueue(Critique("工具权限", "太繁琐"));

  auto run = selfreview::Run(ctx_, engine(), InputFor(d, "关注权限"), store_);
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Status, "completed");
  EXPECT_EQ(StoredTurn(d.result.TurnID).Status, "completed");

  const auto logged = RunEvents(d.result.RunID);
  const auto types = Types(logged);
  // An assertion rather than an expectation, since the lines below index the first two entries.
  ASSERT_GE(types.size(), 4u);
  // The review's start carries the run start's time, so the two are listed in either order.
  EXPECT_EQ((std::set<std::string>{types[0], types[1]}), (std::set<std::string>{"run.started", "self_review.started"}));
  // Picks by type because the order is open: if the review's start is at 0, the run's start is at
  // 1, and the other way round.
  const domain::Event& started = logged[types[0] == "self_review.started" ? 0 : 1];
  const domain::Event& run_started = logged[types[0] == "self_review.started" ? 1 : 0];
  EXPECT_EQ(started.Payload, (base::AnyJson{{"message", "Self review started"}}));
  EXPECT_EQ(started.ConversationID, kConversation);
  EXPECT_NE(started.ID, run_started.ID);
  EXPECT_EQ(std::count(types.begin(), types.end(), "assistant.completed"), 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), "assistant.thinking"), 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), "self_review.delta"), 0) << "deltas are live only";
  const auto completed = std::find(types.begin(), types.end(), "self_review.completed");
  ASSERT_NE(completed, types.end());
  // types was built from logged in the same order, so an iterator's distance from the beginning is
  // also the event's index.
  EXPECT_EQ(logged[completed - types.begin()].Payload,
            (base::AnyJson{{"path", ReviewFile()}, {"text", "工具权限太繁琐"}}));
  EXPECT_EQ(types.back(), "run.completed");

  std::vector<std::string> seen_types;
  std::string streamed;
  // Joining the deltas before comparing keeps the test independent of how the text was cut into
  // pieces.
  for (const auto& e : Drain(live)) {
    seen_types.push_back(e.Type);
    if (e.Type == "self_review.delta") streamed += e.Payload.Get()["text"].get<std::string>();
  }
  EXPECT_EQ(streamed, "工具权限太繁琐");
  EXPECT_EQ(std::count(seen_types.begin(), seen_types.end(), "assistant.delta"), 0);
  EXPECT_EQ(std::count(seen_types.begin(), seen_types.end(), "self_review.completed"), 1);

  EXPECT_EQ(MessageIDs(AgentMessages()), history) << "no answer is stored";
  // The stored messages say nothing about the agent's own message list, so its snapshot is
  // compared as well.
  auto reviewed = engine().SessionManager().GetAgent(ctx_, kConversation, kAgent, "");
  ASSERT_TRUE(reviewed);
  auto snapshot = (*reviewed)->Snapshot(ctx_);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(MessageIDs(snapshot->Messages), history) << "the reviewed agent's history is its own";

  // The last request is the review's; the one before it came from the first exchange in Prepared.
  const auto request = ModelRequests().back();
  EXPECT_FALSE(request.contains("tools"));
  const auto& last = request["messages"].back();
  EXPECT_EQ(last["role"], "user");
  // get<std::string>() throws on a value that is not a string, so structured content is dumped and
  // appears in the failure text instead.
  const std::string prompt = last["content"].is_string() ? last["content"].get<std::string>() : last["content"].dump();
  EXPECT_TRUE(prompt.ends_with(std::string("\n\n") + kExtraMarker + "关注权限")) << prompt;
  EXPECT_NE(prompt.find("do not request or call tools"), std::string::npos);

  const std::string file = ReadFile(ReviewFile());
  EXPECT_NE(file.find("## Self Review "), std::string::npos) << file;
  EXPECT_NE(file.find("工具权限太繁琐"), std::string::npos) << file;

  // A second review of the same conversation shows that the log is appended to, not replaced.
  const auto again = Deliver("再审一次");
  server_->Enqueue(OpenAIScript::TextAnswer("第二次"));
  ASSERT_TRUE(selfreview::Run(ctx_, engine(), InputFor(again), store_));
  const std::string both = ReadFile(ReviewFile());
  size_t sections = 0;
  // Searching on from at + 1 steps past the heading just found; two reviews must give two
  // headings.
  for (size_t at = both.find("## Self Review "); at != std::string::npos; at = both.find("## Self Review ", at + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, 2u) << both;
}

// The expected text is built from the plain prompt, which proves that a concern only adds to the
// end and changes nothing before it.
TEST_F(SelfReviewTest, TheCritiquePromptTakesTheUsersConcernAfterABlankLine) {
  const std::string plain = critiquePrompt("");
  EXPECT_EQ(plain.find(kExtraMarker), std::string::npos);
  EXPECT_TRUE(plain.ends_with("user-interface behaviour.")) << plain;
  EXPECT_EQ(critiquePrompt("看上下文"), plain + "\n\n" + kExtraMarker + "看上下文");
}

TEST_F(SelfReviewTest, AnAgentThatFailsToLoadEndsItsRunAndLetsTheQueueMoveOn) {
  struct Case {
    std::string name;
    bool cancelled;
    std::string agent;
  };
  // The first round fails on the agent's name with a live context, the second on a cancelled
  // context with a valid agent.
  for (const Case& c : std::vector<Case>{{"unknown agent", false, "nobody"}, {"cancelled caller", true, kAgent}}) {
    const auto d = Deliver("请自审");
    auto live = bus_->Subscribe(d.result.RunID);
    const base::Time now = base::Time::Now().UTC();
    // The flag prints as 0 or 1, giving "turn-next-0" and "turn-next-1", so the rounds do not
    // collide in the store they share.
    const std::string next_turn = "turn-next-" + std::to_string(c.cancelled);
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, {.ID = next_turn, .ConversationID = kConversation, .AgentID = kAgent, .Status = "queued", .CreatedAt = now},
        {.ID = "msg-" + next_turn,
         .ConversationID = kConversation,
         .AgentID = kAgent,
         .Role = "user",
         .Content = {{.Type = "text", .Text = "下一件事"}},
         .CreatedAt = now}));
    // Without this check the claim at the end would prove nothing, as the next turn might have
    // been free all along.
    auto busy = store_->ClaimNextConversationTurn(ctx_, kConversation, kAgent, now);
    ASSERT_TRUE(busy);
    ASSERT_FALSE(busy->has_value()) << c.name << ": the review's turn holds the queue";

    Input input = InputFor(d);
    // Only the agent to load changes. The run and turn still belong to kAgent, whose queue is the
    // one being watched.
    input.AgentID = c.agent;
    auto [ctx, cancel] = base::WithCancel(ctx_);
    // Cancelling the derived context leaves ctx_ usable for the store calls further down.
    if (c.cancelled) cancel();
    auto run = selfreview::Run(ctx, engine(), input, store_);
    cancel();
    ASSERT_FALSE(run) << c.name;

    // In the cancelled round these records must have been written although the caller's context
    // was already over.
    const domain::Run stored = StoredRun(d.result.RunID);
    EXPECT_EQ(stored.Status, "failed") << c.name;
    EXPECT_EQ(stored.Error, run.error().Text()) << c.name;
    EXPECT_FALSE(stored.FinishedAt.IsZero()) << c.name;
    const auto turn = StoredTurn(d.result.TurnID);
    EXPECT_EQ(turn.Status, "failed") << c.name;
    EXPECT_EQ(turn.Error, run.error().Text()) << c.name;
    const auto logged = RunEvents(d.result.RunID);
    // Loading fails before the engine starts the run, so no "run.started" comes first.
    ASSERT_EQ(Types(logged), std::vector<std::string>{"run.failed"}) << c.name;
    EXPECT_EQ(logged[0].Payload, (base::AnyJson{{"error", run.error().Text()}})) << c.name;
    EXPECT_EQ(logged[0].ConversationID, kConversation) << c.name;
    EXPECT_EQ(Types(Drain(live)), std::vector<std::string>{"run.failed"}) << c.name;

    auto next = store_->ClaimNextConversationTurn(ctx_, kConversation, kAgent, base::Time::Now().UTC());
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->has_value()) << c.name;
    EXPECT_EQ((*next)->ID, next_turn) << c.name;
    // Finishing the claimed turn clears the queue for the next round of the loop.
    auto finished = **next;
    finished.Status = "completed";
    ASSERT_TRUE(store_->UpdateConversationTurn(ctx_, finished));
  }
}

// A self-review log that fails the first save.
class FlakyReviewLog final : public store::SelfReviewStore {
 public:
  // The returned path contains the saved text, so the path alone shows what was handed to the log.
  base::Result<std::string> AppendSelfReview(const base::Context&, std::string_view, std::string_view text) override {
    // Counts before comparing: call 1 fails and later calls succeed, so saves_ includes the failed
    // attempt.
    if (++saves_ == 1) return base::Fail("disk full");
    return "/reviews/" + std::string(text) + ".md";
  }
  int saves_ = 0;
};

TEST_F(SelfReviewTest, EventsAreTranslatedAndAFailedSaveIsTriedAgain) {
  auto log = std::make_shared<FlakyReviewLog>();
  selfReviewState state(kConversation, log);
  // The image part must be left out of the review text. The capture comes before
  // "assistant.completed" because that event's text is taken from the state: the result holds
  // "评审", not the "x" of the payload.
  state.captureAssistant({.Role = "assistant",
                          .Content = {{.Type = "image_url", .ImageURL = "x"}, {.Type = "text", .Text = "评审"}}});
  const domain::Event base_event{.Sequence = 7, .ID = "evt-1", .RunID = "run-1", .ConversationID = kConversation,
                                 .Payload = base::AnyJson{{"text", "x"}}, .CreatedAt = base::Time::Now().UTC()};
  // Changes only the type of the shared event. The calls all use one state, so their order is part
  // of the test.
  const auto of = [&](std::string_view type) {
    domain::Event e = base_event;
    e.Type = std::string(type);
    return translateEvent(ctx_, state, e);
  };

  EXPECT_TRUE(of("assistant.thinking").empty());
  const auto delta = of("assistant.delta");
  ASSERT_EQ(delta.size(), 1u);
  EXPECT_EQ(delta[0].Type, "self_review.delta");
  EXPECT_EQ(delta[0].ID, "evt-1");
  EXPECT_EQ(delta[0].Sequence, 7);
  // An event outside the translated types must come through equal in all its fields.
  EXPECT_EQ(of("tool.started")[0], [&] {
    domain::Event e = base_event;
    e.Type = "tool.started";
    return e;
  }());

  // The failed save turns the completion into "run.failed", a new event whose sequence is 0
  // instead of the original's 7.
  const auto failed = of("assistant.completed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].Type, "run.failed");
  EXPECT_EQ(failed[0].Payload, (base::AnyJson{{"error", "disk full"}}));
  EXPECT_EQ(failed[0].Sequence, 0);
  EXPECT_EQ(failed[0].RunID, "run-1");
  // The same event again: a failed save is not remembered as done, so this call reaches the log a
  // second time.
  const auto saved = of("assistant.completed");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Type, "self_review.completed");
  EXPECT_EQ(saved[0].Payload, (base::AnyJson{{"path", "/reviews/评审.md"}, {"text", "评审"}}));
  // The replacement has an ID of its own but keeps the original's time.
  EXPECT_NE(saved[0].ID, "evt-1");
  EXPECT_EQ(saved[0].CreatedAt, base_event.CreatedAt);
  // The text is already saved, so a third completion still yields its event without another save,
  // and the count stays at 2.
  ASSERT_EQ(of("assistant.completed").size(), 1u);
  EXPECT_EQ(log->saves_, 2) << "saved once";
}

}  // namespace
}  // namespace velmar::application::selfreview
