// The page: the first-run setup until the company is set up; then the navigation beside the open
// screen (company communication with the open conversation, or its outside part with the online
// friends, groups and business circle, the office with the team workspace,
// the chairman's desk and the task board, company management, the approval center). App keeps the
// frame and the selection; each screen reads what it shows. The hash "#/orlavanta" shows the
// product homepage instead.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useState } from 'react';
import { useApprovalSummary, useCompany, useConversations, useNoticeSummary } from './api/queries';
import { queryKeys } from './api/queryKeys';
import type { Conversation } from './api/types';
import { ApprovalCenter } from './approvals/ApprovalCenter';
import { TaskBoard } from './board/TaskBoard';
import { CompanyCommunication } from './communication/CompanyCommunication';
import { selectedConversation } from './communication/conversationOrder';
import { useSidePanelWidth } from './communication/sidePanelWidths';
import { ConversationView } from './conversation/ConversationView';
import { ChairmanDesk } from './desk/ChairmanDesk';
import type { RunTraceRequest } from './diagnostics/Diagnostics';
import { useOpenRunTrace } from './diagnostics/openRunTrace';
import { EmployeeProfile } from './employee/EmployeeProfile';
import { Homepage, HOMEPAGE_HASH } from './homepage/Homepage';
import { useHash } from './homepage/useHash';
import { CompanyManagement } from './management/CompanyManagement';
import type { SectionKey } from './management/sections';
import { Office } from './office/Office';
import { OnlineSidebar } from './online/OnlineSidebar';
import type { OnlineTarget } from './online/OnlineTarget';
import { OnlineView } from './online/OnlineView';
import { useSocialSession } from './online/socialQueries';
import { useFriendUnread } from './online/useFriendUnread';
import { FirstRunSetup } from './setup/FirstRunSetup';
import { SetupBanner } from './setup/SetupBanner';
import { setupStep } from './setup/setupStep';
import { activeConversationId, firstTeamDeferred, rememberActiveConversation } from './storage';
import { ErrorText } from './ui/ErrorText';
import { PanelResizer } from './ui/PanelResizer';
import { TeamWorkspace } from './workspace/TeamWorkspace';

type View = 'chat' | 'online' | 'office' | 'workspace' | 'desk' | 'board' | 'management' | 'approvals' | 'employee';

export function App() {
  return useHash() === HOMEPAGE_HASH ? <Homepage /> : <Workbench />;
}

function Workbench() {
  const queryClient = useQueryClient();
  const company = useCompany();
  const list = useConversations();
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [view, setView] = useState<View>('chat');
  const [section, setSection] = useState<SectionKey>('companyInfo');
  const [teamDeferred, setTeamDeferred] = useState(() => firstTeamDeferred(localStorage));
  // The office shown (a team's, or the company's when null), and the agent a chat was opened for.
  const [officeTeam, setOfficeTeam] = useState<string | null>(null);
  const [chatAgent, setChatAgent] = useState<string | undefined>(undefined);
  const [profileEmployee, setProfileEmployee] = useState<string | null>(null);
  // Company communication's outside part: whether the sidebar shows it, and what it has open.
  const [outside, setOutside] = useState(false);
  const [onlineTarget, setOnlineTarget] = useState<OnlineTarget | null>(null);
  const social = useSocialSession();
  const friendUnread = useFriendUnread(social.data, view === 'online' && onlineTarget?.kind === 'friend' ? onlineTarget.id : '');
  const [sidebarWidth, setSidebarWidth] = useSidePanelWidth('sidebar');

  const conversations = list.data ?? [];
  const selectedId = selectedConversation(conversations, chosenId, activeConversationId(localStorage));
  const select = (id: string, agentId?: string) => {
    setChosenId(id);
    setChatAgent(agentId);
    setView('chat');
    setOutside(false);
    rememberActiveConversation(localStorage, id);
  };
  // A new conversation is listed and opened at once; the list is then read again.
  const created = (c: Conversation) => {
    queryClient.setQueryData<Conversation[]>(queryKeys.conversations, (old) => [c, ...(old ?? []).filter((o) => o.id !== c.id)]);
    void queryClient.invalidateQueries({ queryKey: queryKeys.conversations });
    select(c.id);
  };
  const showCommunication = (outsidePart: boolean) => {
    setOutside(outsidePart);
    setView(outsidePart ? 'online' : 'chat');
  };
  const openOnline = (target: OnlineTarget) => {
    setOnlineTarget(target);
    setView('online');
  };
  const openManagement = (key: SectionKey) => {
    setSection(key);
    setView('management');
  };
  // A run's trace asked for anywhere in the page opens the diagnostics section on it.
  const [runTrace, setRunTrace] = useState<RunTraceRequest | null>(null);
  useOpenRunTrace(
    useCallback((runId: string) => {
      setRunTrace({ runId, at: Date.now() });
      setSection('observability');
      setView('management');
    }, []),
  );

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
      <div className="app" style={{ gridTemplateColumns: `${sidebarWidth}px auto 1fr` }}>
        <nav className="sidebar" aria-label="会话导航" data-width={sidebarWidth}>
          <div className="brand">
            {company.data?.name || 'Velmar'}
            <UnreadBadge />
          </div>
          <div className="main-nav">
            <button type="button" className={view === 'chat' || view === 'online' ? 'selected' : ''} onClick={() => setView(outside ? 'online' : 'chat')}>
              公司通讯
            </button>
            <button type="button" className={view === 'office' ? 'selected' : ''} onClick={() => setView('office')}>
              办公室
            </button>
            <button type="button" className={view === 'management' ? 'selected' : ''} onClick={() => setView('management')}>
              公司管理
            </button>
            <button type="button" className={view === 'approvals' ? 'selected' : ''} onClick={() => setView('approvals')}>
              审批中心
              <PendingBadge />
            </button>
          </div>
          <div className="communication-tabs" role="tablist" aria-label="公司通讯">
            <button type="button" role="tab" aria-selected={!outside} onClick={() => showCommunication(false)}>
              公司内
            </button>
            <button type="button" role="tab" aria-selected={outside} onClick={() => showCommunication(true)}>
              公司外
              {friendUnread.total > 0 && (
                <span className="badge" aria-label="在线好友未读">
                  {friendUnread.total}
                </span>
              )}
            </button>
          </div>
          {outside ? (
            <OnlineSidebar session={social.data} target={view === 'online' ? onlineTarget : null} unread={friendUnread} onOpen={openOnline} />
          ) : (
            <CompanyCommunication selectedId={view === 'chat' ? selectedId : null} onSelect={(id) => select(id)} onCreated={created} />
          )}
          <ErrorText text={outside ? (social.error?.message ?? '') : ''} />
        </nav>
        <PanelResizer label="调整侧栏宽度" width={sidebarWidth} edge="right" onWidth={setSidebarWidth} />
        {view === 'chat' && <ConversationView conversationId={selectedId} agentId={chatAgent} />}
        {view === 'online' && <OnlineView target={onlineTarget} signedIn={social.data?.loggedIn === true} />}
        {view === 'office' && (
          <Office
            teamId={officeTeam}
            onOpenOffice={setOfficeTeam}
            onOpenChat={(conversationId, agentId) => conversationId && select(conversationId, agentId)}
            onOpenWorkspace={() => setView('workspace')}
            onOpenBoard={() => setView('board')}
            onOpenDesk={() => setView('desk')}
          />
        )}
        {view === 'workspace' && officeTeam && (
          <TeamWorkspace
            teamId={officeTeam}
            onBack={() => setView('office')}
            onOpenEmployee={(id) => {
              setProfileEmployee(id);
              setView('employee');
            }}
          />
        )}
        {view === 'employee' && profileEmployee && <EmployeeProfile employeeId={profileEmployee} onBack={() => setView('workspace')} />}
        {view === 'desk' && <ChairmanDesk onBack={() => setView('office')} />}
        {view === 'board' && <TaskBoard teamId={officeTeam} onBack={() => setView('office')} />}
        {view === 'management' && (
          <CompanyManagement
            section={section}
            onSection={(key) => {
              setRunTrace(null);
              setSection(key);
            }}
            banner={step && <SetupBanner onBack={() => setView('chat')} />}
            runTrace={runTrace}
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
