// The synthesis client against the loopback stand-in of the realtime synthesis service.
#include "internal/speech/qwen_tts_synthesizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/synthesis_standin.h"

namespace velmar::speech {
namespace {

using testsupport::SynthesisScript;
using testsupport::SynthesisStandIn;
using testsupport::SynthesisStep;

// A failed start is only recorded here and gives a null pointer, since EXPECT does not end the
// caller. Each caller therefore asserts on the pointer before using it.
std::unique_ptr<SynthesisStandIn> startStandIn(SynthesisScript script = {}) {
  auto standin = SynthesisStandIn::Start(std::move(script));
  EXPECT_TRUE(standin) << standin.error().Text();
  return standin ? std::move(*standin) : nullptr;
}

// Endpoint and key are padded with spaces, so the target and the Authorization header seen by the
// service also show that the client trims both.
QwenTTSSynthesizer clientOf(const SynthesisStandIn& standin) {
  return {.Endpoint = " " + standin.URL() + " ", .APIKey = " secret-key "};
}

// A text that is not JSON fails the test and is left out, so an index into the result counts
// parsed messages only.
std::vector<base::AnyJson> sent(const testsupport::SynthesisSession& session) {
  std::vector<base::AnyJson> messages;
  for (const std::string& text : session.Messages) {
    auto json = base::ParseAnyJson(text);
    EXPECT_TRUE(json) << text;
    if (json) messages.push_back(*json);
  }
  return messages;
}

// Collects the chunks handed over.
struct Chunks {
  std::vector<std::string> got;
  // The handler keeps a pointer to this object, so the Chunks must stay in place until Stream has
  // returned.
  AudioChunkHandler handler() {
    return [this](std::string_view chunk) {
      got.emplace_back(chunk);
      return base::Ok();
    };
  }
};

TEST(QwenTTSSynthesizer, EndpointAndModel) {
  struct Case {
    std::string Name;
    QwenTTSSynthesizer Client;
    std::string Endpoint;
    std::string RealtimeModel;
  };
  // The model is added after ?, or after & when the endpoint has a query; an endpoint that names a
  // model keeps it, and realtimeModel does not follow. With https the host is built from the
  // trimmed workspace ID and the given host is gone; without a workspace the result is empty. The
  // suffix -realtime is added only where it is missing, and escaping touches only the address: "a
  // b&c" gives "a b&c-realtime", sent as a+b%26c-realtime.
  const std::vector<Case> cases = {
      {"plain ws endpoint", {.Endpoint = " ws://h/rt "}, "ws://h/rt?model=qwen3-tts-flash-realtime",
       "qwen3-tts-flash-realtime"},
      {"its own query", {.Endpoint = "wss://h/rt?a=1"}, "wss://h/rt?a=1&model=qwen3-tts-flash-realtime",
       "qwen3-tts-flash-realtime"},
      {"model= kept", {.Endpoint = "ws://h/rt?model=x"}, "ws://h/rt?model=x", "qwen3-tts-flash-realtime"},
      {"https with a workspace", {.Endpoint = "https://x", .WorkspaceID = " ws1 "},
       "wss://ws1.cn-beijing.maas.aliyuncs.com/api-ws/v1/realtime?model=qwen3-tts-flash-realtime",
       "qwen3-tts-flash-realtime"},
      {"https without a workspace", {.Endpoint = "https://x"}, "", "qwen3-tts-flash-realtime"},
      {"nothing", {}, "", "qwen3-tts-flash-realtime"},
      {"a realtime model kept", {.Endpoint = "ws://h", .Model = " m-realtime "}, "ws://h?model=m-realtime",
       "m-realtime"},
      {"a model escaped", {.Endpoint = "ws://h", .Model = "a b&c"}, "ws://h?model=a+b%26c-realtime",
       "a b&c-realtime"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Client.realtimeEndpoint(), c.Endpoint) << c.Name;
    EXPECT_EQ(c.Client.realtimeModel(), c.RealtimeModel) << c.Name;
  }
}

TEST(QwenTTSSynthesizer, StreamSpeaksTheRealtimeProtocol) {
  // The deltas are 2 and 3 bytes long, which gives chunk_bytes 2, chunks 2 and bytes 5 in the log
  // records below.
  auto standin = startStandIn({.OnCommit = {SynthesisStep::Delta("ab"), SynthesisStep::Delta("cde"),
                                            SynthesisStep::Done()}});
  ASSERT_TRUE(standin);
  auto sink = std::make_shared<testsupport::CapturingSink>();
  QwenTTSSynthesizer client = clientOf(*standin);
  client.Instructions = "平静";  // the default model takes none
  client.Log = logging::NewLogger("info", "json", sink);
  Chunks chunks;
  // The text is trimmed before it is sent and counted: text_chars is 2, the number of characters
  // and not of their 6 UTF-8 bytes.
  ASSERT_TRUE(client.Stream(base::Context(), {.Text = " 你好 ", .AgentID = "a1"}, chunks.handler()));
  EXPECT_EQ(chunks.got, (std::vector<std::string>{"ab", "cde"}));

  auto session = standin->EndedSession(0);
  ASSERT_TRUE(session) << session.error().Text();
  EXPECT_EQ(session->Target, "/rt?model=qwen3-tts-flash-realtime");
  EXPECT_EQ(session->RequestHeaders.Get("Authorization"), "Bearer secret-key");
  EXPECT_EQ(session->RequestHeaders.Get("User-Agent"), "velmar-go");
  // 1000 is WebSocket's normal closure, so the session ended with a close handshake and not with a
  // dropped connection.
  EXPECT_EQ(session->CloseCode, 1000);
  const std::vector<base::AnyJson> want = {
      {{"type", "session.update"},
       {"session",
        {{"mode", "commit"},
         {"voice", "Cherry"},
         {"language_type", "Chinese"},
         {"response_format", "pcm"},
         {"sample_rate", 24000}}}},
      {{"type", "input_text_buffer.append"}, {"text", "你好"}},
      {{"type", "input_text_buffer.commit"}},
      {{"type", "session.finish"}}};
  EXPECT_EQ(sent(*session), want);

  const std::vector<base::Json> records = sink->Records();
  std::vector<std::string> messages;
  for (const base::Json& record : records) {
    messages.push_back(record.value("msg", ""));
    // An absent field takes the default "" or -1 and so fails its comparison.
    EXPECT_EQ(record.value("component", ""), "speech");
    EXPECT_EQ(record.value("provider", ""), "qwen-tts-realtime");
    EXPECT_EQ(record.value("model", ""), "qwen3-tts-flash-realtime");
    EXPECT_EQ(record.value("text_chars", -1), 2);
    if (record.value("msg", "") == "实时语音合成收到首个音频片段") {
      EXPECT_EQ(record.value("chunk_bytes", -1), 2);
    }
    if (record.value("msg", "") == "实时语音合成音频接收完成") {
      EXPECT_EQ(record.value("chunks", -1), 2);
      EXPECT_EQ(record.value("bytes", -1), 5);
    }
  }
  // The order counts as well, and the record of the first audio chunk appears once although two
  // chunks arrive.
  EXPECT_EQ(messages, (std::vector<std::string>{"实时语音合成开始", "实时语音合成会话已创建", "实时语音合成会话已更新",
                                                "实时语音合成文本已提交", "实时语音合成收到首个音频片段",
                                                "实时语音合成音频接收完成", "实时语音合成完成"}));
  // The key has to travel in the request header but must not reach the log, so the sink's whole
  // text is searched.
  EXPECT_EQ(sink->Text().find("secret-key"), std::string::npos) << sink->Text();
}

TEST(QwenTTSSynthesizer, InstructionsGoOnlyToInstructModels) {
  struct Case {
    std::string Name;
    std::string Model;
    std::string RecordInstructions;
    std::string RequestInstructions;
    std::string Sent;  // "" for none
  };
  // The request's instructions win over the client's, and both are trimmed: "X" with " Y " sends
  // Y. Blank ones count as none, and the default model gets none even when both are set.
  const std::vector<Case> cases = {
      {"the default model", "", "X", "Y", ""},
      {"an instruct model, the record's", "qwen3-tts-instruct-flash", " X ", "", "X"},
      {"an instruct model, the request's first", "qwen3-tts-instruct-flash", "X", " Y ", "Y"},
      {"an instruct model without any", "qwen3-tts-instruct-flash", " ", "", ""},
  };
  auto standin = startStandIn();
  ASSERT_TRUE(standin);
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    QwenTTSSynthesizer client = clientOf(*standin);
    client.Model = c.Model;
    client.Instructions = c.RecordInstructions;
    Chunks chunks;
    ASSERT_TRUE(client.Stream(base::Context(), {.Text = "t", .Instructions = c.RequestInstructions}, chunks.handler()))
        << c.Name;
    auto session = standin->EndedSession(index);
    ASSERT_TRUE(session) << session.error().Text();
    // This has to be a copy, because the vector returned by sent is gone at the end of the
    // statement.
    const base::AnyJson update = sent(*session).at(0);
    const base::AnyJson& options = update["session"];
    // None means that the key is absent, which value with its default could not tell from an empty
    // string.
    if (c.Sent.empty()) {
      EXPECT_FALSE(options.contains("instructions")) << c.Name << update.dump();
    } else {
      EXPECT_EQ(options.value("instructions", ""), c.Sent) << c.Name;
    }
  }
}

TEST(QwenTTSSynthesizer, StreamFailures) {
  struct Case {
    std::string Name;
    std::vector<SynthesisStep> Steps;
    std::string Error;  // the whole text, or its beginning when Prefix
    bool Prefix = false;
    size_t Chunks = 0;
  };
  // The service's code and message are joined with " | " and an empty part is dropped: E1 and bad
  // give "E1 | bad", bad alone gives "bad", and with neither the colon goes too. For messages that
  // cannot be read a cause follows the prefix, so only the beginning is compared.
  const std::vector<Case> cases = {
      {"a delta decoding to nothing", {SynthesisStep::EmptyDelta()}, "解析阿里实时语音合成音频失败"},
      {"done before audio", {SynthesisStep::Done()}, "阿里实时语音合成没有返回音频"},
      {"an oversized message", {SynthesisStep::Oversized()}, "读取阿里实时语音合成结果失败: ", true},
      {"a binary message", {SynthesisStep::Binary()}, "读取阿里实时语音合成结果失败: ", true},
      {"an error after three deltas",
       {SynthesisStep::Delta("1"), SynthesisStep::Delta("2"), SynthesisStep::Delta("3"),
        SynthesisStep::Error("E1", "bad")},
       "阿里实时语音合成任务失败: E1 | bad",
       false,
       3},
      {"an error with only a message", {SynthesisStep::Error("", "bad")}, "阿里实时语音合成任务失败: bad"},
      {"an error without details", {SynthesisStep::Error("", "")}, "阿里实时语音合成任务失败"},
  };
  auto standin = startStandIn();
  ASSERT_TRUE(standin);
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    // The script is replaced before the client connects, so this case's steps are in place when
    // its commit arrives.
    standin->SetScript({.OnCommit = c.Steps});
    Chunks chunks;
    base::Status result = clientOf(*standin).Stream(base::Context(), {.Text = "t"}, chunks.handler());
    ASSERT_FALSE(result) << c.Name;
    if (c.Prefix) {
      EXPECT_TRUE(result.error().Text().starts_with(c.Error)) << c.Name << ": " << result.error().Text();
      EXPECT_GT(result.error().Text().size(), c.Error.size()) << c.Name << ": the cause follows";
    } else {
      EXPECT_EQ(result.error().Text(), c.Error) << c.Name;
    }
    // Chunks delivered before a failure are not taken back: the three deltas ahead of E1 have
    // reached the handler when Stream returns its error.
    EXPECT_EQ(chunks.got.size(), c.Chunks) << c.Name;
    auto session = standin->EndedSession(index);
    ASSERT_TRUE(session) << session.error().Text();
    for (const base::AnyJson& message : sent(*session)) {
      EXPECT_NE(message.value("type", ""), "session.finish") << c.Name << ": finished after a failure";
    }
  }
}

TEST(QwenTTSSynthesizer, AHandlerErrorEndsTheSynthesisUnchanged) {
  auto standin = startStandIn();
  ASSERT_TRUE(standin);
  const base::Error stop = base::Error::New("listener left");
  base::Status result = clientOf(*standin).Stream(base::Context(), {.Text = "t"},
                                                  [&](std::string_view) { return base::Fail(stop); });
  ASSERT_FALSE(result);
  EXPECT_TRUE(base::Is(result.error(), stop));
  EXPECT_EQ(result.error().Text(), "listener left");
}

TEST(QwenTTSSynthesizer, RefusalsBeforeAnyConnection) {
  auto standin = startStandIn();
  ASSERT_TRUE(standin);
  struct Case {
    std::string Name;
    QwenTTSSynthesizer Client;
    std::string Text;
    bool Handler;
    std::string Error;
  };
  const std::vector<Case> cases = {
      {"blank text", clientOf(*standin), " \n\t ", true, "请输入要朗读的文字"},
      {"no key", {.Endpoint = standin->URL()}, "t", true, "请先配置阿里语音合成 API Key 和 Workspace ID"},
      {"an https endpoint without a workspace", {.Endpoint = "https://x", .APIKey = "k"}, "t", true,
       "请先配置阿里语音合成 API Key 和 Workspace ID"},
      {"no handler", clientOf(*standin), "t", false, "语音播放暂时不可用，请稍后重试"},
  };
  for (const Case& c : cases) {
    Chunks chunks;
    // A default-constructed AudioChunkHandler is empty, which is how the last case passes no
    // handler.
    base::Status result =
        c.Client.Stream(base::Context(), {.Text = c.Text}, c.Handler ? chunks.handler() : AudioChunkHandler());
    ASSERT_FALSE(result) << c.Name;
    EXPECT_EQ(result.error().Text(), c.Error) << c.Name;
  }
  EXPECT_TRUE(standin->Sessions().empty());
}

// The text is compared whole: a failure to connect is reported without its cause, unlike a failure
// to read, which appends one.
TEST(QwenTTSSynthesizer, ARefusedConnectionFailsToConnect) {
  // A port nobody listens on.
  QwenTTSSynthesizer client{.Endpoint = "ws://127.0.0.1:9/rt", .APIKey = "k"};
  Chunks chunks;
  base::Status result = client.Stream(base::Context(), {.Text = "t"}, chunks.handler());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "连接阿里实时语音合成服务失败");
}

}  // namespace
}  // namespace velmar::speech
