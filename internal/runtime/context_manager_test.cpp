/*
 * Tests the context manager on two levels. The plain tests call the list helpers and ModelMessages
 * with hand-made states and no runtime, which pins down the joining rules and the exact trigger
 * point. The fixture runs whole chat messages through the engine against the scripted model server
 * and compares the requests, events, logs and stored compaction. MemoryContributor numbers its
 * answers, so a request shows which load of the thread context it carries, and
 * SummarisingCompressor gives a predictable compaction without asking a model.
 */
#include "internal/runtime/context_manager.h"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/runtime/runtime_test_util.h"

namespace velmar::runtime {
namespace {

using testing::OpenAIScript;
using testing::RunHarness;

domain::Message Msg(std::string id, std::string_view role, std::string text = "x") {
  return {.ID = std::move(id), .Role = std::string(role), .Content = {{.Type = "text", .Text = std::move(text)}}};
}

std::vector<std::string> IDs(const std::vector<domain::Message>& messages) {
  std::vector<std::string> ids;
  for (const auto& m : messages) ids.push_back(m.ID);
  return ids;
}

// The texts a model request carries, one per message.
std::vector<std::string> Texts(const base::Json& request) {
  // Content that is not a string becomes an empty text, so positions in the result match positions
  // in the request.
  std::vector<std::string> texts;
  for (const auto& m : request["messages"]) texts.push_back(m["content"].is_string() ? m["content"].get<std::string>() : "");
  return texts;
}

// A memory-like extension: its thread context tells how often it was asked; it can be made to fail.
class MemoryContributor final : public extensions::ThreadContextContributor, public extensions::ContextContributor {
 public:
  std::string ID() const override { return "memory"; }
  base::Result<std::vector<extensions::ContextContribution>> ContributeThreadContext(
      const base::Context&, const extensions::ContextRequest&) override {
    // Counts failed requests too: when the first one fails, the first text that arrives is "记忆
    // #2".
    const int n = ++thread_asked;
    if (fail_thread) return base::Fail("记忆库不可用");
    return std::vector<extensions::ContextContribution>{{.Name = "memory", .Text = "记忆 #" + std::to_string(n)}};
  }
  base::Result<std::vector<extensions::ContextContribution>> ContributeContext(
      const base::Context&, const extensions::ContextRequest&) override {
    // Failure is checked first. By default the contributor gives nothing for a run, so only tests
    // that set run_context see an extension-context message.
    if (fail_context) return base::Fail("上下文不可用");
    if (!run_context) return std::vector<extensions::ContextContribution>{};
    return std::vector<extensions::ContextContribution>{{.Name = "notes", .Text = "本次提示"}};
  }
  // Atomic because the test changes and reads these while the engine may call the contributor from
  // a run's task.
  std::atomic<int> thread_asked = 0;
  std::atomic<bool> fail_thread = false, fail_context = false, run_context = false;
};

// Counts its calls; on the first call (when armed) keeps the leading system messages, a summary in
// place of everything but the last message, and that last message.
class SummarisingCompressor final : public ContextCompressor {
 public:
  base::Result<ContextCompressionResult> Compress(const base::Context&, Runtime*, const domain::AgentState*,
                                                  std::span<const domain::Message> messages,
                                                  const ContextCompressionConfig& config) override {
    ++calls;
    // The unchanged answer: all messages, equal token counts, and Changed left unset.
    ContextCompressionResult result{.Messages = {messages.begin(), messages.end()},
                                    .PreTokens = 100,
                                    .PostTokens = 100,
                                    .ContextWindow = config.ContextWindow};
    // The counter spans all runs that share this compressor, so at most one compaction changes
    // anything and later ones return their list as it is.
    if (!summarise || calls > 1) return result;
    std::vector<domain::Message> kept;
    size_t i = 0;
    // Afterwards i is the number of leading system messages, which the count of summarised
    // messages below leaves out.
    for (; i < messages.size() && messages[i].Role == domain::kRoleSystem; ++i) kept.push_back(messages[i]);
    domain::Message summary = Msg("msg-summary", domain::kRoleUser, "摘要：之前聊过第一句");
    kept.push_back(summary);
    kept.push_back(messages.back());
    // Needs at least two messages. For a prompt, a thread message, u1, a1 and u2, i is 2: the
    // summary covers 5 - 1 - 2 = 2 messages and reaches through a1, while u2 is kept.
    result.ThroughMessageID = messages[messages.size() - 2].ID;
    result.SummarizedMessageCount = static_cast<int64_t>(messages.size() - 1 - i);
    result.Messages = std::move(kept);
    result.Summary = "之前聊过第一句";
    result.SummaryMessage = summary;
    result.Strategy = "llm_summary";
    result.Changed = true;
    return result;
  }
  int calls = 0;
  bool summarise = false;
};

TEST(ContextCandidatesTest, TheSnapshotThenWhatTheRunAddedSince) {
  domain::AgentState state;
  for (int i = 1; i <= 7; ++i) state.Messages.push_back(Msg("h" + std::to_string(i), "user"));
  for (int i = 1; i <= 5; ++i) state.RunContextSnapshot.Messages.push_back(Msg("s" + std::to_string(i), "system"));
  // Seven history messages and five snapshot messages. A source of 3 leaves h4 to h7 to follow, 7
  // leaves none, and 8 and -1 lie out of range and count as 7.
  const struct {
    int64_t source;
    std::vector<std::string> want;
  } cases[] = {
      {3, {"s1", "s2", "s3", "s4", "s5", "h4", "h5", "h6", "h7"}},
      {7, {"s1", "s2", "s3", "s4", "s5"}},
      {8, {"s1", "s2", "s3", "s4", "s5"}},
      {-1, {"s1", "s2", "s3", "s4", "s5"}},
      {0, {"s1", "s2", "s3", "s4", "s5", "h1", "h2", "h3", "h4", "h5", "h6", "h7"}},
  };
  for (const auto& c : cases) {
    state.RunContextSnapshot.SourceMessageCount = c.source;
    EXPECT_EQ(IDs(contextCandidateMessages(state)), c.want) << c.source;
  }
  // Only the messages are cleared; an empty list is what makes the history stand alone.
  state.RunContextSnapshot.Messages.clear();
  EXPECT_EQ(IDs(contextCandidateMessages(state)).size(), 7u) << "no snapshot: the history";
}

TEST(ContextThreadReplaceTest, FreshThreadContextGoesBehindTheLeadingSystemMessages) {
  // One thread message stands at the head and one behind the user's summary, which shows that old
  // ones are removed from any position while the new one goes to the head.
  const std::vector<domain::Message> list = {Msg("system-stable-context", "system"), Msg("thread-context-0", "system"),
                                             Msg("summary", "user"), Msg("thread-context-1", "system"),
                                             Msg("u2", "user")};
  const auto got = replaceThreadContextMessages(list, {Msg("thread-context-0", "system", "新")});
  EXPECT_EQ(IDs(got), (std::vector<std::string>{"system-stable-context", "thread-context-0", "summary", "u2"}));
  EXPECT_EQ(got[1].Content[0].Text, "新");
  // With no leading system message, the thread context becomes the first message.
  EXPECT_EQ(IDs(replaceThreadContextMessages({Msg("u1", "user")}, {Msg("thread-context-0", "system")})),
            (std::vector<std::string>{"thread-context-0", "u1"}));
}

// The trigger point of the defaults with no known window is 64000 tokens; without a runtime the
// count is the estimate of the list (bytes / 4 + 1).
TEST(ContextTriggerTest, CompactsFromHalfTheAssumedWindow) {
  // 4 * 63998 bytes are estimated as 63998 + 1 = 63999 tokens, one short of the trigger; 4 * 63999
  // bytes give exactly 64000 and compact.
  for (const auto& [bytes, compacts] : {std::pair{4 * 63998, false}, std::pair{4 * 63999, true}}) {
    auto compressor = std::make_shared<SummarisingCompressor>();
    DefaultContextManager manager;
    manager.Compressor = compressor;
    domain::AgentState state;
    // No snapshot is prepared, so the candidate list is this single message.
    state.Messages = {Msg("u1", "user", std::string(static_cast<size_t>(bytes), 'a'))};
    auto got = manager.ModelMessages({}, nullptr, state);
    ASSERT_TRUE(got);
    EXPECT_EQ(compressor->calls, compacts ? 1 : 0) << bytes;
    EXPECT_EQ(got->size(), 1u);
  }
  // With nothing configured and no window in the state, the window is the assumed one, the share
  // is 0.5 and the normalising fills in ten kept calls.
  const ContextCompressionConfig config = contextCompressionConfig({}, nullptr, domain::AgentState{});
  EXPECT_EQ(config.ContextWindow, 128000);
  EXPECT_EQ(config.TriggerTokenPercent, 0.5);
  EXPECT_EQ(config.KeepRecentModelCalls, 10);
}

// Registers the memory extension for the engine's options. Tests steer it through memory_ and may
// change its switches between runs.
class ContextManagerTest : public RunHarness {
 protected:
  void SetUp() override {
    RunHarness::SetUp();
    extensions_ = std::make_shared<extensions::Registry>();
    ASSERT_TRUE(extensions_->Register(memory_));
    options_.Extensions = extensions_;
  }

  // Runs one chat message to completion and returns the run.
  domain::Run RunMessage(std::string text) {
    // A failed run is reported as a test failure but does not stop the test; the caller then gets
    // an empty Run.
    auto run = RunDelivered(Deliver(std::move(text)));
    EXPECT_TRUE(run) << (run ? "" : run.error().Text());
    return run ? *run : domain::Run{};
  }

  // Matches by prefix and keeps the order: "runtime.auto_compact" selects the start, done and
  // failed events together.
  std::vector<domain::Event> Events(const domain::Run& run, std::string_view prefix) {
    std::vector<domain::Event> kept;
    for (auto& e : RunEvents(run.ID)) {
      if (e.Type.starts_with(prefix)) kept.push_back(e);
    }
    return kept;
  }

  std::shared_ptr<extensions::Registry> extensions_;
  std::shared_ptr<MemoryContributor> memory_ = std::make_shared<MemoryContributor>();
};

TEST_F(ContextManagerTest, TheBlocksOfARunWithPromptMemoryAndHistory) {
  domain::AgentState state;
  state.Conversation.ID = kConversation;
  state.AgentConfig.ID = kAgent;
  state.Messages = {Msg("u1", "user"), Msg("a1", "assistant")};
  ASSERT_TRUE(DefaultContextManager().PrepareRunContext(ctx_, &engine(), state));
  std::vector<std::string> blocks;
  for (const auto& b : state.RunContextSnapshot.Blocks) blocks.push_back(b.Name + "/" + b.Role + "/" + std::to_string(b.MessageCount));
  // Neither a board block nor a plugin block appears: those parts have nothing to say here and are
  // left out along with their blocks.
  EXPECT_EQ(blocks, (std::vector<std::string>{"system_prompt/stable/1", "thread_context/conversation/1",
                                              "conversation_messages/conversation/2"}));
  // The snapshot holds the parts; the history follows them without being copied in.
  EXPECT_EQ(IDs(state.RunContextSnapshot.Messages),
            (std::vector<std::string>{"system-stable-context", "thread-context-0"}));
  EXPECT_EQ(IDs(contextCandidateMessages(state)),
            (std::vector<std::string>{"system-stable-context", "thread-context-0", "u1", "a1"}));
  const domain::Message& thread = state.RunContextSnapshot.Messages[1];
  EXPECT_TRUE(thread.ContextOnly);
  EXPECT_EQ(thread.Role, "system");
  EXPECT_EQ(thread.ConversationID, kConversation);
  EXPECT_EQ(thread.AgentID, kAgent);
  EXPECT_FALSE(state.RunContextSnapshot.Messages[0].ContextOnly);
  EXPECT_EQ(state.RunContextSnapshot.SourceMessageCount, 0);

  memory_->run_context = true;
  // The copy takes over the loaded thread context and its flag. Preparing it builds a new snapshot
  // but does not ask the extension a second time.
  domain::AgentState again = state;
  ASSERT_TRUE(DefaultContextManager().PrepareRunContext(ctx_, &engine(), again));
  EXPECT_EQ(IDs(contextCandidateMessages(again)),
            (std::vector<std::string>{"system-stable-context", "extension-context-0", "thread-context-0",
                                      "u1", "a1"}));
  // The extension's block follows the system prompt and comes before the thread context, in the
  // order of the messages.
  EXPECT_EQ(again.RunContextSnapshot.Blocks[1].Name, "extension:notes");
  EXPECT_EQ(memory_->thread_asked, 1) << "the thread context is kept by the state";

  // Without a runtime the snapshot stays empty, so the candidates are the plain history.
  domain::AgentState bare;
  bare.Messages = state.Messages;
  ASSERT_TRUE(DefaultContextManager().PrepareRunContext(ctx_, nullptr, bare));
  EXPECT_EQ(IDs(contextCandidateMessages(bare)), (std::vector<std::string>{"u1", "a1"}));
  EXPECT_TRUE(bare.RunContextSnapshot.Blocks.empty());
}

TEST_F(ContextManagerTest, ThreadContextIsAskedOncePerSessionAndAgainAfterAFailure) {
  memory_->fail_thread = true;
  server_->SetFallback(OpenAIScript::TextAnswer("好"));
  // The load fails during this run, which still completes. The thread context stays uninitialised,
  // so the next run asks again.
  RunMessage("第一句");
  ASSERT_EQ(LogLines("扩展线程上下文组装失败，本 Session 暂不注入").size(), 1u);
  EXPECT_EQ(LogLines("扩展线程上下文组装失败，本 Session 暂不注入")[0]["operation"], "extension_thread_context");

  memory_->fail_thread = false;
  RunMessage("第二句");
  RunMessage("第三句");
  // One failed request and one successful one; the third run uses the messages kept by the state.
  EXPECT_EQ(memory_->thread_asked, 2);
  const auto requests = ModelRequests();
  ASSERT_EQ(requests.size(), 3u);
  // Text 0 is the system prompt, so position 1 shows what follows it: the user's message here, the
  // thread context in the later requests.
  EXPECT_EQ(Texts(requests[0])[1], "第一句") << "no thread context while it fails";
  EXPECT_EQ(Texts(requests[1])[1], "记忆 #2");
  // The number is still 2, so the text was kept and not loaded anew.
  EXPECT_EQ(Texts(requests[2])[1], "记忆 #2");
  EXPECT_EQ(requests[2]["messages"][1]["role"], "system");
}

TEST_F(ContextManagerTest, AFailingContextContributionIsSkipped) {
  memory_->fail_context = true;
  server_->Enqueue(OpenAIScript::TextAnswer("好"));
  const domain::Run run = RunMessage("你好");
  EXPECT_EQ(run.Status, "completed");
  ASSERT_EQ(LogLines("扩展上下文组装失败，本次 run 跳过该扩展").size(), 1u);
  EXPECT_EQ(LogLines("扩展上下文组装失败，本次 run 跳过该扩展")[0]["operation"], "extension_context");
  // The thread context comes from a separate call to the extension and still arrives, directly
  // behind the system prompt.
  EXPECT_EQ(Texts(ModelRequests().at(0))[1], "记忆 #1");
}

// The provider reported 63000 + 1000 tokens: the next call compacts, and the compressor, whose own
// estimate is far below, changes nothing.
TEST_F(ContextManagerTest, AReportedUsageAtTheTriggerCompactsWithoutChange) {
  // 63000 + 1000 = 64000 is exactly half of the assumed window of 128000, so the second model call
  // reaches the trigger although the messages themselves are short.
  server_->Enqueue(OpenAIScript()
                       .ToolCall(0, "call-1", "read", "{}")
                       .Finish("tool_calls")
                       .Usage(R"({"prompt_tokens":63000,"completion_tokens":1000})")
                       .Done());
  server_->Enqueue(OpenAIScript::TextAnswer("读完了"));
  const domain::Run run = RunMessage("读一下");
  ASSERT_EQ(run.Status, "completed");
  const auto events = Events(run, "runtime.auto_compact");
  // One start and one done, both from the second call; the first had no reported usage and only a
  // short list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Type, "runtime.auto_compact_start");
  EXPECT_EQ(events[0].Payload, (base::AnyJson{{"agentId", "p1"}, {"keepRecentModelCalls", 10}}));
  EXPECT_EQ(events[1].Type, "runtime.auto_compact_done");
  // The done event is published even though nothing changed, and an unchanged result is not
  // stored.
  EXPECT_EQ(events[1].Payload.Get()["changed"], false);
  EXPECT_EQ(events[1].Payload.Get()["persisted"], false);
  EXPECT_EQ(events[1].Payload.Get()["keepRecentModelCalls"], 10);
  const auto requests = ModelRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Texts(requests[1]).size(), Texts(requests[0]).size() + 2) << "the unchanged list plus the call and its result";
}

TEST_F(ContextManagerTest, AChangedCompactionIsStoredAndTheRunGoesOnFromIt) {
  auto compressor = std::make_shared<SummarisingCompressor>();
  compressor->summarise = true;
  auto manager = std::make_shared<DefaultContextManager>();
  manager->Compressor = compressor;
  options_.ContextManager = manager;
  server_->SetFallback(OpenAIScript::TextAnswer("好"));
  RunMessage("第一句");
  ASSERT_EQ(compressor->calls, 0) << "the first run stays far below the default trigger";

  // The engine shares this manager, so the new window applies from the next run on. The trigger
  // drops to 10 * 0.5 = 5 tokens.
  manager->Compression.ContextWindow = 10;  // from now on every call reaches the trigger
  // The tool call gives the second run two model calls, and so a second compaction on top of the
  // first one's snapshot.
  server_->Enqueue(OpenAIScript().ToolCall(0, "call-1", "read", "{}").Finish("tool_calls").Done());
  server_->Enqueue(OpenAIScript::TextAnswer("读完了"));
  const domain::Run run = RunMessage("第二句");
  ASSERT_EQ(run.Status, "completed");
  // The first call changes the list; the second returns it unchanged, which leaves the installed
  // snapshot in place.
  EXPECT_EQ(compressor->calls, 2);

  const auto requests = ModelRequests();
  ASSERT_EQ(requests.size(), 3u);
  // Request 0 belongs to the first run. This one would have had five messages: prompt, thread
  // context, first question, its answer and the new question; the summary replaces the first
  // question and its answer.
  const std::vector<std::string> compacted = Texts(requests[1]);
  ASSERT_EQ(compacted.size(), 4u);
  // The first run loaded "#1"; the changed compaction asked the extension again.
  EXPECT_EQ(compacted[1], "记忆 #2") << "a fresh thread context behind the leading system message";
  EXPECT_EQ(compacted[2], "摘要：之前聊过第一句");
  EXPECT_EQ(compacted[3], "第二句");
  const std::vector<std::string> next = Texts(requests[2]);
  // If the snapshot did not stand for the whole history at that point, the summarised messages
  // would come back here behind it.
  ASSERT_EQ(next.size(), 6u) << "the compacted snapshot, then the call and its result";
  EXPECT_EQ(std::vector<std::string>(next.begin(), next.begin() + 4), compacted);
  EXPECT_EQ(requests[2]["messages"][4]["role"], "assistant");
  EXPECT_EQ(requests[2]["messages"][5]["role"], "tool");

  const auto events = Events(run, "runtime.auto_compact");
  // Two pairs of start and done, so indexes 1 and 3 are the done events.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].Payload.Get()["changed"], true);
  EXPECT_EQ(events[1].Payload.Get()["persisted"], true);
  EXPECT_EQ(events[3].Payload.Get()["changed"], false);

  auto stored = store_->GetAgentContextCompaction(ctx_, kConversation, kAgent);
  ASSERT_TRUE(stored) << stored.error().Text();
  EXPECT_EQ(stored->Summary, "之前聊过第一句");
  // Only the window was configured; the number of kept calls is the default.
  EXPECT_EQ(stored->RetainedModelCalls, 10);
  const auto history = AgentMessages();
  ASSERT_GE(history.size(), 2u);
  // The compressor names the message before the last one. Behind the prompt and the thread context
  // that is the second message of the history.
  EXPECT_EQ(stored->ThroughMessageID, history[1].ID) << "the first run's answer";
  EXPECT_EQ(events[1].Payload.Get()["throughMessageId"], history[1].ID);
}

TEST_F(ContextManagerTest, AFailingCompressorFailsTheModelCallAfterTheFailureEvent) {
  class Failing final : public ContextCompressor {
   public:
    base::Result<ContextCompressionResult> Compress(const base::Context&, Runtime*, const domain::AgentState*,
                                                    std::span<const domain::Message>,
                                                    const ContextCompressionConfig&) override {
      return base::Fail("压缩器坏了");
    }
  };
  auto manager = std::make_shared<DefaultContextManager>();
  manager->Compressor = std::make_shared<Failing>();
  // A trigger of 5 tokens makes the very first model call compact.
  manager->Compression.ContextWindow = 10;
  options_.ContextManager = manager;
  const testing::Delivered d = Deliver("你好");
  auto run = RunDelivered(d);
  // Accepts both outcomes of a failed run: an error from RunDelivered, or a run with another
  // status.
  EXPECT_FALSE(run && run->Status == "completed");
  // Compaction comes before the request is sent, so its failure keeps the model from being called.
  EXPECT_TRUE(ModelRequests().empty());
  const auto events = RunEvents(d.result.RunID);
  const auto failed = std::ranges::find_if(events, [](const domain::Event& e) { return e.Type == "runtime.auto_compact_failed"; });
  ASSERT_NE(failed, events.end());
  // The event carries the compressor's own error text unchanged.
  EXPECT_EQ(failed->Payload, (base::AnyJson{{"agentId", "p1"}, {"error", "压缩器坏了"}}));
  EXPECT_EQ(StoredRun(d.result.RunID).Status, "failed");
}

}  // namespace
}  // namespace velmar::runtime
