// The metric buckets of the diagnostics database: the bounded dimension sets, the writer's
// additions to one-minute rows and the query behind the diagnostics view's charts.
#include <cmath>

#include "internal/base/json.h"
#include "internal/observability/recording_state.h"

namespace velmar::observability {
namespace {

constexpr int64_t kMinuteNs = 60'000'000'000;
constexpr int64_t kMaxRangeSeconds = 91 * 24 * 3600;
constexpr int64_t kMaxRows = 500'000;
constexpr size_t kMaxSeries = 512;
constexpr size_t kMaxPoints = 100'000;
constexpr auto kQueryLimit = std::chrono::seconds(10);
constexpr std::string_view kGroupKeys[] = {"tool", "model", "route", "status", "purpose", "provider"};

std::string encodeCounters(const HistogramCounters& counters) {
  base::Json out = base::Json::array();
  for (uint64_t count : counters) out.push_back(count);
  return base::EncodeJson(out);
}

// Adds the counters a "buckets" text holds to into; elements past the 21st are ignored.
base::Status addCounters(std::string_view text, HistogramCounters& into) {
  auto parsed = base::ParseJson(text);
  if (!parsed || !parsed->is_array()) return base::Fail("指标桶数据无法解析");
  for (size_t i = 0; i < parsed->size() && i < into.size(); ++i) {
    if (!(*parsed)[i].is_number_unsigned()) return base::Fail("指标桶数据无法解析");
    // A bad element further on leaves the earlier ones already added; both callers pass the
    // failure on and do not use the counters.
    into[i] += (*parsed)[i].get<uint64_t>();
  }
  return {};
}

// Chooses what a chart point shows: the mean for these names, the sum for others. So
// "velmar.tool.duration" shows seconds per call and "velmar.tool.calls" the number of calls.
bool meanValued(std::string_view name) {
  return name.ends_with(".duration") || name.ends_with(".active") || name.starts_with("velmar.system.") ||
         name.starts_with("velmar.observability.");
}

}  // namespace

// Limits how many rows a metric can have per minute. Once kMaxDimensionSets sets are known for the
// name, a new set is counted under the shared overflow set, while the known ones keep their own
// rows.
std::string RecordingService::State::boundedDimensions(std::string_view name,
                                                       const std::map<std::string, std::string>& dimensions) {
  std::string encoded = encodeDimensions(dimensions);
  std::unique_lock lock(mu);
  auto known = metric_dimensions.find(name);
  if (known == metric_dimensions.end()) known = metric_dimensions.emplace(std::string(name), std::set<std::string>{}).first;
  if (known->second.contains(encoded)) return encoded;
  if (known->second.size() >= kMaxDimensionSets) return std::string(kOverflowDimensions);
  known->second.insert(encoded);
  return encoded;
}

// Rebuilds the known sets from the stored rows; otherwise each restart would allow a full number
// of new sets on top of the stored ones. The overflow set is left out because it does not count
// towards the limit.
base::Status RecordingService::State::restoreMetricDimensions() {
  std::map<std::string, std::set<std::string>, std::less<>> restored;
  VELMAR_TRY(db.Query("SELECT DISTINCT name, dimensions FROM obs_metric_buckets", {}, [&](const store::Row& row) {
    std::string dimensions = row.Text(1);
    if (dimensions == kOverflowDimensions) return base::Ok();
    std::set<std::string>& known = restored[row.Text(0)];
    if (known.size() < kMaxDimensionSets) known.insert(std::move(dimensions));
    return base::Ok();
  }));
  // The query runs without the lock; only replacing the map needs it.
  std::unique_lock lock(mu);
  metric_dimensions = std::move(restored);
  return {};
}

// Folds one sample into the row of its minute, name and dimension set: reads the counters, adds
// the sample and writes them back. commitBatch calls this within its transaction, so a failure
// here fails the whole batch.
base::Status RecordingService::State::addMetric(const Measurement& m) {
  // A single NaN or infinity would spoil the row's sum for good, so the sample is skipped without
  // failing the batch.
  if (!std::isfinite(m.Value)) return {};
  const std::string dimensions = boundedDimensions(m.Name, m.Dimensions);
  const int64_t at_ns = m.Time.UnixNano();
  // Rounds down to the minute, also before 1970, where % gives a negative remainder. In seconds:
  // for -10 the inner term is 50, which gives -60 and not 0.
  const int64_t bucket_ns = at_ns - ((at_ns % kMinuteNs) + kMinuteNs) % kMinuteNs;
  HistogramCounters counters{};
  bool exists = false;
  VELMAR_TRY(db.Query("SELECT buckets FROM obs_metric_buckets WHERE bucket_ns = ? AND name = ? AND dimensions = ?",
                      {bucket_ns, m.Name, dimensions}, [&](const store::Row& row) {
                        exists = true;
                        return addCounters(row.TextView(0), counters);
                      }));
  // Other measurements store their counters unchanged, all zero in a new row, and so have no
  // percentiles.
  if (m.Histogram) ++counters[histogramCounter(m.Value)];
  const std::string buckets = encodeCounters(counters);
  if (exists) {
    VELMAR_TRY(db.Exec(
        "UPDATE obs_metric_buckets SET count = count + 1, sum = sum + ?, buckets = ? WHERE bucket_ns = ? AND "
        "name = ? AND dimensions = ?",
        {m.Value, buckets, bucket_ns, m.Name, dimensions}));
  } else {
    VELMAR_TRY(db.Exec(
        "INSERT INTO obs_metric_buckets (bucket_ns, name, unit, dimensions, count, sum, buckets) VALUES (?, ?, ?, "
        "?, 1, ?, ?)",
        {bucket_ns, m.Name, m.Unit, dimensions, m.Value, buckets}));
  }
  return {};
}

base::Status RecordingService::State::addSpanMetrics(const base::Json& ended_span) {
  for (const Measurement& m : measurements(ended_span)) VELMAR_TRY(addMetric(m));
  return {};
}

// Merges the minute rows of the range into points of width seconds, one series per metric and
// group value. Exceeding a limit on rows, series or points fails the query instead of cutting the
// result short.
base::Result<MetricsResult> RecordingService::Metrics(const base::Context& ctx, const MetricFilter& filter) {
  State& s = *state_;
  if (!s.ready()) return base::Fail(ErrStorageUnavailable);
  MetricsResult result;
  result.To = filter.To.IsZero() ? s.clock->Now().UTC() : filter.To;
  // Counted back from To, which need not be now.
  result.From = filter.From.IsZero() ? result.To.Add(-std::chrono::hours(24)) : filter.From;
  const int64_t from_ns = result.From.UnixNano();
  const int64_t to_ns = result.To.UnixNano();
  if (from_ns >= to_ns || to_ns - from_ns > kMaxRangeSeconds * 1'000'000'000) {
    return base::Fail("指标时间范围必须在 90 天以内");
  }
  int64_t width = std::max<int64_t>(filter.BucketSeconds, 60);
  // A stored row covers a whole minute and cannot be split between two points.
  if (width % 60 != 0) return base::Fail("时间桶必须为整分钟");
  const int64_t range_seconds = (to_ns - from_ns + 999'999'999) / 1'000'000'000;
  // Widens the points so that a range gives about 1000 per series at most. For 24 hours, 86400 s /
  // 1000 rounds up to 87 and then to the next whole minute, 120 s, which makes 720 points.
  const int64_t least = ((range_seconds + 999) / 1000 + 59) / 60 * 60;
  width = std::max(width, least);
  result.BucketSeconds = width;
  if (!filter.GroupBy.empty() && std::ranges::find(kGroupKeys, filter.GroupBy) == std::end(kGroupKeys)) {
    return base::Fail("不支持的指标分组");
  }

  struct Accumulated {
    int64_t count = 0;
    double sum = 0;
    HistogramCounters counters{};
  };
  struct Series {
    MetricSeries head;
    std::map<int64_t, Accumulated> points;
  };
  std::map<std::string, Series> series;
  size_t points = 0;
  int64_t rows = 0;
  std::map<std::string, std::string> group_values;  // decoded dimensions → group value

  auto [bounded, release] = base::WithTimeout(ctx, kQueryLimit, *s.clock);
  auto reader = s.readers.Acquire(bounded);
  if (!reader) {
    release();
    return base::Fail(reader.error());
  }
  // The minute that holds From is read whole, so samples from just before From count too.
  const int64_t first_ns = from_ns - ((from_ns % kMinuteNs) + kMinuteNs) % kMinuteNs;
  base::Status read = (*reader)->Query(
      "SELECT bucket_ns, name, unit, dimensions, count, sum, buckets FROM obs_metric_buckets WHERE bucket_ns >= ? "
      "AND bucket_ns < ? ORDER BY bucket_ns",
      {first_ns, to_ns}, [&](const store::Row& row) -> base::Status {
        if (++rows > kMaxRows) return base::Fail("指标数据量过大，请缩小时间范围");
        // Checked for each row, so that a cancelled caller or the time limit ends a long scan
        // midway.
        if (auto err = bounded.Err()) return base::Fail(*err);
        std::map<std::string, std::string> attributes;
        if (!filter.GroupBy.empty()) {
          std::string dimensions = row.Text(3);
          auto cached = group_values.find(dimensions);
          if (cached == group_values.end()) {
            auto parsed = base::ParseJson(dimensions);
            if (!parsed || !parsed->is_object()) return base::Fail("指标维度数据无法解析");
            std::string value;
            if (auto found = parsed->find(filter.GroupBy); found != parsed->end() && found->is_string()) {
              value = found->get<std::string>();
            }
            if (value.empty()) value = "unknown";
            // The cache only saves parsing; emptying it bounds the memory, and a set that comes up
            // again is decoded again.
            if (group_values.size() >= 4096) group_values.clear();
            cached = group_values.emplace(dimensions, value).first;
          }
          attributes[filter.GroupBy] = cached->second;
        }
        const std::string name = row.Text(1);
        // Without grouping the attributes are empty, so all dimension sets of a metric fall into
        // one series.
        const std::string key = name + encodeDimensions(attributes);
        auto found = series.find(key);
        if (found == series.end()) {
          if (series.size() >= kMaxSeries) return base::Fail("指标分组过多，请取消分组或缩小时间范围");
          found = series.emplace(key, Series{.head = {.Name = name, .Unit = row.Text(2), .Attributes = attributes}})
                      .first;
        }
        const int64_t seconds = row.Int64(0) / 1'000'000'000;
        // Points are aligned to multiples of width since 1970, not to From: with a width of 120,
        // second 300 goes to the point at 240. The first point can therefore lie before From.
        const int64_t point_at = seconds - ((seconds % width) + width) % width;
        auto point = found->second.points.find(point_at);
        if (point == found->second.points.end()) {
          if (++points > kMaxPoints) return base::Fail("指标结果过大，请加大时间桶或缩小时间范围");
          point = found->second.points.emplace(point_at, Accumulated{}).first;
        }
        point->second.count += row.Int64(4);
        point->second.sum += row.Double(5);
        // Counters of several minutes can be added up, percentiles cannot, so those are worked out
        // only after the last row.
        return addCounters(row.TextView(6), point->second.counters);
      });
  // Comes before the check of read, which may return from the method.
  release();
  VELMAR_TRY(read);

  for (auto& [key, one] : series) {
    MetricSeries out = std::move(one.head);
    const bool mean = meanValued(out.Name);
    for (const auto& [at, point] : one.points) {
      MetricPoint shown{.Time = base::Time::FromUnixNano(at * 1'000'000'000).UTC(),
                        .Count = point.count,
                        .Sum = point.sum,
                        .P50 = percentile(point.counters, 0.5),
                        .P95 = percentile(point.counters, 0.95)};
      // The mean weighs every sample alike: minutes with sum 6 from 1 sample and sum 6 from 3
      // samples give 12 / 4 = 3, not the 4 that averaging the two minute means would give.
      shown.Value = mean && point.count > 0 ? point.sum / static_cast<double>(point.count) : point.sum;
      out.Points.push_back(shown);
    }
    result.Series.push_back(std::move(out));
  }
  return result;
}

}  // namespace velmar::observability
