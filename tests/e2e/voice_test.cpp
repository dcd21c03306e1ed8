// The voice endpoints on the running program, recognising with the loopback stand-in of the
// recognition service: live transcription over the WebSocket, its origin rule, and a key and model
// saved in the settings serving the next recognition without a restart, never showing in the log.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/httpserver/websocket.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/http_client.h"
#include "tests/support/recognition_standin.h"
#include "tests/support/state_wait.h"
#include "tests/support/tinyproxy.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using httpserver::WebSocket;
using httpserver::WebSocketMessageType;
using testsupport::RecognitionStep;

class VoiceProgram : public testing::VelmarProgram {
 protected:
  void SetUp() override {
    auto standin = testsupport::RecognitionStandIn::Start(
        {.OnFirstAudio = {RecognitionStep::Result("A"), RecognitionStep::Result("AB", true),
                          RecognitionStep::Result("C")}});
    ASSERT_TRUE(standin) << standin.error().Text();
    standin_ = std::move(*standin);
  }

  void Serve(std::map<std::string, std::string> env) {
    env.try_emplace("VELMAR_TRANSCRIPTION_ENDPOINT", standin_->URL());
    serving_.emplace(StartServing(env));
    ASSERT_TRUE(serving_->health.has_value()) << serving_->child.Output();
  }

  // Does nothing more when a test has already ended its program and reset serving_.
  void TearDown() override { Stop(); }

  void Stop() {
    if (!serving_) return;
    serving_->child.Signal(SIGTERM);
    EXPECT_EQ(serving_->child.Wait(10s), 0) << serving_->child.Output();
    serving_.reset();
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

  // A refused handshake comes back as the error of the result, with the HTTP status in its text;
  // the origin test looks for 403 there.
  base::Result<std::unique_ptr<WebSocket>> Live(
      std::vector<std::pair<std::string, std::string>> headers = {}) {
    return httpserver::DialWebSocket(base::Context(), "ws://" + Addr() + "/api/audio/transcriptions/stream",
                                     {.Headers = std::move(headers)});
  }

  // Speaks one clip and stops; every event, and the close status the program ended with. The
  // events' bytes as they came add up in heard_bytes_.
  std::pair<std::vector<base::AnyJson>, int> SpeakAndStop() {
    // Starts from zero so that the sum covers this session alone and can be compared with the byte
    // count in its log line.
    heard_bytes_ = 0;
    auto ws = Live();
    EXPECT_TRUE(ws) << ws.error().Text();
    if (!ws) return {};
    EXPECT_TRUE((*ws)->Write(base::Context(), WebSocketMessageType::kBinary, std::string(3200, '\0')));
    EXPECT_TRUE((*ws)->Write(base::Context(), WebSocketMessageType::kText, R"({"type":"stop"})"));
    std::vector<base::AnyJson> events;
    // Reads until Read fails, since the close also arrives as an error. An error that carries no
    // close status gives code 0, which no test takes for the normal 1000.
    for (;;) {
      auto message = (*ws)->Read(base::Context());
      if (!message) {
        const auto* status = message.error().As<httpserver::WebSocketCloseStatus>();
        return {events, status ? status->Code : 0};
      }
      // Counted before parsing, so a message that is not valid JSON adds its bytes too.
      heard_bytes_ += message->Data.size();
      auto json = base::ParseAnyJson(message->Data);
      EXPECT_TRUE(json) << message->Data;
      if (json) events.push_back(*json);
    }
  }

  static base::AnyJson Event(std::string type, std::string text, std::string message, bool final) {
    return {{"type", type}, {"text", text}, {"message", message}, {"final", final}};
  }

  // Returns 0 when no answer came, so a comparison with 200 fails as well.
  int Put(std::string_view target, const base::Json& body) {
    auto resp = testsupport::Fetch(Addr(), "PUT", target, {{"Content-Type", "application/json"}},
                                   base::EncodeJson(body));
    EXPECT_TRUE(resp);
    return resp ? resp->status : 0;
  }

  // Status 0 with a null Body means that curl's output could not be split; a null Body with a real
  // status means that the answer was not JSON.
  struct Upload {
    int Status = 0;
    base::Json Body;
  };
  // curl uploads a file of the given name and content as the form field `field`.
  Upload UploadClip(const std::string& name, const std::string& content, const std::string& field = "audio") {
    const std::filesystem::path file = home_.path() / "clip.bin";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before curl opens it. Each call overwrites the same file; the program sees the name given in
    // the form, not clip.bin.
    std::ofstream(file, std::ios::binary) << content;
    // curl prints the body, a newline and the status code. The name and field go into the shell
    // command unescaped, inside single quotes, so callers must keep quotes and semicolons out of
    // them.
    const std::string command = "curl -s -S -o - -w '\\n%{http_code}' -F '" + field + "=@" + file.string() +
                                ";filename=" + name + "' http://" + Addr() + "/api/audio/transcriptions";
    // pclose runs on each way out of the function, and not at all if popen returned null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buf[4096];
    size_t n;
    while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    // The last newline is the one curl added, even if the body ends with its own. An error body
    // {"error":"x"} plus newline, then newline and 400, splits into the JSON with its newline and
    // 400.
    size_t last = out.rfind('\n');
    if (last == std::string::npos) {
      ADD_FAILURE() << "curl said: " << out;
      return {};
    }
    Upload upload{.Status = std::atoi(out.c_str() + last + 1)};
    if (auto json = base::ParseJson(out.substr(0, last))) upload.Body = std::move(*json);
    return upload;
  }

  std::unique_ptr<testsupport::RecognitionStandIn> standin_;
  size_t heard_bytes_ = 0;
  // Hides the field of the same name in VelmarProgram, as Serve and Stop here hide the base's. The
  // base's Log reads its own field, so tests here take the output from serving_->child.
  std::optional<Serving> serving_;
};

TEST_F(VoiceProgram, AnUploadedClipIsRecognisedWhole) {
  // The second result has spaces on both sides and the wanted text has none, so each result must
  // be trimmed before joining; trimming only the whole would leave 你好 世界.
  standin_->SetScript({.OnFirstAudio = {RecognitionStep::Result("你好", true)},
                       .OnFinish = {RecognitionStep::Result(" 世界 "), RecognitionStep::TaskFinished()}});
  Serve({{"VELMAR_TRANSCRIPTION_API_KEY", "k"}});
  std::string clip(40000, '\0');
  // As 7 is odd, the bytes run through all 256 values and repeat every 256 positions, so zero
  // bytes and newlines must also pass unchanged through the form and the frames.
  for (size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<char>(i * 7);
  struct Case {
    std::string Name;
    std::string Format;
  };
  // The extension is matched without regard to case, and both an extension like m4a and a missing
  // one are sent as wav.
  const std::vector<Case> cases = {{"clip.MP3", "mp3"}, {"x.m4a", "wav"}, {"noext", "wav"}};
  // The index is also the session number: one program serves all the cases and each upload makes
  // one recognition.
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    Upload upload = UploadClip(c.Name, clip);
    EXPECT_EQ(upload.Status, 200) << c.Name;
    EXPECT_EQ(upload.Body, (base::Json{{"text", "你好世界"}})) << c.Name;
    auto session = standin_->EndedSession(index);
    ASSERT_TRUE(session) << session.error().Text();
    EXPECT_EQ(session->RequestHeaders.Get("Authorization"), "Bearer k");
    EXPECT_EQ(session->RequestHeaders.Get("User-Agent"), "velmar-go");
    EXPECT_FALSE(session->RequestHeaders.Has("X-DashScope-WorkSpace"));
    ASSERT_EQ(session->Frames.size(), 5u) << c.Name;  // run-task, three chunks, finish-task
    auto run = base::ParseAnyJson(session->Frames[0].Data);
    ASSERT_TRUE(run);
    // The program picks the task ID, so it is read from the first frame and then required again in
    // finish-task.
    const std::string task_id = (*run)["header"].value("task_id", "");
    const base::AnyJson want = {
        {"header", {{"action", "run-task"}, {"task_id", task_id}, {"streaming", "duplex"}}},
        {"payload",
         {{"task_group", "audio"},
          {"task", "asr"},
          {"function", "recognition"},
          {"model", "paraformer-realtime-v2"},
          {"parameters",
           {{"format", c.Format},
            {"sample_rate", 16000},
            {"language_hints", {"zh", "en"}},
            {"punctuation_prediction_enabled", true}}},
          {"input", base::AnyJson::object()}}}};
    EXPECT_EQ(*run, want) << c.Name;
    EXPECT_EQ(session->Frames[1].Data.size(), 16384u);
    EXPECT_EQ(session->Frames[2].Data.size(), 16384u);
    // 40000 bytes make two chunks of 16384 and a rest of 7232.
    EXPECT_EQ(session->Frames[3].Data.size(), 40000u - 2 * 16384u);
    EXPECT_EQ(session->Frames[1].Data + session->Frames[2].Data + session->Frames[3].Data, clip);
    auto finish = base::ParseAnyJson(session->Frames[4].Data);
    ASSERT_TRUE(finish);
    EXPECT_EQ(
        *finish,
        (base::AnyJson{{"header", {{"action", "finish-task"}, {"task_id", task_id}, {"streaming", "duplex"}}},
                       {"payload", {{"input", base::AnyJson::object()}}}}));
  }
}

TEST_F(VoiceProgram, AWorkspaceIsSentWithAnExplicitEndpoint) {
  standin_->SetScript({.OnFinish = {RecognitionStep::Result("ok", true), RecognitionStep::TaskFinished()}});
  Serve({{"VELMAR_TRANSCRIPTION_API_KEY", "k"}, {"VELMAR_TRANSCRIPTION_WORKSPACE_ID", "w"}});
  Upload upload = UploadClip("clip.wav", "RIFF....");
  EXPECT_EQ(upload.Status, 200);
  auto session = standin_->EndedSession(0);
  ASSERT_TRUE(session) << session.error().Text();
  EXPECT_EQ(session->RequestHeaders.Get("X-DashScope-WorkSpace"), "w");
}

// The service reached by a name the proxy variables cover: through the proxy, unless NO_PROXY
// names it.
TEST_F(VoiceProgram, RecognitionConnectsThroughTheEnvironmentsProxy) {
  const std::optional<std::string> name = testsupport::TinyProxy::LoopbackHostName();
  if (!testsupport::TinyProxy::Program() || !name) GTEST_SKIP() << "needs tinyproxy and a host name on 127.0.0.1";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  std::string endpoint = standin_->URL();
  endpoint.replace(endpoint.find("127.0.0.1"), 9, *name);
  // With a name and port of 9 characters the URL has 5 + 9 + 1 = 15, and 15 - 6 gives back the 9.
  // The proxy's tunnels are looked up by this host and port.
  const std::string host_port = endpoint.substr(5, endpoint.size() - 6);  // between "ws://" and "/"
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "NO_PROXY names the host" : "proxied");
    standin_->SetScript({.OnFinish = {RecognitionStep::Result("ok", true), RecognitionStep::TaskFinished()}});
    Serve({{"VELMAR_TRANSCRIPTION_API_KEY", "k"},
           {"VELMAR_TRANSCRIPTION_ENDPOINT", endpoint},
           {"HTTPS_PROXY", (*proxy)->URL()},
           {"HTTP_PROXY", (*proxy)->URL()},
           {"NO_PROXY", listed ? *name : "example.invalid"}});
    // One proxy serves both rounds, so its count carries over; only the difference tells whether
    // this upload went through it.
    const size_t tunnels_before = (*proxy)->Tunnels(host_port);
    Upload upload = UploadClip("clip.wav", "RIFF....");
    EXPECT_EQ(upload.Status, 200) << upload.Body.dump();
    EXPECT_EQ(upload.Body, (base::Json{{"text", "ok"}}));
    EXPECT_EQ((*proxy)->Tunnels(host_port), tunnels_before + (listed ? 0 : 1))
        << (*proxy)->Log();
    // The next round needs a program with another NO_PROXY, so this one is ended, and its exit
    // checked, before Serve starts a new one.
    Stop();
  }
}

TEST_F(VoiceProgram, UploadRefusals) {
  Serve({{"VELMAR_TRANSCRIPTION_API_KEY", "k"}});
  struct Case {
    std::string Name;
    testsupport::RecognitionScript Script;
    std::string Field;
    std::string Content;
    int Status;
    std::string Error;
  };
  // Faults of the request give 400 and those of the recognition 502, even when the service only
  // stayed silent. 8'388'609 is 8 * 1024 * 1024 + 1, the first size past the limit.
  const std::vector<Case> cases = {
      {"no audio field", {}, "clip", "abc", 400, "请选择要转写的语音"},
      {"an empty file", {}, "audio", "", 400, "请选择要转写的语音"},
      {"past 8 MiB", {}, "audio", std::string(8'388'609, 'a'), 400, "语音文件不能超过 8MB"},
      {"task-failed",
       {.OnFirstAudio = {RecognitionStep::TaskFailed()}},
       "audio",
       "abc",
       502,
       "语音转文字失败，请稍后重试"},
      {"an oversized service message",
       {.OnFirstAudio = {RecognitionStep::Oversized()}},
       "audio",
       "abc",
       502,
       "语音转文字失败，请稍后重试"},
      {"only heartbeats",
       {.OnFirstAudio = {RecognitionStep::Heartbeat(), RecognitionStep::Heartbeat()}},
       "audio",
       "abc",
       502,
       "没有识别到语音内容"},
  };
  // All cases share one program, so a failed recognition must not spoil the next upload.
  for (const Case& c : cases) {
    standin_->SetScript(c.Script);
    Upload upload = UploadClip("clip.mp3", c.Content, c.Field);
    EXPECT_EQ(upload.Status, c.Status) << c.Name;
    EXPECT_EQ(upload.Body, (base::Json{{"error", c.Error}})) << c.Name;
  }
  // A body that is no multipart form.
  auto not_a_form = testsupport::Fetch(Addr(), "POST", "/api/audio/transcriptions",
                                       {{"Content-Type", "application/json"}}, "{}");
  ASSERT_TRUE(not_a_form);
  EXPECT_EQ(not_a_form->status, 400);
  // Compared as raw text, which also pins the newline after the JSON.
  EXPECT_EQ(not_a_form->body, base::EncodeJson(base::Json{{"error", "语音文件过大或表单格式不正确"}}) + "\n");
  // Exactly 8 MiB passes.
  standin_->SetScript({.OnFinish = {RecognitionStep::Result("long", true), RecognitionStep::TaskFinished()}});
  // The form around the file makes the request body larger than 8 MiB, so the limit has to count
  // the file's content alone.
  EXPECT_EQ(UploadClip("clip.mp3", std::string(8'388'608, 'a')).Status, 200);
}

TEST_F(VoiceProgram, LiveTranscriptionStreamsTheTextAndEndsWithDone) {
  Serve({{"VELMAR_TRANSCRIPTION_API_KEY", "k"}});
  auto [events, close_code] = SpeakAndStop();
  // An interim text is replaced by the next result, a final one stays: A becomes AB, AB is fixed,
  // and C is added to give ABC. The done event repeats the whole text.
  const std::vector<base::AnyJson> want = {
      Event("transcript", "A", "", false), Event("transcript", "AB", "", true),
      Event("transcript", "ABC", "", false), Event("done", "ABC", "", true)};
  EXPECT_EQ(events, want);
  EXPECT_EQ(close_code, 1000);
  // The request's log line tells of the session: switching protocols, and what it carried.
  const std::string logged =
      "path=/api/audio/transcriptions/stream status=101 bytes=" + std::to_string(heard_bytes_) + " ";
  // The log line may appear after the client has seen the close, hence the polling. The space at
  // the end of the wanted text keeps bytes=12 from matching bytes=123.
  EXPECT_TRUE(
      testsupport::Eventually([&] { return serving_->child.Output().find(logged) != std::string::npos; },
                              testsupport::kStateWait, 50ms))
      << serving_->child.Output();
  auto session = standin_->EndedSession(0);
  ASSERT_TRUE(session) << session.error().Text();
  EXPECT_EQ(session->RequestHeaders.Get("Authorization"), "Bearer k");
  EXPECT_EQ(session->RequestHeaders.Get("User-Agent"), "velmar-go");
  EXPECT_FALSE(session->RequestHeaders.Has("X-DashScope-WorkSpace"));
}

TEST_F(VoiceProgram, LiveTranscriptionAcceptsOnlyItsOwnPagesOrigins) {
  Serve({{"VELMAR_TRANSCRIPTION_API_KEY", "k"}});
  struct Case {
    std::string Origin;
    bool Accepted;
  };
  // Built after Serve, because StartServing may move to another port and the page's own origin
  // contains it. An empty Origin stands for a request without the header.
  const std::vector<Case> cases = {
      {"https://evil.example", false}, {"null", false}, {"velmar://localhost", true},
      {"http://" + Addr(), true},      {"", true},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!c.Origin.empty()) headers.push_back({"Origin", c.Origin});
    auto ws = Live(headers);
    EXPECT_EQ(ws.has_value(), c.Accepted) << c.Origin;
    if (!ws) {
      EXPECT_NE(ws.error().Text().find("403"), std::string::npos) << ws.error().Text();
    }
  }
}

TEST_F(VoiceProgram, ASavedKeyAndModelServeTheNextRecognitionWithoutARestart) {
  // The variable is set but blank: it counts as unset.
  Serve({{"VELMAR_TRANSCRIPTION_API_KEY", "   "}});
  // Without a key the handshake still succeeds and the refusal comes as an error event; the upload
  // below answers the same text with status 400.
  auto [unconfigured, unconfigured_close] = SpeakAndStop();
  EXPECT_EQ(unconfigured, std::vector<base::AnyJson>{
                              Event("error", "", "请先配置阿里语音识别 API Key 和 Workspace ID", false)});
  Upload refused = UploadClip("clip.mp3", "abc");
  EXPECT_EQ(refused.Status, 400);
  EXPECT_EQ(refused.Body, (base::Json{{"error", "请先配置阿里语音识别 API Key 和 Workspace ID"}}));
  // Neither attempt reached the service, so the sessions below count from 0: the upload, then the
  // two live ones.
  EXPECT_TRUE(standin_->Sessions().empty());

  const std::string key = "sk-speech-e2e-secret";
  ASSERT_EQ(Put("/api/settings/transcription", {{"api_key", key}}), 200);
  standin_->SetScript(
      {.OnFinish = {RecognitionStep::Result("uploaded", true), RecognitionStep::TaskFinished()}});
  Upload uploaded = UploadClip("clip.mp3", "abc");
  EXPECT_EQ(uploaded.Status, 200);
  EXPECT_EQ(uploaded.Body, (base::Json{{"text", "uploaded"}}));
  auto upload_session = standin_->EndedSession(0);
  ASSERT_TRUE(upload_session) << upload_session.error().Text();
  EXPECT_EQ(upload_session->RequestHeaders.Get("Authorization"), "Bearer " + key);
  // The upload's script sends its result only at the finish, so the live script of SetUp is put
  // back.
  standin_->SetScript({.OnFirstAudio = {RecognitionStep::Result("A"), RecognitionStep::Result("AB", true),
                                        RecognitionStep::Result("C")}});
  auto [heard, heard_close] = SpeakAndStop();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), Event("done", "ABC", "", true));
  auto first = standin_->EndedSession(1);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->RequestHeaders.Get("Authorization"), "Bearer " + key);
  EXPECT_NE(first->Frames[0].Data.find(R"("model":"paraformer-realtime-v2")"), std::string::npos);

  // Only the model is sent; the next session must still carry the key saved before, so a field
  // left out of the body keeps its value.
  ASSERT_EQ(Put("/api/settings/transcription", {{"model", "paraformer-v9"}}), 200);
  auto [again, again_close] = SpeakAndStop();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.back(), Event("done", "ABC", "", true));
  auto second = standin_->EndedSession(2);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(second->RequestHeaders.Get("Authorization"), "Bearer " + key);
  EXPECT_NE(second->Frames[0].Data.find(R"("model":"paraformer-v9")"), std::string::npos);

  // Ended by hand because Stop drops the output along with serving_. Waiting for the exit first
  // means the search for the key also covers what was logged during shutdown.
  serving_->child.Signal(SIGTERM);
  EXPECT_EQ(serving_->child.Wait(10s), 0);
  EXPECT_EQ(serving_->child.Output().find(key), std::string::npos);
  serving_.reset();
}

}  // namespace
}  // namespace velmar
