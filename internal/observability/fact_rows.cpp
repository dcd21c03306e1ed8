#include "internal/observability/fact_rows.h"

#include <algorithm>
#include <vector>

#include "internal/base/json.h"
#include "internal/observability/span_records.h"

namespace velmar::observability {
namespace {

bool factOfType(const base::Json& fact, std::string_view type) {
  auto found = fact.find("type");
  return found != fact.end() && found->is_string() && found->get_ref<const std::string&>() == type;
}

constexpr std::string_view kRunning = "running";

// The keys a span's start leaves out of the snapshot of its "span.started" fact, with the values
// every start has, just before "attributes": the start time is the fact's own time.
constexpr std::string_view kStartKeys[] = {"status", "coverage", "startTime"};

// Whether span, the snapshot of a start fact that happened at occurred_at, says of its start only
// what every start says, in the place where a span record says it.
bool plainStart(const base::Json& span, const base::Json& occurred_at) {
  const base::Json expected[] = {base::Json(kRunning), base::Json(kCoverageRecording), occurred_at};
  std::vector<std::string_view> keys;
  for (auto it = span.begin(); it != span.end(); ++it) keys.push_back(it.key());
  auto attributes = std::ranges::find(keys, std::string_view("attributes"));
  if (attributes - keys.begin() < 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    const std::string_view key = *(attributes - 3 + static_cast<ptrdiff_t>(i));
    if (key != kStartKeys[i] || span.at(std::string(key)) != expected[i]) return false;
  }
  return true;
}

// The span snapshot of a stored fact made whole: the trace and span first, what a plain start left
// out before "attributes", the fact's sequence as the span's last one before "capture".
base::Json wholeSnapshot(const base::Json& stored, const FactRow& row, const base::Json& occurred_at,
                         bool started) {
  base::Json out = base::Json::object();
  out["traceId"] = row.trace_id;
  out["spanId"] = row.span_id;
  const bool plain = started && !stored.contains("status");
  bool numbered = false;
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    if (it.key() == "attributes" && plain) {
      out["status"] = kRunning;
      out["coverage"] = kCoverageRecording;
      out["startTime"] = occurred_at;
    }
    if (it.key() == "capture" && !numbered) {
      out["lastSequence"] = row.sequence;
      numbered = true;
    }
    out[it.key()] = *it;
  }
  if (!numbered) out["lastSequence"] = row.sequence;
  return out;
}

}  // namespace

std::string StoredFactJson(const base::Json& fact) {
  base::Json out = base::Json::object();
  const bool ended = factOfType(fact, kFactEnded);
  for (auto it = fact.begin(); it != fact.end(); ++it) {
    const std::string& key = it.key();
    if (key == "sequence" || key == "factId" || key == "traceId" || key == "spanId") continue;
    if (key != "span") {
      out[key] = *it;
      continue;
    }
    if (ended || !it->is_object()) continue;
    const bool plain = factOfType(fact, kFactStarted) && fact.contains("occurredAt") &&
                       plainStart(*it, fact.at("occurredAt"));
    base::Json& snapshot = out["span"] = base::Json::object();
    for (auto field = it->begin(); field != it->end(); ++field) {
      const std::string& name = field.key();
      if (name == "traceId" || name == "spanId" || name == "lastSequence") continue;
      if (plain && std::ranges::find(kStartKeys, name) != std::end(kStartKeys)) continue;
      snapshot[name] = *field;
    }
  }
  return base::EncodeJson(out);
}

base::Result<base::Json> FactFromRow(const FactRow& row) {
  VELMAR_ASSIGN_OR_RETURN(base::Json stored, base::ParseJson(row.value_json));
  if (!stored.is_object()) return base::Fail("诊断记录无法解析");
  if (stored.contains("sequence")) return stored;
  base::Json out = base::Json::object();
  out["sequence"] = row.sequence;
  out["factId"] = row.fact_id;
  out["traceId"] = row.trace_id;
  out["spanId"] = row.span_id;
  const bool ended = factOfType(stored, kFactEnded);
  const bool started = factOfType(stored, kFactStarted);
  // Copied before the loop below moves the fact's members out.
  const base::Json occurred_at = stored.contains("occurredAt") ? stored.at("occurredAt") : base::Json();
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    const std::string& key = it.key();
    if (key == "span") {
      out["span"] = wholeSnapshot(*it, row, occurred_at, started);
      continue;
    }
    out[key] = std::move(*it);
    if (key == "occurredAt" && ended && row.span_json) {
      VELMAR_ASSIGN_OR_RETURN(base::Json span, base::ParseJson(*row.span_json));
      if (span.is_object()) out["span"] = std::move(span);
    }
  }
  return out;
}

}  // namespace velmar::observability
