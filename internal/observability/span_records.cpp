/*
 * Turns stored spans, facts and details into JSON for the diagnostics writer, and ended spans into
 * the form the exporters take. SpanJson is the shared core: FactJson embeds its result as the
 * fact's snapshot. EstimatedFactSize works on the draft alone, without building any JSON, so it
 * must be kept in step by hand when a field of variable length is added. exportedSpan takes a
 * separate path with its own attribute filter and limits.
 */
#include "internal/observability/span_records.h"

#include "internal/base/json.h"
#include "internal/observability/attribute_policy.h"

namespace velmar::observability {
namespace {

std::string timeText(const base::Time& t) { return t.UTC().FormatRFC3339Nano(); }

base::Json attributesJson(const Attributes& attributes) {
  base::Json out = base::Json::object();
  for (const auto& [key, value] : attributes) out[key] = base::ToOrderedJson(value.Get());
  return out;
}

// Keeps an unknown count apart from a real zero: no value gives null, 0 gives 0.
base::Json countJson(const std::optional<int64_t>& count) {
  return count ? base::Json(*count) : base::Json(nullptr);
}

}  // namespace

base::Json SpanJson(const StoredSpan& span) {
  base::Json out = base::Json::object();
  out["traceId"] = span.TraceID;
  out["spanId"] = span.SpanID;
  // Empty optional texts leave their key out altogether, so a reader has to test for the key and
  // not for "".
  if (!span.ParentSpanID.empty()) out["parentSpanId"] = span.ParentSpanID;
  out["name"] = span.Name;
  out["kind"] = span.Kind;
  out["purpose"] = span.Purpose;
  if (!span.Scope.RunID.empty()) out["runId"] = span.Scope.RunID;
  if (!span.Scope.TurnID.empty()) out["turnId"] = span.Scope.TurnID;
  if (!span.Scope.ConversationID.empty()) out["conversationId"] = span.Scope.ConversationID;
  if (!span.AgentID.empty()) out["agentId"] = span.AgentID;
  if (!span.JobID.empty()) out["jobId"] = span.JobID;
  out["status"] = span.Status;
  out["coverage"] = span.Coverage;
  out["startTime"] = timeText(span.StartTime);
  // A span still running has neither an end time nor a duration, and both keys are then absent.
  if (span.EndTime) out["endTime"] = timeText(*span.EndTime);
  if (span.DurationMS) out["durationMs"] = *span.DurationMS;
  out["attributes"] = attributesJson(span.Attributes);
  // Two levels of absence: without usage there is no "usage" key, but once there is usage all four
  // keys appear. With only 5 input tokens known, inputTokens is 5 and the other three are null.
  if (span.Usage) {
    out["usage"] = base::Json{{"inputTokens", countJson(span.Usage->InputTokens)},
                              {"outputTokens", countJson(span.Usage->OutputTokens)},
                              {"cacheReadTokens", countJson(span.Usage->CacheReadTokens)},
                              {"reasoningTokens", countJson(span.Usage->ReasoningTokens)}};
  }
  if (!span.Links.empty()) {
    base::Json links = base::Json::array();
    for (const Link& link : span.Links) links.push_back({{"traceId", link.TraceID}, {"spanId", link.SpanID}});
    out["links"] = std::move(links);
  }
  out["lastSequence"] = span.LastSequence;
  out["capture"] = span.Capture;
  out["detailExpiresAt"] = timeText(span.DetailExpiresAt);
  return out;
}

// fact.Span must not be null: it is dereferenced without a check, here and in EstimatedFactSize.
base::Json FactJson(const FactDraft& fact) {
  base::Json out = base::Json::object();
  out["sequence"] = 0;
  out["factId"] = fact.FactID;
  out["traceId"] = fact.Span->TraceID;
  out["spanId"] = fact.Span->SpanID;
  out["type"] = fact.Type;
  out["occurredAt"] = timeText(fact.OccurredAt);
  out["span"] = SpanJson(*fact.Span);
  if (!fact.EventName.empty()) out["name"] = fact.EventName;
  if (!fact.EventAttributes.empty()) out["attributes"] = attributesJson(fact.EventAttributes);
  return out;
}

int64_t EstimatedFactSize(const FactDraft& fact) {
  // The keys and the fixed-width values (IDs, times, counts) of a fact come to about this.
  constexpr size_t kFixedPart = 640;
  constexpr size_t kPerAttribute = 8;  // quotes, colon, comma
  constexpr size_t kOtherValue = 24;   // a number, a bool or a small structure
  auto attributeBytes = [](const Attributes& attributes) {
    size_t bytes = 0;
    for (const auto& [key, value] : attributes) {
      const auto& json = value.Get();
      // The key "k" with the text "abc" counts 1 + 8 + 3 = 12 bytes; with a number it counts 1 + 8
      // + 24 = 33. Texts count at their raw length, without the extra bytes that JSON escapes
      // would add.
      bytes += key.size() + kPerAttribute +
               (json.is_string() ? json.get_ref<const std::string&>().size() : kOtherValue);
    }
    return bytes;
  };
  const StoredSpan& span = *fact.Span;
  // The 80 for each link covers its 48 hexadecimal digits plus 26 bytes of keys and punctuation,
  // with a little to spare.
  size_t bytes = kFixedPart + span.Name.size() + span.Kind.size() + span.Purpose.size() +
                 span.Scope.RunID.size() + span.Scope.TurnID.size() + span.Scope.ConversationID.size() +
                 span.AgentID.size() + span.JobID.size() + span.Status.size() + span.Coverage.size() +
                 span.Capture.size() + span.Links.size() * 80 + attributeBytes(span.Attributes) +
                 fact.EventName.size() + attributeBytes(fact.EventAttributes);
  return static_cast<int64_t>(bytes);
}

// The value goes in as given: nothing is cut or redacted here, and truncated merely reports what
// the caller did before.
std::string EncodeDetail(std::string_view kind, const base::Json& value, bool truncated,
                         const base::Time& expires_at) {
  base::Json out = base::Json::object();
  out["kind"] = kind;
  out["value"] = value;
  out["truncated"] = truncated;
  out["expiresAt"] = timeText(expires_at);
  return base::EncodeJson(out);
}

// Builds a separate copy and leaves the stored span as it is. A span without an end time is
// exported with its start as its end, so its duration is zero and not negative.
ExportedSpan exportedSpan(const StoredSpan& ended) {
  ExportedSpan out{.TraceID = ended.TraceID,
                   .SpanID = ended.SpanID,
                   .ParentSpanID = ended.ParentSpanID,
                   .Name = ended.Name,
                   .Kind = ended.Kind == kKindModel ? TelemetrySpanKind::kClient
                           : ended.Kind == "http"   ? TelemetrySpanKind::kServer
                                                    : TelemetrySpanKind::kInternal,
                   .StartUnixNano = ended.StartTime.UnixNano(),
                   .EndUnixNano = ended.EndTime ? ended.EndTime->UnixNano() : ended.StartTime.UnixNano(),
                   .Attributes = exportAttributes(ended.Purpose, ended.Attributes),
                   .Links = ended.Links};
  if (ended.Usage) {
    // The pairs point into ended.Usage, which outlives the loop, so no count is copied.
    const std::pair<const std::optional<int64_t>*, std::string_view> counts[] = {
        {&ended.Usage->InputTokens, "gen_ai.usage.input_tokens"},
        {&ended.Usage->OutputTokens, "gen_ai.usage.output_tokens"},
        {&ended.Usage->CacheReadTokens, "gen_ai.usage.cache_read.input_tokens"},
        {&ended.Usage->ReasoningTokens, "gen_ai.usage.reasoning.output_tokens"}};
    for (const auto& [count, key] : counts) {
      // A count of 0 is sent, while an absent or negative one is skipped. Setting by key also
      // means that an attribute of the same name is replaced and not sent twice.
      if (*count && **count >= 0) setTelemetryAttribute(out.Attributes, std::string(key), **count);
    }
  }
  if (ended.Status == kStatusFailed) {
    out.Failed = true;
    auto type = ended.Attributes.find("error.type");
    // The type check has to come before the get below: an "error.type" that holds, say, a number
    // would make get<std::string>() throw. Such a value is reported as "other", like a missing
    // one.
    const bool typed = type != ended.Attributes.end() && type->second.Get().is_string();
    out.StatusMessage = typed ? type->second.Get().get<std::string>() : "other";
  }
  // Runs last, so that the token counts added above fall under the attribute limit too.
  applySpanLimits(out);
  return out;
}

}  // namespace velmar::observability
