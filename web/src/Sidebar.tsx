// The conversation list with unread notices and pending approvals.
import type { Conversation, NoticeSummary } from './api/types';

export interface ConversationListState {
  loaded: boolean;
  conversations: Conversation[];
  error: string;
}

export function Sidebar({
  list,
  selectedId,
  notices,
  pendingApprovals,
  onSelect,
}: {
  list: ConversationListState;
  selectedId: string | null;
  notices: NoticeSummary | null;
  pendingApprovals: number;
  onSelect: (id: string) => void;
}) {
  return (
    <nav className="sidebar" aria-label="会话导航">
      <div className="brand">
        Velmar
        {notices && notices.totalUnread > 0 && <span className="badge" title="未读消息">{notices.totalUnread}</span>}
      </div>
      {pendingApprovals > 0 && <div className="pending-approvals">待审批 {pendingApprovals}</div>}
      <div className="conversation-list" data-loaded={list.loaded ? 'true' : 'false'}>
        {list.error && (
          <div className="error-text" role="alert">
            {list.error}
          </div>
        )}
        {list.loaded && !list.error && list.conversations.length === 0 && <div className="empty">暂无会话</div>}
        <ul aria-label="会话列表">
          {list.conversations.map((c) => (
            <li key={c.id}>
              <button type="button" className={c.id === selectedId ? 'selected' : ''} onClick={() => onSelect(c.id)}>
                <span className="title">{c.title || c.id}</span>
                {(notices?.byConversation?.[c.id] ?? 0) > 0 && <span className="badge">{notices!.byConversation[c.id]}</span>}
              </button>
            </li>
          ))}
        </ul>
      </div>
    </nav>
  );
}
