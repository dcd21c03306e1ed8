import { describe, expect, it } from 'vitest';
import type { Conversation, ConversationTurn, Participant } from '../api/types';
import { IDLE_WAIT_MAX_MS, IDLE_WAIT_MIN_MS, idleWait, workingAgents } from './agentActivity';
import { initialEducation, PLEA_TEXT, pressX, type EducationReaction } from './education';
import { moveAgent, OFFICE_LAYOUT_KEY, rememberLayout, seatAgents, slotAt, storedLayout } from './officeLayout';
import { officeAgents } from './officeRoster';
import { DESK_SLOTS, SLOT_HEIGHT, SLOT_WIDTH, timeLabel, timeOfDay } from './officeWorld';

class MemoryStore {
  values = new Map<string, string>();
  getItem = (k: string) => this.values.get(k) ?? null;
  setItem = (k: string, v: string) => void this.values.set(k, v);
}

const turn = (agentId: string, status: string, createdAt: string) => ({ id: `${agentId}-${createdAt}`, agentId, status, createdAt }) as ConversationTurn;

describe('office world', () => {
  it('has the 13 desks from (300, 423) to (1060, 800)', () => {
    expect(DESK_SLOTS).toHaveLength(13);
    expect(DESK_SLOTS[0]).toEqual({ x: 300, y: 423 });
    expect(DESK_SLOTS[12]).toEqual({ x: 1060, y: 800 });
    expect([SLOT_WIDTH, SLOT_HEIGHT]).toEqual([186, 132]);
  });

  it.each([
    [6, 'morning', '上午'],
    [12, 'noon', '中午'],
    [17, 'evening', '傍晚'],
    [22, 'night', '夜晚'],
    [2, 'night', '夜晚'],
  ] as const)('hour %i is %s (%s)', (hour, time, label) => {
    expect(timeOfDay(new Date(2026, 0, 1, hour))).toBe(time);
    expect(timeLabel(time)).toBe(label);
  });
});

describe('office layout', () => {
  it('keeps remembered desks and deals the free ones in order', () => {
    expect(seatAgents(['a', 'b', 'c'], { b: 4 })).toEqual({ a: 0, b: 4, c: 1 });
    // Two agents remembered at one desk: the first keeps it.
    expect(seatAgents(['a', 'b'], { a: 2, b: 2 })).toEqual({ a: 2, b: 0 });
    expect(seatAgents(Array.from({ length: 14 }, (_, i) => `x${i}`), {}).x13).toBe(-1);
  });

  it('swaps an agent dropped on a taken desk and remembers the layout per conversation', () => {
    const seats = moveAgent({ a: 0, b: 1 }, 'a', 1);
    expect(seats).toEqual({ a: 1, b: 0 });
    const store = new MemoryStore();
    rememberLayout(store, 'conv-1', seats);
    expect(store.getItem(OFFICE_LAYOUT_KEY + 'conv-1')).toBe('{"a":1,"b":0}');
    expect(storedLayout(store, 'conv-1')).toEqual(seats);
    expect(storedLayout(store, 'conv-2')).toEqual({});
    store.setItem(OFFICE_LAYOUT_KEY + 'bad', '{"a":99,"b":"1","c":3}');
    expect(storedLayout(store, 'bad')).toEqual({ c: 3 });
  });

  it('finds the desk under a point inside its rectangle only', () => {
    expect(slotAt(300 + 93, 423 + 66, SLOT_WIDTH, SLOT_HEIGHT)).toBe(0);
    expect(slotAt(300 + 94, 423, SLOT_WIDTH, SLOT_HEIGHT)).toBe(-1);
    expect(slotAt(1060, 800, SLOT_WIDTH, SLOT_HEIGHT)).toBe(12);
  });
});

describe('agent activity', () => {
  it('counts an agent as working while its newest turn is unfinished', () => {
    const turns = [turn('a', 'completed', '1'), turn('a', 'running', '2'), turn('b', 'running', '1'), turn('b', 'failed', '2'), turn('c', 'queued', '1'), turn('d', 'waiting_permission', '1')];
    expect([...workingAgents(turns)].sort()).toEqual(['a', 'c', 'd']);
  });

  it('waits 9 to 18 seconds before an idle action', () => {
    expect(idleWait(() => 0)).toBe(IDLE_WAIT_MIN_MS);
    expect(idleWait(() => 0.999999)).toBe(IDLE_WAIT_MAX_MS);
    expect([IDLE_WAIT_MIN_MS, IDLE_WAIT_MAX_MS]).toEqual([9000, 18000]);
  });
});

describe('education', () => {
  // Each row: the press times in ms and the reactions they give.
  const cases: [string, number[], EducationReaction[]][] = [
    ['three presses within 1.4 s plead', [0, 500, 1000], ['scolded', 'scolded', 'plea']],
    ['presses spread wider do not', [0, 800, 1500, 2300], ['scolded', 'scolded', 'scolded', 'scolded']],
    ['pleas at most every 1.2 s in the cool-down', [0, 100, 200, 700, 1300, 1500, 2800], ['scolded', 'scolded', 'plea', 'ignored', 'ignored', 'plea', 'plea']],
    ['the cool-down ends after 4.2 s', [0, 100, 200, 4300, 4500, 4600], ['scolded', 'scolded', 'plea', 'plea', 'scolded', 'scolded']],
  ];
  it.each(cases)('%s', (_, times, reactions) => {
    let state = initialEducation;
    const got = times.map((t) => {
      const result = pressX(state, t);
      state = result.state;
      return result.reaction;
    });
    expect(got).toEqual(reactions);
  });

  it('pleads in the chairman-facing words', () => {
    expect(PLEA_TEXT).toBe('我知道错了，别教育了，休息一会吧');
  });
});

describe('office roster', () => {
  const person = (id: string, type: string, role: string, appearance: string) => ({ id, type, role, name: id, appearance }) as Participant;
  const conversation = (id: string, kind: string, participants: Participant[]) => ({ id, kind, participants }) as Conversation;
  const assistant = person('assistant', '005', 'executive_assistant', 'assistant-03');
  const office = conversation('office', 'company', [person('chairman', 'chairman', 'chairman', 'chairman-02'), assistant]);
  const team = conversation('team', 'team', [person('lead', '001', 'employee', 'style-04'), person('dev', '002', 'employee', 'style-07')]);

  it('draws the assistant, known by its role, in its own appearance in the company office', () => {
    expect(officeAgents(null, [], office, []).map((a) => [a.id, a.appearance])).toEqual([['assistant', 'assistant-03']]);
  });

  it("seats the office conversation's assistant beside a team's members", () => {
    expect(officeAgents(team, [], office, []).map((a) => [a.id, a.appearance])).toEqual([
      ['lead', 'style-04'],
      ['dev', 'style-07'],
      ['assistant', 'assistant-03'],
    ]);
  });
});
