// The chairman's request that the next message or command be recorded in detail, kept in the
// session's storage until the composer uses it up (storage.ts), with the window told of each change.
import { useEffect, useState } from 'react';
import { CAPTURE_CHANGED_EVENT, CAPTURE_NEXT_DETAIL_KEY, nextCaptureLevel } from '../storage';

export function useCaptureNextDetail(): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(() => nextCaptureLevel(sessionStorage) === 'detail');
  useEffect(() => {
    const changed = () => setOn(nextCaptureLevel(sessionStorage) === 'detail');
    window.addEventListener(CAPTURE_CHANGED_EVENT, changed);
    return () => window.removeEventListener(CAPTURE_CHANGED_EVENT, changed);
  }, []);
  const set = (next: boolean) => {
    try {
      if (next) sessionStorage.setItem(CAPTURE_NEXT_DETAIL_KEY, '1');
      else sessionStorage.removeItem(CAPTURE_NEXT_DETAIL_KEY);
    } catch {
      // Storage refused: the next run is recorded as a summary, as before.
    }
    window.dispatchEvent(new Event(CAPTURE_CHANGED_EVENT));
  };
  return [on, set];
}
