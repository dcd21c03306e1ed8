#include "internal/tools/voice/speak_text_tool.h"

#include <gtest/gtest.h>

#include <future>

#include "internal/base/json.h"
#include "internal/store/sqlite_store.h"
#include "internal/toolapi/execution.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sound_server.h"
#include "tests/support/synthesis_standin.h"
#include "tests/support/test_store.h"

namespace velmar::tools::voice {
namespace {

using testsupport::SynthesisStep;

std::string Repeat(std::string_view piece, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += piece;
  return text;
}

// The wrapped ffmpeg case shows that context added to an error does not hide its kind; the last
// case has no sentence of its own and reaches the general one.
TEST(SpeakTextErrors, TheServicesFailuresInTheAgentsWords) {
  struct Case {
    base::Error err;
    std::string text;
  };
  const std::vector<Case> cases = {
      {audioio::kErrAudioDeviceNotFound, "已选择的语音输出设备当前不可用，请在语音设置中重新选择。"},
      {base::Error::Wrap("start", audioio::kErrFFmpegNotFound), "音视频组件不可用，请重新安装 Orlavanta。"},
      {speaking::kErrSpeechSynthesisFailed, "文字转语音失败，请稍后重试。"},
      {speaking::kErrSpeechPlaybackFailed, "语音输出失败，请检查输出设备后重试。"},
      {base::kCanceled, "本次说话已取消。"},
      {base::kDeadlineExceeded, "本次说话已取消。"},
      {speaking::kErrNoSynthesizer, "文字转语音或播放失败，请稍后重试。"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeSpeakTextError(c.err), c.text) << c.err.Text();
}

class SpeakText : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::SoundServer::Start();
    ASSERT_TRUE(server.has_value()) << server.error().Text();
    server_ = std::move(*server);
    auto standin = testsupport::SynthesisStandIn::Start(
        {.OnCommit = {SynthesisStep::Delta(testsupport::SineTone(2400)), SynthesisStep::Done()}});
    ASSERT_TRUE(standin.has_value()) << standin.error().Text();
    standin_ = std::move(*standin);
    env_.push_back(std::make_unique<testsupport::ScopedEnvVar>("PULSE_SERVER", server_->Address().c_str()));
    env_.push_back(std::make_unique<testsupport::ScopedEnvVar>("VELMAR_TTS_API_KEY", "k"));
    env_.push_back(std::make_unique<testsupport::ScopedEnvVar>("VELMAR_TTS_ENDPOINT", standin_->URL().c_str()));
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_NE(store_, nullptr);
    tool_.emplace(store_, &service_);
  }

  void Route(const std::string& output, bool enabled = true) {
    ASSERT_TRUE(store_->UpdateSettings(ctx_, [&](domain::Settings s) -> base::Result<domain::Settings> {
      s.AudioRouting.SpeakOutputDeviceID = output;
      s.TextToSpeech.Enabled = enabled;
      return s;
    }));
  }

  domain::ToolResult Speak(base::AnyJson arguments, const base::Context& ctx = base::Context::Background()) const {
    toolapi::Execution execution;
    execution.Call.ID = "call-1";
    execution.Call.Name = "speak_text";
    for (auto& [key, value] : arguments.items()) execution.Call.Arguments[key] = value;
    execution.AgentConfig.ID = "agent-1";
    auto result = tool_->Execute(ctx, execution);
    // An expectation, not an assertion: gtest's fatal ASSERT macros cannot be used in a function
    // that returns a value. On failure the empty result lets the caller's comparisons fail in
    // turn.
    EXPECT_TRUE(result.has_value()) << "the tool never fails a call";
    return result.value_or(domain::ToolResult{});
  }

  base::Context ctx_ = base::Context::Background();
  // Members are destroyed in reverse order: the tool goes before the service it points to, the
  // store before its directory, and the variables are dropped while the servers they name still
  // exist.
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::SoundServer> server_;
  std::unique_ptr<testsupport::SynthesisStandIn> standin_;
  std::vector<std::unique_ptr<testsupport::ScopedEnvVar>> env_;
  std::shared_ptr<store::SQLiteStore> store_;
  const speaking::Service service_;
  std::optional<SpeakTextTool> tool_;
};

TEST_F(SpeakText, Spec) {
  const toolapi::Spec spec = tool_->Spec();
  EXPECT_EQ(spec.Name, "speak_text");
  EXPECT_EQ(spec.PermissionMode, "none");
  const base::AnyJson parameters = base::ToAnyJson(spec.Parameters);
  EXPECT_EQ(parameters["properties"]["text"]["maxLength"], 500);
  EXPECT_EQ(parameters["required"], base::AnyJson::array({"text"}));
  EXPECT_EQ(parameters["additionalProperties"], false);
}

TEST_F(SpeakText, Arguments) {
  struct Case {
    std::string name;
    base::AnyJson arguments;
    std::string content;
    bool error;
  };
  const std::vector<Case> cases = {
      {"501 characters", {{"text", Repeat("a", 501)}}, "一次最多说 500 个字符，请拆分后重试。", true},
      {"a number", {{"text", 42}}, "请提供要说出的文字。", true},
      {"blank", {{"text", " \n "}}, "请提供要说出的文字。", true},
      {"missing", base::AnyJson::object(), "请提供要说出的文字。", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::ToolResult result = Speak(c.arguments);
    EXPECT_EQ(result.Content, c.content);
    EXPECT_EQ(result.IsError, c.error);
  }
  // Has to come before the call below, which does connect.
  EXPECT_TRUE(standin_->Sessions().empty()) << "a refused text opens no connection";

  // With its blanks this text has 504 characters; it passes only because trimming comes before
  // counting.
  domain::ToolResult chinese = Speak({{"text", "  " + Repeat("说", 500) + "  "}});
  EXPECT_FALSE(chinese.IsError) << chinese.Content;
  EXPECT_EQ(chinese.Content, "已播放完成：输出设备=系统默认输出，字符数=500。");
}

TEST_F(SpeakText, Outputs) {
  struct Case {
    std::string name;
    std::string output;
    bool enabled;
    std::string content;
    bool error;
  };
  const std::vector<Case> cases = {
      {"no output chosen", "", true, "已播放完成：输出设备=系统默认输出，字符数=2。", false},
      {"the null sink", " pulse-sink:velmar_test ", true, "已播放完成：输出设备=Velmar_Test，字符数=2。", false},
      {"spoken replies off still speaks", "pulse-sink:velmar_test", false,
       "已播放完成：输出设备=Velmar_Test，字符数=2。", false},
      {"a sink that is gone", "pulse-sink:nope", true, "已选择的语音输出设备当前不可用，请在语音设置中重新选择。", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Route(c.output, c.enabled);
    domain::ToolResult result = Speak({{"text", " 你好 "}});
    EXPECT_EQ(result.Content, c.content);
    EXPECT_EQ(result.IsError, c.error);
  }
  // Session 0 is the first case's, so this looks at what was sent for the default output.
  auto session = standin_->EndedSession(0);
  ASSERT_TRUE(session.has_value());
  ASSERT_FALSE(session->Messages.empty());
  EXPECT_NE(session->Messages[1].find("你好"), std::string::npos) << session->Messages[1];
}

TEST_F(SpeakText, Failures) {
  struct Case {
    std::string name;
    testsupport::SynthesisScript script;
    std::string content;
  };
  const std::string tone = testsupport::SineTone(2400);
  // Where the fault shows decides the sentence: the extra byte breaks playback of audio that was
  // delivered, whereas the error step ends the synthesis after a good tone.
  const std::vector<Case> cases = {
      {"an odd byte count", {.OnCommit = {SynthesisStep::Delta(tone + "\x01"), SynthesisStep::Done()}},
       "语音输出失败，请检查输出设备后重试。"},
      {"a synthesis error after audio",
       {.OnCommit = {SynthesisStep::Delta(tone), SynthesisStep::Error("InternalError", "quota")}},
       "文字转语音失败，请稍后重试。"},
  };
  Route("pulse-sink:velmar_test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin_->SetScript(c.script);
    domain::ToolResult result = Speak({{"text", "你好"}});
    EXPECT_TRUE(result.IsError);
    EXPECT_EQ(result.Content, c.content);
  }

  // The order matters: first the routed sink vanishes while the server still runs, giving the
  // missing-device sentence; then the default output is chosen and the whole server stops, giving
  // the output failure.
  ASSERT_TRUE(server_->Pactl({"unload-module", "module-null-sink"}).has_value());
  EXPECT_EQ(Speak({{"text", "你好"}}).Content, "已选择的语音输出设备当前不可用，请在语音设置中重新选择。");
  Route("");
  server_->Stop();
  EXPECT_EQ(Speak({{"text", "你好"}}).Content, "语音输出失败，请检查输出设备后重试。");
}

TEST_F(SpeakText, WithoutSettingsOrKey) {
  // The text is checked before the settings are touched, so an empty call gets the text refusal
  // even with no store.
  EXPECT_EQ(SpeakTextTool(nullptr, &service_).Execute(ctx_, {}).value().Content, "请提供要说出的文字。");
  toolapi::Execution execution;
  execution.Call.Arguments["text"] = "你好";
  domain::ToolResult without = SpeakTextTool(nullptr, &service_).Execute(ctx_, execution).value();
  EXPECT_EQ(without.Content, "说话工具没有可用的设置存储");
  EXPECT_TRUE(without.IsError);
  // Takes away the key SetUp provided. The tool was built while it was set, so the refusal shows
  // that the key is read at call time.
  testsupport::ScopedEnvVar no_key("VELMAR_TTS_API_KEY", nullptr);
  EXPECT_EQ(Speak({{"text", "你好"}}).Content, "请先配置阿里语音合成 API Key 和 Workspace ID");
}

TEST_F(SpeakText, CancelledWhileAnotherUtterancePlays) {
  // Five seconds of speech hold the slot while the second call waits.
  standin_->SetScript({.OnCommit = {SynthesisStep::Delta(testsupport::SineTone(120000)), SynthesisStep::Done()}});
  auto first = std::async(std::launch::async, [&] { return Speak({{"text", "第一句"}}); });
  // Without this wait the second call could take the playback slot first and connect, and the
  // session count below would no longer hold.
  ASSERT_TRUE(standin_->WaitForMessages(0, 3)) << "the first utterance is being synthesised";
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto second = std::async(std::launch::async, [&, ctx = ctx] { return Speak({{"text", "第二句"}}, ctx); });
  // May run before the second call reaches the queue or while it waits there; both ways end in the
  // same sentence, as Execute also reports a settings read cut short by the context as a
  // cancellation.
  cancel();
  domain::ToolResult cancelled = second.get();
  EXPECT_TRUE(cancelled.IsError);
  EXPECT_EQ(cancelled.Content, "本次说话已取消。");
  EXPECT_EQ(standin_->Sessions().size(), 1u) << "the cancelled call never connected";
  // The first call has a context of its own, so cancelling the second leaves it to play to the
  // end; 第一句 counts three characters.
  EXPECT_EQ(first.get().Content, "已播放完成：输出设备=系统默认输出，字符数=3。");
}

}  // namespace
}  // namespace velmar::tools::voice
