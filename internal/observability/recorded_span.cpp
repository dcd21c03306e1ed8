// Spans of the recording service: Start opens one, and each step of its life becomes a fact for the
// writer. Every operation runs under a guard that turns a failure into one counted drop.
#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/observability/attribute_policy.h"
#include "internal/observability/recording_state.h"
#include "internal/observability/span_records.h"
#include "internal/observability/trace_context.h"

namespace velmar::observability {
namespace {

constexpr size_t kMaxLinks = 32;
constexpr std::string_view kFallbackName = "velmar.operation";
constexpr std::string_view kFallbackEventName = "velmar.event";

// Random bytes for identifiers, taken from the OS source a block at a time: every request opens a
// span, and one call to the source per identifier cost more than the rest of the span's start.
void identifierBytes(void* out, size_t n) {
  thread_local std::array<unsigned char, 4096> pool;
  thread_local size_t used = pool.size();
  if (n > pool.size()) return base::RandomBytes(out, n);
  if (used + n > pool.size()) {
    base::RandomBytes(pool.data(), pool.size());
    used = 0;
  }
  std::memcpy(out, pool.data() + used, n);
  used += n;
}

// Lowercase hexadecimal digits of bytes, written into out (twice as long as bytes).
void writeHex(const unsigned char* bytes, size_t n, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
}

// A random identifier of 8 or 16 bytes as hexadecimal digits, never all zero.
std::string randomHex(size_t bytes) {
  unsigned char raw[16];
  do {
    identifierBytes(raw, bytes);
  } while (std::all_of(raw, raw + bytes, [](unsigned char b) { return b == 0; }));
  std::string out(2 * bytes, '\0');
  writeHex(raw, bytes, out.data());
  return out;
}

// A random (version 4) UUID in its text form.
std::string newFactID() {
  unsigned char b[16];
  identifierBytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out(36, '-');
  size_t at = 0;
  for (auto [from, length] : {std::pair{0, 4}, {4, 2}, {6, 2}, {8, 2}, {10, 6}}) {
    writeHex(b + from, length, out.data() + at);
    at += 2 * length + 1;
  }
  return out;
}

bool lowerHexID(std::string_view id, size_t length) {
  return id.size() == length && id.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
         id.find_first_not_of('0') != std::string_view::npos;
}

std::string spanName(std::string_view name, std::string_view fallback) {
  return safeName(name) ? std::string(name) : std::string(fallback);
}

std::string safeErrorType(std::string_view type) {
  static constexpr std::string_view kKnown[] = {
      "tool",       "network",     "timeout",       "internal",      "provider",       "cancelled",
      "rate_limit", "interrupted", "configuration", "stream_closed", "authentication", "permission_denied"};
  for (std::string_view known : kKnown) {
    if (type == known) return std::string(known);
  }
  return "other";
}

std::atomic<int64_t>* activeCount(RecordingService::State& state, std::string_view kind) {
  if (kind == "run") return &state.active_runs;
  if (kind == kKindModel) return &state.active_models;
  if (kind == "tool_execute") return &state.active_tools;
  return nullptr;
}

// "00-" + 32 + "-" + 16 + "-01".
using Traceparent = std::array<char, 55>;

// The identifiers have these lengths by construction; a wrong one must not write past the end.
Traceparent traceparentOf(const StoredSpan& record) {
  if (record.TraceID.size() != 32 || record.SpanID.size() != 16)
    throw std::invalid_argument("span identifiers");
  Traceparent out;
  auto at = out.begin();
  for (std::string_view part :
       {std::string_view("00-"), std::string_view(record.TraceID), std::string_view("-"),
        std::string_view(record.SpanID), std::string_view("-01")}) {
    at = std::ranges::copy(part, at).out;
  }
  return out;
}

template <class F>
void guarded(RecordingService::State& state, F&& fn) {
  try {
    fn();
  } catch (...) {
    state.recoverObservation();
  }
}

class RecordedSpan final : public Span {
 public:
  RecordedSpan(std::shared_ptr<RecordingService::State> state, std::shared_ptr<StoredSpan> record)
      : state_(std::move(state)),
        record_(std::move(record)),
        traceparent_(traceparentOf(*record_)),
        started_(state_->clock->Monotonic()) {}

  // The "span.started" fact and the active count.
  void Opened() {
    if (auto* count = activeCount(*state_, record_->Kind)) count->fetch_add(1);
    std::lock_guard lock(mu_);
    queueFact(kFactStarted, record_->StartTime);
  }

  void SetAttributes(Attributes attributes) override {
    guarded(*state_, [&] {
      Attributes clean = cleanAttributes(std::move(attributes));
      std::lock_guard lock(mu_);
      if (ended_ || clean.empty()) return;
      StoredSpan& record = writable();
      // The cleaned entries move over whole; a key already there takes the new value.
      while (!clean.empty()) {
        auto moved = record.Attributes.insert(clean.extract(clean.begin()));
        if (!moved.inserted) moved.position->second = std::move(moved.node.mapped());
      }
    });
  }

  void Event(std::string_view name, Attributes attributes) override {
    guarded(*state_, [&] {
      Attributes clean = cleanAttributes(std::move(attributes));
      std::lock_guard lock(mu_);
      if (ended_) return;
      queueFact(kFactEvent, state_->clock->Now().UTC(), spanName(name, kFallbackEventName), std::move(clean));
    });
  }

  void Detail(std::string_view kind, const base::Json& value) override {
    guarded(*state_, [&] {
      std::lock_guard lock(mu_);
      const StoredSpan& record = *record_;
      if (ended_ || record.Capture != kCaptureDetail || !safeName(kind)) return;
      auto [redacted, truncated] = redactDetail(value);
      std::string encoded = EncodeDetail(kind, redacted, truncated, record.DetailExpiresAt);
      const auto size = static_cast<int64_t>(encoded.size());
      const bool taken = state_->enqueue(WriteItem{.type = WriteItem::Type::kDetail,
                                                   .encoded = std::move(encoded),
                                                   .scope = record.Scope,
                                                   .trace_id = record.TraceID,
                                                   .span_id = record.SpanID,
                                                   .detail_kind = std::string(kind),
                                                   .expires_ns = record.DetailExpiresAt.UnixNano(),
                                                   .size = size});
      if (!taken) lost_record_ = true;
    });
  }

  void End(std::string_view status, std::string_view error_type, const std::optional<Usage>& usage) override {
    guarded(*state_, [&] {
      std::lock_guard lock(mu_);
      if (ended_) return;
      ended_ = true;
      StoredSpan& record = writable();
      if (auto* count = activeCount(*state_, record.Kind)) count->fetch_sub(1);
      record.EndTime = state_->clock->Now().UTC();
      record.DurationMS =
          std::chrono::duration<double, std::milli>(state_->clock->Monotonic() - started_).count();
      const bool known = status == kStatusSucceeded || status == kStatusFailed ||
                         status == kStatusCancelled || status == kStatusInterrupted;
      record.Status = known ? std::string(status) : std::string(kStatusSucceeded);
      const bool complete = !lost_record_ && state_->dropped.load() == dropped_at_start_;
      record.Coverage = std::string(complete ? kCoverageComplete : kCoveragePartial);
      record.Usage = usage;
      // A word of a fixed list: it needs none of the filtering other attributes get.
      if (!error_type.empty()) record.Attributes["error.type"] = safeErrorType(error_type);
      queueFact(kFactEnded, *record.EndTime);
      // Ended, the record is final: the feed shares it rather than copying it.
      if (state_->feed) state_->feed->Push(record_);
    });
  }

  std::string TraceParent() const override { return std::string(traceparent_.data(), traceparent_.size()); }

 private:
  // Called with mu_ held: the record as it is now goes to the writer as the fact's draft, unless the
  // queue is full and the fact is lost.
  void queueFact(std::string_view type, const base::Time& at, std::string_view event_name = {},
                 Attributes event_attributes = {}) {
    if (state_->queueFull()) {
      lost_record_ = true;
      // The fact's own time is when it was lost: a flood reads no clock for its drops.
      state_->noteDropped(record_->TraceID, at.UnixNano());
      return;
    }
    // The drop count that the coverage is measured from, read before the start can be lost. Under
    // a flood every drop writes it; a span whose start was dropped knows its coverage without it,
    // at its start and at its end.
    if (type == kFactStarted) dropped_at_start_ = state_->dropped.load();
    auto fact = std::make_shared<FactDraft>(FactDraft{.FactID = newFactID(),
                                                      .Type = std::string(type),
                                                      .OccurredAt = at,
                                                      .Span = record_,
                                                      .EventName = std::string(event_name),
                                                      .EventAttributes = std::move(event_attributes)});
    const int64_t size = EstimatedFactSize(*fact);
    const bool taken = state_->enqueue(WriteItem{.type = WriteItem::Type::kFact,
                                                 .fact = std::move(fact),
                                                 .occurred_ns = at.UnixNano(),
                                                 .size = size,
                                                 .span_ended = type == kFactEnded});
    if (!taken) lost_record_ = true;
  }

  // Called with mu_ held: the record, to be changed. The facts in the queue share the record as
  // they left it, so while one does, the change goes to a copy. Only this span hands the record
  // out, under mu_, so a count of one cannot rise behind the check.
  StoredSpan& writable() {
    if (record_.use_count() > 1) record_ = std::make_shared<StoredSpan>(*record_);
    return *record_;
  }

  const std::shared_ptr<RecordingService::State> state_;
  std::mutex mu_;  // guards record_ and ended_
  std::shared_ptr<StoredSpan> record_;  // its attributes filtered as each one came in
  const Traceparent traceparent_;       // made into text only when asked for
  const base::Clock::MonotonicTime started_;
  int64_t dropped_at_start_ = 0;  // guarded by mu_
  bool lost_record_ = false;      // a record of this span was dropped on its way out (guarded by mu_)
  bool ended_ = false;
};

// The trace and span of the context's current span, when it has a valid one.
std::optional<Link> currentSpan(const base::Context& ctx) { return ParseTraceparent(TraceParent(ctx)); }

}  // namespace

std::pair<base::Context, std::shared_ptr<Span>> RecordingService::Start(const base::Context& ctx,
                                                                        std::string_view name, Meta meta) {
  State& s = *state_;
  if (!s.ready()) return {ctx, InertSpan()};
  try {
    Meta merged = MergeMeta(MetaFrom(ctx), std::move(meta));
    const std::optional<Link> current = currentSpan(ctx);

    std::vector<Link> candidates = merged.Links;
    if (merged.Root) {
      if (current) candidates.push_back(*current);
      if (auto origin = ParseTraceparent(OriginFromContext(ctx))) candidates.push_back(*origin);
    }
    std::vector<Link> links;
    for (const Link& link : candidates) {
      if (links.size() == kMaxLinks) break;
      if (!lowerHexID(link.TraceID, 32) || !lowerHexID(link.SpanID, 16)) continue;
      if (std::ranges::find(links, link) != links.end()) continue;
      links.push_back(link);
    }

    // Made where it will live: the span and its facts share it.
    auto made = std::make_shared<StoredSpan>();
    StoredSpan& record = *made;
    record.TraceID = !merged.Root && current ? current->TraceID : randomHex(16);
    record.SpanID = randomHex(8);
    if (!merged.Root && current) record.ParentSpanID = current->SpanID;
    record.Name = spanName(name, kFallbackName);
    record.Kind = merged.Kind;
    record.Purpose = merged.Purpose;
    record.Scope = {merged.RunID, merged.TurnID, merged.ConversationID};
    record.AgentID = merged.AgentID;
    record.JobID = merged.JobID;
    record.Capture = merged.Capture;
    record.Status = "running";
    record.Coverage = std::string(kCoverageRecording);
    record.StartTime = s.clock->Now().UTC();
    record.DetailExpiresAt = record.StartTime.Add(std::chrono::hours(24) * s.config.DetailRetentionDays);
    record.Attributes = cleanAttributes(std::move(merged.Attributes));
    record.Links = std::move(links);

    merged.Root = false;
    merged.Attributes.clear();
    merged.Links.clear();
    auto span = std::make_shared<RecordedSpan>(state_, std::move(made));
    span->Opened();
    return {WithSpanAndMeta(ctx, span, std::move(merged)), span};
  } catch (...) {
    s.recoverObservation();
    return {ctx, InertSpan()};
  }
}

}  // namespace velmar::observability
