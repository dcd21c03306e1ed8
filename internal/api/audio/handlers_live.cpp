// GET /api/audio/transcriptions/stream: live transcription over a WebSocket. The client sends raw
// PCM (16-bit little-endian mono at 16 kHz) in binary messages and {"type":"stop"} or
// {"type":"cancel"}; the server sends "transcript" events as the text grows and one "done" (or
// "error") event at the end.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/api/audio/routes.h"
#include "internal/api/audio/voice_errors.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpserver/websocket.h"
#include "internal/platform/shell_origins.h"

namespace velmar::api::audio {
namespace {

using httpserver::WebSocket;
using httpserver::WebSocketMessage;
using httpserver::WebSocketMessageType;

// Chunks the recognition has not sent yet; while full, the loop stops reading the client.
constexpr size_t kLiveAudioQueueChunks = 24;
// A live client's message may be at most this large (32 KiB of PCM is about one second).
constexpr size_t kLiveClientMessageLimit = 32768;

// What the handler waits for: the recognition's outcome, or the end of the client's side (a
// cancel, or the read failure of a client that went away). Each side hands over one value.
class LiveInbox {
 public:
  void PutOutcome(base::Result<std::string> outcome) {
    std::lock_guard lock(mu_);
    outcome_ = std::move(outcome);
    cv_.notify_all();
  }
  void PutClientEnd() {
    std::lock_guard lock(mu_);
    client_ended_ = true;
    cv_.notify_all();
  }
  // The outcome once it is there (it comes first); nullopt when the client's side ended or ctx
  // did first.
  std::optional<base::Result<std::string>> Take(const base::Context& ctx) {
    auto wake = ctx.OnDone([this] { Wake(); });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return outcome_ || client_ended_ || ctx.Done(); });
    return std::exchange(outcome_, std::nullopt);
  }

 private:
  void Wake() {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  }

  std::mutex mu_;  // guards outcome_ and client_ended_
  std::condition_variable cv_;
  std::optional<base::Result<std::string>> outcome_;
  bool client_ended_ = false;
};

std::string liveEvent(std::string_view type, std::string_view text, std::string_view message, bool final) {
  return base::EncodeJson(base::Json{{"type", type}, {"text", text}, {"message", message}, {"final", final}});
}

// The command of a text message, or "" when it is none.
std::string commandType(std::string_view data) {
  auto json = base::ParseAnyJson(data);
  if (!json || !json->is_object()) return "";
  auto type = json->find("type");
  return type != json->end() && type->is_string() ? type->get<std::string>() : "";
}

}  // namespace

void AudioRoutes::handleStreamingAudioTranscription(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // The desktop pet's page lives under the shell's own origins; every other caller must come
  // without an Origin or from this server's own address.
  const bool shell_page = platform::IsShellPageOrigin(base::LowerTrimmed(r.Headers().Get("Origin")));
  auto accepted =
      httpserver::AcceptWebSocket(r, w, {.OriginTrusted = shell_page, .ReadLimit = kLiveClientMessageLimit});
  if (!accepted) return;
  std::unique_ptr<WebSocket> ws = std::move(*accepted);
  auto [ctx, cancel] = base::WithCancel(r.Context());
  auto send = [&ws, ctx = ctx](std::string_view type, std::string_view text, std::string_view message,
                               bool final) {
    return ws->Write(ctx, WebSocketMessageType::kText, liveEvent(type, text, message, final));
  };
  // The last event is followed by a close frame rather than a bare end of the connection: a socket
  // closed while the client's audio is still unread is reset, and the reset can take the event with
  // it before the client read it.
  auto fail = [&](std::string_view message) {
    if (send("error", "", message, false)) (void)ws->Close(httpserver::kWebSocketInternalError, "");
    cancel();
    ws->CloseNow();
  };

  auto transcriber = audioTranscriber(ctx);
  if (!transcriber) return fail(safeTranscriptionError(transcriber.error()));
  auto* streaming = dynamic_cast<const speech::StreamingTranscriber*>(transcriber->get());
  if (streaming == nullptr) return fail("当前语音识别服务不支持实时转写");

  auto audio = std::make_shared<speech::AudioQueue>(kLiveAudioQueueChunks);
  LiveInbox inbox;
  // Set by the client's reader before it closes the audio: the recognition's outcome is then the
  // answer to the stop.
  std::atomic<bool> stopped = false;
  // The client's messages are handled on the thread that reads them, audio straight into the
  // queue: a chunk waits for no other thread on its way to the recognition. While the queue is
  // full the reader stops reading the client.
  std::jthread reader([&, ctx = ctx] {
    for (;;) {
      base::Result<WebSocketMessage> message = ws->Read(ctx);
      if (!message) break;  // the client went away, or the handler is ending
      if (message->Type == WebSocketMessageType::kText) {
        const std::string command = commandType(message->Data);
        if (command == "stop" && !stopped) {
          stopped = true;
          audio->Close();
        } else if (command == "cancel") {
          break;
        }
        continue;
      }
      if (stopped || message->Data.empty()) continue;
      if (!audio->Send(ctx, std::move(message->Data))) break;
    }
    inbox.PutClientEnd();
  });
  std::jthread recognition([&, ctx = ctx] {
    inbox.PutOutcome(streaming->StreamTranscribe(
        ctx, {.Audio = audio, .Format = "pcm", .SampleRate = 16000, .Languages = {"zh", "en"}},
        [&](const speech::TranscriptionUpdate& update) {
          return send("transcript", update.Text, "", update.Final);
        }));
  });

  int closing_status = 0;  // the close frame after the last event; 0: none
  if (std::optional<base::Result<std::string>> outcome = inbox.Take(ctx)) {
    bool sent;
    if (!*outcome) {
      sent = send("error", "", safeTranscriptionError(outcome->error()), false).has_value();
    } else if (stopped) {
      sent = send("done", std::string(base::TrimSpace(**outcome)), "", true).has_value();
    } else {
      sent = send("error", "", "实时语音连接已结束，请重试", false).has_value();
    }
    if (sent)
      closing_status =
          *outcome && stopped ? httpserver::kWebSocketNormalClosure : httpserver::kWebSocketInternalError;
  }
  audio->Close();
  if (closing_status != 0) (void)ws->Close(closing_status, "");
  cancel();
  ws->CloseNow();
  reader.join();
  recognition.join();
}

}  // namespace velmar::api::audio
