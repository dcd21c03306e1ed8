/*
 * Turns audio into text over a WebSocket to the DashScope recognition service. A complete
 * recording is cut into chunks, put in a queue that is already closed, and sent down the same path
 * as live audio. That path checks the configuration, connects, sends run-task and waits for
 * task-started. Then a second thread sends the audio and finish-task while the calling thread
 * reads results until task-finished. Both threads share the socket and one deadline, and the
 * sender's outcome is weighed against the reader's before a text is returned.
 */
#include "internal/speech/dashscope_transcriber.h"

#include <uuid/uuid.h>

#include <optional>
#include <thread>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpclient/proxy.h"
#include "internal/httpserver/websocket.h"

namespace velmar::speech {

// The kinds separate who can act: kFailedPrecondition for missing configuration, kInvalidArgument
// for audio without usable content, kUnavailable for trouble with the service or the connection.
const base::Error kErrTranscriptionNotConfigured = base::Error::Sentinel(
    "请先配置阿里语音识别 API Key 和 Workspace ID", base::ErrorKind::kFailedPrecondition);
const base::Error kErrNoAudioReceived =
    base::Error::Sentinel("没有收到可识别的语音内容", base::ErrorKind::kInvalidArgument);
const base::Error kErrTranscriptionConnect =
    base::Error::Sentinel("连接阿里语音识别服务失败", base::ErrorKind::kUnavailable);
const base::Error kErrTranscriptionStart =
    base::Error::Sentinel("启动阿里语音识别任务失败", base::ErrorKind::kUnavailable);
const base::Error kErrTranscriptionSendAudio =
    base::Error::Sentinel("发送语音内容失败", base::ErrorKind::kUnavailable);
const base::Error kErrTranscriptionFinish =
    base::Error::Sentinel("结束阿里语音识别任务失败", base::ErrorKind::kUnavailable);
const base::Error kErrTranscriptionRead =
    base::Error::Sentinel("读取阿里语音识别结果失败", base::ErrorKind::kUnavailable);
const base::Error kErrTranscriptionParse =
    base::Error::Sentinel("解析阿里语音识别结果失败", base::ErrorKind::kUnavailable);
const base::Error kErrTranscriptionTaskFailed =
    base::Error::Sentinel("阿里语音识别任务失败", base::ErrorKind::kUnavailable);
const base::Error kErrNoSpeechRecognized =
    base::Error::Sentinel("没有识别到语音内容", base::ErrorKind::kInvalidArgument);

namespace {

using httpserver::WebSocket;
using httpserver::WebSocketMessageType;

std::string trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

// sentinel (its text, and Is finds it), carrying the failure that led to it as a payload for
// whoever debugs it.
base::Error because(const base::Error& sentinel, const base::Error& cause) {
  return base::Error::WithPayload(sentinel.Text(), cause, sentinel);
}

// A random UUID in lower case: 36 characters, plus the terminating zero that makes the buffer 37.
// One recognition uses the same ID in run-task and finish-task.
std::string newTaskID() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

// The parts of a service event that recognition acts on.
struct ServiceEvent {
  std::string Event;  // "" for a binary message
  std::string Text;
  bool Heartbeat = false;
  bool SentenceEnd = false;
};

// Reads one message and reduces it to a ServiceEvent. Missing members or members of another type
// leave the defaults in place; only a failed read, text that is not JSON, or task-failed is an
// error.
base::Result<ServiceEvent> readServiceEvent(WebSocket& ws, const base::Context& ctx) {
  auto message = ws.Read(ctx);
  if (!message) return base::Fail(because(kErrTranscriptionRead, message.error()));
  // The empty event name matches nothing the callers look for, so both reading loops skip a binary
  // message.
  if (message->Type == WebSocketMessageType::kBinary) return ServiceEvent{};
  auto parsed = base::ParseAnyJson(message->Data);
  if (!parsed) return base::Fail(because(kErrTranscriptionParse, parsed.error()));
  ServiceEvent event;
  const base::AnyJson& json = *parsed;
  auto text_at = [](const base::AnyJson& object, std::string_view key) -> std::string {
    if (!object.is_object()) return "";
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : "";
  };
  // Returns a pointer into the parsed document, or null when the object or the key is absent. The
  // pointers are valid only while `parsed` lives, so the event copies what it keeps.
  auto member = [](const base::AnyJson& object, std::string_view key) -> const base::AnyJson* {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  };
  if (const base::AnyJson* header = member(json, "header")) event.Event = text_at(*header, "event");
  const base::AnyJson* payload = member(json, "payload");
  const base::AnyJson* output = payload ? member(*payload, "output") : nullptr;
  if (const base::AnyJson* sentence = output ? member(*output, "sentence") : nullptr) {
    event.Text = text_at(*sentence, "text");
    const base::AnyJson* heartbeat = member(*sentence, "heartbeat");
    event.Heartbeat = heartbeat && heartbeat->is_boolean() && heartbeat->get<bool>();
    const base::AnyJson* end = member(*sentence, "sentence_end");
    event.SentenceEnd = end && end->is_boolean() && end->get<bool>();
  }
  // Handled here so that the wait for task-started and the result loop both end on it without
  // checks of their own.
  if (event.Event == "task-failed") return base::Fail(kErrTranscriptionTaskFailed);
  return event;
}

std::string runTaskMessage(const std::string& task_id, const std::string& model, const std::string& format,
                           int sample_rate, const std::vector<std::string>& languages) {
  base::Json hints = base::Json::array();
  for (const std::string& language : languages) hints.push_back(language);
  base::Json message = {{"header", {{"action", "run-task"}, {"task_id", task_id}, {"streaming", "duplex"}}},
                        {"payload",
                         {{"task_group", "audio"},
                          {"task", "asr"},
                          {"function", "recognition"},
                          {"model", model},
                          {"parameters",
                           {{"format", format},
                            {"sample_rate", sample_rate},
                            {"language_hints", hints},
                            {"punctuation_prediction_enabled", true}}},
                          {"input", base::Json::object()}}}};
  return base::EncodeJson(message);
}

std::string finishTaskMessage(const std::string& task_id) {
  base::Json message = {
      {"header", {{"action", "finish-task"}, {"task_id", task_id}, {"streaming", "duplex"}}},
      {"payload", {{"input", base::Json::object()}}}};
  return base::EncodeJson(message);
}

// Forwards the queue's chunks until it is closed (then finish-task) or ctx ends (then its error).
base::Status sendAudio(WebSocket& ws, const base::Context& ctx, AudioQueue& audio,
                       const std::string& task_id) {
  for (;;) {
    std::optional<std::string> chunk = audio.Receive(ctx);
    // Comes before the test for a missing chunk because an ended context can also leave the queue
    // without one. In the other order, a cancellation would pass for the end of the audio and
    // finish-task would be sent.
    if (std::optional<base::Error> err = ctx.Err()) return base::Fail(*err);
    if (!chunk) break;
    if (chunk->empty()) continue;
    if (auto sent = ws.Write(ctx, WebSocketMessageType::kBinary, *chunk); !sent) {
      // A write can fail just because the context ended. Returning the context's error lets
      // StreamTranscribe tell a cancellation or a deadline from a real send failure.
      if (std::optional<base::Error> err = ctx.Err()) return base::Fail(*err);
      return base::Fail(because(kErrTranscriptionSendAudio, sent.error()));
    }
  }
  if (auto sent = ws.Write(ctx, WebSocketMessageType::kText, finishTaskMessage(task_id)); !sent) {
    return base::Fail(because(kErrTranscriptionFinish, sent.error()));
  }
  return base::Ok();
}

// Reads results until the task finishes; the text so far goes to handler after each real result.
base::Result<std::string> collectResults(WebSocket& ws, const base::Context& ctx,
                                         const TranscriptionUpdateHandler& handler) {
  // Ended sentences accumulate in `finished`, while `in_progress` holds the latest version of the
  // open one. Results "ab", "abc" with sentence_end, then "d" give the handler "ab", "abc" and
  // "abcd".
  std::string finished;
  std::string in_progress;
  for (;;) {
    VELMAR_ASSIGN_OR_RETURN(ServiceEvent event, readServiceEvent(ws, ctx));
    if (event.Event == "task-finished") break;
    if (event.Event != "result-generated" || event.Heartbeat) continue;
    std::string text = trimmed(event.Text);
    if (text.empty()) continue;
    if (event.SentenceEnd) {
      finished += text;
      // The ended sentence replaces its interim versions; without the clear its text would appear
      // twice.
      in_progress.clear();
    } else {
      in_progress = std::move(text);
    }
    // An error from the handler ends the recognition and becomes its result. Transcribe passes no
    // handler, hence the test.
    if (handler) VELMAR_TRY(handler({.Text = finished + in_progress, .Final = event.SentenceEnd}));
  }
  // A sentence the service never marked as ended still counts.
  return finished + in_progress;
}

}  // namespace

std::string DashScopeTranscriber::endpoint() const {
  std::string explicit_endpoint = trimmed(Endpoint);
  if (!explicit_endpoint.empty()) return explicit_endpoint;
  return "wss://" + trimmed(WorkspaceID) + "." + std::string(kDashScopeRegionalDomain) +
         "/api-ws/v1/inference";
}

std::string DashScopeTranscriber::model() const {
  std::string name = trimmed(Model);
  return name.empty() ? std::string(kDefaultRecognitionModel) : name;
}

base::Result<std::string> DashScopeTranscriber::Transcribe(const base::Context& ctx,
                                                           const TranscriptionRequest& request) const {
  if (request.Audio.empty()) return base::Fail(kErrNoAudioReceived);
  // Rounds up, so one byte more than a full chunk makes two chunks. The queue gets exactly that
  // capacity because nothing reads from it yet: each TrySend below must find room, or audio would
  // be lost.
  const size_t chunks = (request.Audio.size() + kAudioChunkBytes - 1) / kAudioChunkBytes;
  auto audio = std::make_shared<AudioQueue>(chunks);
  for (size_t at = 0; at < request.Audio.size(); at += kAudioChunkBytes) {
    audio->TrySend(request.Audio.substr(at, kAudioChunkBytes));
  }
  // The closed queue is what makes the sender leave its loop and send finish-task once the chunks
  // are gone.
  audio->Close();
  return StreamTranscribe(ctx,
                          {.Audio = audio,
                           .Format = request.Format,
                           .SampleRate = request.SampleRate,
                           .Languages = request.Languages},
                          nullptr);
}

// Blocks until the recognition ends. The handler runs on the calling thread, so a slow handler
// delays the reading of further results. For live audio the caller closes the queue to mark the
// end of speech.
base::Result<std::string> DashScopeTranscriber::StreamTranscribe(
    const base::Context& ctx, const StreamingTranscriptionRequest& request,
    const TranscriptionUpdateHandler& handler) const {
  const std::string key = trimmed(APIKey);
  const std::string workspace = trimmed(WorkspaceID);
  if (key.empty() || (workspace.empty() && trimmed(Endpoint).empty())) {
    return base::Fail(kErrTranscriptionNotConfigured);
  }
  if (!request.Audio) return base::Fail(kErrNoAudioReceived);

  // One deadline covers connecting, starting, sending and reading, so for live audio it also
  // includes the time spent speaking. A zero or negative Timeout selects the default.
  auto [op_ctx, cancel_op] =
      base::WithTimeout(ctx, Timeout > base::Duration::zero() ? Timeout : kDefaultRecognitionTimeout,
                        Clock != nullptr ? *Clock : base::SystemClock());
  httpserver::WebSocketDialOptions dial{
      .Headers = {{"Authorization", "Bearer " + key}, {"User-Agent", "velmar-go"}},
      .ReadLimit = kServiceMessageLimit};
  // With only an endpoint configured there is no workspace to name, so the header is left out
  // rather than sent blank.
  if (!workspace.empty()) dial.Headers.push_back({"X-DashScope-WorkSpace", workspace});
  // Chosen for the address that is dialled below. A proxy that cannot be determined counts as a
  // failed connection.
  auto proxy = httpclient::ChooseWebSocketProxy({}, endpoint(), httpclient::ProcessEnv());
  if (!proxy) {
    cancel_op();
    return base::Fail(because(kErrTranscriptionConnect, proxy.error()));
  }
  dial.ProxyURL = std::move(proxy->proxy_url);
  auto connected = httpserver::DialWebSocket(op_ctx, endpoint(), dial);
  if (!connected) {
    cancel_op();
    return base::Fail(because(kErrTranscriptionConnect, connected.error()));
  }
  std::unique_ptr<WebSocket> ws = std::move(*connected);

  // Runs once the connection exists; its end closes the connection normally, whatever the outcome.
  auto recognise = [&]() -> base::Result<std::string> {
    const std::string task_id = newTaskID();
    const std::string format =
        trimmed(request.Format).empty() ? std::string(kDefaultAudioFormat) : trimmed(request.Format);
    // Zero and negative rates mean that the caller gave none.
    const int sample_rate = request.SampleRate < 1 ? kDefaultSampleRate : request.SampleRate;
    const std::vector<std::string> languages =
        request.Languages.empty() ? std::vector<std::string>{"zh", "en"} : request.Languages;
    if (auto sent = ws->Write(op_ctx, WebSocketMessageType::kText,
                              runTaskMessage(task_id, model(), format, sample_rate, languages));
        !sent) {
      return base::Fail(because(kErrTranscriptionStart, sent.error()));
    }
    // No audio goes out before the service has confirmed the task. Other events are skipped;
    // task-failed, a failed read or the deadline ends the wait.
    for (;;) {
      VELMAR_ASSIGN_OR_RETURN(ServiceEvent event, readServiceEvent(*ws, op_ctx));
      if (event.Event == "task-started") break;
    }

    // The sender gets a context of its own, so it can be stopped when reading ends without ending
    // op_ctx.
    auto [sender_ctx, cancel_sender] = base::WithCancel(op_ctx);
    // Room for one outcome, and the sender posts exactly one, so the thread never waits for
    // someone to collect it.
    base::Channel<base::Status> sender_outcome(1);
    // The thread uses the socket, the queue and the task ID by reference, which holds because it
    // is joined before this lambda returns.
    std::jthread sender([&, sender_ctx = sender_ctx] {
      sender_outcome.TrySend(sendAudio(*ws, sender_ctx, *request.Audio, task_id));
    });
    base::Result<std::string> collected = collectResults(*ws, op_ctx, handler);
    // Must come before Receive. If reading ended early, the sender may still be waiting for audio
    // on a queue nobody closes, and its outcome would not arrive.
    cancel_sender();
    std::optional<base::Status> sent = sender_outcome.Receive();
    sender.join();
    // The sender's failure comes first (a deadline that passed while it waited for audio is the
    // deadline), except a write that failed because reading had already failed the connection: the
    // service's failure (a message past the limit, task-failed) is what happened.
    if (sent && !*sent && !base::Is(sent->error(), base::kCanceled)) {
      const bool write_failed = base::Is(sent->error(), kErrTranscriptionSendAudio) ||
                                base::Is(sent->error(), kErrTranscriptionFinish);
      // A failed write is reported only if reading succeeded. If both failed, the reader's error
      // is returned below. A passed deadline is not a write failure and is returned either way.
      if (!write_failed || collected) return base::Fail(sent->error());
    }
    if (!collected) return collected;
    std::string text = trimmed(*collected);
    // A task that finishes without words is an error, so a successful result is never an empty
    // text.
    if (text.empty()) return base::Fail(kErrNoSpeechRecognized);
    return text;
  };
  // Keeping the steps in a lambda means that each early return inside it, those in the macros
  // included, still reaches the close and the cancel below.
  base::Result<std::string> outcome = recognise();
  (void)ws->Close(httpserver::kWebSocketNormalClosure, "");
  cancel_op();
  return outcome;
}

}  // namespace velmar::speech
