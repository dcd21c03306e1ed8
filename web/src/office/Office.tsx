// The office screen: the scene of the company office or of one team's office, its toolbar (the
// background music, the way to the team's workspace) and the office navigator behind the door.
// While it is shown it reads the office conversation's turns every 1.8 s, and a team office follows
// its team's turns as well (useTeamTurns), to show who is working.
import { useState } from 'react';
import { useCompany, useConversations, useOfficeTurns } from '../api/queries';
import type { ConversationTurn } from '../api/types';
import { CHAIRMAN_FALLBACK } from '../appearance';
import { MusicControl } from '../music/MusicControl';
import { workingAgents } from './agentActivity';
import { OfficeNavigator } from './OfficeNavigator';
import { officeAgents, officeConversation } from './officeRoster';
import { OfficeScene } from './OfficeScene';
import { useTeamTurns } from './useTeamTurns';
import { timeOfDay } from './officeWorld';

const noTurns: ConversationTurn[] = [];

export interface OfficeProps {
  // The team whose office is shown; null for the company office.
  teamId: string | null;
  onOpenOffice: (teamId: string | null) => void;
  onOpenChat: (conversationId: string, agentId: string) => void;
  onOpenWorkspace: (teamId: string) => void;
  onOpenBoard: (teamId: string | null) => void;
  onOpenDesk: () => void;
}

export function Office(props: OfficeProps) {
  const company = useCompany().data;
  const conversations = useConversations().data ?? [];
  const office = officeConversation(conversations);
  const team = props.teamId ? conversations.find((c) => c.id === props.teamId) ?? null : null;
  const officeTurns = useOfficeTurns(office?.id ?? null).data?.turns ?? noTurns;
  const teamTurns = useTeamTurns(team?.id ?? null).data?.turns ?? noTurns;
  const [navigating, setNavigating] = useState(false);

  const agents = officeAgents(team, teamTurns, office, officeTurns);
  const turns = [...teamTurns, ...officeTurns];
  const unfinished = workingAgents(turns);
  const queued = new Set(turns.filter((t) => t.status === 'queued' && unfinished.has(t.agentId)).map((t) => t.agentId));
  const working = new Set([...unfinished].filter((id) => !queued.has(id)));
  const conversationOf = (agentId: string) =>
    team?.participants.some((p) => p.id === agentId) ? team.id : office?.id ?? '';
  const style = String((team ? company?.projectOfficeStyle : company?.chairmanOfficeStyle) ?? '');
  const layoutId = team?.id ?? office?.id ?? 'company';

  return (
    <section className="office" aria-label="办公室" data-office={team ? 'team' : 'company'} data-conversation-id={layoutId}>
      <header className="office-toolbar">
        <h2>{team ? team.title : `${company?.name || '公司'}总部`}</h2>
        {team && (
          <button type="button" className="secondary" onClick={() => props.onOpenWorkspace(team.id)}>
            团队工作区
          </button>
        )}
        <MusicControl scene={timeOfDay(new Date())} />
      </header>
      <OfficeScene
        key={layoutId}
        layoutId={layoutId}
        agents={agents}
        working={working}
        thinking={queued}
        officeStyle={style}
        chairmanAppearance={company?.owner?.appearance || CHAIRMAN_FALLBACK}
        onOpenChat={(agentId) => props.onOpenChat(conversationOf(agentId), agentId)}
        onOpenNavigator={() => setNavigating(true)}
        onOpenBoard={() => props.onOpenBoard(team?.id ?? null)}
        onOpenDesk={props.onOpenDesk}
      />
      {navigating && (
        <OfficeNavigator
          conversations={conversations}
          current={team?.id ?? null}
          onChoose={(id) => {
            setNavigating(false);
            props.onOpenOffice(id);
          }}
          onClose={() => setNavigating(false)}
        />
      )}
    </section>
  );
}
