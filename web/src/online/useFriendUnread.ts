// The friends' unread counters for the whole page: while the account is signed in the social stream
// stays open, whatever screen is shown, and a friend's message counts unless that friend's chat is
// open; opening the chat clears its counter.
import { useCallback, useEffect, useReducer } from 'react';
import type { AccountSession } from '../api/social';
import { clearFriendUnread, countFriendMessage, friendUnread } from './friendUnread';
import { useFriends } from './socialQueries';
import { useSocialStream } from './useSocialStream';

export interface FriendUnread {
  of: (friendUserId: string) => number;
  total: number;
}

export function useFriendUnread(session: AccountSession | undefined, openFriend: string): FriendUnread {
  const signedIn = session?.loggedIn === true;
  const account = session?.userId ?? '';
  const friends = useFriends(signedIn);
  // The counters live in the browser's storage; this only makes the page read them again.
  const [, recount] = useReducer((n: number) => n + 1, 0);
  useSocialStream(
    signedIn,
    useCallback(
      (friendUserId: string) => {
        if (friendUserId === openFriend) return;
        countFriendMessage(localStorage, account, friendUserId);
        recount();
      },
      [account, openFriend],
    ),
  );
  useEffect(() => {
    if (!openFriend) return;
    clearFriendUnread(localStorage, account, openFriend);
    recount();
  }, [account, openFriend]);
  const of = (friendUserId: string) => (signedIn ? friendUnread(localStorage, account, friendUserId) : 0);
  const total = (friends.data ?? []).reduce((sum, f) => sum + of(f.userId), 0);
  return { of, total };
}
