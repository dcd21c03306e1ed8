// The outside part of company communication in the sidebar: the cloud account, then (signed in) the
// online friends with their unread counters (useFriendUnread), the online groups, the business circle and the
// requests. Names are the cloud's text and are only ever shown as text.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { SocialError, type AccountSession } from '../api/social';
import { ErrorText } from '../ui/ErrorText';
import { CloudAccount } from './CloudAccount';
import type { OnlineTarget } from './OnlineTarget';
import { socialKeys, useFriends, useGroups } from './socialQueries';
import type { FriendUnread } from './useFriendUnread';

export function OnlineSidebar({
  session,
  target,
  unread,
  onOpen,
}: {
  session: AccountSession | undefined;
  target: OnlineTarget | null;
  unread: FriendUnread;
  onOpen: (target: OnlineTarget) => void;
}) {
  const signedIn = session?.loggedIn === true;
  const friends = useFriends(signedIn);
  const groups = useGroups(signedIn);
  const openFriend = target?.kind === 'friend' ? target.id : '';
  // A login the cloud no longer takes ends the session here too: its state is read again, and the
  // login form comes back.
  const queryClient = useQueryClient();
  const expired = [friends.error, groups.error].some((e) => e instanceof SocialError && e.status === 401);
  useEffect(() => {
    if (expired) void queryClient.invalidateQueries({ queryKey: socialKeys.session });
  }, [expired, queryClient]);

  if (!session) return <div className="online-list" data-loaded="false" />;
  return (
    <div className="online-list" data-loaded="true">
      <CloudAccount session={session} />
      {signedIn && (
        <>
          <button type="button" className={target?.kind === 'circle' ? 'selected circle-entry' : 'circle-entry'} onClick={() => onOpen({ kind: 'circle' })}>
            商务圈
          </button>
          <button type="button" className={target?.kind === 'contacts' ? 'selected contacts-entry' : 'contacts-entry'} onClick={() => onOpen({ kind: 'contacts' })}>
            好友申请与群邀请
          </button>
          <h3>在线好友</h3>
          <ErrorText text={friends.error?.message ?? ''} />
          {friends.isSuccess && friends.data.length === 0 && <div className="empty">还没有在线好友</div>}
          <ul aria-label="在线好友">
            {(friends.data ?? []).map((f) => {
              const count = unread.of(f.userId);
              return (
                <li key={f.userId} data-friend-id={f.userId} data-online={f.online ? 'true' : 'false'}>
                  <button type="button" className={openFriend === f.userId ? 'selected' : ''} onClick={() => onOpen({ kind: 'friend', id: f.userId })}>
                    <span className="title">{f.displayName || f.userId}</span>
                    {count > 0 && (
                      <span className="badge" aria-label="未读">
                        {count}
                      </span>
                    )}
                  </button>
                </li>
              );
            })}
          </ul>
          <h3>在线群聊</h3>
          <ErrorText text={groups.error?.message ?? ''} />
          <ul aria-label="在线群聊">
            {(groups.data ?? []).map((g) => (
              <li key={g.id} data-group-id={g.id}>
                <button type="button" className={target?.kind === 'group' && target.id === g.id ? 'selected' : ''} onClick={() => onOpen({ kind: 'group', id: g.id })}>
                  <span className="title">{g.name}</span>
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
