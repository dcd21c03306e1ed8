#include "internal/observability/otlp_encoding.h"

#include <google/protobuf/arena.h>

#include "internal/observability/otlp_messages.pb.h"

namespace velmar::observability {
namespace {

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

void setValue(otlp::AnyValue& out, const TelemetryValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          out.set_bool_value(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out.set_int_value(v);
        } else if constexpr (std::is_same_v<T, double>) {
          out.set_double_value(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out.set_string_value(v);
        } else {
          auto* list = out.mutable_array_value();
          for (const std::string& item : v) list->add_values()->set_string_value(item);
        }
      },
      value);
}

template <class Repeated>
void addText(Repeated* into, const std::string& key, const std::string& value) {
  otlp::KeyValue* kv = into->Add();
  kv->set_key(key);
  kv->mutable_value()->set_string_value(value);
}

void fillResource(otlp::Resource* out, const TelemetryResource& resource) {
  for (const auto& [key, value] : resource) addText(out->mutable_attributes(), key, value);
}

void fillScope(otlp::InstrumentationScope* scope) { scope->set_name(std::string(kInstrumentationScope)); }

template <class Point>
void fillPointAttributes(Point* out, const CollectedPoint& point) {
  for (const auto& [key, value] : point.Attributes) addText(out->mutable_attributes(), key, value);
  out->set_start_time_unix_nano(static_cast<uint64_t>(point.StartUnixNano));
  out->set_time_unix_nano(static_cast<uint64_t>(point.TimeUnixNano));
}

// A request's messages are built on an arena whose first block a batch of spans rarely outgrows:
// building them costs a few allocations instead of several for each span and attribute.
google::protobuf::ArenaOptions requestArena() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = 256 * 1024;
  return options;
}

}  // namespace

std::string encodeTraceRequest(const TelemetryResource& resource, const std::vector<ExportedSpan>& spans) {
  google::protobuf::Arena arena(requestArena());
  auto& request = *google::protobuf::Arena::CreateMessage<otlp::ExportTraceServiceRequest>(&arena);
  otlp::ResourceSpans* resource_spans = request.add_resource_spans();
  fillResource(resource_spans->mutable_resource(), resource);
  otlp::ScopeSpans* scope_spans = resource_spans->add_scope_spans();
  fillScope(scope_spans->mutable_scope());
  for (const ExportedSpan& span : spans) {
    otlp::Span* out = scope_spans->add_spans();
    out->set_trace_id(idBytes(span.TraceID));
    out->set_span_id(idBytes(span.SpanID));
    if (!span.ParentSpanID.empty()) out->set_parent_span_id(idBytes(span.ParentSpanID));
    out->set_name(span.Name);
    out->set_kind(static_cast<otlp::Span::SpanKind>(span.Kind));
    out->set_start_time_unix_nano(static_cast<uint64_t>(span.StartUnixNano));
    out->set_end_time_unix_nano(static_cast<uint64_t>(span.EndUnixNano));
    // Every span is sampled.
    out->set_flags(0x01);
    for (const auto& [key, value] : span.Attributes) {
      otlp::KeyValue* kv = out->add_attributes();
      kv->set_key(key);
      setValue(*kv->mutable_value(), value);
    }
    out->set_dropped_attributes_count(span.DroppedAttributes);
    for (const Link& link : span.Links) {
      otlp::Span::Link* l = out->add_links();
      l->set_trace_id(idBytes(link.TraceID));
      l->set_span_id(idBytes(link.SpanID));
    }
    if (span.Failed) {
      out->mutable_status()->set_code(otlp::Status::STATUS_CODE_ERROR);
      out->mutable_status()->set_message(span.StatusMessage);
    }
  }
  return request.SerializeAsString();
}

std::string encodeMetricsRequest(const TelemetryResource& resource, const std::vector<CollectedMetric>& metrics) {
  google::protobuf::Arena arena(requestArena());
  auto& request = *google::protobuf::Arena::CreateMessage<otlp::ExportMetricsServiceRequest>(&arena);
  otlp::ResourceMetrics* resource_metrics = request.add_resource_metrics();
  fillResource(resource_metrics->mutable_resource(), resource);
  otlp::ScopeMetrics* scope_metrics = resource_metrics->add_scope_metrics();
  fillScope(scope_metrics->mutable_scope());
  for (const CollectedMetric& metric : metrics) {
    otlp::Metric* out = scope_metrics->add_metrics();
    out->set_name(metric.Name);
    out->set_unit(metric.Unit);
    switch (metric.Kind) {
      case MetricKind::kSum: {
        otlp::Sum* sum = out->mutable_sum();
        sum->set_aggregation_temporality(otlp::AGGREGATION_TEMPORALITY_CUMULATIVE);
        sum->set_is_monotonic(true);
        for (const CollectedPoint& point : metric.Points) {
          otlp::NumberDataPoint* p = sum->add_data_points();
          fillPointAttributes(p, point);
          p->set_as_double(point.Value);
        }
        break;
      }
      case MetricKind::kHistogram: {
        otlp::Histogram* histogram = out->mutable_histogram();
        histogram->set_aggregation_temporality(otlp::AGGREGATION_TEMPORALITY_CUMULATIVE);
        for (const CollectedPoint& point : metric.Points) {
          otlp::HistogramDataPoint* p = histogram->add_data_points();
          fillPointAttributes(p, point);
          p->set_count(point.Count);
          p->set_sum(point.Value);
          for (uint64_t counter : point.Counters) p->add_bucket_counts(counter);
          for (double bound : kHistogramBounds) p->add_explicit_bounds(bound);
          if (point.Count > 0) {
            p->set_min(point.Min);
            p->set_max(point.Max);
          }
        }
        break;
      }
      case MetricKind::kGauge: {
        otlp::Gauge* gauge = out->mutable_gauge();
        for (const CollectedPoint& point : metric.Points) {
          otlp::NumberDataPoint* p = gauge->add_data_points();
          fillPointAttributes(p, point);
          p->set_start_time_unix_nano(0);
          p->set_as_double(point.Value);
        }
        break;
      }
    }
  }
  return request.SerializeAsString();
}

}  // namespace velmar::observability
