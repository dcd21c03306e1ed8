import { describe, expect, it } from 'vitest';
import {
  CAPTURE_CHANGED_EVENT,
  CAPTURE_NEXT_DETAIL_KEY,
  CHAT_FONT_SIZE_KEY,
  captureSent,
  chatFontSize,
  COLLAPSED_PROJECTS_KEY,
  collapsedProjects,
  deferFirstTeam,
  FIRST_TEAM_DEFERRED_KEY,
  firstTeamDeferred,
  forgetQueuedInputs,
  QUEUED_INPUTS_PREFIX,
  queuedInputs,
  rememberQueuedInput,
  rememberCollapsedProjects,
  rememberChatFontSize,
  nextCaptureLevel,
  rememberContextUsage,
  rememberToolPermissionMode,
  storedContextUsage,
  TOOL_PERMISSION_MODE_KEY,
  toolPermissionMode,
} from './storage';

function memoryStore(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
  };
}

const refusing = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('denied');
  },
  removeItem: () => {
    throw new Error('denied');
  },
};

describe('chat font size', () => {
  it.each([
    ['30', 20],
    ['9', 13],
    ['13', 13],
    ['18', 18],
    ['17.6', 18],
    ['', 16],
    ['abc', 16],
    [null, 16],
  ])('stored %j gives %d', (stored, size) => {
    expect(chatFontSize(memoryStore(stored === null ? {} : { [CHAT_FONT_SIZE_KEY]: stored }))).toBe(size);
  });

  it('is 16 when storage refuses', () => {
    expect(chatFontSize(refusing)).toBe(16);
  });

  it.each([
    [18, 18, '18px'],
    [30, 20, '20px'],
  ])('a chosen %d is kept as %d and applied', (chosen, kept, applied) => {
    const store = memoryStore();
    const set: Record<string, string> = {};
    expect(rememberChatFontSize(store, chosen, { style: { setProperty: (name, value) => void (set[name] = value) } })).toBe(kept);
    expect(store.items.get(CHAT_FONT_SIZE_KEY)).toBe(String(chosen));
    expect(set).toEqual({ '--chat-font-size': applied });
  });
});

describe('tool permission mode', () => {
  it.each([
    ['default', 'default'],
    ['full_access', 'full_access'],
    ['x', 'full_access'],
    ['Default', 'full_access'],
    [null, 'full_access'],
  ])('stored %j reads as %s', (stored, mode) => {
    expect(toolPermissionMode(memoryStore(stored === null ? {} : { [TOOL_PERMISSION_MODE_KEY]: stored }))).toBe(mode);
  });

  it('is remembered', () => {
    const store = memoryStore();
    rememberToolPermissionMode(store, 'default');
    expect(store.items.get('velmar-tool-permission-mode')).toBe('default');
    expect(() => rememberToolPermissionMode(refusing, 'default')).not.toThrow();
  });
});

describe('capture of the next message', () => {
  it('is detail once, then summary, announcing the change', () => {
    const session = memoryStore({ [CAPTURE_NEXT_DETAIL_KEY]: '1' });
    const target = new EventTarget();
    let announced = 0;
    target.addEventListener(CAPTURE_CHANGED_EVENT, () => announced++);

    const level = nextCaptureLevel(session);
    expect(level).toBe('detail');
    captureSent(session, level, target);
    expect(session.items.has(CAPTURE_NEXT_DETAIL_KEY)).toBe(false);
    expect(announced).toBe(1);

    const next = nextCaptureLevel(session);
    expect(next).toBe('summary');
    captureSent(session, next, target);
    expect(announced).toBe(1);
  });

  it('is summary for any other stored value', () => {
    expect(nextCaptureLevel(memoryStore({ [CAPTURE_NEXT_DETAIL_KEY]: 'true' }))).toBe('summary');
  });
});

describe('context usage', () => {
  it('is kept for the conversation and for the agent', () => {
    const store = memoryStore();
    const usage = { tokensLeftPercent: 42, tokensLeft: 4200, contextWindow: 10000 };
    rememberContextUsage(store, 'c1', 'e1', usage);
    expect(storedContextUsage(store, 'c1')).toEqual(usage);
    expect(storedContextUsage(store, 'c1', 'e1')).toEqual(usage);
    expect([...store.items.keys()].sort()).toEqual(['velmar-agent-context-usage:c1:e1', 'velmar-context-usage:c1']);
    expect(storedContextUsage(store, 'c1', 'e2')).toBeNull();
  });

  it('ignores what it cannot read', () => {
    expect(storedContextUsage(memoryStore({ 'velmar-context-usage:c1': '{oops' }), 'c1')).toBeNull();
  });
});

describe('company communication keys', () => {
  it.each<[string | undefined, boolean]>([
    ['true', true],
    ['1', false],
    ['TRUE', false],
    [undefined, false],
  ])('first team deferred %s', (stored, deferred) => {
    expect(firstTeamDeferred(memoryStore(stored === undefined ? {} : { [FIRST_TEAM_DEFERRED_KEY]: stored }))).toBe(deferred);
  });

  it('remembers the deferral as "true"', () => {
    const store = memoryStore();
    deferFirstTeam(store);
    expect(store.items.get(FIRST_TEAM_DEFERRED_KEY)).toBe('true');
  });

  it.each<[string, string[]]>([
    ['["/a","/b"]', ['/a', '/b']],
    ['["/a",3,null]', ['/a']],
    ['{"a":1}', []],
    ['not json', []],
  ])('collapsed projects from %s', (stored, projects) => {
    expect(collapsedProjects(memoryStore({ [COLLAPSED_PROJECTS_KEY]: stored }))).toEqual(projects);
  });

  it('keeps collapsed projects as JSON and survives storage that refuses', () => {
    const store = memoryStore();
    rememberCollapsedProjects(store, ['/w/a']);
    expect(store.items.get(COLLAPSED_PROJECTS_KEY)).toBe('["/w/a"]');
    expect(collapsedProjects(refusing)).toEqual([]);
    expect(firstTeamDeferred(refusing)).toBe(false);
    expect(() => deferFirstTeam(refusing)).not.toThrow();
  });
});

describe('queued inputs', () => {
  const steering = (id: string) => ({ id, agentId: 'e1', role: 'user', content: `text ${id}`, attachments: [], createdAt: '', runId: '', notice: null });

  it('are kept per conversation until the agent took them in', () => {
    const store = memoryStore();
    rememberQueuedInput(store, 'c1', steering('m1'));
    rememberQueuedInput(store, 'c1', steering('m2'));
    rememberQueuedInput(store, 'c1', steering('m1'));
    rememberQueuedInput(store, 'c2', steering('m3'));
    expect(queuedInputs(store, 'c1').map((m) => m.id)).toEqual(['m2', 'm1']);
    forgetQueuedInputs(store, 'c1', ['m1']);
    expect(queuedInputs(store, 'c1')).toEqual([steering('m2')]);
    forgetQueuedInputs(store, 'c1', ['m2']);
    expect(store.items.has(QUEUED_INPUTS_PREFIX + 'c1')).toBe(false);
    expect(queuedInputs(store, 'c2').map((m) => m.id)).toEqual(['m3']);
  });

  it('read as none when unreadable', () => {
    expect(queuedInputs(memoryStore({ [QUEUED_INPUTS_PREFIX + 'c1']: '{' }), 'c1')).toEqual([]);
    expect(queuedInputs(memoryStore({ [QUEUED_INPUTS_PREFIX + 'c1']: '[{"id":1}]' }), 'c1')).toEqual([]);
  });
});
