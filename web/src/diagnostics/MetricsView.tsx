// The run, model, token and tool metrics of the last day, each as a time series under its Chinese
// label, with the counters' total over the range beside the label.
import { useMemo } from 'react';
import type { MetricsResult } from '../api/diagnostics';
import { figure, MetricChart } from './MetricChart';
import { CHARTED_METRICS, metricLabel } from './labels';
import { metricTimeline } from './metricTimeline';

export function MetricsView({ result }: { result: MetricsResult }) {
  const charts = useMemo(
    () =>
      CHARTED_METRICS.map((name) => ({ name, timeline: metricTimeline(result.series, name, result) })).filter(
        (c) => c.timeline.times.length > 0,
      ),
    [result],
  );
  if (charts.length === 0) return <p className="hint">最近一天还没有指标。</p>;
  return (
    <div className="metrics">
      {charts.map(({ name, timeline }) => {
        const counter = !name.endsWith('.duration');
        const total = counter ? timeline.values.reduce<number>((a, v) => a + (v ?? 0), 0) : null;
        return (
          <figure key={name} className="metric" data-metric={name}>
            <figcaption>
              {metricLabel(name)}
              {total !== null && <span className="metric-total">{figure(total)}</span>}
            </figcaption>
            <MetricChart label={metricLabel(name)} timeline={timeline} bars={counter} />
          </figure>
        );
      })}
    </div>
  );
}
