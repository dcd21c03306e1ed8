// ObservedStream: the stream the configured client hands back, wrapped around a provider's stream.
//
// It records the model call as one "gen_ai.request" span of the observability service (kind
// "model"): times to the response headers, the first output and the first text, transport
// attempts, token usage, the outcome, and, when the run captures details, a redacted copy of the
// request (request_redaction.h) and a copy of the answer (at most 262,144 bytes of text and 128
// tool calls). It also turns the several end markers providers send into exactly one "done" chunk
// carrying the usage merged over the whole call: after the provider's first "done" it reads on for
// up to 500 ms to collect usage that arrives after the answer, then delivers that first "done"
// with the merged usage. If the caller's own context ends during that wait, the caller gets its
// context's error instead. Otherwise the caller receives exactly what the provider sent; with
// observability absent or off the span is inert and the stream behaves the same.
//
// How a call ends, and how the span records it:
//   provider stream ends, or the "done" chunk is delivered   succeeded
//   Close while the call's context is live                   interrupted
//   an error that is or wraps a cancellation                 cancelled, error type "cancelled"
//   an error that is or wraps an expired deadline            cancelled, error type "timeout"
//   any other error (provider failure, the caller's Fail)    failed, error type "provider"
// The span ends once, at whichever comes first; after that Recv gives kEndOfStream and Close still
// releases the connection.
//
// Use (by the configured client): Open, call the provider with CallContext(), then Attach its
// stream or report ProviderFailed.
//
// Thread-safety: one Recv at a time; Fail and Close may come from another thread while Recv is
// blocked (Close then ends the span, cancels the call and closes the provider stream, which makes
// the blocked read fail). The hooks may be called from any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/llm/model.h"
#include "internal/observability/service.h"

namespace velmar::llm {

struct ObservedCall {
  std::string Provider;
  std::string Model;           // the model ID sent to the provider
  std::string RequestedModel;  // as the caller gave it, possibly empty
  int64_t MessageCount = 0;
  int64_t ToolCount = 0;
};

class ObservedStream final : public Stream, public Failer {
 public:
  // Starts the span under the caller's context (an absent service gives an inert span) and
  // prepares the call's context with the observation hooks. clock times the call and the wait for
  // usage after the answer; borrowed, it must outlive the stream.
  static std::unique_ptr<ObservedStream> Open(const base::Context& caller, observability::Service* service,
                                              const ObservedCall& call,
                                              const base::Clock& clock = base::SystemClock());
  ~ObservedStream() override;

  // The context the provider call runs under: a cancellable child of the span's context that
  // carries the hooks.
  const base::Context& CallContext() const;
  // From the span's traceparent; "" when there is none.
  const std::string& TraceID() const;
  const std::string& SpanID() const;

  // The provider call failed: the span ends with err and the call's context is cancelled.
  void ProviderFailed(const base::Error& err);
  // The provider call returned its stream: records "velmar.headers_ms".
  void Attach(std::unique_ptr<Stream> provider);

  base::Result<Chunk> Recv() override;
  base::Status Close() override;
  void Fail(const base::Error& reason) override;

  struct Record;

 private:
  explicit ObservedStream(std::shared_ptr<Record> rec) : rec_(std::move(rec)) {}
  std::shared_ptr<Record> rec_;
};

// The observability usage of a merged usage map: each count from the first of its keys present
// with a value of 0 or more (input: "input_tokens", "prompt_tokens"; output: "output_tokens",
// "completion_tokens"; cache read: "cache_read_input_tokens", "cached_tokens", "cache_read_tokens",
// "prompt_cache_hit_tokens"; reasoning: "reasoning_tokens"). An empty map gives none.
std::optional<observability::Usage> NormalizedUsage(const std::map<std::string, int64_t>& usage);

}  // namespace velmar::llm
