// The page's one query cache. Reads of the API are queries under the keys of queryKeys.ts; a change
// invalidates the keys it touches, and the polls are refetch intervals, which the query layer skips
// while the page is hidden.
import { focusManager, QueryClient } from '@tanstack/react-query';

export function createQueryClient(): QueryClient {
  listenForFocus();
  return new QueryClient({
    defaultOptions: {
      queries: {
        // A failed read is tried once more before its error is shown; a poll tries again at its next turn.
        retry: 1,
        // Only the polls catch up when the page comes back (queries.ts); the rest read when a screen opens.
        refetchOnWindowFocus: false,
        refetchIntervalInBackground: false,
      },
    },
  });
}

// The polls that read again when the page comes back do so when the window gains focus as well as
// when it becomes visible; the query layer itself listens to visibility only.
function listenForFocus(): void {
  focusManager.setEventListener((handleFocus) => {
    const changed = () => handleFocus();
    window.addEventListener('visibilitychange', changed);
    window.addEventListener('focus', changed);
    return () => {
      window.removeEventListener('visibilitychange', changed);
      window.removeEventListener('focus', changed);
    };
  });
}
