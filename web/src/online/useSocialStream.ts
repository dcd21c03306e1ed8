// The social stream while the outside part is shown and the account is signed in: what each update
// means to the page's queries and to the friends' unread counters.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { apiBase } from '../api/request';
import { socialKeys } from './socialQueries';
import { SOCIAL_EVENTS_PATH, SocialUpdates } from './socialStream';

export function useSocialStream(enabled: boolean, onFriendMessage: (friendUserId: string) => void) {
  const queryClient = useQueryClient();
  const latest = useRef(onFriendMessage);
  latest.current = onFriendMessage;
  useEffect(() => {
    if (!enabled) return;
    const invalidate = (queryKey: readonly unknown[]) => void queryClient.invalidateQueries({ queryKey });
    const updates = new SocialUpdates({
      reloadCircle: () => invalidate(['social', 'circle']),
      friendMessage: (friendUserId, incoming) => {
        if (incoming && friendUserId) {
          latest.current(friendUserId);
          invalidate(socialKeys.friendMessages(friendUserId));
        } else {
          invalidate(['social', 'friend-messages']);
        }
      },
      friendsChanged: () => {
        invalidate(socialKeys.friends);
        invalidate(socialKeys.friendRequests);
      },
      groupChanged: (groupId) => {
        invalidate(socialKeys.groups);
        invalidate(socialKeys.groupInvitations);
        invalidate(groupId ? socialKeys.group(groupId) : ['social', 'group']);
        invalidate(groupId ? socialKeys.groupMessages(groupId) : ['social', 'group-messages']);
      },
    });
    const source = new EventSource(apiBase + SOCIAL_EVENTS_PATH);
    source.addEventListener('update', (e) => updates.receive((e as MessageEvent<string>).data));
    return () => {
      source.close();
      updates.close();
    };
  }, [enabled, queryClient]);
}
