// The audio devices, the audio routing and speak_text on the running program, against a private
// PulseAudio server with a null sink and a null source: the device list and the routing endpoints
// over HTTP, and a run whose model calls speak_text twice in one batch, heard on the sink's monitor
// with parec and measured with ffmpeg's volumedetect. The synthesis is the loopback stand-in.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/support/http_client.h"
#include "tests/support/sound_server.h"
#include "tests/support/synthesis_standin.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;
using testsupport::SynthesisStep;

// Status 0 means that no HTTP answer came; the body then holds the error text as a JSON string.
struct Answer {
  int status = 0;
  base::AnyJson body;
};

// Runs the program with a scripted model and, when a test asks for it, a private sound server.
// StartSound has to come before Serve, which passes the server's address on in the environment.
class AudioProgram : public testing::ModelProgram {
 protected:
  void SetUp() override { StartModel(); }

  void TearDown() override {
    // The program is stopped first, while the sound server and the model it talks to are still
    // there.
    StopServing();
    ModelProgram::TearDown();
  }

  void StartSound(testsupport::SoundServerOptions options = {}) {
    auto server = testsupport::SoundServer::Start(options);
    ASSERT_TRUE(server.has_value()) << server.error().Text();
    sound_ = std::move(*server);
  }

  void Serve(std::map<std::string, std::string> extra = {}) {
    // Later entries win: the offline settings come first, then the address of the private sound
    // server, then what the test passes in.
    std::map<std::string, std::string> env = Offline();
    if (sound_) env["PULSE_SERVER"] = sound_->Address();
    for (auto& [k, v] : extra) env[k] = v;
    serving_.emplace(StartServing(env));
    ASSERT_TRUE(serving_->health.has_value()) << serving_->child.Output();
  }

  // Does nothing when the program is not running, so a test may stop it itself and TearDown can
  // call this again. Each stop also checks that the program ends with exit code 0 within ten
  // seconds of SIGTERM.
  void StopServing() {
    if (!serving_) return;
    serving_->child.Signal(SIGTERM);
    EXPECT_EQ(serving_->child.Wait(10s), 0) << serving_->child.Output();
    serving_.reset();
  }

  // Does not fail the test by itself. A body that is not JSON comes back as a JSON string, so a
  // comparison with the expected object fails and shows the text.
  Answer Call(std::string_view method, std::string_view path, std::string body = "") {
    auto answer = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), method, path,
                                     {{"Content-Type", "application/json"}}, body);
    if (!answer) return {0, base::AnyJson(answer.error().Text())};
    return {answer->status, base::ParseAnyJson(answer->body).value_or(base::AnyJson(answer->body))};
  }

  // Reads the file anew on each call, so two results can be compared to see whether a request
  // changed it. A missing file gives an empty string.
  std::string ConfigFile() const {
    std::ifstream in(home_.path() / ".velmar" / "config.yaml");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The shape of both the GET and the PUT answer. Its keys are camelCase, while the PUT request is
  // read with snake_case keys.
  static base::AnyJson Routing(std::string listen, std::string speak) {
    return {{"settings", {{"listenInputDeviceId", std::move(listen)}, {"speakOutputDeviceId", std::move(speak)}}}};
  }
  static base::AnyJson Error(std::string text) { return {{"error", std::move(text)}}; }

  // Empty when the test runs without a private sound server; Serve then leaves PULSE_SERVER to the
  // caller.
  std::unique_ptr<testsupport::SoundServer> sound_;
  std::optional<Serving> serving_;
};

TEST_F(AudioProgram, ListsTheServersDevicesAndSavesAValidRouting) {
  StartSound();
  Serve();
  Answer devices = Call("GET", "/api/audio/devices");
  ASSERT_EQ(devices.status, 200) << devices.body.dump();
  // PulseAudio gives each sink a monitor source, so this server has velmar_test.monitor beside the
  // null source. The exact comparison fails if it is listed as a microphone.
  EXPECT_EQ(devices.body["devices"]["inputs"],
            base::AnyJson::array({{{"id", "pulse-source:velmar_mic"}, {"name", "Velmar_Mic"}}}))
      << "the null source, and no monitor";
  EXPECT_EQ(devices.body["devices"]["outputs"],
            base::AnyJson::array({{{"id", "pulse-sink:velmar_test"}, {"name", "Velmar_Test"}}}));

  Answer initial = Call("GET", "/api/settings/audio-routing");
  EXPECT_EQ(initial.status, 200);
  EXPECT_EQ(initial.body, Routing("", ""));

  // The string is raw, so \t reaches the program as a JSON escape and becomes a real tab when
  // parsed. The trimming therefore has to cover tabs as well as spaces.
  Answer saved = Call("PUT", "/api/settings/audio-routing",
                      R"({"listen_input_device_id":"  pulse-source:velmar_mic ","speak_output_device_id":"\t pulse-sink:velmar_test "})");
  EXPECT_EQ(saved.status, 200) << saved.body.dump();
  EXPECT_EQ(saved.body, Routing("pulse-source:velmar_mic", "pulse-sink:velmar_test")) << "saved trimmed";
  EXPECT_EQ(Call("GET", "/api/settings/audio-routing").body, Routing("pulse-source:velmar_mic", "pulse-sink:velmar_test"));
  // Kept as the baseline for the refusals below, which compare the whole file with it.
  const std::string config = ConfigFile();
  EXPECT_NE(config.find("speakOutputDeviceId: pulse-sink:velmar_test"), std::string::npos) << config;

  struct Refusal {
    std::string name;
    std::string body;
    std::string error;
  };
  // The first row pairs a missing input with a valid output, to show that a save is not done by
  // halves. Unknown devices and malformed bodies have separate messages, and an ID of the wrong
  // type counts as malformed.
  const std::vector<Refusal> refusals = {
      {"an unknown input beside a valid output",
       R"({"listen_input_device_id":"pulse-source:gone","speak_output_device_id":"pulse-sink:velmar_test"})",
       "已选择的音频设备当前不可用，请刷新设备后重新选择"},
      {"an unknown output", R"({"listen_input_device_id":"","speak_output_device_id":"pulse-sink:nope"})",
       "已选择的音频设备当前不可用，请刷新设备后重新选择"},
      {"a monitor is no input", R"({"listen_input_device_id":"pulse-source:velmar_test.monitor"})",
       "已选择的音频设备当前不可用，请刷新设备后重新选择"},
      {"broken JSON", R"({"listen_input_device_id":)", "音频路由设置格式不正确"},
      {"a number for an ID", R"({"listen_input_device_id":7})", "音频路由设置格式不正确"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    Answer refused = Call("PUT", "/api/settings/audio-routing", r.body);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, Error(r.error));
    EXPECT_EQ(ConfigFile(), config) << "a refused save changes nothing";
  }

  // This sends back the key names that the answers use. Neither is recognised, so both IDs are
  // empty, and empty IDs are a valid choice that needs no device: the answer is 200 and the
  // routing is gone.
  Answer cleared = Call("PUT", "/api/settings/audio-routing",
                        R"({"listenInputDeviceId":"pulse-source:velmar_mic","speakOutputDeviceId":"pulse-sink:velmar_test"})");
  EXPECT_EQ(cleared.status, 200);
  EXPECT_EQ(cleared.body, Routing("", "")) << "camelCase keys are not the save's: both choices are cleared";
  EXPECT_EQ(Call("GET", "/api/settings/audio-routing").body, Routing("", ""));
}

TEST_F(AudioProgram, TheDeviceListIsAllOrNothing) {
  struct Case {
    std::string name;
    bool sound_server;
    bool with_source;
    std::map<std::string, std::string> env;
    std::string error;
  };
  // In the first row the sink exists, but without an input the whole list is refused rather than
  // returned in part. In the last row no server is started, so its with_source has no effect; the
  // address of a missing socket keeps the program from finding the machine's own sound server.
  const std::vector<Case> cases = {
      {"only the null sink", true, false, {}, "读取本机音频设备失败，请稍后重试"},
      {"no ffmpeg", true, true, {{"VELMAR_FFMPEG_PATH", "/nonexistent/ffmpeg"}}, "音视频组件不可用，请重新安装 Orlavanta"},
      {"no sound server", false, true, {{"PULSE_SERVER", "unix:/nonexistent/native"}},
       "当前系统暂不支持本机音频设备选择"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the server of the previous case. Otherwise Serve would pass its address on to the case
    // that must run without one.
    sound_.reset();
    if (c.sound_server) StartSound({.WithSource = c.with_source});
    Serve(c.env);
    Answer devices = Call("GET", "/api/audio/devices");
    EXPECT_EQ(devices.status, 400);
    EXPECT_EQ(devices.body, Error(c.error));
    Answer empty = Call("PUT", "/api/settings/audio-routing", R"({"listen_input_device_id":"","speak_output_device_id":""})");
    EXPECT_EQ(empty.status, 200) << "two empty IDs need no device and no ffmpeg";
    EXPECT_EQ(empty.body, Routing("", ""));
    // The environment is read when the program starts, so each case needs a new process.
    StopServing();
  }
}

// Adds a synthesis server and a seeded conversation with one team leader. Everything is in place
// before a test calls Serve, so the program finds the settings and records at its start.
class SpeakTextProgram : public AudioProgram {
 protected:
  void SetUp() override {
    AudioProgram::SetUp();
    // Each utterance is two deltas of 6000 samples, 12000 in all, which is half a second at 24000
    // samples a second. The loudness check at the end of the first test counts on this length.
    auto standin = testsupport::SynthesisStandIn::Start(
        {.OnCommit = {SynthesisStep::Delta(testsupport::SineTone(6000)), SynthesisStep::Delta(testsupport::SineTone(6000)),
                      SynthesisStep::Done()}});
    ASSERT_TRUE(standin.has_value()) << standin.error().Text();
    standin_ = std::move(*standin);
    // Spoken replies off: only the tool speaks, and it does so all the same.
    std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app)
        << "textToSpeech:\n  enabled: false\naudioRouting:\n  speakOutputDeviceId: pulse-sink:velmar_test\n";
    Seed([](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      // The participant and the employee refer to each other by ID, and the employee names the
      // conversation, so p1, e1 and conv-1 have to match in both records.
      c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林", .IsLeader = true}};
      domain::Employee e{.ID = "e1", .ParticipantID = "p1", .ConversationID = "conv-1", .TeamID = "T0001", .Name = "小林"};
      e.Role = std::string(domain::kEmployeeRoleTeamLeader);
      e.Status = std::string(domain::kEmployeeStatusActive);
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是秘书。", .Toolbox = {.Tools = {"*"}}};
      // The conversation is stored first, because the employee refers to it. If that fails, the
      // employee is not tried and the seed returns false.
      return s.CreateConversation({}, c) && s.CreateEmployee({}, e);
    });
  }

  // The text of the tool result that answered the call, as the model's next request carried it.
  static std::string ToolResultSent(const testsupport::RecordedRequest& request, std::string_view call_id) {
    // Content that is not a plain string is returned as its JSON text. When no message answers the
    // call the result is empty, so the comparison in the test fails with a readable difference.
    const base::Json body = request.JsonBody();
    for (const auto& message : body["messages"]) {
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
        return message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
    }
    return "";
  }

  std::unique_ptr<testsupport::SynthesisStandIn> standin_;
};

TEST_F(SpeakTextProgram, ARunSpeaksOnTheChosenSinkOneUtteranceAtATime) {
  StartSound();
  // Recording starts before the program does, so the beginning of the first utterance cannot be
  // missed.
  auto heard = sound_->RecordMonitor("velmar_test");
  ASSERT_TRUE(heard.has_value()) << heard.error().Text();
  Serve({{"VELMAR_TTS_API_KEY", "tts-key"}, {"VELMAR_TTS_ENDPOINT", standin_->URL()}});

  // One character more than the 500 that a single call may speak.
  std::string long_text(501, 'a');
  // Three answers are queued for three model requests. The first asks for two utterances in one
  // batch, the second makes two calls that must be refused, and the third is plain text that ends
  // the run.
  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call_one", "speak_text", R"({"text":"第一句"})")
                      .ToolCall(1, "call_two", "speak_text", R"({"text":" 第二句话 "})")
                      .Finish("tool_calls")
                      .Done());
  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call_long", "speak_text", R"({"text":")" + long_text + R"("})")
                      .ToolCall(1, "call_number", "speak_text", R"({"text":5})")
                      .Finish("tool_calls")
                      .Done());
  model_->Enqueue(OpenAIScript::TextAnswer("说完了"));
  auto sent = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "POST", "/api/conversations/conv-1/messages",
                                 {{"Content-Type", "application/json"}}, base::Json{{"content", "说两句"}}.dump());
  ASSERT_TRUE(sent && sent->status == 200) << (sent ? sent->body : sent.error().Text());
  // The results, sessions and recording are looked at only once the run has completed.
  ASSERT_EQ(WaitSql("SELECT status FROM runs;", "completed"), "completed") << serving_->child.Output();

  const auto requests = model_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  // An answer's tool results travel in the request after it, so requests[1] has those of the first
  // batch and requests[2] those of the second. Lengths are in characters after trimming: the
  // second text counts 4, without its two spaces, although it takes 12 bytes in UTF-8.
  EXPECT_EQ(ToolResultSent(requests[1], "call_one"), "已播放完成：输出设备=Velmar_Test，字符数=3。");
  EXPECT_EQ(ToolResultSent(requests[1], "call_two"), "已播放完成：输出设备=Velmar_Test，字符数=4。");
  EXPECT_EQ(ToolResultSent(requests[2], "call_long"), "一次最多说 500 个字符，请拆分后重试。");
  EXPECT_EQ(ToolResultSent(requests[2], "call_number"), "请提供要说出的文字。");

  const auto sessions = standin_->Sessions();
  ASSERT_EQ(sessions.size(), 2u) << "one connection per spoken call, none for the refused ones";
  std::vector<std::string> texts;
  for (const auto& session : sessions) {
    ASSERT_GE(session.Messages.size(), 2u);
    // The text to speak is in the second message of a session, hence the check for at least two
    // messages before it is read.
    texts.push_back(base::ParseAnyJson(session.Messages[1]).value_or(base::AnyJson())["text"].get<std::string>());
  }
  // The two calls are in one batch and this check does not depend on which connected first.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"第一句", "第二句话"}));

  const std::string pcm = (*heard)->Finish();
  // Two utterances of 12000 samples make 24000 when played in turn. The bounds of 19200 and 28800
  // leave a fifth either way, while full overlap would give about 12000 and fall below the lower
  // one.
  const size_t audible = testsupport::AudibleSamples(pcm);
  // Played at once, the two would overlap on the sink and sound for about half as long.
  EXPECT_GT(audible, 24000u * 8 / 10) << "both utterances were heard in turn: a sample heard per sample synthesised";
  EXPECT_LT(audible, 24000u * 12 / 10);
  auto level = testsupport::MeanVolume(pcm);
  ASSERT_TRUE(level.has_value()) << level.error().Text();
  EXPECT_GT(*level, -60.0) << "not silence";
}

TEST_F(SpeakTextProgram, CancellingTheRunEndsTheUtteranceAndTheOneWaiting) {
  StartSound();
  // Half a minute of speech: the run is cancelled long before it could be heard out.
  standin_->SetScript({.OnCommit = {SynthesisStep::Delta(testsupport::SineTone(24000 * 30)), SynthesisStep::Done()}});
  Serve({{"VELMAR_TTS_API_KEY", "tts-key"}, {"VELMAR_TTS_ENDPOINT", standin_->URL()}});
  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call_one", "speak_text", R"({"text":"第一句"})")
                      .ToolCall(1, "call_two", "speak_text", R"({"text":"第二句"})")
                      .Finish("tool_calls")
                      .Done());
  // A fallback and not a queued answer: it is there if the run asks the model again, and the test
  // does not require that it does.
  model_->SetFallback(OpenAIScript::TextAnswer("不说了"));
  auto sent = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "POST", "/api/conversations/conv-1/messages",
                                 {{"Content-Type", "application/json"}}, base::Json{{"content", "说两句"}}.dump());
  ASSERT_TRUE(sent && sent->status == 200) << (sent ? sent->body : sent.error().Text());
  // Waits until the first session has received three messages, so the cancel arrives while one
  // call is speaking and the other is waiting. The status check after it makes sure that the run
  // has not ended yet.
  ASSERT_TRUE(standin_->WaitForMessages(0, 3)) << "one utterance is under way";
  ASSERT_EQ(WaitSql("SELECT status FROM runs;", "running"), "running");

  Answer cancel = Call("POST", "/v1/runs/" + Sql("SELECT id FROM runs;") + "/cancel");
  // 202 only says that the request was accepted, so the final status is waited for separately.
  EXPECT_EQ(cancel.status, 202) << cancel.body.dump();
  EXPECT_EQ(WaitSql("SELECT status FROM runs;", "cancelled"), "cancelled") << serving_->child.Output();
  // Both calls must leave a stored result, the one that was speaking and the one that never began.
  // The query joins them with a bar, so a missing result shows as a shorter text. Since the two
  // are equal, their order does not matter.
  EXPECT_EQ(WaitSql("SELECT group_concat(json_extract(value_json, '$.toolResult.content'), '|') FROM "
                    "(SELECT value_json FROM messages WHERE role = 'tool' ORDER BY value_json);",
                    "本次说话已取消。|本次说话已取消。"),
            "本次说话已取消。|本次说话已取消。");
  EXPECT_EQ(standin_->Sessions().size(), 1u) << "the waiting call never connected";
}

}  // namespace
}  // namespace velmar
