/*
 * Start builds a record, lists it in the service and wraps it in a span handle that writes to that
 * same shared record. One mutex of the service guards the list and the changing fields of the
 * records, so Spans can copy them while other threads still record.
 */
#include "internal/observability/memory_service.h"

#include <cstdio>

#include "internal/base/json.h"

namespace velmar::observability {

class MemoryService::RecordingSpan final : public Span {
 public:
  RecordingSpan(MemoryService* service, std::shared_ptr<SpanRecord> record)
      : service_(service), record_(std::move(record)) {}

  void SetAttributes(Attributes attributes) override {
    std::lock_guard lock(service_->mu_);
    if (record_->ended) return;
    // A key set again replaces the earlier value, also one that came with the start metadata.
    for (auto& [k, v] : attributes) record_->attributes[k] = std::move(v);
  }
  void Event(std::string_view name, Attributes attributes) override {
    std::lock_guard lock(service_->mu_);
    if (record_->ended) return;
    record_->events.emplace_back(std::string(name), std::move(attributes));
  }
  void Detail(std::string_view name, const base::Json& value) override {
    std::lock_guard lock(service_->mu_);
    if (record_->ended || record_->meta.Capture != kCaptureDetail) return;
    record_->details.emplace_back(std::string(name), value);
  }
  void End(std::string_view status, std::string_view error_type, const std::optional<Usage>& usage) override {
    std::lock_guard lock(service_->mu_);
    if (record_->ended) return;
    record_->ended = true;
    record_->end_calls++;
    const bool known = status == kStatusSucceeded || status == kStatusFailed || status == kStatusCancelled ||
                       status == kStatusInterrupted;
    record_->status = known ? std::string(status) : std::string(kStatusSucceeded);
    record_->error_type = std::string(error_type);
    record_->usage = usage;
  }
  // Read without the lock: Start sets the value before the handle exists, and nothing changes it
  // afterwards.
  std::string TraceParent() const override { return record_->trace_parent; }

 private:
  // Not owned, and its mutex is locked by each recording call, so the service must outlive the
  // spans it gave out.
  MemoryService* service_;
  std::shared_ptr<SpanRecord> record_;
};

std::pair<base::Context, std::shared_ptr<Span>> MemoryService::Start(const base::Context& ctx,
                                                                     std::string_view name, Meta meta) {
  auto record = std::make_shared<SpanRecord>();
  record->name = std::string(name);
  record->parent_trace_parent = TraceParent(ctx);
  record->meta = MergeMeta(MetaFrom(ctx), std::move(meta));
  record->attributes = record->meta.Attributes;
  {
    std::lock_guard lock(mu_);
    // The caller's context goes back unchanged, so later spans still see the outer parent, and the
    // record built above is dropped unlisted.
    if (!enabled_) return {ctx, InertSpan()};
    const uint64_t id = next_id_++;
    char tp[64];
    // The first span (id 1) gets a trace part ending in abcdef01 and a span part ending in 1, both
    // padded with zeros. Each span has a trace part of its own, even below a parent; the link is
    // parent_trace_parent.
    std::snprintf(tp, sizeof tp, "00-%032llx-%016llx-01", static_cast<unsigned long long>(0xabcdef00u + id),
                  static_cast<unsigned long long>(id));
    record->trace_parent = tp;
    spans_.push_back(record);
  }
  auto span = std::make_shared<RecordingSpan>(this, record);
  base::Context out = WithSpanAndMeta(ctx, span, record->meta);
  return {out, span};
}

void MemoryService::SetEnabled(bool enabled) {
  std::lock_guard lock(mu_);
  enabled_ = enabled;
}

std::vector<SpanRecord> MemoryService::Spans() const {
  std::lock_guard lock(mu_);
  std::vector<SpanRecord> out;
  for (const auto& s : spans_) out.push_back(*s);
  return out;
}

}  // namespace velmar::observability
