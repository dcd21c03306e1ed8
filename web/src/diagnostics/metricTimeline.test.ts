import { describe, expect, it } from 'vitest';
import { metricTimeline } from './metricTimeline';

const at = (minute: number) => new Date(Date.UTC(2026, 2, 1, 10, minute)).toISOString();
const s = (minute: number) => Date.UTC(2026, 2, 1, 10, minute) / 1000;
const range = { from: at(0), to: at(5), bucketSeconds: 60 };

describe('metricTimeline', () => {
  it('lays every bucket of the range out, counters summed over the series of one name', () => {
    const series = [
      { name: 'velmar.run.calls', points: [{ time: at(1), count: 2, sum: 2 }, { time: at(3), count: 1, sum: 1 }] },
      { name: 'velmar.run.calls', points: [{ time: at(1), count: 1, sum: 1 }] },
      { name: 'velmar.tool.calls', points: [{ time: at(2), count: 9, sum: 9 }] },
    ];
    expect(metricTimeline(series, 'velmar.run.calls', range)).toEqual({
      times: [s(0), s(1), s(2), s(3), s(4)],
      values: [0, 3, 0, 1, 0],
    });
  });

  it('shows a duration as its mean per bucket, with gaps where nothing was measured', () => {
    const series = [
      { name: 'velmar.run.duration', points: [{ time: at(1), count: 2, sum: 3 }] },
      { name: 'velmar.run.duration', points: [{ time: at(1), count: 1, sum: 3 }, { time: at(4), count: 1, sum: 0.5 }] },
    ];
    expect(metricTimeline(series, 'velmar.run.duration', range).values).toEqual([null, 2, null, null, 0.5]);
  });

  it('has nothing to chart for a metric without points', () => {
    expect(metricTimeline([{ name: 'velmar.run.calls', points: [] }], 'velmar.run.calls', range)).toEqual({ times: [], values: [] });
  });

  it.each([
    ['no bucket width', { ...range, bucketSeconds: 0 }],
    ['an empty range', { ...range, to: range.from }],
    ['too many buckets', { ...range, bucketSeconds: 0.001 }],
  ])('keeps only the buckets with points given %s', (_, r) => {
    const series = [{ name: 'velmar.run.calls', points: [{ time: at(3), count: 1, sum: 1 }, { time: at(1), count: 2, sum: 2 }] }];
    expect(metricTimeline(series, 'velmar.run.calls', r)).toEqual({ times: [s(1), s(3)], values: [2, 1] });
  });
});
