// Saves of one settings record, each change merged onto every change before it: a change made
// while an earlier save is still under way is sent after it, on top of it, so quick successive
// edits never send an older record back. The record shown is the one last asked for (a ticked box
// stays ticked while its save is under way); once nothing is under way it follows what is stored.
// What goes with one save only (a typed key) is passed beside the change and never merged.
import { useReducer, useRef, useState } from 'react';
import { saveChain } from './saveChain';

export interface MergedSave<T, Once> {
  save: (change: Partial<T> | ((current: T) => T), once?: Once) => Promise<void>;
  current: T | undefined;
}

export function useMergedSave<T extends object, Once = undefined>(
  stored: T | undefined,
  send: (next: T, once?: Once) => Promise<T | undefined>,
  onSaved: (saved: T) => void,
): MergedSave<T, Once> {
  const latest = useRef<T | undefined>(stored);
  const underWay = useRef(0);
  const [chain] = useState(saveChain);
  const [, shown] = useReducer((n: number) => n + 1, 0);
  if (underWay.current === 0) latest.current = stored;
  const save: MergedSave<T, Once>['save'] = (change, once) => {
    const base = latest.current ?? stored;
    if (!base) return Promise.resolve();
    const next = typeof change === 'function' ? change(base) : { ...base, ...change };
    latest.current = next;
    underWay.current++;
    shown();
    return chain(async () => {
      try {
        const saved = await send(next, once);
        if (saved) onSaved(saved);
      } finally {
        underWay.current--;
        shown();
      }
    });
  };
  return { save, current: latest.current };
}
