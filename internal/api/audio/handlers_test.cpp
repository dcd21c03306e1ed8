// The voice endpoints behind the API's own middleware on a real socket, recognising with the
// loopback stand-in of the recognition service.
#include "internal/api/audio/routes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/api/server.h"
#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/httpserver/websocket.h"
#include "tests/support/loopback_server.h"
#include "tests/support/memory_settings.h"
#include "tests/support/pcm_wav.h"
#include "tests/support/recognition_standin.h"
#include "tests/support/response_recorder.h"

namespace velmar::api::audio {
namespace {

using httpserver::WebSocket;
using httpserver::WebSocketMessageType;
using testsupport::RecognitionScript;
using testsupport::RecognitionStandIn;
using testsupport::RecognitionStep;

class VoiceEndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto standin = RecognitionStandIn::Start();
    ASSERT_TRUE(standin) << standin.error().Text();
    standin_ = std::move(*standin);
    settings_ = std::make_shared<testsupport::MemorySettings>();
    // The settings carry only a key; the endpoint comes from the environment below. Both are
    // needed, as LiveWithoutConfigurationSaysSo shows by taking the endpoint away.
    settings_->Update([](domain::Settings& s) { s.Transcription.APIKey = "k"; });
    env_ = {{"VELMAR_TRANSCRIPTION_ENDPOINT", standin_->URL()}};
    routes_ = std::make_shared<AudioRoutes>(
        AudioRoutesDeps{.Settings = settings_,
                        .Env = {.LookupEnv = [this](std::string_view name) -> std::optional<std::string> {
                          // The lookup reads env_ at the time of the call and not a copy made
                          // here, so a test can change the map after SetUp and the next request
                          // sees it.
                          auto it = env_.find(std::string(name));
                          if (it == env_.end()) return std::nullopt;
                          return it->second;
                        }}});
    Server server({.Groups = {routes_}});
    auto handler = server.Routes();
    ASSERT_TRUE(handler) << handler.error().Text();
    auto http = testsupport::LoopbackServer::Start(*handler);
    ASSERT_TRUE(http);
    http_ = std::move(*http);
  }

  // A failed dial is recorded as a test failure and gives nullptr, so callers assert the pointer
  // before they use it.
  std::unique_ptr<WebSocket> Live(std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto ws = httpserver::DialWebSocket(base::Context(),
                                        "ws://" + http_->Addr() + "/api/audio/transcriptions/stream",
                                        {.Headers = std::move(headers)});
    EXPECT_TRUE(ws) << ws.error().Text();
    return ws ? std::move(*ws) : nullptr;
  }

  // Every event until the server ends the connection, and how it ended.
  struct Ending {
    std::vector<base::AnyJson> Events;
    base::Error How = base::Error::New("");
  };
  // A failed Read is the only way out of the loop, and its error is kept as How. Events that
  // arrived before it stay in their order, which the tests compare as a whole.
  static Ending ReadToEnd(WebSocket& ws) {
    Ending ending;
    for (;;) {
      auto message = ws.Read(base::Context());
      if (!message) {
        ending.How = message.error();
        return ending;
      }
      // These checks do not stop the loop: a wrong message type or bad JSON fails the test, yet
      // the remaining events are still collected.
      EXPECT_EQ(message->Type, WebSocketMessageType::kText);
      auto json = base::ParseAnyJson(message->Data);
      EXPECT_TRUE(json) << message->Data;
      if (json) ending.Events.push_back(*json);
    }
  }

  static base::AnyJson Event(std::string type, std::string text, std::string message, bool final) {
    return {{"type", type}, {"text", text}, {"message", message}, {"final", final}};
  }

  // Gives 0 when the error carries no close status, which the tables use for a connection that
  // ended without a close frame.
  static int CloseCode(const base::Error& err) {
    const auto* status = err.As<httpserver::WebSocketCloseStatus>();
    return status ? status->Code : 0;
  }

  std::unique_ptr<RecognitionStandIn> standin_;
  std::shared_ptr<testsupport::MemorySettings> settings_;
  std::map<std::string, std::string> env_;
  std::shared_ptr<AudioRoutes> routes_;
  std::unique_ptr<testsupport::LoopbackServer> http_;
};

constexpr std::string_view kStop = R"({"type":"stop"})";

// Follows one recording from the first audio to the close. A final result is kept and later text
// is added to it: "AB" is final, so the interim "C" is shown as "ABC", and "done" repeats that
// whole text.
TEST_F(VoiceEndpointsTest, LiveTranscriptsThenDoneAndANormalClose) {
  standin_->SetScript({.OnFirstAudio = {RecognitionStep::Result("A"), RecognitionStep::Result("AB", true),
                                        RecognitionStep::Result("C")}});
  auto ws = Live();
  ASSERT_TRUE(ws);
  const base::Context ctx;
  // 3,200 bytes are 100 ms of sound at 32,000 bytes a second. The byte value differs from that of
  // the audio sent after the stop.
  ASSERT_TRUE(ws->Write(ctx, WebSocketMessageType::kBinary, std::string(3200, '\1')));
  ASSERT_TRUE(ws->Write(ctx, WebSocketMessageType::kText, kStop));
  // After the stop: neither more audio nor a second stop changes anything.
  ASSERT_TRUE(ws->Write(ctx, WebSocketMessageType::kBinary, std::string(3200, '\2')));
  ASSERT_TRUE(ws->Write(ctx, WebSocketMessageType::kText, kStop));
  Ending ending = ReadToEnd(*ws);
  const std::vector<base::AnyJson> want = {
      Event("transcript", "A", "", false), Event("transcript", "AB", "", true),
      Event("transcript", "ABC", "", false), Event("done", "ABC", "", true)};
  EXPECT_EQ(ending.Events, want);
  EXPECT_EQ(CloseCode(ending.How), 1000) << ending.How.Text();
  // Keys in the protocol's order.
  auto session = standin_->EndedSession(0);
  // The service's side of the same session: one start message, one audio frame and one finish
  // message. A count of one audio frame shows that the bytes sent after the stop were not passed
  // on.
  ASSERT_TRUE(session);
  size_t audio = 0;
  for (const auto& frame : session->Frames) audio += frame.Binary ? 1 : 0;
  EXPECT_EQ(audio, 1u);
  // The count is asserted before the frames are indexed; a second stop that got through would add
  // a fourth frame.
  ASSERT_EQ(session->Frames.size(), 3u);
  EXPECT_NE(session->Frames[2].Data.find("finish-task"), std::string::npos);
  // The search is for one unbroken piece of JSON, so it fails if the keys change their order or if
  // spaces come between them.
  EXPECT_NE(
      session->Frames[0].Data.find(R"("format":"pcm","sample_rate":16000,"language_hints":["zh","en"])"),
      std::string::npos);
}

// Each case sends its messages, reads to the end and compares both the events and the close code.
// No case expects a "done" event, since a recording that broke off has no complete text to offer.
TEST_F(VoiceEndpointsTest, LiveEndingsWithoutADone) {
  struct Case {
    std::string Name;
    RecognitionScript Script;
    std::vector<std::pair<WebSocketMessageType, std::string>> Send;
    std::vector<base::AnyJson> Events;
    // Cases that leave this out expect the internal-error code; only the cancel and the oversized
    // message name another ending.
    int CloseCode = httpserver::kWebSocketInternalError;  // 0: no close frame
  };
  const auto binary = WebSocketMessageType::kBinary;
  const auto text = WebSocketMessageType::kText;
  // The oversized message is 32,769 bytes, one more than 32 KiB, and closes the connection without
  // an event. Neither the text that is not JSON nor the "pause" command gives an event of its own,
  // so the error there comes from the stop without audio. When the service finishes early, the
  // transcript already sent stays and an error follows it.
  const std::vector<Case> cases = {
      {"cancel", {}, {{binary, "pcm"}, {text, R"({"type":"cancel"})"}}, {}, 0},
      {"a message past the limit",
       {},
       {{binary, std::string(32769, 'a')}},
       {},
       httpserver::kWebSocketMessageTooBig},
      {"stop before audio",
       {},
       {{text, std::string(kStop)}},
       {Event("error", "", "没有识别到语音内容", false)}},
      {"unknown commands are ignored",
       {},
       {{text, "not json"}, {text, R"({"type":"pause"})"}, {text, std::string(kStop)}},
       {Event("error", "", "没有识别到语音内容", false)}},
      {"the service fails",
       {.OnFirstAudio = {RecognitionStep::TaskFailed()}},
       {{binary, "pcm"}},
       {Event("error", "", "语音转文字失败，请稍后重试", false)}},
      {"the service ends before the stop",
       {.OnFirstAudio = {RecognitionStep::Result("A"), RecognitionStep::TaskFinished()}},
       {{binary, "pcm"}},
       {Event("transcript", "A", "", false), Event("error", "", "实时语音连接已结束，请重试", false)}},
      {"an oversized service message",
       {.OnFirstAudio = {RecognitionStep::Oversized()}},
       {{binary, "pcm"}},
       {Event("error", "", "语音转文字失败，请稍后重试", false)}},
  };
  for (const Case& c : cases) {
    // The script is set before the connection opens, so the steps of one case do not carry over
    // into the next.
    standin_->SetScript(c.Script);
    auto ws = Live();
    ASSERT_TRUE(ws) << c.Name;
    for (const auto& [type, data] : c.Send) ASSERT_TRUE(ws->Write(base::Context(), type, data)) << c.Name;
    Ending ending = ReadToEnd(*ws);
    EXPECT_EQ(ending.Events, c.Events) << c.Name;
    EXPECT_EQ(CloseCode(ending.How), c.CloseCode) << c.Name << ": " << ending.How.Text();
  }
}

TEST_F(VoiceEndpointsTest, LiveWithoutConfigurationSaysSo) {
  // With the endpoint gone the handshake still succeeds: the browser side learns of the missing
  // setup from an error event, followed by the close code, and not from a refused connection.
  env_.clear();
  auto ws = Live();
  ASSERT_TRUE(ws);
  Ending ending = ReadToEnd(*ws);
  EXPECT_EQ(ending.Events, std::vector<base::AnyJson>{
                               Event("error", "", "请先配置阿里语音识别 API Key 和 Workspace ID", false)});
  EXPECT_EQ(CloseCode(ending.How), httpserver::kWebSocketInternalError) << ending.How.Text();
}

// An absent Origin header is accepted, and so is a known origin in other letter case with spaces
// around it. A host that merely begins with an accepted name is refused, which rules out comparing
// by prefix.
TEST_F(VoiceEndpointsTest, LiveOrigins) {
  struct Case {
    std::string Origin;  // "{host}": the API's own address
    bool Accepted;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"velmar://localhost", true},
      {" HTTPS://velmar.localhost ", true},
      {"http://{host}", true},
      {"https://evil.example", false},
      {"null", false},
      {"http://velmar.localhost.evil.example", false},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!c.Origin.empty()) {
      std::string origin = c.Origin;
      // The port is known only once the server runs, so the address is filled in here; 6 is the
      // length of "{host}".
      if (size_t at = origin.find("{host}"); at != std::string::npos) origin.replace(at, 6, http_->Addr());
      headers.push_back({"Origin", origin});
    }
    auto ws = httpserver::DialWebSocket(
        base::Context(), "ws://" + http_->Addr() + "/api/audio/transcriptions/stream", {.Headers = headers});
    EXPECT_EQ(ws.has_value(), c.Accepted) << c.Origin;
    // The error is read only if the dial really failed. A refusal has to come as a 403 to the
    // handshake, before any WebSocket exists.
    if (!c.Accepted && !ws) {
      EXPECT_NE(ws.error().Text().find("403"), std::string::npos) << ws.error().Text();
    }
  }
}

// Takes the mobile handler through its answers, from a good clip to each refusal and each failure
// of the service.
TEST_F(VoiceEndpointsTest, MobileVoice) {
  struct Case {
    std::string Name;
    std::string Body;
    bool Configured = true;
    RecognitionScript Script;
    int Status;
    std::string Answer;  // the text or the error
  };
  auto clip = [](std::string_view wav) { return base::EncodeJson(base::Json{{"audio", base::Base64Encode(wav)}}); };
  // 60 s at 16,000 samples of 2 bytes make 1,920,000 bytes, exactly the limit, so one more sample
  // is too much.
  const std::string sixty_seconds = testsupport::PcmWav(std::string(1'920'000, '\0'));
  // The spaces around the result check the trimming: the answer expected is "你好" without them.
  const RecognitionScript heard = {
      .OnFinish = {RecognitionStep::Result(" 你好 ", true), RecognitionStep::TaskFinished()}};
  // Three cases end in the same 413 by different checks. One frame more is 1,920,046 bytes with
  // its header and fails on the data chunk; 1,985,537 bytes fail on the decoded size, their base64
  // being 2,647,384 characters; 2,400,000 bytes encode to 3,200,000 and fail while the body is
  // read.
  const std::vector<Case> cases = {
      {"60 s", clip(sixty_seconds), true, heard, 200, "你好"},
      {"one frame more",
       clip(testsupport::PcmWav(std::string(1'920'002, '\0'))),
       true,
       {},
       413,
       "单次语音不能超过 60 秒"},
      {"44,100 Hz",
       clip(testsupport::PcmWav(std::string(3200, '\0'), {.SampleRate = 44100})),
       true,
       {},
       400,
       "语音内容格式不正确，请重试"},
      {"stereo",
       clip(testsupport::PcmWav(std::string(3200, '\0'), {.Channels = 2})),
       true,
       {},
       400,
       "语音内容格式不正确，请重试"},
      {"a wrong RIFF size",
       clip(testsupport::PcmWav(std::string(3200, '\0'), {.RiffSizeError = 2})),
       true,
       {},
       400,
       "语音内容格式不正确，请重试"},
      {"empty data", clip(testsupport::PcmWav("")), true, {}, 400, "没有录到语音内容"},
      {"no audio", "{}", true, {}, 400, "没有录到语音内容"},
      {"invalid base64", R"({"audio":"UklGR@=="})", true, {}, 400, "语音内容格式不正确，请重试"},
      {"not JSON", "RIFF", true, {}, 400, "语音内容格式不正确，请重试"},
      {"audio not text", R"({"audio":12})", true, {}, 400, "语音内容格式不正确，请重试"},
      {"decoded past the bound", clip(std::string(1'985'537, 'a')), true, {}, 413, "单次语音不能超过 60 秒"},
      {"body past 3 MiB", clip(std::string(2'400'000, 'a')), true, {}, 413, "单次语音不能超过 60 秒"},
      {"nothing heard",
       clip(sixty_seconds),
       true,
       {.OnFinish = {RecognitionStep::Heartbeat(), RecognitionStep::TaskFinished()}},
       422,
       "没有识别到语音内容"},
      {"the service fails",
       clip(sixty_seconds),
       true,
       {.OnFinish = {RecognitionStep::TaskFailed()}},
       502,
       "语音转文字失败，请稍后重试"},
      {"no configuration", clip(sixty_seconds), false, heard, 503,
       "Mac 尚未配置语音识别，请在 Mac 的语音设置中完成配置"},
  };
  for (const Case& c : cases) {
    standin_->SetScript(c.Script);
    // The map is emptied for every case, so the one without configuration does not inherit the
    // endpoint of the case before it.
    env_ = {};
    if (c.Configured) env_["VELMAR_TRANSCRIPTION_ENDPOINT"] = standin_->URL();
    auto request = httpserver::Request::New("POST", "/api/mobile/secretary/transcriptions");
    ASSERT_TRUE(request);
    request->SetBody(c.Body);
    testsupport::ResponseRecorder w;
    routes_->HandleMobileSecretaryTranscription(*request, w);
    EXPECT_EQ(w.Code(), c.Status) << c.Name;
    auto json = base::ParseAnyJson(w.Body());
    ASSERT_TRUE(json) << c.Name << ": " << w.Body();
    // The key follows the status: "text" for 200 and "error" for the others. A missing key reads
    // as an empty string and fails the comparison.
    EXPECT_EQ(json->value(c.Status == 200 ? "text" : "error", ""), c.Answer) << c.Name;
  }
  // The first case's recording went out whole, header included, as "wav".
  auto session = standin_->EndedSession(0);
  ASSERT_TRUE(session);
  EXPECT_NE(session->Frames[0].Data.find(R"("format":"wav")"), std::string::npos);
  std::string sent;
  // The binary frames are joined in order, so the check does not depend on the size of the pieces
  // in which the clip was sent.
  for (const auto& frame : session->Frames) {
    if (frame.Binary) sent += frame.Data;
  }
  EXPECT_EQ(sent, sixty_seconds);
}

}  // namespace
}  // namespace velmar::api::audio
