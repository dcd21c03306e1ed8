// A poll that runs while interval is a number: tick waits interval after the previous tick has
// ended, so a slow answer never overlaps the next request. It stops when interval becomes null or
// the component leaves; a timer already set when the screen stopped waiting calls nothing. While
// the page is hidden (a background tab, a minimised window) it makes no requests; it ticks once
// the page is shown again.
import { useEffect, useRef } from 'react';

export function usePoll(tick: () => Promise<unknown> | void, intervalMs: number | null): void {
  const latest = useRef(tick);
  const active = useRef(intervalMs !== null);
  latest.current = tick;
  active.current = intervalMs !== null;
  useEffect(() => {
    if (intervalMs === null) return;
    let stopped = false;
    let running = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const run = async () => {
      timer = undefined;
      if (!active.current || stopped) return;
      // A hidden page waits for visibilitychange instead of ticking.
      if (document.hidden) return;
      running = true;
      try {
        await latest.current();
      } finally {
        running = false;
        if (!stopped) schedule();
      }
    };
    const schedule = () => {
      timer = setTimeout(() => void run(), intervalMs);
    };
    const shown = () => {
      if (document.hidden || running || timer !== undefined) return;
      void run();
    };
    document.addEventListener('visibilitychange', shown);
    schedule();
    return () => {
      stopped = true;
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', shown);
    };
  }, [intervalMs]);
}
