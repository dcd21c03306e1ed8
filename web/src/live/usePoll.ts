// A poll that runs while its screen is shown: at once, then every interval while the page is
// visible, and again when the page becomes visible (and, if asked, when the window gains focus).
import { useEffect, useRef } from 'react';

export function usePoll(task: () => void, intervalMs: number, options: { onFocus?: boolean } = {}): void {
  const latest = useRef(task);
  latest.current = task;
  const onFocus = options.onFocus ?? false;

  useEffect(() => {
    const run = () => {
      if (document.visibilityState === 'visible') latest.current();
    };
    run();
    const timer = window.setInterval(run, intervalMs);
    document.addEventListener('visibilitychange', run);
    if (onFocus) window.addEventListener('focus', run);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', run);
      if (onFocus) window.removeEventListener('focus', run);
    };
  }, [intervalMs, onFocus]);
}
