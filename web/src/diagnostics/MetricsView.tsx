// The run, model, token and tool metrics of the last day: each series summed per time bucket and
// drawn as a row of bars under its Chinese label.
import type { MetricSeries } from '../api/diagnostics';
import { CHARTED_METRICS, metricLabel } from './labels';

interface Point {
  time: string;
  value: number;
  count: number;
  sum: number;
}

// Counters add up over the series of one name; durations show their mean per bucket.
function bucketsOf(series: MetricSeries[], name: string): { time: string; value: number }[] {
  const byTime = new Map<string, { sum: number; count: number }>();
  for (const s of series) {
    if (s.name !== name) continue;
    for (const p of (s.points as Point[] | undefined) ?? []) {
      const b = byTime.get(p.time) ?? { sum: 0, count: 0 };
      b.sum += p.sum;
      b.count += p.count;
      byTime.set(p.time, b);
    }
  }
  const mean = name.endsWith('.duration');
  return [...byTime.entries()]
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([time, b]) => ({ time, value: mean ? (b.count ? b.sum / b.count : 0) : b.sum }));
}

const figure = (v: number) => (Number.isInteger(v) ? String(v) : v.toFixed(2));

export function MetricsView({ series }: { series: MetricSeries[] }) {
  const charts = CHARTED_METRICS.map((name) => ({ name, buckets: bucketsOf(series, name) })).filter((c) => c.buckets.length > 0);
  if (charts.length === 0) return <p className="hint">最近一天还没有指标。</p>;
  return (
    <div className="metrics">
      {charts.map(({ name, buckets }) => {
        const max = Math.max(...buckets.map((b) => b.value), 0) || 1;
        const total = name.endsWith('.duration') ? null : buckets.reduce((a, b) => a + b.value, 0);
        return (
          <figure key={name} className="metric" data-metric={name}>
            <figcaption>
              {metricLabel(name)}
              {total !== null && <span className="metric-total">{figure(total)}</span>}
            </figcaption>
            <svg viewBox={`0 0 ${buckets.length * 10} 40`} preserveAspectRatio="none" role="img" aria-label={metricLabel(name)}>
              {buckets.map((b, i) => (
                <rect key={b.time} x={i * 10 + 1} width={8} y={40 - (b.value / max) * 40} height={(b.value / max) * 40}>
                  <title>{`${new Date(b.time).toLocaleString()}：${figure(b.value)}`}</title>
                </rect>
              ))}
            </svg>
          </figure>
        );
      })}
    </div>
  );
}
