// The task board's live stream: every change of any task, as it is written. The stream keeps no
// history, so a change made while it was broken is only seen by reading the board again; the
// board does that each time the stream (re)opens.
import { apiBase } from '../api/request';
import type { TeamTaskChange } from '../api/teamTasks';
import { EventType as E } from './eventTypes.generated';

export const TEAM_TASK_EVENTS_URL = `${apiBase}/api/team-tasks/events`;

// Follows the board until the returned function is called.
export function followTeamTasks(onChange: (change: TeamTaskChange) => void, onOpen: () => void): () => void {
  const source = new EventSource(TEAM_TASK_EVENTS_URL);
  source.addEventListener('open', onOpen);
  source.addEventListener(E.TeamTaskChanged, (message: MessageEvent<string>) => {
    let data: unknown;
    try {
      data = JSON.parse(message.data);
    } catch {
      return;
    }
    const change = data as TeamTaskChange;
    if (change && typeof change === 'object' && change.task && typeof change.task.id === 'string') onChange(change);
  });
  return () => source.close();
}
