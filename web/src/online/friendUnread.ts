// The unread counters of online friends, kept in the browser so that a reload still shows them: one
// key per signed-in account and friend, as messages arrive on the social stream while their chat is
// not open.
import { read, write, type Store } from '../storage';

export const FRIEND_UNREAD_PREFIX = 'velmar-friend-unread:';

export const friendUnreadKey = (accountUserId: string, friendUserId: string) => `${FRIEND_UNREAD_PREFIX}${accountUserId}:${friendUserId}`;

export function friendUnread(store: Store, accountUserId: string, friendUserId: string): number {
  const n = Number(read(store, friendUnreadKey(accountUserId, friendUserId)));
  return Number.isInteger(n) && n > 0 ? n : 0;
}

export function countFriendMessage(store: Store, accountUserId: string, friendUserId: string): number {
  const next = friendUnread(store, accountUserId, friendUserId) + 1;
  write(store, friendUnreadKey(accountUserId, friendUserId), String(next));
  return next;
}

export function clearFriendUnread(store: Store, accountUserId: string, friendUserId: string): void {
  try {
    store.removeItem(friendUnreadKey(accountUserId, friendUserId));
  } catch {
    // Left in place, the counter shows again after a reload until the chat is opened once more.
  }
}
