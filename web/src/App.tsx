// The page: the first-run setup until the company is set up; then the navigation beside the open
// screen (company communication with the open conversation, company management, the approval
// center), with the notice, approval and active-run polls.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { approvalsApi } from './api/approvals';
import { conversationsApi } from './api/conversations';
import { noticesApi } from './api/notices';
import { settingsApi, type CompanySettings } from './api/settings';
import type { Conversation, NoticeSummary, PermissionRecord } from './api/types';
import { ApprovalCenter } from './approvals/ApprovalCenter';
import { openedChatReads } from './communication/chatNotices';
import { CompanyCommunication } from './communication/CompanyCommunication';
import { sortBySidebarOrder } from './communication/conversationOrder';
import { ConversationView } from './conversation/ConversationView';
import { usePoll } from './live/usePoll';
import { CompanyManagement } from './management/CompanyManagement';
import type { SectionKey } from './management/sections';
import { FirstRunSetup } from './setup/FirstRunSetup';
import { setupStep } from './setup/setupStep';
import { activeConversationId, firstTeamDeferred, rememberActiveConversation } from './storage';
import { ErrorText } from './ui/ErrorText';

const NOTICE_POLL_MS = 3000;
const APPROVAL_POLL_MS = 5000;
const ACTIVE_RUNS_POLL_MS = 1600;

type View = 'chat' | 'management' | 'approvals';

interface ConversationListState {
  loaded: boolean;
  conversations: Conversation[];
  error: string;
}

export function App() {
  const [company, setCompany] = useState<CompanySettings | null>(null);
  const [companyError, setCompanyError] = useState('');
  const [list, setList] = useState<ConversationListState>({ loaded: false, conversations: [], error: '' });
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [view, setView] = useState<View>('chat');
  const [section, setSection] = useState<SectionKey>('companyInfo');
  const [teamDeferred, setTeamDeferred] = useState(() => firstTeamDeferred(localStorage));
  const [notices, setNotices] = useState<NoticeSummary | null>(null);
  const [pendingCount, setPendingCount] = useState(0);
  const [pending, setPending] = useState<PermissionRecord[]>([]);
  const [activeRunIds, setActiveRunIds] = useState<ReadonlySet<string>>(new Set());
  // Why the setup sent the chairman to a management section.
  const [setupNotice, setSetupNotice] = useState('');

  const select = useCallback((id: string) => {
    setSelectedId(id);
    setView('chat');
    rememberActiveConversation(localStorage, id);
  }, []);

  const loadConversations = useCallback((open?: Conversation) => {
    conversationsApi
      .list()
      .then((conversations) => {
        setList({ loaded: true, conversations, error: '' });
        if (open) return select(open.id);
        setSelectedId((current) => {
          if (current && conversations.some((c) => c.id === current)) return current;
          const remembered = activeConversationId(localStorage);
          return (conversations.find((c) => c.id === remembered) ?? sortBySidebarOrder(conversations)[0])?.id ?? null;
        });
      })
      .catch((e: Error) => setList({ loaded: true, conversations: [], error: e.message }));
  }, [select]);

  useEffect(() => {
    settingsApi.company().then(setCompany, (e: Error) => setCompanyError(e.message));
    loadConversations();
  }, [loadConversations]);

  // The polls feed optional panels: a failed poll leaves the last figures in place.
  const loadNotices = useCallback(() => {
    noticesApi.summary().then(setNotices, () => undefined);
  }, []);
  usePoll(loadNotices, NOTICE_POLL_MS, { onFocus: true });
  // The team on screen shows all its chats: what they receive is seen, so it is marked read as
  // soon as the summary counts it, and the badges are read again.
  const onScreen = view === 'chat' ? selectedId : null;
  const marking = useRef(false);
  useEffect(() => {
    if (!onScreen || marking.current) return;
    const reads = openedChatReads(notices, onScreen);
    if (reads.length === 0) return;
    marking.current = true;
    Promise.all(reads.map((read) => noticesApi.markRead(read)))
      .then(loadNotices, () => undefined)
      .finally(() => (marking.current = false));
  }, [notices, onScreen, loadNotices]);
  const loadApprovals = useCallback(() => {
    approvalsApi.summary().then(setPendingCount, () => undefined);
    approvalsApi.list('pending').then(setPending, () => undefined);
  }, []);
  usePoll(loadApprovals, APPROVAL_POLL_MS);
  usePoll(() => {
    conversationsApi.activeRuns().then((ids) => setActiveRunIds(new Set(ids)), () => undefined);
  }, ACTIVE_RUNS_POLL_MS);

  const ordered = useMemo(() => sortBySidebarOrder(list.conversations), [list.conversations]);
  const reordered = (ids: string[]) =>
    setList((l) => ({ ...l, conversations: l.conversations.map((c) => ({ ...c, sidebarOrder: ids.indexOf(c.id) })) }));

  const step = company && list.loaded ? setupStep(company, list.conversations, teamDeferred) : null;
  const openManagement = (key: SectionKey) => {
    setSection(key);
    setView('management');
  };

  if (companyError) return <ErrorText text={companyError} />;
  const inSetup = step !== null && view !== 'management';
  const setup = step && (
    <FirstRunSetup
      key={step}
      hidden={!inSetup}
      step={step}
      company={company!}
      onCompany={setCompany}
      onConversationsChanged={loadConversations}
      onNeedModel={(message) => {
        setSetupNotice(message);
        openManagement('model');
      }}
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
          {company?.name || 'Velmar'}
          {notices && notices.totalUnread > 0 && <span className="badge" title="未读消息">{notices.totalUnread}</span>}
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
            {pendingCount > 0 && <span className="badge">{pendingCount}</span>}
          </button>
        </div>
        <CompanyCommunication
          ordered={ordered}
          loaded={list.loaded}
          loadError={list.error}
          selectedId={view === 'chat' ? selectedId : null}
          notices={notices}
          activeRunIds={activeRunIds}
          onSelect={select}
          onReordered={reordered}
          onChanged={loadConversations}
        />
      </nav>
      {view === 'chat' && <ConversationView conversationId={selectedId} pendingPermissions={pending} />}
      {view === 'management' && (
        <CompanyManagement
          section={section}
          onSection={setSection}
          conversations={list.conversations}
          onCompanyChanged={setCompany}
          onConversationChanged={loadConversations}
          onModelSaved={(model) => model.defaultModel && setSetupNotice('')}
          banner={
            step && (
              <div className="setup-banner">
                <ErrorText text={setupNotice} />
                首次设置尚未完成。
                <button
                  type="button"
                  onClick={() => {
                    setSetupNotice('');
                    setView('chat');
                  }}
                >
                  返回设置向导
                </button>
              </div>
            )
          }
        />
      )}
      {view === 'approvals' && <ApprovalCenter pending={pending} pendingCount={pendingCount} onAnswered={loadApprovals} />}
    </div>
    </>
  );
}
