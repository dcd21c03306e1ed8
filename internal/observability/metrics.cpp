/*
 * Turns the JSON record of an ended span into measurements and does the arithmetic of their stored
 * form. The span's kind selects the metric family and the one dimension set that all its
 * measurements carry. Tool, model, provider and route names are checked first, so that odd values
 * do not each open a new set. histogramCounter picks the counter for a sample, and percentile
 * later estimates a quantile from the counts. No changing state is shared between calls.
 */
#include "internal/observability/metrics.h"

#include <cmath>

#include "internal/base/json.h"
#include "internal/observability/attribute_policy.h"

namespace velmar::observability {
namespace {

std::string textOf(const base::Json& object, std::string_view key) {
  if (!object.is_object()) return "";
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// The first non-empty text attribute among keys.
std::string firstText(const base::Json& attributes, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    std::string value = textOf(attributes, key);
    if (!value.empty()) return value;
  }
  return "";
}

std::optional<double> numberOf(const base::Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

// "GET /v1/conversations/{id}": a method, then a path of plain characters.
bool routePattern(std::string_view route) {
  size_t at = 0;
  while (at < route.size() && route[at] >= 'A' && route[at] <= 'Z') ++at;
  // The method is optional: a route that starts with "/" leaves at on 0 and is checked as a path
  // at once.
  if (at > 0) {
    if (at == route.size() || route[at] != ' ') return false;
    ++at;
  }
  std::string_view path = route.substr(at);
  if (path.empty() || path[0] != '/' || path.size() > 151) return false;
  for (char c : path.substr(1)) {
    // Characters such as "?", "%" and blanks are not plain, so a path with a query text is no
    // pattern.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("_/{}.*$-").find(c) != std::string_view::npos;
    if (!plain) return false;
  }
  return true;
}

std::string baseName(std::string_view kind) {
  if (kind == "run") return "velmar.run";
  if (kind == "model") return "velmar.llm";
  if (kind == "retry") return "velmar.llm.retry";
  if (kind == "tool") return "velmar.tool";
  if (kind == "tool_execute") return "velmar.tool.execution";
  if (kind == "permission") return "velmar.permission";
  if (kind == "compaction") return "velmar.compaction";
  // The kind is not a dimension, so these two add up in the same rows where purpose and status
  // agree.
  if (kind == "memory" || kind == "internal_agent") return "velmar.job";
  if (kind == "http") return "velmar.http";
  // Spans of other kinds yield no measurements.
  return "";
}

}  // namespace

std::vector<Measurement> measurements(const base::Json& span) {
  std::vector<Measurement> out;
  if (!span.is_object()) return out;
  auto end = base::Time::ParseRFC3339(textOf(span, "endTime"));
  // The end time becomes the time of each measurement and so decides its minute row; without a
  // readable one there is nowhere to count the span.
  if (textOf(span, "endTime").empty() || !end) return out;
  const std::string kind = textOf(span, "kind");
  const std::string base = baseName(kind);
  if (base.empty()) return out;
  const std::string status = textOf(span, "status");
  static const base::Json kNoAttributes = base::Json::object();
  // Both branches name existing objects of one type, so the reference binds without a copy; a
  // temporary empty object in place of the static one would make this copy the attributes.
  const base::Json& attributes =
      span.contains("attributes") && span.at("attributes").is_object() ? span.at("attributes") : kNoAttributes;

  std::map<std::string, std::string> dimensions{{"purpose", boundedPurpose(textOf(span, "purpose"))},
                                                {"status", status}};
  if (kind == "model") {
    dimensions["provider"] = dimensionValue(firstText(attributes, {"gen_ai.provider.name", "provider"}));
    dimensions["model"] = dimensionValue(firstText(attributes, {"gen_ai.request.model", "model"}));
  } else if (kind == "tool" || kind == "tool_execute") {
    dimensions["tool"] = dimensionValue(firstText(attributes, {"velmar.tool_name", "tool_name", "tool"}));
  } else if (kind == "http") {
    const std::string route = textOf(attributes, "http.route");
    // Replaces the whole set, so http measurements carry no purpose.
    dimensions = {{"route", routePattern(route) ? route : dimensionValue(route)},
                  {"method", dimensionValue(textOf(attributes, "http.request.method"))},
                  {"status", status}};
  }

  // Copies dimensions as they stand at each call, so it must not be called before the set is
  // complete.
  auto emit = [&](std::string name, std::string_view unit, double value, bool histogram) {
    out.push_back({std::move(name), std::string(unit), dimensions, value, histogram, *end});
  };
  emit(base + ".calls", "{call}", 1, false);
  // An interrupted span counts as a call but adds no duration. Spans hold milliseconds and metrics
  // seconds: 1500 becomes 1.5.
  if (auto duration_ms = numberOf(span, "durationMs"); duration_ms && status != "interrupted") {
    emit(base + ".duration", "s", *duration_ms / 1000, true);
  }
  auto emitSeconds = [&](std::string_view attribute, std::string name) {
    if (auto ms = numberOf(attributes, attribute)) emit(std::move(name), "s", *ms / 1000, true);
  };
  if (kind == "run") {
    emitSeconds("velmar.queue_wait_ms", "velmar.run.queue.duration");
    emitSeconds("velmar.permission_wait_ms", "velmar.run.permission_wait.duration");
  }
  if (kind == "model") {
    if (auto attempts = numberOf(attributes, "velmar.transport_attempts")) {
      emit("velmar.llm.transport_attempts", "{call}", *attempts, false);
    }
    emitSeconds("velmar.first_output_ms", "velmar.llm.first_output.duration");
    emitSeconds("velmar.first_text_ms", "velmar.llm.first_text.duration");
    if (auto usage = span.find("usage"); usage != span.end() && usage->is_object()) {
      auto count = [&](std::string_view key) { return numberOf(*usage, key); };
      // Counts calls that reported both numbers. The sums below take each number on its own, so a
      // call with just one of them still adds to that sum.
      if (count("inputTokens") && count("outputTokens")) emit("velmar.llm.usage_known", "{call}", 1, false);
      constexpr std::pair<std::string_view, std::string_view> kTokens[] = {{"inputTokens", "input"},
                                                                           {"outputTokens", "output"},
                                                                           {"cacheReadTokens", "cache_read"},
                                                                           {"reasoningTokens", "reasoning"}};
      for (auto [key, suffix] : kTokens) {
        if (auto tokens = count(key); tokens && *tokens >= 0) {
          emit("velmar.llm.tokens." + std::string(suffix), "{token}", *tokens, false);
        }
      }
    }
  }
  return out;
}

Measurement streamDuration(double seconds, const base::Time& ended) {
  // Without dimensions, all streams of a minute share one row.
  return {"velmar.http.stream.duration", "s", {}, seconds, true, ended};
}

std::string dimensionValue(std::string_view text) {
  if (text.empty()) return "unknown";
  // A name that safeText would alter becomes "other" instead of being stored in its altered form.
  if (safeName(text) && safeText(text) == text) return std::string(text);
  return "other";
}

std::string encodeDimensions(const std::map<std::string, std::string>& dimensions) {
  base::Json out = base::Json::object();
  // The map's sorted order gives equal sets the same text, which the row lookup and the known sets
  // compare.
  for (const auto& [key, value] : dimensions) out[key] = value;
  return base::EncodeJson(out);
}

// Bounds are inclusive upper limits. A value above the last one goes to the extra counter behind
// them.
size_t histogramCounter(double value) {
  for (size_t i = 0; i < kHistogramBounds.size(); ++i) {
    if (value <= kHistogramBounds[i]) return i;
  }
  return kHistogramBounds.size();
}

// Estimates a quantile by assuming that samples lie evenly within their bucket. With counts 2 and
// 8 and q 0.5, the rank is 5 of 10; 2 samples come before the second bucket, so the result lies
// 3/8 of the way from its lower to its upper bound.
std::optional<double> percentile(const HistogramCounters& counters, double q) {
  uint64_t total = 0;
  for (uint64_t count : counters) total += count;
  if (total == 0) return std::nullopt;
  const auto rank = static_cast<uint64_t>(std::ceil(static_cast<double>(total) * q));
  uint64_t before = 0;
  for (size_t i = 0; i < counters.size(); ++i) {
    // The second condition prevents a division by zero: a rank of 0 would otherwise match an empty
    // first counter.
    if (before + counters[i] >= rank && counters[i] > 0) {
      // Samples above the last bound have no upper limit to interpolate towards, so there is no
      // estimate.
      if (i == kHistogramBounds.size()) return std::nullopt;
      const double upper = kHistogramBounds[i];
      const double lower = i == 0 ? 0 : kHistogramBounds[i - 1];
      return lower + static_cast<double>(rank - before) * (upper - lower) / static_cast<double>(counters[i]);
    }
    before += counters[i];
  }
  return std::nullopt;
}

}  // namespace velmar::observability
