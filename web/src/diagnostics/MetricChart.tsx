// One metric drawn as a time series: a time axis over the queried range, a value axis, counters
// as bars and durations as a line, and the bucket's time and value shown under the chart while the
// pointer is over it. The chart follows its box's width. Thread-safety: the page's one thread.
import { useEffect, useRef } from 'react';
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import type { MetricTimeline } from './metricTimeline';

const HEIGHT = 160;

export const figure = (v: number) => (Number.isInteger(v) ? String(v) : v.toFixed(2));

export function MetricChart({ label, timeline, bars }: { label: string; timeline: MetricTimeline; bars: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const options: uPlot.Options = {
      width: Math.max(element.clientWidth, 240),
      height: HEIGHT,
      scales: { x: { time: true }, y: { range: (_u, min, max) => [Math.min(0, min), max > 0 ? max : 1] } },
      series: [
        { label: '时间', value: (_u, v) => (v == null ? '—' : new Date(v * 1000).toLocaleString()) },
        {
          label,
          stroke: '#8a5a2b',
          fill: bars ? 'rgba(138, 90, 43, 0.35)' : undefined,
          width: bars ? 1 : 2,
          spanGaps: false,
          points: { show: !bars },
          paths: bars ? uPlot.paths.bars!({ size: [0.8, 40] }) : undefined,
          value: (_u, v) => (v == null ? '—' : figure(v)),
        },
      ],
      axes: [{}, { values: (_u, ticks) => ticks.map(figure), size: 50 }],
      legend: { live: true },
    };
    const chart = new uPlot(options, [timeline.times, timeline.values], element);
    const resized = new ResizeObserver(() => chart.setSize({ width: Math.max(element.clientWidth, 240), height: HEIGHT }));
    resized.observe(element);
    return () => {
      resized.disconnect();
      chart.destroy();
    };
  }, [label, timeline, bars]);
  return <div ref={box} className="metric-chart" role="img" aria-label={label} data-buckets={timeline.times.length} />;
}
