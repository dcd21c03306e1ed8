// One call the screen makes on the chairman's behalf: busy while it runs, its error text shown
// until the next attempt.
import { useCallback, useState } from 'react';

export function useAction(): {
  busy: boolean;
  error: string;
  run: <T>(call: () => Promise<T>, onError?: (message: string) => void) => Promise<T | undefined>;
  setError: (text: string) => void;
} {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const run = useCallback(async <T,>(call: () => Promise<T>, onError?: (message: string) => void) => {
    setBusy(true);
    setError('');
    try {
      return await call();
    } catch (e) {
      const message = (e as Error).message;
      setError(message);
      onError?.(message);
      return undefined;
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, error, run, setError };
}
