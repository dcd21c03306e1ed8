// The page: the first-run setup until the company is set up; then the navigation beside the open
// screen (company communication with the open conversation, company management, the approval
// center). App keeps the frame and the selection; each screen reads what it shows.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useApprovalSummary, useCompany, useConversations, useNoticeSummary } from './api/queries';
import { queryKeys } from './api/queryKeys';
import type { Conversation } from './api/types';
import { ApprovalCenter } from './approvals/ApprovalCenter';
import { CompanyCommunication } from './communication/CompanyCommunication';
import { selectedConversation } from './communication/conversationOrder';
import { ConversationView } from './conversation/ConversationView';
import { CompanyManagement } from './management/CompanyManagement';
import type { SectionKey } from './management/sections';
import { FirstRunSetup } from './setup/FirstRunSetup';
import { SetupBanner } from './setup/SetupBanner';
import { setupStep } from './setup/setupStep';
import { activeConversationId, firstTeamDeferred, rememberActiveConversation } from './storage';
import { ErrorText } from './ui/ErrorText';

type View = 'chat' | 'management' | 'approvals';

export function App() {
  const queryClient = useQueryClient();
  const company = useCompany();
  const list = useConversations();
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [view, setView] = useState<View>('chat');
  const [section, setSection] = useState<SectionKey>('companyInfo');
  const [teamDeferred, setTeamDeferred] = useState(() => firstTeamDeferred(localStorage));

  const conversations = list.data ?? [];
  const selectedId = selectedConversation(conversations, chosenId, activeConversationId(localStorage));
  const select = (id: string) => {
    setChosenId(id);
    setView('chat');
    rememberActiveConversation(localStorage, id);
  };
  // A new conversation is listed and opened at once; the list is then read again.
  const created = (c: Conversation) => {
    queryClient.setQueryData<Conversation[]>(queryKeys.conversations, (old) => [c, ...(old ?? []).filter((o) => o.id !== c.id)]);
    void queryClient.invalidateQueries({ queryKey: queryKeys.conversations });
    select(c.id);
  };
  const openManagement = (key: SectionKey) => {
    setSection(key);
    setView('management');
  };

  if (company.error) return <ErrorText text={company.error.message} />;
  const step = company.data && list.isSuccess ? setupStep(company.data, conversations, teamDeferred) : null;
  const inSetup = step !== null && view !== 'management';
  const setup = step && (
    <FirstRunSetup
      key={step}
      hidden={!inSetup}
      step={step}
      company={company.data!}
      onCreated={created}
      onNeedModel={() => openManagement('model')}
      onDeferred={() => setTeamDeferred(true)}
    />
  );
  if (inSetup) return <>{setup}</>;

  return (
    <>
      {setup}
      <div className="app">
        <nav className="sidebar" aria-label="会话导航">
          <div className="brand">
            {company.data?.name || 'Velmar'}
            <UnreadBadge />
          </div>
          <div className="main-nav">
            <button type="button" className={view === 'chat' ? 'selected' : ''} onClick={() => setView('chat')}>
              公司通讯
            </button>
            <button type="button" className={view === 'management' ? 'selected' : ''} onClick={() => setView('management')}>
              公司管理
            </button>
            <button type="button" className={view === 'approvals' ? 'selected' : ''} onClick={() => setView('approvals')}>
              审批中心
              <PendingBadge />
            </button>
          </div>
          <CompanyCommunication selectedId={view === 'chat' ? selectedId : null} onSelect={select} onCreated={created} />
        </nav>
        {view === 'chat' && <ConversationView conversationId={selectedId} />}
        {view === 'management' && (
          <CompanyManagement
            section={section}
            onSection={setSection}
            banner={step && <SetupBanner onBack={() => setView('chat')} />}
          />
        )}
        {view === 'approvals' && <ApprovalCenter />}
      </div>
    </>
  );
}

function UnreadBadge() {
  const notices = useNoticeSummary();
  const unread = notices.data?.totalUnread ?? 0;
  return unread > 0 ? <span className="badge" title="未读消息">{unread}</span> : null;
}

function PendingBadge() {
  const pending = useApprovalSummary();
  const count = pending.data ?? 0;
  return count > 0 ? <span className="badge">{count}</span> : null;
}
