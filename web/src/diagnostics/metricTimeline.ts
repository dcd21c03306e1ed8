// One charted metric over the queried range: the series of that name summed per time bucket, one
// value for every bucket from the range's start to its end, so that a chart's time axis is even.
// Counters add up, and an empty bucket is 0; a duration shows its mean per bucket, and an empty
// bucket has none (null, a gap in the line).
import type { MetricSeries } from '../api/diagnostics';

export interface MetricRange {
  from: string;
  to: string;
  bucketSeconds: number;
}

export interface MetricTimeline {
  // Bucket starts, in Unix seconds, ascending.
  times: number[];
  values: (number | null)[];
}

interface Point {
  time: string;
  count?: number;
  sum?: number;
}

// At most this many buckets are laid out, whatever the range says.
const MAX_BUCKETS = 2000;

const seconds = (time: string) => Math.floor(Date.parse(time) / 1000);

export function metricTimeline(series: MetricSeries[], name: string, range: MetricRange): MetricTimeline {
  const byBucket = new Map<number, { sum: number; count: number }>();
  for (const s of series) {
    if (s.name !== name) continue;
    for (const p of (s.points as Point[] | undefined) ?? []) {
      const at = seconds(p.time);
      if (!Number.isFinite(at)) continue;
      const b = byBucket.get(at) ?? { sum: 0, count: 0 };
      b.sum += p.sum ?? 0;
      b.count += p.count ?? 0;
      byBucket.set(at, b);
    }
  }
  if (byBucket.size === 0) return { times: [], values: [] };
  const mean = name.endsWith('.duration');
  const value = (b: { sum: number; count: number } | undefined) => (mean ? (b && b.count ? b.sum / b.count : null) : (b?.sum ?? 0));

  const step = range.bucketSeconds > 0 ? range.bucketSeconds : 0;
  const known = [...byBucket.keys()].sort((a, b) => a - b);
  const from = seconds(range.from);
  const to = seconds(range.to);
  // Without a usable range or width, only the buckets that hold points are laid out.
  if (!step || !Number.isFinite(from) || !Number.isFinite(to) || to <= from || (to - from) / step > MAX_BUCKETS) {
    return { times: known, values: known.map((t) => value(byBucket.get(t))) };
  }
  const times: number[] = [];
  for (let t = from - (from % step); t < to; t += step) times.push(t);
  // A point outside the range still shows, at its own time.
  const all = [...new Set([...times, ...known])].sort((a, b) => a - b);
  return { times: all, values: all.map((t) => value(byBucket.get(t))) };
}
