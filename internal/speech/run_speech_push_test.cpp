// The speech push on a real state store and event bus, synthesising with the loopback stand-in of
// the realtime synthesis service.
#include "internal/base/base64.h"
#include "internal/speech/run_speech_push.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/events/memory_bus.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/synthesis_standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::speech {
namespace {

using store::testing::At;
using testsupport::SynthesisStep;

// One published event: its type and payload.
struct Seen {
  std::string Type;
  base::AnyJson Payload;
};

class RunSpeechPushTest : public ::testing::Test {
 protected:
  // A fatal assertion in here keeps the test body from running, so the tests use standin_ and
  // store_ without checking them. The three deltas are what a push yields unless a test sets
  // another script.
  void SetUp() override {
    auto standin = testsupport::SynthesisStandIn::Start(
        {.OnCommit = {SynthesisStep::Delta("one"), SynthesisStep::Delta("two"), SynthesisStep::Delta("three"),
                      SynthesisStep::Done()}});
    ASSERT_TRUE(standin) << standin.error().Text();
    standin_ = std::move(*standin);
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_NE(store_, nullptr);
    ASSERT_TRUE(store_->CreateConversation(ctx_, store::testing::MakeConversation("conv-1")));
    vars_ = {{"VELMAR_TTS_API_KEY", "k"}, {"VELMAR_TTS_ENDPOINT", standin_->URL()}};
    // Looks the variables up at each call, so a test can change vars_ after SetUp and the next
    // push sees it. A name that is not in the map is unset, whatever the real environment holds.
    env_.LookupEnv = [this](std::string_view name) -> std::optional<std::string> {
      auto it = vars_.find(std::string(name));
      if (it == vars_.end()) return std::nullopt;
      return it->second;
    };
  }

  // A run of the given status whose messages are the given assistant texts (an empty text: a
  // message holding only a tool call), oldest first.
  void MakeRun(const std::string& id, std::string_view status, const std::vector<std::string>& replies) {
    // The turn and message IDs are derived from the run's, so several runs fit into conv-1 without
    // clashing: run-1 gives turn-run-1, ask-run-1 and reply-run-1-0.
    const std::string turn = "turn-" + id;
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, store::testing::MakeTurn(turn, "conv-1", "leader", At(1)),
        store::testing::MakeMessage("ask-" + id, "conv-1", "leader", domain::kRoleUser, turn, At(1))));
    domain::Run run = store::testing::MakeRun(id, "conv-1", "leader", turn, status, At(2));
    ASSERT_TRUE(store_->CreateRun(ctx_, run));
    for (size_t i = 0; i < replies.size(); ++i) {
      // Times rise with the position, At(3) for the first reply and At(5) for the third, so the
      // last text in the list is the newest message.
      domain::Message m = store::testing::MakeMessage("reply-" + id + "-" + std::to_string(i), "conv-1", "leader",
                                                      domain::kRoleAssistant, turn, At(3 + static_cast<int>(i)));
      m.RunID = id;
      m.Content = {{.Type = "text", .Text = replies[i]}};
      if (replies[i].empty()) {
        m.Content.clear();
        m.ToolCalls = {{.ID = "call-1", .Name = "bash"}};
      }
      ASSERT_TRUE(store_->AddMessage(ctx_, m));
    }
  }

  // The function gets the current settings and returns them with two fields changed, so the others
  // are kept.
  void SetSpeech(bool enabled, std::string playback_mode) {
    ASSERT_TRUE(store_->UpdateSettings(ctx_, [&](domain::Settings s) -> base::Result<domain::Settings> {
      s.TextToSpeech.Enabled = enabled;
      s.TextToSpeech.PlaybackMode = playback_mode;
      return s;
    }));
  }

  // Pushes the run's speech and returns what the conversation's subscribers saw.
  std::vector<Seen> Push(const std::string& run_id) {
    // Has to exist before the push, since a live event is not kept for later subscribers.
    events::Subscription subscription = bus_->SubscribeConversation("conv-1");
    // The aliasing constructor gives each interface pointer a share in the ownership of the same
    // store, which serves as settings, runs and messages at once.
    RunSpeechPush push({.Settings = std::shared_ptr<store::SettingsReader>(store_, store_.get()),
                        .Runs = std::shared_ptr<store::RunStore>(store_, store_.get()),
                        .Messages = std::shared_ptr<store::ConversationStore>(store_, store_.get()),
                        .Live = bus_,
                        .Env = &env_});
    (void)push.Push(ctx_, run_id);
    std::vector<Seen> seen;
    // Receiving stops at the first empty answer, so this relies on the events being queued by the
    // time Push returns.
    while (events::EventPtr event = subscription.TryReceive()) {
      EXPECT_EQ(event->RunID, run_id);
      EXPECT_EQ(event->ConversationID, "conv-1");
      EXPECT_TRUE(event->ID.starts_with("evt")) << event->ID;
      seen.push_back({event->Type, event->Payload.Get()});
    }
    return seen;
  }

  static std::vector<std::string> Types(const std::vector<Seen>& seen) {
    std::vector<std::string> types;
    for (const Seen& s : seen) types.push_back(s.Type);
    return types;
  }

  base::Context ctx_;
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::SynthesisStandIn> standin_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<events::MemoryBus> bus_ = std::make_shared<events::MemoryBus>();
  std::map<std::string, std::string> vars_;
  config::Env env_;
};

// No settings are written here, so speech has to be enabled by default and the playback mode has
// to fall back to queue.
TEST_F(RunSpeechPushTest, ACompletedRunIsSpokenChunkByChunk) {
  MakeRun("run-1", domain::kRunCompleted, {"# 标题\n\n- 第一项\n- 第二项"});
  const std::vector<Seen> seen = Push("run-1");
  ASSERT_EQ(Types(seen), (std::vector<std::string>{"speech.audio.start", "speech.audio.chunk", "speech.audio.chunk",
                                                   "speech.audio.chunk", "speech.audio.done"}));
  const base::AnyJson who = {{"messageId", "reply-run-1-0"}, {"agentId", "leader"}};
  // Adds the two common fields to those of one event; comparing whole payloads then rules out
  // further fields.
  auto with = [&](base::AnyJson payload) {
    payload.update(who);
    return payload;
  };
  EXPECT_EQ(seen[0].Payload, with({{"sampleRate", 24000}, {"channels", 1}, {"playbackMode", "queue"}}));
  EXPECT_EQ(seen[1].Payload, with({{"audio", base::Base64Encode("one")}, {"index", 1}}));
  EXPECT_EQ(seen[2].Payload, with({{"audio", base::Base64Encode("two")}, {"index", 2}}));
  EXPECT_EQ(seen[3].Payload, with({{"audio", base::Base64Encode("three")}, {"index", 3}}));
  EXPECT_EQ(seen[4].Payload, with({{"chunks", 3}}));

  auto session = standin_->EndedSession(0);
  ASSERT_TRUE(session) << session.error().Text();
  // Message 0 is the session update and 1 carries the text. The heading and list markers are gone,
  // the empty line is skipped and the three remaining lines are joined with single spaces.
  EXPECT_EQ(base::ParseAnyJson(session->Messages.at(1)).value_or(base::AnyJson()),
            (base::AnyJson{{"type", "input_text_buffer.append"}, {"text", "标题 第一项 第二项"}}));
  auto stored = store_->ListRunEvents(ctx_, "run-1");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty()) << "nothing of the speech is stored";
}

TEST_F(RunSpeechPushTest, PlaybackModeFollowsTheSettingExactly) {
  struct Case {
    std::string Setting;
    std::string Mode;
  };
  // The comparison is case-sensitive, so "Interrupt" falls back to queue.
  const std::vector<Case> cases = {{"interrupt", "interrupt"}, {"Interrupt", "queue"}, {"queue", "queue"}};
  MakeRun("run-1", domain::kRunCompleted, {"好的"});
  // The same run is pushed three times: a push leaves no mark on it, so it can be spoken again.
  for (const Case& c : cases) {
    SetSpeech(true, c.Setting);
    const std::vector<Seen> seen = Push("run-1");
    ASSERT_FALSE(seen.empty()) << c.Setting;
    EXPECT_EQ(seen[0].Payload.value("playbackMode", ""), c.Mode) << c.Setting;
  }
}

TEST_F(RunSpeechPushTest, AFailureAfterThreeChunksEndsWithAnErrorAndNoDone) {
  standin_->SetScript({.OnCommit = {SynthesisStep::Delta("1"), SynthesisStep::Delta("2"), SynthesisStep::Delta("3"),
                                    SynthesisStep::Error("E1", "bad")}});
  MakeRun("run-1", domain::kRunCompleted, {"你好"});
  const std::vector<Seen> seen = Push("run-1");
  ASSERT_EQ(Types(seen), (std::vector<std::string>{"speech.audio.start", "speech.audio.chunk", "speech.audio.chunk",
                                                   "speech.audio.chunk", "speech.audio.error"}));
  // The service's error is neither about configuration nor about a missing text, so the user gets
  // the general message and "E1 | bad" stays out of the event.
  EXPECT_EQ(seen[4].Payload, (base::AnyJson{{"messageId", "reply-run-1-0"},
                                            {"agentId", "leader"},
                                            {"error", "文字转语音失败，请稍后重试"}}));
}

TEST_F(RunSpeechPushTest, AnHttpsEndpointWithoutAWorkspaceFailsWithoutAConnection) {
  // Usable for the settings (an endpoint is there), refused by the client (not a WebSocket one).
  vars_["VELMAR_TTS_ENDPOINT"] = "https://x";
  MakeRun("run-1", domain::kRunCompleted, {"你好"});
  const std::vector<Seen> seen = Push("run-1");
  // The start event is out before Stream checks the endpoint, so the refusal appears as an error
  // after a start. Its text asks for configuration and therefore reaches the user unchanged.
  ASSERT_EQ(Types(seen), (std::vector<std::string>{"speech.audio.start", "speech.audio.error"}));
  EXPECT_EQ(seen[1].Payload.value("error", ""), "请先配置阿里语音合成 API Key 和 Workspace ID");
  EXPECT_TRUE(standin_->Sessions().empty());
}

TEST_F(RunSpeechPushTest, NothingIsPublished) {
  // The defaults describe a run that would be spoken. Each case changes one of them, so its
  // silence has a single cause.
  struct Case {
    std::string Name;
    std::string_view Status = domain::kRunCompleted;
    std::vector<std::string> Replies = {"你好"};
    bool Enabled = true;
    bool Key = true;
  };
  const std::vector<Case> cases = {
      {.Name = "speech disabled", .Enabled = false},
      {.Name = "no key anywhere", .Key = false},
      {.Name = "a failed run", .Status = domain::kRunFailed},
      {.Name = "a cancelled run", .Status = domain::kRunCancelled},
      {.Name = "only a fenced code block", .Replies = {"```sh\nls -la\n```"}},
      {.Name = "no assistant text", .Replies = {""}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SetSpeech(c.Enabled, "queue");
    // The map outlives the iteration, so the key erased by one case has to be put back for the
    // next.
    if (c.Key) {
      vars_["VELMAR_TTS_API_KEY"] = "k";
    } else {
      vars_.erase("VELMAR_TTS_API_KEY");
    }
    const std::string run = "run-" + std::to_string(i);
    MakeRun(run, c.Status, c.Replies);
    EXPECT_TRUE(Push(run).empty()) << c.Name;
  }
  // The checks come before the synthesis, so these runs must not have reached the service either.
  EXPECT_TRUE(standin_->Sessions().empty());
}

TEST_F(RunSpeechPushTest, ALastMessageOfToolCallsIsSpokenFromTheEarlierText) {
  // The newest reply holds only a tool call, so the search goes back one message, to 后面那句, and
  // never gets to 先说这句.
  MakeRun("run-1", domain::kRunCompleted, {"先说这句", "后面那句", ""});
  ASSERT_FALSE(Push("run-1").empty());
  auto session = standin_->EndedSession(0);
  ASSERT_TRUE(session) << session.error().Text();
  EXPECT_EQ(base::ParseAnyJson(session->Messages.at(1)).value_or(base::AnyJson()).value("text", ""), "后面那句");
}

TEST(SafeSpeechSynthesisError, PassesOnlyWhatTheUserCanMend) {
  struct Case {
    std::string Text;
    std::string Shown;
  };
  // The first text comes back without its outer spaces. An empty error holds neither phrase and
  // becomes the general message, so the user is not shown a blank one.
  const std::vector<Case> cases = {
      {" 请先配置阿里语音合成 API Key 和 Workspace ID ", "请先配置阿里语音合成 API Key 和 Workspace ID"},
      {"请输入要朗读的文字", "请输入要朗读的文字"},
      {"阿里实时语音合成任务失败: E1 | bad", "文字转语音失败，请稍后重试"},
      {"", "文字转语音失败，请稍后重试"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeSpeechSynthesisError(base::Error::New(c.Text)), c.Shown) << c.Text;
}

}  // namespace
}  // namespace velmar::speech
