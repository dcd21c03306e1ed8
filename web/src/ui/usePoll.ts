// A poll that runs while interval is a number: tick waits interval after the previous tick has
// ended, so a slow answer never overlaps the next request. It stops when interval becomes null or
// the component leaves; a timer already set when the screen stopped waiting calls nothing.
import { useEffect, useRef } from 'react';

export function usePoll(tick: () => Promise<unknown> | void, intervalMs: number | null): void {
  const latest = useRef(tick);
  const active = useRef(intervalMs !== null);
  latest.current = tick;
  active.current = intervalMs !== null;
  useEffect(() => {
    if (intervalMs === null) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      timer = setTimeout(async () => {
        if (!active.current) return;
        try {
          await latest.current();
        } finally {
          if (!stopped) schedule();
        }
      }, intervalMs);
    };
    schedule();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [intervalMs]);
}
