// The voice endpoints on the running program, recognising with the loopback stand-in of the
// recognition service: live transcription over the WebSocket, its origin rule, and a key and model
// saved in the settings serving the next recognition without a restart, never showing in the log.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/httpserver/websocket.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/http_client.h"
#include "tests/support/recognition_standin.h"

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
    env["VELMAR_TRANSCRIPTION_ENDPOINT"] = standin_->URL();
    serving_.emplace(StartServing(env));
    ASSERT_TRUE(serving_->health.has_value()) << serving_->child.Output();
  }

  void TearDown() override {
    if (serving_) {
      serving_->child.Signal(SIGTERM);
      EXPECT_EQ(serving_->child.Wait(10s), 0) << serving_->child.Output();
    }
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

  base::Result<std::unique_ptr<WebSocket>> Live(std::vector<std::pair<std::string, std::string>> headers = {}) {
    return httpserver::DialWebSocket(base::Context(), "ws://" + Addr() + "/api/audio/transcriptions/stream",
                                     {.Headers = std::move(headers)});
  }

  // Speaks one clip and stops; every event, and the close status the program ended with.
  std::pair<std::vector<base::AnyJson>, int> SpeakAndStop() {
    auto ws = Live();
    EXPECT_TRUE(ws) << ws.error().Text();
    if (!ws) return {};
    EXPECT_TRUE((*ws)->Write(base::Context(), WebSocketMessageType::kBinary, std::string(3200, '\0')));
    EXPECT_TRUE((*ws)->Write(base::Context(), WebSocketMessageType::kText, R"({"type":"stop"})"));
    std::vector<base::AnyJson> events;
    for (;;) {
      auto message = (*ws)->Read(base::Context());
      if (!message) {
        const auto* status = message.error().As<httpserver::WebSocketCloseStatus>();
        return {events, status ? status->Code : 0};
      }
      auto json = base::ParseAnyJson(message->Data);
      EXPECT_TRUE(json) << message->Data;
      if (json) events.push_back(*json);
    }
  }

  static base::AnyJson Event(std::string type, std::string text, std::string message, bool final) {
    return {{"type", type}, {"text", text}, {"message", message}, {"final", final}};
  }

  int Put(std::string_view target, const base::Json& body) {
    auto resp = testsupport::Fetch(Addr(), "PUT", target, {{"Content-Type", "application/json"}}, base::EncodeJson(body));
    EXPECT_TRUE(resp);
    return resp ? resp->status : 0;
  }

  std::unique_ptr<testsupport::RecognitionStandIn> standin_;
  std::optional<Serving> serving_;
};

TEST_F(VoiceProgram, LiveTranscriptionStreamsTheTextAndEndsWithDone) {
  Serve({{"VELMAR_TRANSCRIPTION_API_KEY", "k"}});
  auto [events, close_code] = SpeakAndStop();
  const std::vector<base::AnyJson> want = {Event("transcript", "A", "", false), Event("transcript", "AB", "", true),
                                           Event("transcript", "ABC", "", false), Event("done", "ABC", "", true)};
  EXPECT_EQ(events, want);
  EXPECT_EQ(close_code, 1000);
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
  auto [unconfigured, unconfigured_close] = SpeakAndStop();
  EXPECT_EQ(unconfigured, std::vector<base::AnyJson>{
                              Event("error", "", "请先配置阿里语音识别 API Key 和 Workspace ID", false)});
  EXPECT_TRUE(standin_->Sessions().empty());

  const std::string key = "sk-speech-e2e-secret";
  ASSERT_EQ(Put("/api/settings/transcription", {{"api_key", key}}), 200);
  auto [heard, heard_close] = SpeakAndStop();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), Event("done", "ABC", "", true));
  auto first = standin_->EndedSession(0);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->RequestHeaders.Get("Authorization"), "Bearer " + key);
  EXPECT_NE(first->Frames[0].Data.find(R"("model":"paraformer-realtime-v2")"), std::string::npos);

  ASSERT_EQ(Put("/api/settings/transcription", {{"model", "paraformer-v9"}}), 200);
  auto [again, again_close] = SpeakAndStop();
  EXPECT_EQ(again.back(), Event("done", "ABC", "", true));
  auto second = standin_->EndedSession(1);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(second->RequestHeaders.Get("Authorization"), "Bearer " + key);
  EXPECT_NE(second->Frames[0].Data.find(R"("model":"paraformer-v9")"), std::string::npos);

  serving_->child.Signal(SIGTERM);
  EXPECT_EQ(serving_->child.Wait(10s), 0);
  EXPECT_EQ(serving_->child.Output().find(key), std::string::npos);
  serving_.reset();
}

}  // namespace
}  // namespace velmar
