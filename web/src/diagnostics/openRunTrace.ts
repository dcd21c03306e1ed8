// The window-wide request to show the trace of one run: any screen may dispatch it with {runId};
// the page opens the diagnostics screen for that run.
import { useEffect } from 'react';

export const OPEN_RUN_TRACE_EVENT = 'velmar:open-run-trace';

export function openRunTrace(runId: string, target: EventTarget = window) {
  target.dispatchEvent(new CustomEvent(OPEN_RUN_TRACE_EVENT, { detail: { runId } }));
}

// Calls onOpen with the run of every request that names one.
export function useOpenRunTrace(onOpen: (runId: string) => void) {
  useEffect(() => {
    const listener = (event: Event) => {
      const runId = (event as CustomEvent<{ runId?: unknown }>).detail?.runId;
      if (typeof runId === 'string' && runId.trim() !== '') onOpen(runId.trim());
    };
    window.addEventListener(OPEN_RUN_TRACE_EVENT, listener);
    return () => window.removeEventListener(OPEN_RUN_TRACE_EVENT, listener);
  }, [onOpen]);
}
