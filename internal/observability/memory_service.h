// MemoryService: a Service that keeps every span in memory, in the order started, for tests of the
// code that records spans (what was set, which events and details, how it ended). It follows the
// contract of service.h: metadata merged from the context (MergeMeta), details only at the
// "detail" capture level, nothing after End, only the first End counts, unknown statuses become
// "succeeded". Switched off (SetEnabled(false)) it behaves like an absent service. A file that
// copies span records (their details are JSON values) includes internal/base/json.h.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_fwd.h"
#include "internal/observability/service.h"

namespace velmar::observability {

struct SpanRecord {
  std::string name;
  Meta meta;  // merged
  std::string parent_trace_parent;
  std::string trace_parent;
  Attributes attributes;  // the start metadata's attributes, then SetAttributes
  std::vector<std::pair<std::string, Attributes>> events;
  std::vector<std::pair<std::string, base::Json>> details;
  int end_calls = 0;  // End calls that had an effect (0 or 1)
  bool ended = false;
  std::string status;
  std::string error_type;
  std::optional<Usage> usage;
};

class MemoryService : public Service {
 public:
  std::pair<base::Context, std::shared_ptr<Span>> Start(const base::Context& ctx, std::string_view name,
                                                        Meta meta) override;

  void SetEnabled(bool enabled);
  // Copies of every span so far.
  std::vector<SpanRecord> Spans() const;

 private:
  class RecordingSpan;
  mutable std::mutex mu_;  // guards spans_ and enabled_; every span's record lives in spans_
  std::vector<std::shared_ptr<SpanRecord>> spans_;
  bool enabled_ = true;
  uint64_t next_id_ = 1;
};

}  // namespace velmar::observability
