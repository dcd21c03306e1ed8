/*
 * Keeps the state of one model call in a Record that the stream owns and the hooks reach through
 * weak pointers. Open builds the record and the call's context, Attach stores the provider's
 * stream, and each chunk that Recv reads passes through Collect. Provider errors, the end of the
 * stream, Close and Fail all lead to Finish, where the first arrival ends the span and later ones
 * do nothing. recv_mu is held across a blocking read and mu never is, so another thread can still
 * end the call.
 */
#include "internal/llm/observed_stream.h"

#include <chrono>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "internal/base/json.h"
#include "internal/llm/request_redaction.h"

namespace velmar::llm {
namespace {

// Counted in bytes, as it is compared with std::string sizes.
constexpr size_t kMaxCapturedText = 262144;
// Calls past this count are dropped without setting truncated, which speaks of the text alone.
constexpr size_t kMaxCapturedToolCalls = 128;
constexpr auto kTrailingUsageWait = std::chrono::milliseconds(500);

// Keeps the fraction: 1,234 microseconds give 1.234.
double MillisSince(const base::Clock& clock, base::Clock::MonotonicTime start) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(clock.Monotonic() - start).count();
  return static_cast<double>(us) / 1000.0;
}

bool IsCancellation(const base::Error& err) {
  return err.Is(base::kCanceled) || err.Is(base::kDeadlineExceeded);
}

// A negative count is passed over as if absent: input_tokens -1 with prompt_tokens 3 gives 3. Zero
// is a real count and is returned.
std::optional<int64_t> FirstOf(const std::map<std::string, int64_t>& usage,
                               std::initializer_list<const char*> keys) {
  for (const char* k : keys) {
    auto it = usage.find(k);
    if (it != usage.end() && it->second >= 0) return it->second;
  }
  return std::nullopt;
}

}  // namespace

struct ObservedStream::Record {
  base::Context ctx;
  base::Context parent_ctx;
  base::CancelFunc cancel;
  std::shared_ptr<observability::Span> span;
  std::string trace_id, span_id;
  bool capture = false;
  std::unique_ptr<llm::Stream> stream;  // set once by Attach, before any Recv or Close
  const base::Clock* clock = nullptr;   // set once by Open

  std::mutex recv_mu;  // one Recv at a time
  std::once_flag close_once;

  std::mutex mu;  // guards everything below
  bool ended = false;
  bool done = false;
  base::Clock::MonotonicTime started;
  int64_t transport_attempts = 0;
  bool first_output = false, first_text = false;
  std::map<std::string, int64_t> usage;
  std::string text;
  std::vector<domain::ToolCall> tool_calls;
  bool truncated = false;

  // Each attempt restarts the timing, so the span's times count from the latest attempt, not from
  // Open. The count is copied so that the span is called without holding mu.
  void RequestStarted(const base::Json& request) {
    int64_t count;
    {
      std::lock_guard lock(mu);
      started = clock->Monotonic();
      count = ++transport_attempts;
    }
    span->SetAttributes({{"velmar.transport_attempts", count}});
    span->Event("model.transport_started", {{"velmar.attempt", count}});
    if (capture) span->Detail("model.request", WithoutPrivateModelFields(request));
  }

  void OutputReceived(std::string_view type) {
    std::lock_guard lock(mu);
    if (ended) return;
    observability::Attributes attrs;
    if (!first_output) {
      first_output = true;
      attrs["velmar.first_output_ms"] = MillisSince(*clock, started);
    }
    if (type == kChunkText && !first_text) {
      first_text = true;
      attrs["velmar.first_text_ms"] = MillisSince(*clock, started);
    }
    if (!attrs.empty()) span->SetAttributes(std::move(attrs));
  }

  void Collect(const Chunk& chunk) {
    // Must come before mu is taken, because OutputReceived locks the same non-recursive mutex. A
    // chunk with neither text nor a tool call, such as a bare "done", is no output.
    if (!chunk.Text.empty() || chunk.ToolCall) OutputReceived(chunk.Type);
    std::lock_guard lock(mu);
    if (ended) return;
    for (const auto& [k, v] : chunk.Usage) {
      // Later counts replace earlier ones key by key: prompt_tokens 3, then completion_tokens 1,
      // leaves both.
      if (v >= 0) usage[k] = v;
    }
    if (!capture) return;
    if (chunk.Type == kChunkText) {
      // The min keeps the unsigned subtraction from wrapping. With 200,000 bytes held, room is
      // 62,144, so a chunk of 100,000 is cut there and truncated is set.
      const size_t room = kMaxCapturedText - std::min(text.size(), kMaxCapturedText);
      if (chunk.Text.size() <= room) {
        text += chunk.Text;
      } else {
        text.append(chunk.Text, 0, room);
        truncated = true;
      }
    }
    if (chunk.ToolCall && tool_calls.size() < kMaxCapturedToolCalls) tool_calls.push_back(*chunk.ToolCall);
  }

  // The check and the setting of ended share one lock, so a Close racing with a failing read
  // cannot end the span twice.
  void Finish(std::string_view status, const std::optional<base::Error>& err) {
    std::lock_guard lock(mu);
    if (ended) return;
    ended = true;
    if (capture) {
      // Written for every outcome, so a failed call still shows the part of the answer that
      // arrived.
      base::Json calls = base::Json::array();
      for (const auto& c : tool_calls) calls.push_back(base::ToJson(c));
      span->Detail("model.response",
                   base::Json{{"text", text}, {"toolCalls", calls}, {"truncated", truncated}});
    }
    span->SetAttributes({{"velmar.request_duration_ms", MillisSince(*clock, started)},
                         {"velmar.usage_available", !usage.empty()}});
    std::string_view error_type;
    if (err) {
      if (err->Is(base::kDeadlineExceeded)) {
        error_type = "timeout";
      } else if (err->Is(base::kCanceled)) {
        error_type = "cancelled";
      } else {
        error_type = "provider";
      }
    }
    span->End(status, error_type, NormalizedUsage(usage));
  }

  void Fail(const base::Error& err) {
    Finish(IsCancellation(err) ? observability::kStatusCancelled : observability::kStatusFailed, err);
  }

  void CloseUnderlying() {
    // The timer in Recv and Close both come here, perhaps on different threads; the flag lets just
    // one close the provider's stream.
    std::call_once(close_once, [this] {
      if (stream) (void)stream->Close();
    });
  }
};

std::unique_ptr<ObservedStream> ObservedStream::Open(const base::Context& caller,
                                                     observability::Service* service,
                                                     const ObservedCall& call, const base::Clock& clock) {
  observability::Meta meta;
  meta.Kind = std::string(observability::kKindModel);
  meta.Attributes = {{"gen_ai.provider.name", call.Provider},         {"gen_ai.request.model", call.Model},
                     {"velmar.requested_model", call.RequestedModel}, {"gen_ai.operation.name", "chat"},
                     {"velmar.message_count", call.MessageCount},     {"velmar.tool_count", call.ToolCount}};
  auto [span_ctx, span] = observability::Start(service, caller, "gen_ai.request", std::move(meta));
  auto rec = std::make_shared<Record>();
  rec->clock = &clock;
  rec->started = clock.Monotonic();
  auto [ctx, cancel] = base::WithCancel(span_ctx);
  rec->parent_ctx = caller;
  rec->cancel = std::move(cancel);
  // An inert span replaces a null one, so the record can use span without checks.
  rec->span = span ? span : observability::InertSpan();
  const std::string traceparent = observability::TraceParent(ctx);
  std::vector<std::string> parts;
  // A W3C traceparent has four parts joined by dashes: version, trace ID, parent span ID and
  // flags. An empty one splits into a single part, so both IDs stay empty.
  for (size_t start = 0;;) {
    const size_t dash = traceparent.find('-', start);
    parts.push_back(traceparent.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  if (parts.size() == 4) {
    rec->trace_id = parts[1];
    rec->span_id = parts[2];
  }
  const observability::Meta* carried = observability::MetaFrom(ctx);
  rec->capture = carried != nullptr && carried->Capture == observability::kCaptureDetail;
  // The hooks hold the record weakly: the record keeps the context that keeps the hooks.
  std::weak_ptr<Record> weak = rec;
  ObservationHooks hooks;
  hooks.RequestStarted = [weak](const base::Json& request) {
    if (auto r = weak.lock()) r->RequestStarted(request);
  };
  hooks.OutputReceived = [weak](std::string_view type) {
    if (auto r = weak.lock()) r->OutputReceived(type);
  };
  hooks.ResponseModel = [weak](std::string_view model) {
    if (auto r = weak.lock()) r->span->SetAttributes({{"gen_ai.response.model", std::string(model)}});
  };
  rec->ctx = WithObservationHooks(ctx, std::move(hooks));
  return std::unique_ptr<ObservedStream>(new ObservedStream(std::move(rec)));
}

// A stream dropped without Close still ends its span here; after an earlier Close this changes
// nothing.
ObservedStream::~ObservedStream() { (void)Close(); }

const base::Context& ObservedStream::CallContext() const { return rec_->ctx; }
const std::string& ObservedStream::TraceID() const { return rec_->trace_id; }
const std::string& ObservedStream::SpanID() const { return rec_->span_id; }

void ObservedStream::ProviderFailed(const base::Error& err) {
  // Recorded before the cancel, so that a Close noticing the cancelled context cannot claim the
  // outcome first.
  rec_->Fail(err);
  rec_->cancel();
}

void ObservedStream::Attach(std::unique_ptr<Stream> provider) {
  rec_->stream = std::move(provider);
  base::Clock::MonotonicTime started;
  {
    std::lock_guard lock(rec_->mu);
    started = rec_->started;
  }
  rec_->span->SetAttributes({{"velmar.headers_ms", MillisSince(*rec_->clock, started)}});
}

base::Result<Chunk> ObservedStream::Recv() {
  Record& r = *rec_;
  std::lock_guard recv(r.recv_mu);
  {
    std::lock_guard lock(r.mu);
    if (r.done || r.ended) return base::Fail(kEndOfStream);
  }
  // Without an attached stream there is nothing to read; the span is left for Close to end.
  if (!r.stream) return base::Fail(kEndOfStream);
  auto next = r.stream->Recv();
  if (!next) {
    if (next.error().Is(kEndOfStream)) {
      r.Finish(observability::kStatusSucceeded, std::nullopt);
      return base::Fail(kEndOfStream);
    }
    r.Fail(next.error());
    return base::Fail(next.error());
  }
  r.Collect(*next);
  if (next->Type != kChunkDone) return next;

  // Usage often comes after the answer's end marker: read on briefly and fold it in.
  Chunk done = std::move(*next);
  {
    auto [timer, stop_timer] = base::WithTimeout(base::Context::Background(), kTrailingUsageWait, *r.clock);
    Record* rp = &r;
    // Cancels and closes, so a read that heeds either one wakes up.
    base::Context::Registration on_timer = timer.OnDone([rp] {
      rp->cancel();
      rp->CloseUnderlying();
    });
    for (;;) {
      auto more = r.stream->Recv();
      // The answer is already complete, so even a real error only ends the wait for usage.
      if (!more) break;
      r.Collect(*more);
      // Stops a provider that keeps sending after the wait has run out and so never blocks.
      if (r.ctx.Done()) break;
    }
    // The callback is dropped before the timer is stopped, so that stopping it cannot set off the
    // cancel and close.
    on_timer = base::Context::Registration();
    stop_timer();
  }
  // Asks the caller's context, not r.ctx: the timer cancels r.ctx as well, and that must not turn
  // a finished answer into an error.
  if (auto err = r.parent_ctx.Err()) {
    r.Fail(*err);
    return base::Fail(*err);
  }
  std::map<std::string, int64_t> usage;
  {
    std::lock_guard lock(r.mu);
    usage = r.usage;
    r.done = true;
  }
  r.Finish(observability::kStatusSucceeded, std::nullopt);
  // The first "done" chunk keeps its metadata; only its usage is replaced.
  done.Usage = std::move(usage);
  return done;
}

base::Status ObservedStream::Close() {
  // recv_mu is not taken here, since a blocked Recv holds it and waits for this very call to wake
  // it. The span ends before the cancel below, or giving up early would be recorded as a
  // cancellation.
  Record& r = *rec_;
  if (auto err = r.ctx.Err()) {
    r.Fail(*err);
  } else {
    r.Finish(observability::kStatusInterrupted, std::nullopt);
  }
  r.cancel();
  r.CloseUnderlying();
  return base::Ok();
}

// Records the outcome only; the provider's stream stays open until Close.
void ObservedStream::Fail(const base::Error& reason) { rec_->Fail(reason); }

std::optional<observability::Usage> NormalizedUsage(const std::map<std::string, int64_t>& usage) {
  // A map that is not empty but holds none of the known keys still gives a Usage, with its counts
  // unset.
  if (usage.empty()) return std::nullopt;
  observability::Usage u;
  u.InputTokens = FirstOf(usage, {"input_tokens", "prompt_tokens"});
  u.OutputTokens = FirstOf(usage, {"output_tokens", "completion_tokens"});
  u.CacheReadTokens = FirstOf(
      usage, {"cache_read_input_tokens", "cached_tokens", "cache_read_tokens", "prompt_cache_hit_tokens"});
  u.ReasoningTokens = FirstOf(usage, {"reasoning_tokens"});
  return u;
}

}  // namespace velmar::llm
