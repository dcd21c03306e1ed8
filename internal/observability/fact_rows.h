// The stored form of a fact in "obs_facts". The row's columns already hold the fact's sequence,
// identifier, trace and span, and a span's own row holds the span as its end left it, so a fact's
// JSON leaves them out: its span snapshot goes without the trace, span and sequence, the snapshot
// of a "span.started" fact also without the status, coverage and start time that every start has
// ("running", "recording", the fact's own time), and the snapshot of a "span.ended" fact is left
// out whole. Reading puts everything back, in the order of
// the fact's document, so readers get the fact as it was received and numbered.
//
// Rows written before this form (their JSON carries "sequence") are read as they are.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/json_fwd.h"
#include "internal/base/result.h"

namespace velmar::observability {

// The JSON text stored for fact, a complete fact document with its sequence assigned.
std::string StoredFactJson(const base::Json& fact);

struct FactRow {
  int64_t sequence = 0;
  std::string_view fact_id;
  std::string_view trace_id;
  std::string_view span_id;
  std::string_view value_json;
  std::optional<std::string_view> span_json;  // the "value_json" of the fact's span row, if any
};

// The complete fact document of a stored row; fails when the row's JSON does not decode.
base::Result<base::Json> FactFromRow(const FactRow& row);

}  // namespace velmar::observability
