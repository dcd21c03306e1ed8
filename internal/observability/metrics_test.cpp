// The pure parts of metrics: the measurements of an ended span, bounded dimension values, the
// histogram counters and percentiles.
#include "internal/observability/metrics.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::observability {
namespace {

// Gives the record of a span that ended 2 s after it started, with durationMs in agreement, so
// duration checks expect 2. Tests needing another shape edit the returned object: they add usage,
// erase endTime or replace purpose.
base::Json EndedSpan(std::string kind, base::Json attributes, std::string status = "succeeded") {
  return base::Json{{"kind", kind},
                    {"purpose", "chat"},
                    {"status", status},
                    {"startTime", "2026-01-01T10:00:00Z"},
                    {"endTime", "2026-01-01T10:00:02Z"},
                    {"durationMs", 2000},
                    {"attributes", std::move(attributes)}};
}

// Lets checks ignore the order of the measurements. A later measurement of the same name would
// replace an earlier one, so a size here counts distinct names.
std::map<std::string, Measurement> ByName(const std::vector<Measurement>& all) {
  std::map<std::string, Measurement> out;
  for (const Measurement& m : all) out[m.Name] = m;
  return out;
}

TEST(Measurements, RunModelToolAndHTTPSpansGiveTheirMetricsAndDimensions) {
  // The queue wait of 1500 ms becomes 1.5 s; the permission wait is text instead of a number and
  // yields no measurement, which leaves three.
  auto run = ByName(measurements(EndedSpan("run", {{"velmar.queue_wait_ms", 1500}, {"velmar.permission_wait_ms", "x"}})));
  // Checked before the lookups below, because operator[] on a map inserts a zero Measurement for a
  // missing name and would change the size.
  EXPECT_EQ(run.size(), 3u);
  EXPECT_EQ(run["velmar.run.calls"].Value, 1);
  EXPECT_FALSE(run["velmar.run.calls"].Histogram);
  EXPECT_EQ(run["velmar.run.calls"].Unit, "{call}");
  EXPECT_EQ(run["velmar.run.duration"].Value, 2);
  EXPECT_TRUE(run["velmar.run.duration"].Histogram);
  EXPECT_EQ(run["velmar.run.queue.duration"].Value, 1.5);
  EXPECT_EQ(encodeDimensions(run["velmar.run.calls"].Dimensions), R"({"purpose":"chat","status":"succeeded"})");
  EXPECT_EQ(run["velmar.run.calls"].Time, base::Time::ParseRFC3339("2026-01-01T10:00:02Z").value());

  base::Json model_span = EndedSpan("model", {{"gen_ai.provider.name", "local"}, {"model", "chat"},
                                              {"velmar.transport_attempts", 2}, {"velmar.first_text_ms", 250}});
  // A null and a negative token count yield no measurement, so of these four only the input and
  // output tokens appear.
  model_span["usage"] = {{"inputTokens", 10}, {"outputTokens", 4}, {"cacheReadTokens", nullptr},
                         {"reasoningTokens", -1}};
  auto model = ByName(measurements(model_span));
  for (std::string_view name : {"velmar.llm.calls", "velmar.llm.duration", "velmar.llm.transport_attempts",
                                "velmar.llm.first_text.duration", "velmar.llm.usage_known",
                                "velmar.llm.tokens.input", "velmar.llm.tokens.output"}) {
    EXPECT_TRUE(model.contains(std::string(name))) << name;
  }
  // Exactly the names listed above and nothing more; contains() inserts nothing, so the count is
  // still that of the measurements.
  EXPECT_EQ(model.size(), 7u);
  EXPECT_EQ(model["velmar.llm.tokens.input"].Value, 10);
  EXPECT_EQ(model["velmar.llm.transport_attempts"].Value, 2);
  EXPECT_EQ(encodeDimensions(model["velmar.llm.calls"].Dimensions),
            R"({"model":"chat","provider":"local","purpose":"chat","status":"succeeded"})");

  auto tool = ByName(measurements(EndedSpan("tool_execute", {{"tool_name", "read"}})));
  EXPECT_EQ(encodeDimensions(tool["velmar.tool.execution.calls"].Dimensions),
            R"({"purpose":"chat","status":"succeeded","tool":"read"})");

  // The route is JSON so that null can stand for a span without the attribute.
  struct Route {
    base::Json route;
    std::string want;
  };
  for (const Route& c : std::vector<Route>{{"GET /api/observability/traces/{traceId}", "GET /api/observability/traces/{traceId}"},
                                           {"unmatched", "unmatched"},
                                           {"一段中文", "other"},
                                           {nullptr, "unknown"}}) {
    base::Json attributes{{"http.request.method", "GET"}};
    if (!c.route.is_null()) attributes["http.route"] = c.route;
    auto http = ByName(measurements(EndedSpan("http", attributes)));
    // The span record has a purpose too, but the exact text shows that HTTP dimensions leave it
    // out.
    EXPECT_EQ(encodeDimensions(http["velmar.http.calls"].Dimensions),
              R"({"method":"GET","route":")" + c.want + R"(","status":"succeeded"})");
  }
}

TEST(Measurements, InterruptedUnknownAndUnendedSpans) {
  auto interrupted = ByName(measurements(EndedSpan("run", base::Json::object(), "interrupted")));
  EXPECT_TRUE(interrupted.contains("velmar.run.calls"));
  EXPECT_FALSE(interrupted.contains("velmar.run.duration")) << "an interrupted span counts no duration";
  // The span has ended, so it is the kind alone that leaves it without measurements.
  EXPECT_TRUE(measurements(EndedSpan("job", base::Json::object())).empty());
  base::Json running = EndedSpan("run", base::Json::object());
  running.erase("endTime");
  EXPECT_TRUE(measurements(running).empty());
  base::Json other_purpose = EndedSpan("run", base::Json::object());
  other_purpose["purpose"] = "made-up";
  EXPECT_EQ(measurements(other_purpose)[0].Dimensions.at("purpose"), "other");
}

TEST(DimensionValue, PlainTextStaysOthersAreBounded) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The 161 letters are plain, so only their length turns them into "other". A slash is accepted
  // in "local/chat:v2", so the last row is turned down for being a file path, not for its
  // characters.
  for (const Case& c : std::vector<Case>{{"", "unknown"},
                                         {"gpt-4.1", "gpt-4.1"},
                                         {"local/chat:v2", "local/chat:v2"},
                                         {std::string(161, 'a'), "other"},
                                         {"a\nb", "other"},
                                         {"/home/u/secret.txt", "other"}}) {
    EXPECT_EQ(dimensionValue(c.text), c.want) << c.text;
  }
}

TEST(Histogram, CountersAndPercentiles) {
  // Values below the lowest bound, negative ones included, share counter 0, and a value equal to a
  // bound belongs to that bound's counter. Five hours is 18000 s, above the last bound of 14400,
  // hence counter 20.
  EXPECT_EQ(histogramCounter(-1), 0u);
  EXPECT_EQ(histogramCounter(0.001), 0u);
  EXPECT_EQ(histogramCounter(1.0), 8u) << "exactly 1 s falls in the counter whose bound is 1";
  EXPECT_EQ(histogramCounter(5 * 3600), 20u);

  // The lone value is the first of one in the counter from 0.5 to 1, so both fractions reach its
  // upper end: 0.5 + 0.5 * 1/1 = 1.
  HistogramCounters one_second{};
  one_second[histogramCounter(1.0)] = 1;
  EXPECT_EQ(percentile(one_second, 0.5), 1.0);
  EXPECT_EQ(percentile(one_second, 0.95), 1.0);

  HistogramCounters five_hours{};
  // The last counter has no upper bound to interpolate towards, so there is no result rather than
  // a guess.
  five_hours[20] = 1;
  EXPECT_EQ(percentile(five_hours, 0.5), std::nullopt);
  EXPECT_EQ(percentile(HistogramCounters{}, 0.5), std::nullopt);

  HistogramCounters spread{};
  spread[0] = 9;   // <= 1 ms
  spread[8] = 1;   // 0.5 .. 1 s
  // Half of ten values is the 5th, which lies 5/9 of the way from 0 to 0.001. For 0.95 the rank
  // 9.5 goes up to the 10th value, the only one in counter 8, giving 1.
  EXPECT_DOUBLE_EQ(*percentile(spread, 0.5), 0.001 * 5 / 9);
  EXPECT_DOUBLE_EQ(*percentile(spread, 0.95), 1.0);
}

}  // namespace
}  // namespace velmar::observability
