// The model interface: how every part of the system calls a language model.
//
// A caller builds a Request (a "provider/model" name, a reasoning effort, the conversation, the
// tools), opens a Stream through a Client and reads Chunks until the end. The configured client
// (internal/llm/configured) is the Client the rest of the system holds; it picks a provider client
// per call (the chat-completions client in internal/llm/openai, or the ChatGPT-account client) and
// hands back an observed stream (observed_stream.h).
//
// What callers rely on:
//   - Client::Stream returns once the provider has accepted the request; configuration problems,
//     transport failures and unsuccessful HTTP statuses come back as the error, with no stream. The
//     context bounds the whole call, reading included: cancelling it ends the transfer.
//   - Stream::Recv blocks until the next chunk. At the end it fails with kEndOfStream (compared by
//     identity; no failure, so it has no kind), and keeps doing so. Any other error ends the call:
//     stop reading and Close.
//   - Failures carry their kind (base::ErrorKind) as the provider clients give it: a rate limit or
//     used-up quota resource exhausted, a failed or broken service unavailable, a time-out deadline
//     exceeded; a refusal of the content wraps ErrContentRefused (content_refusal.h).
//   - Chunks arrive in the provider's order; a tool call arrives whole, its arguments parsed into a
//     JSON object; several tool calls of one answer come in the provider's index order; a "done"
//     chunk closes the answer. Through the configured client exactly one "done" chunk is delivered,
//     carrying the usage merged over the whole call.
//   - Every stream received is closed (after the end, an error, or when giving up early). A caller
//     that gives up for a reason of its own (an idle time-out, its context ending, a failure while
//     handling chunks) first offers that reason with FailStream, so the call is recorded with that
//     outcome rather than as interrupted.
//
// Observation hooks travel in the call's context (WithObservationHooks); provider clients report
// through ObserveRequest / ObserveOutput / ObserveResponseModel without knowing who listens, and a
// failing hook never breaks the call.
//
// Thread-safety: a Client serves any number of calls at once. A Stream is read by one thread at a
// time; Fail and Close may come from another thread than the reader.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_fields.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"

namespace velmar::llm {

// "EOF": the end of a stream.
extern const base::Error kEndOfStream;

struct ToolSpec {
  std::string Name;
  std::string Description;
  std::map<std::string, base::JsonValue> Parameters;  // a JSON Schema object

  bool operator==(const ToolSpec&) const = default;
};

constexpr auto JsonFields(std::type_identity<ToolSpec>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &ToolSpec::Name), JsonField("description", &ToolSpec::Description),
                    JsonField("parameters", &ToolSpec::Parameters)};
}

struct Request {
  std::string Model;  // "provider/model"; empty: the settings' default model
  std::string ReasoningEffort;
  std::vector<domain::Message> Messages;
  std::vector<ToolSpec> Tools;

  bool operator==(const Request&) const = default;
};

constexpr auto JsonFields(std::type_identity<Request>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("model", &Request::Model),
                    JsonField("reasoningEffort", &Request::ReasoningEffort, kEmpty),
                    JsonField("messages", &Request::Messages), JsonField("tools", &Request::Tools, kEmpty)};
}

// The kind of a chunk: "text", "thinking", "tool_call" or "done".
using ChunkType = std::string;
// A tool call's arguments gathered from a stream may not grow past this: past it the stream fails.
inline constexpr size_t kMaxToolCallArgumentsBytes = size_t{16} << 20;

inline constexpr std::string_view kChunkText = "text";
inline constexpr std::string_view kChunkThinking = "thinking";
inline constexpr std::string_view kChunkToolCall = "tool_call";
inline constexpr std::string_view kChunkDone = "done";

struct Chunk {
  ChunkType Type;
  std::string Text;                             // "text", "thinking"
  std::optional<domain::ToolCall> ToolCall;     // "tool_call"
  std::map<std::string, int64_t> Usage;         // "done": the provider's counts
  std::map<std::string, std::string> Metadata;  // "done": provider values kept with the message

  bool operator==(const Chunk&) const = default;
};

constexpr auto JsonFields(std::type_identity<Chunk>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("type", &Chunk::Type), JsonField("text", &Chunk::Text, kEmpty),
                    JsonField("toolCall", &Chunk::ToolCall, kEmpty),
                    JsonField("usage", &Chunk::Usage, kEmpty),
                    JsonField("metadata", &Chunk::Metadata, kEmpty)};
}

class Stream {
 public:
  virtual ~Stream() = default;
  virtual base::Result<Chunk> Recv() = 0;
  virtual base::Status Close() = 0;
};

// The optional operation of a stream: record the caller's own reason for abandoning it.
class Failer {
 public:
  virtual ~Failer() = default;
  virtual void Fail(const base::Error& reason) = 0;
};

// Calls Fail when the stream offers it; says whether it did.
bool FailStream(Stream& stream, const base::Error& reason);

class Client {
 public:
  virtual ~Client() = default;
  virtual base::Result<std::unique_ptr<llm::Stream>> Stream(const base::Context& ctx,
                                                            const Request& request) = 0;
};

// Callbacks a provider client calls while it works; each may be absent.
struct ObservationHooks {
  // The provider request body about to be sent (its JSON form with every field), once per
  // transport attempt, just before sending.
  std::function<void(const base::Json& request)> RequestStarted;
  // The kind of output just received.
  std::function<void(std::string_view type)> OutputReceived;
  // The model name the provider reports, for each event that names one.
  std::function<void(std::string_view model)> ResponseModel;
};

base::Context WithObservationHooks(const base::Context& ctx, ObservationHooks hooks);

// True when ctx carries a RequestStarted hook (so building the request's full form is worth it).
bool ObservesRequests(const base::Context& ctx);

// Call the matching hook of ctx, if any; exceptions from hooks are swallowed.
void ObserveRequest(const base::Context& ctx, const base::Json& request);
void ObserveOutput(const base::Context& ctx, std::string_view type);
// Does nothing for an empty model name.
void ObserveResponseModel(const base::Context& ctx, std::string_view model);

}  // namespace velmar::llm
