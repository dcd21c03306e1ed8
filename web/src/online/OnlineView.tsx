// The main area of the outside part: the open friend's or group's chat, the business circle, or the
// friend requests and group invitations; beside it a resizable details panel with the friend's or
// the group's members.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { socialApi, type SocialProfile, type SocialRequestItem } from '../api/social';
import { useSidePanelWidth } from '../communication/sidePanelWidths';
import { ErrorText } from '../ui/ErrorText';
import { PanelResizer } from '../ui/PanelResizer';
import { useAction } from '../ui/useAction';
import { BusinessCircle } from './BusinessCircle';
import type { OnlineTarget } from './OnlineTarget';
import { SocialChat } from './SocialChat';
import { socialKeys, useFriendMessages, useFriendRequests, useFriends, useGroup, useGroupInvitations, useGroupMessages } from './socialQueries';

export function OnlineView({ target, signedIn }: { target: OnlineTarget | null; signedIn: boolean }) {
  const [width, setWidth] = useSidePanelWidth('details');
  if (!signedIn || !target) {
    return (
      <main className="online-view empty-view">
        <p className="empty">{signedIn ? '选择在线好友、群聊或商务圈' : '登录在线账号后即可与其他公司的董事长交流'}</p>
      </main>
    );
  }
  return (
    <main className="online-view" style={{ gridTemplateColumns: `1fr auto ${width}px` }}>
      <div className="online-main">
        {target.kind === 'friend' && <FriendChat userId={target.id} />}
        {target.kind === 'group' && <GroupChat groupId={target.id} />}
        {target.kind === 'circle' && <BusinessCircle />}
        {target.kind === 'contacts' && <Contacts />}
      </div>
      <PanelResizer label="调整详情栏宽度" width={width} edge="left" onWidth={setWidth} />
      <aside className="details-panel" aria-label="详情" data-width={width}>
        {target.kind === 'friend' && <FriendDetails userId={target.id} />}
        {target.kind === 'group' && <GroupDetails groupId={target.id} />}
        {(target.kind === 'circle' || target.kind === 'contacts') && <Requests />}
      </aside>
    </main>
  );
}

function useFriend(userId: string): SocialProfile | undefined {
  return useFriends(true).data?.find((f) => f.userId === userId);
}

function FriendChat({ userId }: { userId: string }) {
  const friend = useFriend(userId);
  return (
    <SocialChat
      key={userId}
      title={friend?.displayName || userId}
      messages={useFriendMessages(userId)}
      messagesKey={socialKeys.friendMessages(userId)}
      target={{ type: 'friend', id: userId }}
      onSend={(content, attachmentIds) => socialApi.sendFriendMessage(userId, content, attachmentIds)}
    />
  );
}

function GroupChat({ groupId }: { groupId: string }) {
  const group = useGroup(groupId);
  return (
    <SocialChat
      key={groupId}
      title={group.data?.name || groupId}
      messages={useGroupMessages(groupId)}
      messagesKey={socialKeys.groupMessages(groupId)}
      target={{ type: 'group', id: groupId }}
      onSend={(content, attachmentIds) => socialApi.sendGroupMessage(groupId, content, attachmentIds)}
    />
  );
}

function FriendDetails({ userId }: { userId: string }) {
  const friend = useFriend(userId);
  const queryClient = useQueryClient();
  const action = useAction();
  const remove = async () => {
    if (!window.confirm(`删除好友「${friend?.displayName || userId}」？`)) return;
    await action.run(() => socialApi.removeFriend(userId));
    await queryClient.invalidateQueries({ queryKey: socialKeys.friends });
  };
  return (
    <div className="friend-details">
      <h3>{friend?.displayName || userId}</h3>
      <p>{friend?.online ? '在线' : '离线'}</p>
      <button type="button" className="secondary" onClick={() => void remove()}>
        删除好友
      </button>
      <ErrorText text={action.error} />
    </div>
  );
}

function GroupDetails({ groupId }: { groupId: string }) {
  const group = useGroup(groupId);
  return (
    <div className="group-details">
      <h3>群成员</h3>
      <ErrorText text={group.error?.message ?? ''} />
      <ul aria-label="群成员">
        {(group.data?.members ?? []).map((m) => (
          <li key={m.userId} data-online={m.online ? 'true' : 'false'}>
            {m.displayName || m.userId}
            {m.role === 'owner' && <span className="role">群主</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}

// Finding a chairman by name and asking to be friends, and starting a group.
function Contacts() {
  const queryClient = useQueryClient();
  const action = useAction();
  const [nickname, setNickname] = useState('');
  const [found, setFound] = useState<SocialProfile[] | null>(null);
  const [groupName, setGroupName] = useState('');
  const search = async (e: FormEvent) => {
    e.preventDefault();
    if (!nickname.trim()) return;
    const candidates = await action.run(() => socialApi.friendCandidates(nickname.trim()));
    if (candidates) setFound(candidates);
  };
  const createGroup = async (e: FormEvent) => {
    e.preventDefault();
    if (!groupName.trim()) return;
    if ((await action.run(() => socialApi.createGroup(groupName.trim()))) !== undefined) setGroupName('');
    await queryClient.invalidateQueries({ queryKey: socialKeys.groups });
  };
  return (
    <section className="contacts" aria-label="添加好友与群聊">
      <h2>添加好友</h2>
      <form onSubmit={search}>
        <input name="nickname" aria-label="昵称" placeholder="按昵称查找" value={nickname} onChange={(e) => setNickname(e.target.value)} />
        <button type="submit" disabled={action.busy}>
          查找
        </button>
      </form>
      {found && found.length === 0 && <div className="empty">没有找到</div>}
      <ul aria-label="查找结果">
        {(found ?? []).map((c) => (
          <li key={c.userId}>
            {c.displayName || c.userId}
            <button type="button" onClick={() => void action.run(() => socialApi.requestFriend(c.userId))}>
              加为好友
            </button>
          </li>
        ))}
      </ul>
      <h2>新建群聊</h2>
      <form onSubmit={createGroup}>
        <input name="groupName" aria-label="群名称" value={groupName} onChange={(e) => setGroupName(e.target.value)} />
        <button type="submit" disabled={action.busy}>
          创建
        </button>
      </form>
      <ErrorText text={action.error} />
    </section>
  );
}

function Requests() {
  const queryClient = useQueryClient();
  const action = useAction();
  const friendRequests = useFriendRequests(true);
  const invitations = useGroupInvitations(true);
  const decide = async (call: () => Promise<unknown>) => {
    await action.run(call);
    await queryClient.invalidateQueries({ queryKey: socialKeys.all });
  };
  const item = (r: SocialRequestItem, onDecide: (d: 'accept' | 'reject') => Promise<unknown>) => (
    <li key={r.id} data-request-id={r.id}>
      <span>{r.title ? `${r.from.displayName} · ${r.title}` : r.from.displayName}</span>
      <button type="button" onClick={() => void decide(() => onDecide('accept'))}>
        接受
      </button>
      <button type="button" className="secondary" onClick={() => void decide(() => onDecide('reject'))}>
        拒绝
      </button>
    </li>
  );
  return (
    <div className="requests">
      <h3>好友申请</h3>
      <ErrorText text={friendRequests.error?.message ?? ''} />
      <ul aria-label="好友申请">{(friendRequests.data ?? []).map((r) => item(r, (d) => socialApi.decideFriendRequest(r.id, d)))}</ul>
      <h3>群邀请</h3>
      <ErrorText text={invitations.error?.message ?? ''} />
      <ul aria-label="群邀请">{(invitations.data ?? []).map((r) => item(r, (d) => socialApi.decideGroupInvitation(r.id, d)))}</ul>
      <ErrorText text={action.error} />
    </div>
  );
}
