import { describe, expect, it } from 'vitest';
import type { AgentEvent, Message, TurnPage } from '../api/types';
import {
  activeRun,
  addMessage,
  applyEvent,
  emptyTimeline,
  isAgentWorking,
  MAX_ENTRIES,
  shownMessage,
  takenInInputs,
  timelineFromPage,
  trackRun,
  type Timeline,
} from './timeline';

const ev = (type: string, fields: Record<string, unknown> = {}): AgentEvent => ({
  type,
  runId: 'r1',
  conversationId: 'c1',
  createdAt: '2026-01-01T00:00:00Z',
  ...fields,
});

const msg = (id: string, fields: Partial<Message> = {}): Message => ({
  id,
  conversationId: 'c1',
  agentId: 'e1',
  role: 'user',
  content: 'hello',
  attachments: [],
  createdAt: '2026-01-01T00:00:00Z',
  runId: null,
  turnId: null,
  contextOnly: false,
  notice: null,
  ...fields,
});

// The event as the API sends it: what was injected is nested under "payload".
const injected = (messageId: string, content: string) =>
  ev('runtime.context_injected', { payload: { source: 'human_steer', messageId, content, sourceMessageId: messageId } });

const play = (events: AgentEvent[], start: Timeline = emptyTimeline()) => events.reduce(applyEvent, start);
const texts = (t: Timeline) =>
  t.entries.map((e) => (e.kind === 'message' ? e.message.content : e.kind === 'draft' ? `draft:${e.text}` : e.kind));

describe('a streamed answer', () => {
  const started = play([ev('run.started', { agentId: 'e1' }), ev('assistant.delta', { text: 'Hel' }), ev('assistant.delta', { text: 'lo' })]);

  it('grows one draft while it streams', () => {
    expect(texts(started)).toEqual(['draft:Hello']);
    expect(isAgentWorking(started, 'e1')).toBe(true);
  });

  it('is replaced by the stored answer, whichever form the message comes in', () => {
    const answer = msg('m2', { role: 'assistant', content: 'Hello!', runId: 'r1' });
    const stored = { ...answer, content: [{ type: 'text', text: 'Hel' }, { type: 'text', text: 'lo!' }] };
    const done = play([
      ev('message.added', { message: stored }),
      ev('message.added', { message: answer }),
      ev('assistant.completed', { messageId: 'm2' }),
      ev('run.completed'),
    ], started);
    expect(texts(done)).toEqual(['Hello!']);
    expect(isAgentWorking(done, 'e1')).toBe(false);
  });

  it('keeps the text before a tool call apart from the text after it', () => {
    const t = play([
      ev('tool.started', { toolCallId: 'c1', name: 'read', displayName: '读取文件', groupId: 'files' }),
      ev('tool.completed', { toolCallId: 'c1', name: 'read', resultSummary: 'ok', isError: false }),
      ev('assistant.delta', { text: 'Done' }),
    ], started);
    expect(texts(t)).toEqual(['draft:Hello', 'tool', 'draft:Done']);
  });

  it('does not revive a run that ended when an old event arrives again', () => {
    const t = play([ev('run.completed'), ev('run.started', { agentId: 'e1' })], started);
    expect(t.runs.r1.status).toBe('completed');
  });
});

describe('messages', () => {
  it('appear once however often they are announced', () => {
    const t = play([ev('message.added', { message: msg('m1') }), ev('message.added', { message: msg('m1') })], addMessage(emptyTimeline(), shownMessage(msg('m1'))!));
    expect(texts(t)).toEqual(['hello']);
  });

  it('leave out context-only, tool and empty ones', () => {
    const t = play([
      ev('message.added', { message: msg('a', { contextOnly: true }) }),
      ev('message.added', { message: msg('b', { role: 'tool', content: 'result' }) }),
      ev('message.added', { message: msg('c', { role: 'assistant', content: '' }) }),
    ]);
    expect(t.entries).toEqual([]);
  });

  it('read attachments from stored content blocks', () => {
    const m = shownMessage({ ...msg('m1'), content: [{ type: 'image_url', imageUrl: 'data:image/png;base64,AA==' }, { type: 'local_file_path', filePath: '/w/a.txt', fileName: 'a.txt', fileSizeBytes: 3 }] });
    expect(m?.attachments).toEqual([
      { type: 'image', mimeType: 'image/*', dataUrl: 'data:image/png;base64,AA==' },
      { type: 'local_file', path: '/w/a.txt', name: 'a.txt', sizeBytes: 3 },
    ]);
  });

  it('keep only the newest entries', () => {
    let t = emptyTimeline();
    for (let i = 0; i < MAX_ENTRIES + 5; i++) t = addMessage(t, shownMessage(msg(`m${i}`))!);
    expect(t.entries).toHaveLength(MAX_ENTRIES);
    expect(t.entries[0].key).toBe('msg:m5');
  });

  it('mark queued input as taken in once the agent receives it', () => {
    const steering = shownMessage(msg('s1', { content: 'also this' }))!;
    const queued = addMessage(emptyTimeline(), steering, true);
    const t = applyEvent(queued, injected('inbox-9', 'also this'));
    expect(t.entries).toHaveLength(1);
    expect(t.entries[0]).toMatchObject({ kind: 'message', queued: false });
    expect(takenInInputs(queued, [steering])).toEqual([]);
    expect(takenInInputs(t, [steering])).toEqual(['s1']);
  });

  it('show steering input that the agent took in, from the event alone, and no other injected context', () => {
    const t = play([
      ev('run.started', { agentId: 'e1' }),
      injected('s2', 'steer me'),
      ev('runtime.context_injected', { payload: { source: 'employee_message', messageId: 'x1', content: 'from a colleague' } }),
    ]);
    expect(t.entries).toEqual([expect.objectContaining({ kind: 'message', queued: false, message: expect.objectContaining({ id: 's2', role: 'user', agentId: 'e1', content: 'steer me' }) })]);
  });
});

describe('approvals', () => {
  const required = ev('tool.permission_required', { permissionId: 'p1', toolCallId: 'c1', name: 'shell', displayName: '终端', arguments: { command: 'ls' } });

  it('wait while the tool waits and go when answered', () => {
    const waiting = play([ev('run.started', { agentId: 'e1' }), required]);
    expect(waiting.approvals.map((a) => a.permissionId)).toEqual(['p1']);
    expect(waiting.runs.r1.status).toBe('waiting_permission');
    expect(waiting.entries[0]).toMatchObject({ kind: 'tool', status: 'waiting', displayName: '终端' });

    const approved = play([ev('tool.permission_approved', { permissionId: 'p1', toolCallId: 'c1', name: 'shell', scope: 'once' }), ev('tool.completed', { toolCallId: 'c1', name: 'shell', resultSummary: 'a.txt', isError: false })], waiting);
    expect(approved.approvals).toEqual([]);
    expect(approved.entries).toHaveLength(1);
    expect(approved.entries[0]).toMatchObject({ kind: 'tool', status: 'done', resultSummary: 'a.txt' });
  });

  it('leave a refused call marked as refused, not as failed', () => {
    const refused = play([
      ev('run.started', { agentId: 'e1' }),
      required,
      ev('tool.permission_rejected', { permissionId: 'p1', toolCallId: 'c1', name: 'shell', reason: '用户拒绝' }),
      ev('tool.completed', { toolCallId: 'c1', name: 'shell', resultSummary: '用户拒绝', isError: true }),
    ]);
    expect(refused.entries).toEqual([expect.objectContaining({ kind: 'tool', status: 'rejected', resultSummary: '用户拒绝' })]);
    const failed = play([ev('tool.started', { toolCallId: 'c2', name: 'shell' }), ev('tool.completed', { toolCallId: 'c2', name: 'shell', isError: true })]);
    expect(failed.entries).toEqual([expect.objectContaining({ kind: 'tool', status: 'error' })]);
  });

  it('go when the run ends', () => {
    const t = play([ev('run.started', { agentId: 'e1' }), required, ev('run.cancelled', { error: 'context canceled' })]);
    expect(t.approvals).toEqual([]);
    expect(texts(t)).toEqual(['tool', 'run-note']);
  });
});

describe('runs', () => {
  it('show the retry under way, and drop it once the run ends', () => {
    const failing = (attempt: number) => ev('run.retrying', { message: 'openai request failed: status=500 body=busy', attempt, maxRetries: 4, delay: 3000 });
    const t = play([ev('run.started', { agentId: 'e1' }), failing(1), failing(2)]);
    expect(t.entries).toEqual([expect.objectContaining({ kind: 'run-retry', attempt: 2, maxRetries: 4, delayMs: 3000, error: 'openai request failed: status=500 body=busy' })]);
    expect(isAgentWorking(t, 'e1')).toBe(true);
    const answered = play([ev('assistant.delta', { text: 'Hi' }), ev('run.completed')], t);
    expect(texts(answered)).toEqual(['draft:Hi']);
    const failed = play([ev('run.failed', { error: 'openai request failed: status=500 body=busy' })], t);
    expect(failed.entries).toEqual([expect.objectContaining({ kind: 'run-note', failed: true, text: 'openai request failed: status=500 body=busy' })]);
  });

  it('count as work from the moment a call created them', () => {
    const t = trackRun(emptyTimeline(), { id: 'r9', conversationId: 'c1', agentId: 'e2', status: 'queued' });
    expect(isAgentWorking(t, 'e2')).toBe(true);
    expect(activeRun(t, 'e2')?.id).toBe('r9');
    expect(activeRun(t, 'e1')).toBeNull();
    expect(activeRun(t, null)?.id).toBe('r9');
  });
});

describe('command cards', () => {
  it('show a compression and its figures', () => {
    const t = play([
      ev('run.started', { agentId: 'e1' }),
      ev('context_compression.started', { payload: { agentId: 'e1', keepRecentModelCalls: 10 } }),
      ev('context_compression.completed', { payload: { agentId: 'e1', preTokens: 900, postTokens: 200, tokens_left_percent: 80, tokens_left: 800, context_window: 1000 } }),
      ev('run.completed'),
    ]);
    expect(t.entries).toEqual([expect.objectContaining({ kind: 'compression', status: 'done', preTokens: 900, postTokens: 200 })]);
    expect(t.contextUsage.e1).toEqual({ tokensLeftPercent: 80, tokensLeft: 800, contextWindow: 1000 });
  });

  it('fill the self-review card', () => {
    const t = play([
      ev('run.started', { agentId: 'e1' }),
      ev('self_review.started', { message: 'Self review started' }),
      ev('self_review.delta', { text: 'Tools ' }),
      ev('self_review.delta', { text: 'look fine' }),
    ]);
    expect(t.entries).toEqual([expect.objectContaining({ kind: 'self-review', text: 'Tools look fine', status: 'running' })]);
    const done = play([ev('self_review.completed', { text: 'Tools look fine.', path: '/h/self-review-c1.md' }), ev('run.completed')], t);
    expect(done.entries).toEqual([expect.objectContaining({ kind: 'self-review', text: 'Tools look fine.', status: 'done', path: '/h/self-review-c1.md' })]);
  });
});

describe('a turn page', () => {
  it('starts the view with its items and the runs as stored', () => {
    const page: TurnPage = {
      conversation: { id: 'c1', kind: 'team', title: 'T', defaultAgentId: 'e1', workspacePath: '/w', reasoningEffort: '', participants: [], archivedAt: null, updatedAt: '' },
      eventCursor: 7,
      pageInfo: { oldestCursor: '', newestCursor: '', hasMoreBefore: false, turnLimit: 50 },
      turns: [
        {
          id: 't1', conversationId: 'c1', agentId: 'e1', status: 'waiting_permission', createdAt: '', startedAt: '',
          runs: [{ id: 'r1', conversationId: 'c1', agentId: 'e1', turnId: 't1', status: 'waiting_permission', createdAt: '2026-01-01T00:00:00Z', events: [] }],
          items: [
            { id: 'i1', sequence: 1, kind: 'message', turnId: 't1', runId: null, agentId: 'e1', createdAt: '', message: msg('m1') },
            { id: 'i2', sequence: 2, kind: 'event', turnId: 't1', runId: 'r1', agentId: 'e1', createdAt: '', event: ev('run.started', { agentId: 'e1' }) },
            { id: 'i3', sequence: 3, kind: 'event', turnId: 't1', runId: 'r1', agentId: 'e1', createdAt: '', event: ev('tool.permission_required', { permissionId: 'p1', toolCallId: 'c1', name: 'shell' }) },
          ],
        },
      ],
    };
    const t = timelineFromPage(page);
    expect(texts(t)).toEqual(['hello', 'tool']);
    const steered = timelineFromPage({
      ...page,
      turns: [{ ...page.turns[0], items: [...page.turns[0].items, { id: 'i4', sequence: 4, kind: 'event', turnId: 't1', runId: 'r1', agentId: 'e1', createdAt: '', event: injected('s1', 'also this') }] }],
    });
    expect(texts(steered)).toEqual(['hello', 'tool', 'also this']);
    expect(t.runs.r1.status).toBe('waiting_permission');
    expect(t.approvals.map((a) => a.permissionId)).toEqual(['p1']);
  });
});
