/*
 * Speaks a text over one WebSocket connection, in lock step with the service. Stream refuses
 * unusable input first, then dials and waits for the session, sends its settings, waits for their
 * confirmation, appends and commits the text, hands each decoded audio chunk to the handler, and
 * finally ends the session. Each step relies on the one before it, so their order must stay. The
 * helpers send and readEvent carry the messages and turn failures into the errors defined here,
 * and waitEvent skips to an awaited event. One context with a deadline bounds the whole exchange,
 * and nothing is kept between calls.
 */
#include "internal/speech/qwen_tts_synthesizer.h"

#include <memory>
#include <optional>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/httpclient/proxy.h"
#include "internal/httpclient/url.h"
#include "internal/httpserver/websocket.h"
#include "internal/speech/dashscope_transcriber.h"

namespace velmar::speech {

// This error and kErrNothingToSpeak have kinds that point at the configuration or the input; the
// others are all kUnavailable.
const base::Error kErrSynthesisNotConfigured = base::Error::Sentinel(
    "请先配置阿里语音合成 API Key 和 Workspace ID", base::ErrorKind::kFailedPrecondition);
const base::Error kErrNothingToSpeak =
    base::Error::Sentinel("请输入要朗读的文字", base::ErrorKind::kInvalidArgument);
const base::Error kErrPlaybackUnavailable =
    base::Error::Sentinel("语音播放暂时不可用，请稍后重试", base::ErrorKind::kUnavailable);
const base::Error kErrSynthesisConnect =
    base::Error::Sentinel("连接阿里实时语音合成服务失败", base::ErrorKind::kUnavailable);
const base::Error kErrSynthesisConfigure =
    base::Error::Sentinel("配置阿里实时语音合成会话失败", base::ErrorKind::kUnavailable);
const base::Error kErrSynthesisSendText =
    base::Error::Sentinel("发送语音合成文本失败", base::ErrorKind::kUnavailable);
const base::Error kErrSynthesisCommitText =
    base::Error::Sentinel("提交语音合成文本失败", base::ErrorKind::kUnavailable);
const base::Error kErrSynthesisFinish =
    base::Error::Sentinel("结束实时语音合成会话失败", base::ErrorKind::kUnavailable);
const base::Error kErrSynthesisRead =
    base::Error::Sentinel("读取阿里实时语音合成结果失败", base::ErrorKind::kUnavailable);
const base::Error kErrSynthesisAudioInvalid =
    base::Error::Sentinel("解析阿里实时语音合成音频失败", base::ErrorKind::kUnavailable);
const base::Error kErrSynthesisTaskFailed =
    base::Error::Sentinel("阿里实时语音合成任务失败", base::ErrorKind::kUnavailable);
const base::Error kErrSynthesisNoAudio =
    base::Error::Sentinel("阿里实时语音合成没有返回音频", base::ErrorKind::kUnavailable);

namespace {

using httpserver::WebSocket;
using httpserver::WebSocketMessageType;

std::string trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

// A value of blanks counts as empty: " Cherry " gives "Cherry" and "  " gives the fallback.
std::string orDefault(std::string_view value, std::string_view fallback) {
  std::string own = trimmed(value);
  return own.empty() ? std::string(fallback) : own;
}

// sentinel (its text, and Is finds it), carrying the failure that led to it for whoever debugs it.
base::Error because(const base::Error& sentinel, const base::Error& cause) {
  return base::Error::WithPayload(sentinel.Text(), cause, sentinel);
}

// The service's "error" object as a failure: its non-empty code, message, type and param.
base::Error serviceError(const base::AnyJson& event) {
  // For example, code "E1", message " busy " and an empty type give "阿里实时语音合成任务失败: E1 | busy". A
  // field that is not a string is skipped, and with nothing usable the plain sentinel is returned
  // without a colon.
  std::string details;
  if (auto it = event.find("error"); it != event.end() && it->is_object()) {
    for (std::string_view key : {"code", "message", "type", "param"}) {
      auto field = it->find(key);
      if (field == it->end() || !field->is_string()) continue;
      std::string value = trimmed(field->get<std::string>());
      if (value.empty()) continue;
      if (!details.empty()) details += " | ";
      details += value;
    }
  }
  if (details.empty()) return kErrSynthesisTaskFailed;
  return base::Error::WrapWithText(kErrSynthesisTaskFailed.Text() + ": " + details, kErrSynthesisTaskFailed);
}

// The next service event, a JSON object; a read failure, a binary message or a message that is not
// JSON fails with kErrSynthesisRead followed by the cause's text.
base::Result<base::AnyJson> readEvent(WebSocket& ws, const base::Context& ctx) {
  auto message = ws.Read(ctx);
  if (!message) return base::Fail(base::Error::Wrap(kErrSynthesisRead.Text(), message.error()));
  // Audio comes as Base64 text inside JSON events, so a binary message has no place in this
  // protocol and ends the synthesis.
  if (message->Type == WebSocketMessageType::kBinary) {
    return base::Fail(base::Error::WrapWithText(kErrSynthesisRead.Text() + ": 收到二进制消息", kErrSynthesisRead));
  }
  auto parsed = base::ParseAnyJson(message->Data);
  if (!parsed) return base::Fail(base::Error::Wrap(kErrSynthesisRead.Text(), parsed.error()));
  // Callers look up members by name, so valid JSON such as an array or a bare number is refused
  // here.
  if (!parsed->is_object()) {
    return base::Fail(base::Error::WrapWithText(kErrSynthesisRead.Text() + ": 消息不是 JSON 对象", kErrSynthesisRead));
  }
  return std::move(*parsed);
}

// A missing or non-string type gives "", which matches no awaited event, so such a message is
// skipped and not treated as a failure.
std::string eventType(const base::AnyJson& event) {
  auto it = event.find("type");
  return it != event.end() && it->is_string() ? it->get<std::string>() : "";
}

// Reads until an event of the given type; an "error" event fails with the service's error.
base::Status waitEvent(WebSocket& ws, const base::Context& ctx, std::string_view type) {
  // Other events are read and dropped, so this must not be used while audio is expected. The loop
  // has no limit of its own: it ends with the awaited event, an "error" event or a failed read,
  // which includes the context's deadline.
  for (;;) {
    VELMAR_ASSIGN_OR_RETURN(base::AnyJson event, readEvent(ws, ctx));
    const std::string got = eventType(event);
    if (got == "error") return base::Fail(serviceError(event));
    if (got == type) return base::Ok();
  }
}

// on_failure names the protocol step that failed. Its text is all the user sees, with the write
// error kept behind it.
base::Status send(WebSocket& ws, const base::Context& ctx, const base::Json& message,
                  const base::Error& on_failure) {
  if (auto sent = ws.Write(ctx, WebSocketMessageType::kText, base::EncodeJson(message)); !sent) {
    return base::Fail(because(on_failure, sent.error()));
  }
  return base::Ok();
}

}  // namespace

std::string QwenTTSSynthesizer::model() const { return orDefault(Model, kDefaultSynthesisModel); }

// "qwen3-tts-flash" becomes "qwen3-tts-flash-realtime", and a name that already ends so is not
// given the suffix twice.
std::string QwenTTSSynthesizer::realtimeModel() const {
  std::string name = model();
  return name.ends_with("-realtime") ? name : name + "-realtime";
}

std::string QwenTTSSynthesizer::realtimeEndpoint() const {
  const std::string endpoint = trimmed(Endpoint);
  const std::string model_query = "model=" + httpclient::QueryEscape(realtimeModel());
  if (endpoint.starts_with("ws://") || endpoint.starts_with("wss://")) {
    // A URL that already names a model is used unchanged. The log lines and the check for
    // "instruct" in Stream still go by Model.
    if (endpoint.find("model=") != std::string::npos) return endpoint;
    return endpoint + (endpoint.find('?') != std::string::npos ? "&" : "?") + model_query;
  }
  const std::string workspace = trimmed(WorkspaceID);
  if (workspace.empty()) return "";
  return "wss://" + workspace + "." + std::string(kDashScopeRegionalDomain) + "/api-ws/v1/realtime?" + model_query;
}

base::Status QwenTTSSynthesizer::Stream(const base::Context& ctx, const SynthesisRequest& request,
                                        const AudioChunkHandler& handler) const {
  const std::string key = trimmed(APIKey);
  const std::string endpoint = realtimeEndpoint();
  // An empty endpoint means that neither a WebSocket URL nor a workspace is set. These three
  // refusals come before the first log line, so a refused call leaves no trace in the log.
  if (key.empty() || endpoint.empty()) return base::Fail(kErrSynthesisNotConfigured);
  const std::string text = trimmed(request.Text);
  if (text.empty()) return base::Fail(kErrNothingToSpeak);
  if (!handler) return base::Fail(kErrPlaybackUnavailable);

  const std::string realtime_model = realtimeModel();
  const logging::Logger log = Log.With({{"component", "speech"},
                                        {"provider", "qwen-tts-realtime"},
                                        {"model", realtime_model},
                                        {"text_chars", static_cast<int64_t>(base::utf8::CharacterCount(text))}});
  const base::Clock& clock = Clock != nullptr ? *Clock : base::SystemClock();
  const base::Clock::MonotonicTime started = clock.Monotonic();
  log.Info("实时语音合成开始");

  // The bound starts before the dial and covers every later read and write, time spent in the
  // handler included. The context derives from ctx, so the caller's cancellation ends the
  // synthesis too.
  auto [op_ctx, cancel_op] =
      base::WithTimeout(ctx, Timeout > base::Duration::zero() ? Timeout : kDefaultSynthesisTimeout, clock);
  // The proxy the environment's variables name, if any; an unusable one fails the connection.
  base::Result<std::unique_ptr<WebSocket>> connected = std::unexpected(base::Error::New(""));
  // A proxy failure is stored in connected like a dial failure, so both take the same path below:
  // one warning and kErrSynthesisConnect. Either branch replaces the placeholder error.
  if (auto proxy = httpclient::ChooseWebSocketProxy({}, endpoint, httpclient::ProcessEnv()); !proxy) {
    connected = std::unexpected(proxy.error());
  } else {
    // Base64 turns 3 bytes into 4 characters, so a message at the limit of 4194304 holds a little
    // under 3145728 bytes of audio, about 65 s at 24000 two-byte samples a second.
    connected = httpserver::DialWebSocket(
        op_ctx, endpoint,
        {.Headers = {{"Authorization", "Bearer " + key}, {"User-Agent", orDefault(UserAgent, kDefaultSpeechUserAgent)}},
         .ReadLimit = kSynthesisMessageLimit,
         .ProxyURL = std::move(proxy->proxy_url)});
  }
  if (!connected) {
    log.Warn("实时语音合成连接失败", logging::DurationMS(clock, started),
             logging::ErrorAttr(connected.error()));
    // This return does not reach the clean-up at the end of the function, so it releases the
    // context itself.
    cancel_op();
    return base::Fail(because(kErrSynthesisConnect, connected.error()));
  }
  std::unique_ptr<WebSocket> ws = std::move(*connected);

  // Runs once the connection exists; its end closes the connection normally, whatever the outcome.
  auto synthesise = [&]() -> base::Status {
    // The service speaks first: nothing is sent until it has announced the session.
    if (auto created = waitEvent(*ws, op_ctx, "session.created"); !created) {
      log.Warn("实时语音合成等待会话创建失败", logging::DurationMS(clock, started),
               logging::ErrorAttr(created.error()));
      return created;
    }
    log.Info("实时语音合成会话已创建", logging::DurationMS(clock, started));

    // The "commit" mode goes with the explicit input_text_buffer.commit below. Format and rate are
    // fixed, because the handler receives bare samples with nothing to describe them.
    base::Json session = {{"mode", "commit"},
                          {"voice", orDefault(Voice, kDefaultSynthesisVoice)},
                          {"language_type", orDefault(Language, kDefaultSynthesisLanguage)},
                          {"response_format", "pcm"},
                          {"sample_rate", kSynthesisSampleRate}};
    // The request's style comes before the record's, and a blank one falls back to it. If both are
    // blank, or the model does not take instructions, the key is left out entirely.
    if (realtime_model.find("instruct") != std::string::npos) {
      std::string instructions = trimmed(request.Instructions);
      if (instructions.empty()) instructions = trimmed(Instructions);
      if (!instructions.empty()) session["instructions"] = instructions;
    }
    // VELMAR_TRY returns from the lambda, not from Stream, so the connection is still closed after
    // a failure.
    VELMAR_TRY(send(*ws, op_ctx, {{"type", "session.update"}, {"session", session}}, kErrSynthesisConfigure));
    // The text waits for this confirmation, so that the voice and format are in force before any
    // of it is spoken.
    if (auto updated = waitEvent(*ws, op_ctx, "session.updated"); !updated) {
      log.Warn("实时语音合成等待会话更新失败", logging::DurationMS(clock, started),
               logging::ErrorAttr(updated.error()));
      return updated;
    }
    log.Info("实时语音合成会话已更新");

    VELMAR_TRY(send(*ws, op_ctx, {{"type", "input_text_buffer.append"}, {"text", text}}, kErrSynthesisSendText));
    VELMAR_TRY(send(*ws, op_ctx, {{"type", "input_text_buffer.commit"}}, kErrSynthesisCommitText));
    log.Info("实时语音合成文本已提交");

    // Called on the spot, so that every way receiving can fail, a refusal by the handler included,
    // comes out as one status and is logged in one place below.
    auto collected = [&]() -> base::Status {
      int64_t chunks = 0;
      int64_t bytes = 0;
      for (;;) {
        VELMAR_ASSIGN_OR_RETURN(base::AnyJson event, readEvent(*ws, op_ctx));
        const std::string type = eventType(event);
        // Leaves only the loop: a response that is done without any audio still has to fail the
        // check for zero chunks.
        if (type == "response.done") break;
        if (type == "error") return base::Fail(serviceError(event));
        if (type != "response.audio.delta") continue;
        auto delta = event.find("delta");
        // Stays unset when the delta is missing, is not a string or does not decode. An empty
        // decoded chunk is refused as well, so the handler is never called without data.
        std::optional<std::string> audio;
        if (delta != event.end() && delta->is_string()) {
          if (auto decoded = base::Base64Decode(delta->get_ref<const std::string&>())) audio = std::move(*decoded);
        }
        if (!audio || audio->empty()) return base::Fail(kErrSynthesisAudioInvalid);
        // chunks grows only after the handler has accepted a chunk, so this line is logged once
        // and shows how long the listener waited for the first sound.
        if (chunks == 0) {
          log.Info("实时语音合成收到首个音频片段", logging::DurationMS(clock, started),
                   logging::Attr("chunk_bytes", static_cast<int64_t>(audio->size())));
        }
        // The handler runs between two reads, so a slow one delays the next event and uses up the
        // deadline. The view it gets points into audio, which is gone after this iteration: a
        // handler that keeps the data must copy it.
        VELMAR_TRY(handler(*audio));
        ++chunks;
        bytes += static_cast<int64_t>(audio->size());
      }
      if (chunks == 0) return base::Fail(kErrSynthesisNoAudio);
      log.Info("实时语音合成音频接收完成", logging::DurationMS(clock, started),
               logging::Attr("chunks", chunks), logging::Attr("bytes", bytes));
      return base::Ok();
    }();
    if (!collected) {
      log.Warn("实时语音合成音频接收失败", logging::DurationMS(clock, started),
               logging::ErrorAttr(collected.error()));
      return collected;
    }

    // Sent only after the last audio. A failure from here on still fails the call, although the
    // handler has already received everything.
    VELMAR_TRY(send(*ws, op_ctx, {{"type", "session.finish"}}, kErrSynthesisFinish));
    if (auto finished = waitEvent(*ws, op_ctx, "session.finished"); !finished) {
      log.Warn("实时语音合成等待会话结束失败", logging::DurationMS(clock, started),
               logging::ErrorAttr(finished.error()));
      return finished;
    }
    log.Info("实时语音合成完成", logging::DurationMS(clock, started));
    return base::Ok();
  };
  // Every outcome of the exchange passes through here, so the close and the cancel are written
  // once. The result of closing is dropped so that it cannot replace the outcome.
  base::Status outcome = synthesise();
  (void)ws->Close(httpserver::kWebSocketNormalClosure, "");
  cancel_op();
  return outcome;
}

}  // namespace velmar::speech
