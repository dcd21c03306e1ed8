#include "internal/observability/otlp_encoding.h"

#include "internal/observability/protobuf_wire.h"

// Field numbers are those of otlp_messages.proto; each message's fields are written in the order
// of their numbers, a field at its proto3 default left out unless it is a oneof's or `optional`.
namespace velmar::observability {
namespace {

constexpr uint64_t kSpanFlagSampled = 0x01;
constexpr int64_t kStatusCodeError = 2;
constexpr int64_t kAggregationTemporalityCumulative = 2;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The raw bytes of an ID written in lowercase hexadecimal; "" stays "".
std::string idBytes(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
  }
  return out;
}

// A singular string, bytes or integer field: left out at its default.
void putText(ProtobufWriter& out, uint32_t field, std::string_view value) {
  if (!value.empty()) out.Bytes(field, value);
}
void putFixed64(ProtobufWriter& out, uint32_t field, int64_t value) {
  if (value != 0) out.Fixed64(field, static_cast<uint64_t>(value));
}
void putVarint(ProtobufWriter& out, uint32_t field, uint64_t value) {
  if (value != 0) out.Varint(field, value);
}

// AnyValue { oneof value { string_value = 1; bool_value = 2; int_value = 3; double_value = 4;
// ArrayValue array_value = 5 } }, ArrayValue { repeated AnyValue values = 1 }
ProtobufWriter textValue(std::string_view text) {
  ProtobufWriter out;
  out.Bytes(1, text);
  return out;
}

ProtobufWriter anyValue(const TelemetryValue& value) {
  ProtobufWriter out;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          out.Bool(2, v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out.Signed(3, v);
        } else if constexpr (std::is_same_v<T, double>) {
          out.Double(4, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out.Bytes(1, v);
        } else {
          ProtobufWriter list;
          for (const std::string& item : v) list.Message(1, textValue(item));
          out.Message(5, list);
        }
      },
      value);
  return out;
}

// KeyValue { string key = 1; AnyValue value = 2 }
void putAttribute(ProtobufWriter& into, uint32_t field, std::string_view key, const ProtobufWriter& value) {
  ProtobufWriter kv;
  putText(kv, 1, key);
  kv.Message(2, value);
  into.Message(field, kv);
}

template <class Attributes>
void putTextAttributes(ProtobufWriter& into, uint32_t field, const Attributes& attributes) {
  for (const auto& [key, value] : attributes) putAttribute(into, field, key, textValue(value));
}

// Resource { repeated KeyValue attributes = 1 }
ProtobufWriter resourceMessage(const TelemetryResource& resource) {
  ProtobufWriter out;
  putTextAttributes(out, 1, resource);
  return out;
}

// InstrumentationScope { string name = 1 }
ProtobufWriter scopeMessage() { return textValue(kInstrumentationScope); }

// Span { bytes trace_id = 1; bytes span_id = 2; bytes parent_span_id = 4; string name = 5;
// SpanKind kind = 6; fixed64 start_time_unix_nano = 7; fixed64 end_time_unix_nano = 8;
// repeated KeyValue attributes = 9; uint32 dropped_attributes_count = 10; repeated Link links = 13;
// Status status = 15; fixed32 flags = 16 }
ProtobufWriter spanMessage(const ExportedSpan& span) {
  ProtobufWriter out;
  putText(out, 1, idBytes(span.TraceID));
  putText(out, 2, idBytes(span.SpanID));
  putText(out, 4, idBytes(span.ParentSpanID));
  putText(out, 5, span.Name);
  putVarint(out, 6, static_cast<uint64_t>(span.Kind));
  putFixed64(out, 7, span.StartUnixNano);
  putFixed64(out, 8, span.EndUnixNano);
  for (const auto& [key, value] : span.Attributes) putAttribute(out, 9, key, anyValue(value));
  putVarint(out, 10, span.DroppedAttributes);
  for (const Link& link : span.Links) {
    // Link { bytes trace_id = 1; bytes span_id = 2 }
    ProtobufWriter l;
    putText(l, 1, idBytes(link.TraceID));
    putText(l, 2, idBytes(link.SpanID));
    out.Message(13, l);
  }
  if (span.Failed) {
    // Status { string message = 2; StatusCode code = 3 }
    ProtobufWriter status;
    putText(status, 2, span.StatusMessage);
    status.Signed(3, kStatusCodeError);
    out.Message(15, status);
  }
  // Every span is sampled.
  out.Fixed32(16, kSpanFlagSampled);
  return out;
}

// NumberDataPoint { fixed64 start_time_unix_nano = 2; fixed64 time_unix_nano = 3; oneof value
// { double as_double = 4 }; repeated KeyValue attributes = 7 }
ProtobufWriter numberPoint(const CollectedPoint& point, int64_t start_unix_nano) {
  ProtobufWriter out;
  putFixed64(out, 2, start_unix_nano);
  putFixed64(out, 3, point.TimeUnixNano);
  out.Double(4, point.Value);
  putTextAttributes(out, 7, point.Attributes);
  return out;
}

// HistogramDataPoint { start 2; time 3; fixed64 count = 4; optional double sum = 5; repeated
// fixed64 bucket_counts = 6; repeated double explicit_bounds = 7; repeated KeyValue attributes = 9;
// optional double min = 11; optional double max = 12 }
ProtobufWriter histogramPoint(const CollectedPoint& point) {
  ProtobufWriter out;
  putFixed64(out, 2, point.StartUnixNano);
  putFixed64(out, 3, point.TimeUnixNano);
  putFixed64(out, 4, static_cast<int64_t>(point.Count));
  out.Double(5, point.Value);
  out.PackedFixed64(6, point.Counters);
  out.PackedDouble(7, kHistogramBounds);
  putTextAttributes(out, 9, point.Attributes);
  if (point.Count > 0) {
    out.Double(11, point.Min);
    out.Double(12, point.Max);
  }
  return out;
}

// Metric { string name = 1; string unit = 3; oneof data { Gauge gauge = 5; Sum sum = 7;
// Histogram histogram = 9 } }, where Sum { repeated NumberDataPoint data_points = 1;
// AggregationTemporality aggregation_temporality = 2; bool is_monotonic = 3 }, Histogram
// { repeated HistogramDataPoint data_points = 1; aggregation_temporality = 2 } and Gauge
// { repeated NumberDataPoint data_points = 1 }.
ProtobufWriter metricMessage(const CollectedMetric& metric) {
  ProtobufWriter out;
  putText(out, 1, metric.Name);
  putText(out, 3, metric.Unit);
  ProtobufWriter data;
  switch (metric.Kind) {
    case MetricKind::kSum:
      for (const CollectedPoint& point : metric.Points) data.Message(1, numberPoint(point, point.StartUnixNano));
      data.Signed(2, kAggregationTemporalityCumulative);
      data.Bool(3, true);
      out.Message(7, data);
      break;
    case MetricKind::kHistogram:
      for (const CollectedPoint& point : metric.Points) data.Message(1, histogramPoint(point));
      data.Signed(2, kAggregationTemporalityCumulative);
      out.Message(9, data);
      break;
    case MetricKind::kGauge:
      // A gauge's point is a sample, with no start.
      for (const CollectedPoint& point : metric.Points) data.Message(1, numberPoint(point, 0));
      out.Message(5, data);
      break;
  }
  return out;
}

// ExportTraceServiceRequest { repeated ResourceSpans resource_spans = 1 } and its metrics twin:
// one resource (field 1 of ResourceSpans and ResourceMetrics) with one scope (field 1 of ScopeSpans
// and ScopeMetrics), whose items are field 2 of the scope's message; the scope's messages are
// field 2 of the resource's.
template <class Item, class Encode>
std::string exportRequest(const TelemetryResource& resource, const std::vector<Item>& items, Encode encode) {
  ProtobufWriter scoped;
  scoped.Message(1, scopeMessage());
  for (const Item& item : items) scoped.Message(2, encode(item));
  ProtobufWriter resourced;
  resourced.Message(1, resourceMessage(resource));
  resourced.Message(2, scoped);
  ProtobufWriter request;
  request.Message(1, resourced);
  return std::move(request).Take();
}

}  // namespace

std::string encodeTraceRequest(const TelemetryResource& resource, const std::vector<ExportedSpan>& spans) {
  return exportRequest(resource, spans, spanMessage);
}

std::string encodeMetricsRequest(const TelemetryResource& resource, const std::vector<CollectedMetric>& metrics) {
  return exportRequest(resource, metrics, metricMessage);
}

}  // namespace velmar::observability
