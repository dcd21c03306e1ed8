// The page: the conversation list beside the open conversation, with the notice and approval polls.
import { useCallback, useEffect, useState } from 'react';
import { approvalsApi } from './api/approvals';
import { conversationsApi } from './api/conversations';
import { noticesApi } from './api/notices';
import type { NoticeSummary, PermissionRecord } from './api/types';
import { ConversationView } from './conversation/ConversationView';
import { usePoll } from './live/usePoll';
import { Sidebar, type ConversationListState } from './Sidebar';
import { activeConversationId, rememberActiveConversation } from './storage';

const NOTICE_POLL_MS = 3000;
const APPROVAL_POLL_MS = 5000;

export function App() {
  const [list, setList] = useState<ConversationListState>({ loaded: false, conversations: [], error: '' });
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [notices, setNotices] = useState<NoticeSummary | null>(null);
  const [pendingCount, setPendingCount] = useState(0);
  const [pending, setPending] = useState<PermissionRecord[]>([]);

  useEffect(() => {
    conversationsApi
      .list()
      .then((conversations) => {
        setList({ loaded: true, conversations, error: '' });
        const remembered = activeConversationId(localStorage);
        const first = conversations.find((c) => c.id === remembered) ?? conversations[0];
        if (first) setSelectedId(first.id);
      })
      .catch((e: Error) => setList({ loaded: true, conversations: [], error: e.message }));
  }, []);

  // Both polls feed optional panels: a failed poll leaves the last figures in place.
  usePoll(() => {
    noticesApi.summary().then(setNotices, () => undefined);
  }, NOTICE_POLL_MS, { onFocus: true });
  usePoll(() => {
    approvalsApi.summary().then(setPendingCount, () => undefined);
    approvalsApi.list('pending').then(setPending, () => undefined);
  }, APPROVAL_POLL_MS);

  const select = useCallback((id: string) => {
    setSelectedId(id);
    rememberActiveConversation(localStorage, id);
  }, []);

  return (
    <div className="app">
      <Sidebar list={list} selectedId={selectedId} notices={notices} pendingApprovals={pendingCount} onSelect={select} />
      <ConversationView conversationId={selectedId} pendingPermissions={pending} />
    </div>
  );
}
