// The export bodies against protobuf's own reading of them with the generated OTLP messages: what
// it decodes, and that its serializer writes the very same bytes again (fields in number order,
// defaults left out where proto3 leaves them out), so a collector sees what protobuf would send.
#include "internal/observability/otlp_encoding.h"

#include <gtest/gtest.h>

#include "internal/observability/otlp_messages.pb.h"

namespace velmar::observability {
namespace {

// The order matters: the checks below read attributes by position. The empty value covers a oneof
// member that has to be written although it equals its default.
const TelemetryResource kResource = {{"service.name", "velmar"}, {"service.version", "1.5.0"}, {"empty", ""}};
// Must be lowercase hexadecimal, as that is what idBytes reads; 32 digits become 16 bytes, and the
// 16 of the span ID become 8.
constexpr std::string_view kTraceID = "0af7651916cd43dd8448eb211c80319c";
constexpr std::string_view kSpanID = "b7ad6b7169203331";

// Parsing alone would accept fields in another order or defaults written out, so the message is
// serialized again and compared byte for byte. EXPECT is used because gtest's ASSERT macros need a
// function returning void; after a failed parse the caller still gets the message.
template <class Message>
Message decodeCanonical(const std::string& body) {
  Message decoded;
  EXPECT_TRUE(decoded.ParseFromString(body));
  EXPECT_EQ(decoded.SerializeAsString(), body) << decoded.DebugString();
  return decoded;
}

TEST(OTLPEncodingTest, SpansDecodeAsSentWithProtobufsOwnBytes) {
  // Sets every field that spanMessage writes. The attributes go through each alternative of
  // TelemetryValue, mostly with a default value beside an ordinary one, and the explicit types
  // select the alternative.
  ExportedSpan full{.TraceID = std::string(kTraceID),
                    .SpanID = std::string(kSpanID),
                    .ParentSpanID = "00f067aa0ba902b7",
                    .Name = "gen_ai.request",
                    .Kind = TelemetrySpanKind::kClient,
                    .StartUnixNano = 1767225600000000000,
                    .EndUnixNano = 1767225600250000000,
                    .Attributes = {{"text", std::string("模型")},
                                   {"empty", std::string()},
                                   {"negative", int64_t{-12}},
                                   {"zero", int64_t{0}},
                                   {"off", false},
                                   {"on", true},
                                   {"ratio", 0.0},
                                   {"reasons", std::vector<std::string>{"stop", ""}},
                                   {"none", std::vector<std::string>{}}},
                    .DroppedAttributes = 3,
                    .Links = {{.TraceID = std::string(kTraceID), .SpanID = std::string(kSpanID)}},
                    .Failed = true,
                    .StatusMessage = "timeout"};
  // Without parent, attributes, links or failure, this span shows which fields are left out; its
  // copy below adds only the failure, without a message.
  ExportedSpan bare{.TraceID = std::string(kTraceID), .SpanID = std::string(kSpanID), .Name = "run.execute"};
  ExportedSpan failed_silently = bare;
  failed_silently.Failed = true;

  const auto request =
      decodeCanonical<otlp::ExportTraceServiceRequest>(encodeTraceRequest(kResource, {full, bare, failed_silently}));
  ASSERT_EQ(request.resource_spans_size(), 1);
  const otlp::ResourceSpans& resource_spans = request.resource_spans(0);
  ASSERT_EQ(resource_spans.resource().attributes_size(), 3);
  EXPECT_EQ(resource_spans.resource().attributes(1).key(), "service.version");
  EXPECT_EQ(resource_spans.resource().attributes(1).value().string_value(), "1.5.0");
  // Asks which member is set, since string_value() returns "" for an unset member as well.
  EXPECT_EQ(resource_spans.resource().attributes(2).value().value_case(), otlp::AnyValue::kStringValue);
  ASSERT_EQ(resource_spans.scope_spans_size(), 1);
  EXPECT_EQ(resource_spans.scope_spans(0).scope().name(), kInstrumentationScope);
  ASSERT_EQ(resource_spans.scope_spans(0).spans_size(), 3);

  const otlp::Span& span = resource_spans.scope_spans(0).spans(0);
  // Each pair of digits is one byte: "f7" is 15 * 16 + 7 = 247. The length is passed so that the
  // string does not depend on a terminating zero.
  EXPECT_EQ(span.trace_id(), std::string("\x0a\xf7\x65\x19\x16\xcd\x43\xdd\x84\x48\xeb\x21\x1c\x80\x31\x9c", 16));
  EXPECT_EQ(span.span_id(), std::string("\xb7\xad\x6b\x71\x69\x20\x33\x31", 8));
  EXPECT_EQ(span.parent_span_id().size(), 8u);
  EXPECT_EQ(span.name(), "gen_ai.request");
  EXPECT_EQ(span.kind(), otlp::Span::SPAN_KIND_CLIENT);
  EXPECT_EQ(span.start_time_unix_nano(), 1767225600000000000u);
  EXPECT_EQ(span.end_time_unix_nano(), 1767225600250000000u);
  // The sampled bit, which spanMessage writes for every span.
  EXPECT_EQ(span.flags(), 1u);
  EXPECT_EQ(span.dropped_attributes_count(), 3u);
  ASSERT_EQ(span.attributes_size(), 9);
  EXPECT_EQ(span.attributes(0).value().string_value(), "模型");
  // The empty string, 0, false, 0.0 and the empty list are checked by their case: a oneof member
  // left out at its default would decode as a value of no type at all.
  EXPECT_EQ(span.attributes(1).value().value_case(), otlp::AnyValue::kStringValue);
  // A negative integer has to be written as a 64-bit two's complement varint to come back with its
  // sign.
  EXPECT_EQ(span.attributes(2).value().int_value(), -12);
  EXPECT_EQ(span.attributes(3).value().value_case(), otlp::AnyValue::kIntValue);
  EXPECT_EQ(span.attributes(4).value().value_case(), otlp::AnyValue::kBoolValue);
  EXPECT_TRUE(span.attributes(5).value().bool_value());
  EXPECT_EQ(span.attributes(6).value().value_case(), otlp::AnyValue::kDoubleValue);
  // The empty item still counts, because each item is an AnyValue of its own inside the array.
  ASSERT_EQ(span.attributes(7).value().array_value().values_size(), 2);
  EXPECT_EQ(span.attributes(7).value().array_value().values(0).string_value(), "stop");
  EXPECT_EQ(span.attributes(8).value().value_case(), otlp::AnyValue::kArrayValue);
  ASSERT_EQ(span.links_size(), 1);
  EXPECT_EQ(span.links(0).span_id(), span.span_id());
  EXPECT_EQ(span.status().code(), otlp::Status::STATUS_CODE_ERROR);
  EXPECT_EQ(span.status().message(), "timeout");

  const otlp::Span& root = resource_spans.scope_spans(0).spans(1);
  // An empty ID decodes to empty bytes, which putText leaves out; a parent of zero bytes would not
  // mark a root.
  EXPECT_TRUE(root.parent_span_id().empty());
  EXPECT_EQ(root.kind(), otlp::Span::SPAN_KIND_INTERNAL);
  EXPECT_FALSE(root.has_status());
  EXPECT_EQ(root.attributes_size(), 0);
  const otlp::Span& silent = resource_spans.scope_spans(0).spans(2);
  // The status message depends on Failed alone, so the error code arrives even when there is no
  // text to go with it.
  ASSERT_TRUE(silent.has_status());
  EXPECT_EQ(silent.status().code(), otlp::Status::STATUS_CODE_ERROR);
  EXPECT_EQ(silent.status().message(), "");
}

TEST(OTLPEncodingTest, MetricsDecodeAsSentWithProtobufsOwnBytes) {
  // The point covers 15 s, from its start to the time of collection.
  CollectedPoint calls{.Attributes = {{"purpose", "chat"}, {"status", "succeeded"}},
                       .StartUnixNano = 1767225600000000000,
                       .TimeUnixNano = 1767225615000000000,
                       .Value = 2};
  CollectedPoint nothing_yet{.StartUnixNano = 1767225600000000000, .TimeUnixNano = 1767225615000000000};
  // Stands for two observations, 0 and 0.25 s: their sum is 0.25, and they fall into counters 0
  // and 6, since 0.25 equals the bound at index 6. The minimum of 0 tests an optional field
  // holding its default.
  CollectedPoint durations = calls;
  durations.Value = 0.25;
  durations.Count = 2;
  durations.Min = 0;
  durations.Max = 0.25;
  durations.Counters[0] = 1;
  durations.Counters[6] = 1;
  CollectedPoint empty_histogram = nothing_yet;
  CollectedPoint heap{.TimeUnixNano = 1767225615000000000, .Value = 1.5e8};
  heap.StartUnixNano = 1767225600000000000;  // a gauge sends no start, whatever the point holds
  // The last metric has no points at all, and the gauge has no unit.
  const std::vector<CollectedMetric> metrics = {
      {.Name = "velmar.run.calls", .Unit = "{call}", .Kind = MetricKind::kSum, .Points = {calls, nothing_yet}},
      {.Name = "velmar.run.duration", .Unit = "s", .Kind = MetricKind::kHistogram, .Points = {durations, empty_histogram}},
      {.Name = "velmar.heap", .Kind = MetricKind::kGauge, .Points = {heap}},
      {.Name = "velmar.idle", .Kind = MetricKind::kSum},
  };

  const auto request = decodeCanonical<otlp::ExportMetricsServiceRequest>(encodeMetricsRequest(kResource, metrics));
  ASSERT_EQ(request.resource_metrics_size(), 1);
  ASSERT_EQ(request.resource_metrics(0).scope_metrics_size(), 1);
  const otlp::ScopeMetrics& scope = request.resource_metrics(0).scope_metrics(0);
  EXPECT_EQ(scope.scope().name(), kInstrumentationScope);
  ASSERT_EQ(scope.metrics_size(), 4);

  const otlp::Metric& sum = scope.metrics(0);
  EXPECT_EQ(sum.unit(), "{call}");
  ASSERT_TRUE(sum.has_sum());
  EXPECT_TRUE(sum.sum().is_monotonic());
  EXPECT_EQ(sum.sum().aggregation_temporality(), otlp::AGGREGATION_TEMPORALITY_CUMULATIVE);
  ASSERT_EQ(sum.sum().data_points_size(), 2);
  EXPECT_EQ(sum.sum().data_points(0).as_double(), 2);
  EXPECT_EQ(sum.sum().data_points(0).attributes(1).value().string_value(), "succeeded");
  EXPECT_EQ(sum.sum().data_points(0).start_time_unix_nano(), 1767225600000000000u);
  // A sum of 0 is still a reading: as_double belongs to a oneof and is written even at 0, so the
  // point does not decode as one without a value.
  EXPECT_EQ(sum.sum().data_points(1).value_case(), otlp::NumberDataPoint::kAsDouble);

  const otlp::Metric& histogram = scope.metrics(1);
  ASSERT_TRUE(histogram.has_histogram());
  EXPECT_EQ(histogram.histogram().aggregation_temporality(), otlp::AGGREGATION_TEMPORALITY_CUMULATIVE);
  ASSERT_EQ(histogram.histogram().data_points_size(), 2);
  const otlp::HistogramDataPoint& point = histogram.histogram().data_points(0);
  EXPECT_EQ(point.count(), 2u);
  EXPECT_EQ(point.sum(), 0.25);
  // Presence is checked apart from the value, because min() also returns 0 when the field is
  // absent.
  ASSERT_TRUE(point.has_min());
  EXPECT_EQ(point.min(), 0);
  EXPECT_EQ(point.max(), 0.25);
  // One counter for each of the 20 bounds and one for everything above them; OTLP requires exactly
  // one more count than bounds.
  ASSERT_EQ(point.bucket_counts_size(), 21);
  EXPECT_EQ(point.bucket_counts(6), 1u);
  EXPECT_EQ(std::vector<double>(point.explicit_bounds().begin(), point.explicit_bounds().end()),
            std::vector<double>(kHistogramBounds.begin(), kHistogramBounds.end()));
  const otlp::HistogramDataPoint& empty = histogram.histogram().data_points(1);
  // The sum is written for each histogram point, but min and max only when Count is above 0, as no
  // observation could have supplied them.
  EXPECT_TRUE(empty.has_sum());
  EXPECT_FALSE(empty.has_min());
  EXPECT_FALSE(empty.has_max());
  EXPECT_EQ(empty.attributes_size(), 0);

  const otlp::Metric& gauge = scope.metrics(2);
  EXPECT_EQ(gauge.unit(), "");
  ASSERT_TRUE(gauge.has_gauge());
  ASSERT_EQ(gauge.gauge().data_points_size(), 1);
  // The point holds a start, but metricMessage passes 0 for gauges and putFixed64 then leaves the
  // field out.
  EXPECT_EQ(gauge.gauge().data_points(0).start_time_unix_nano(), 0u);
  EXPECT_EQ(gauge.gauge().data_points(0).as_double(), 1.5e8);

  // The data message is written even without points, so the metric keeps its kind.
  EXPECT_TRUE(scope.metrics(3).has_sum());
  EXPECT_EQ(scope.metrics(3).sum().data_points_size(), 0);
}

}  // namespace
}  // namespace velmar::observability
