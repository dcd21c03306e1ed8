// The in-company chats: the office and the teams in the chairman's order, grouped by project
// folder, with unread counters and the teams at work marked; a team is dragged to a new place,
// archived or deleted here.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { conversationsApi } from '../api/conversations';
import { noticesApi } from '../api/notices';
import { useActiveRuns, useConversations, useNoticeSummary } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import type { Conversation } from '../api/types';
import { collapsedProjects, rememberCollapsedProjects } from '../storage';
import { chatUnread, openedChatReads } from './chatNotices';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { moveBefore, projectGroups, projectName, sortBySidebarOrder } from './conversationOrder';
import { TeamCreationForm } from './TeamCreationForm';

export interface CommunicationProps {
  // The conversation on screen; null while another screen is open.
  selectedId: string | null;
  onSelect: (id: string) => void;
  onCreated: (created: Conversation) => void;
}

export function CompanyCommunication(props: CommunicationProps) {
  const { selectedId } = props;
  const queryClient = useQueryClient();
  const list = useConversations();
  const notices = useNoticeSummary().data ?? null;
  const activeRuns = useActiveRuns().data;
  const ordered = useMemo(() => sortBySidebarOrder(list.data ?? []), [list.data]);
  const activeRunIds = useMemo(() => new Set(activeRuns ?? []), [activeRuns]);
  const [collapsed, setCollapsed] = useState<string[]>(() => collapsedProjects(localStorage));
  const [creating, setCreating] = useState(false);
  const action = useAction();
  const dragged = useRef('');
  const changed = () => queryClient.invalidateQueries({ queryKey: queryKeys.conversations });

  // The team on screen shows all its chats: what they receive is seen, so it is marked read as
  // soon as the summary counts it, and the badges are read again.
  const marking = useRef(false);
  useEffect(() => {
    if (!selectedId || marking.current) return;
    const reads = openedChatReads(notices, selectedId);
    if (reads.length === 0) return;
    marking.current = true;
    void action
      .run(() => Promise.all(reads.map((read) => noticesApi.markRead(read))))
      .then(() => queryClient.invalidateQueries({ queryKey: queryKeys.notices }))
      .finally(() => (marking.current = false));
  }, [notices, selectedId, action.run, queryClient]);

  const toggleGroup = (path: string) => {
    const next = collapsed.includes(path) ? collapsed.filter((p) => p !== path) : [...collapsed, path];
    setCollapsed(next);
    rememberCollapsedProjects(localStorage, next);
  };
  const drop = (e: DragEvent, beforeId: string) => {
    e.preventDefault();
    const next = moveBefore(
      ordered.map((c) => c.id),
      dragged.current,
      beforeId,
    );
    dragged.current = '';
    if (!next) return;
    // Shown in the new order at once; the list is read again once the order is stored, or refused.
    queryClient.setQueryData<Conversation[]>(queryKeys.conversations, (old) =>
      old?.map((c) => ({ ...c, sidebarOrder: next.indexOf(c.id) })),
    );
    void action.run(() => conversationsApi.setSidebarOrder(next)).finally(changed);
  };
  const archive = async (c: Conversation) => {
    if (!window.confirm(`归档团队「${c.title}」？`)) return;
    if (await action.run(() => conversationsApi.archive(c.id))) await changed();
  };
  const remove = async (c: Conversation) => {
    if (!window.confirm(`删除团队「${c.title}」？此操作不能撤销。`)) return;
    if (await action.run(() => conversationsApi.remove(c.id))) await changed();
  };

  return (
    <div className="conversation-list" data-loaded={list.isSuccess || list.isError ? 'true' : 'false'}>
      <ErrorText text={list.error?.message ?? ''} />
      {list.isSuccess && ordered.length === 0 && <div className="empty">暂无会话</div>}
      <ul aria-label="会话列表">
        {projectGroups(ordered).map((group) => {
          const folded = collapsed.includes(group.workspacePath);
          return (
            <li key={group.workspacePath} className="project-group">
              <button type="button" className="group-header" aria-expanded={!folded} title={group.workspacePath} onClick={() => toggleGroup(group.workspacePath)}>
                {folded ? '▸' : '▾'} {projectName(group.workspacePath)}
              </button>
              {!folded && (
                <ul>
                  {group.conversations.map((c) => {
                    const unread = chatUnread(notices, c.id);
                    const working = activeRunIds.has(c.id);
                    return (
                      <li
                        key={c.id}
                        data-conversation-id={c.id}
                        data-working={working ? 'true' : 'false'}
                        draggable
                        onDragStart={(e) => {
                          dragged.current = c.id;
                          e.dataTransfer.effectAllowed = 'move';
                          e.dataTransfer.setData('text/plain', c.title);
                        }}
                        onDragOver={(e) => e.preventDefault()}
                        onDrop={(e) => drop(e, c.id)}
                      >
                        <button type="button" className={c.id === selectedId ? 'selected' : ''} onClick={() => props.onSelect(c.id)}>
                          <span className="title">{c.title || c.id}</span>
                          {working && <span className="working-mark">工作中</span>}
                          {unread > 0 && <span className="badge" aria-label="未读">{unread}</span>}
                        </button>
                        {c.kind === 'team' && (
                          <span className="item-actions">
                            <button type="button" aria-label="归档" title="归档" onClick={() => void archive(c)}>
                              归档
                            </button>
                            <button type="button" aria-label="删除" title="删除" onClick={() => void remove(c)}>
                              删除
                            </button>
                          </span>
                        )}
                      </li>
                    );
                  })}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
      <ErrorText text={action.error} />
      {creating ? (
        <TeamCreationForm
          onCreated={(c) => {
            setCreating(false);
            props.onCreated(c);
          }}
          extraAction={
            <button type="button" className="secondary" onClick={() => setCreating(false)}>
              取消
            </button>
          }
        />
      ) : (
        <button type="button" className="new-team" onClick={() => setCreating(true)}>
          新建团队
        </button>
      )}
    </div>
  );
}
