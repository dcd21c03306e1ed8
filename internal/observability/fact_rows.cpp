#include "internal/observability/fact_rows.h"

#include "internal/base/json.h"
#include "internal/observability/span_records.h"

namespace velmar::observability {
namespace {

bool endedFact(const base::Json& fact) {
  auto type = fact.find("type");
  return type != fact.end() && type->is_string() && type->get_ref<const std::string&>() == kFactEnded;
}

// The span snapshot of a stored fact made whole: the trace and span first, the fact's sequence as
// the span's last one, in its place before "capture".
base::Json wholeSnapshot(const base::Json& stored, const FactRow& row) {
  base::Json out = base::Json::object();
  out["traceId"] = row.trace_id;
  out["spanId"] = row.span_id;
  bool numbered = false;
  for (auto it = stored.begin(); it != stored.end(); ++it) {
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
  const bool ended = endedFact(fact);
  for (auto it = fact.begin(); it != fact.end(); ++it) {
    const std::string& key = it.key();
    if (key == "sequence" || key == "factId" || key == "traceId" || key == "spanId") continue;
    if (key != "span") {
      out[key] = *it;
      continue;
    }
    if (ended || !it->is_object()) continue;
    base::Json& snapshot = out["span"] = base::Json::object();
    for (auto field = it->begin(); field != it->end(); ++field) {
      if (field.key() == "traceId" || field.key() == "spanId" || field.key() == "lastSequence") continue;
      snapshot[field.key()] = *field;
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
  const bool ended = endedFact(stored);
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    const std::string& key = it.key();
    if (key == "span") {
      out["span"] = wholeSnapshot(*it, row);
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
