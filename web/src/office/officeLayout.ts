// Which desk each agent of an office sits at. The chairman's own moves are remembered per
// conversation; everyone else takes the free desks in order.
import { DESK_SLOTS } from './officeWorld';

export const OFFICE_LAYOUT_KEY = 'velmar-office-layout';

// Agent ID to slot index.
export type OfficeLayout = Record<string, number>;

type Store = Pick<Storage, 'getItem' | 'setItem'>;

const validSlot = (slot: unknown): slot is number => Number.isInteger(slot) && (slot as number) >= 0 && (slot as number) < DESK_SLOTS.length;

export function storedLayout(store: Store, conversationId: string): OfficeLayout {
  try {
    const value: unknown = JSON.parse(store.getItem(OFFICE_LAYOUT_KEY + conversationId) ?? '{}');
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    return Object.fromEntries(Object.entries(value).filter(([, slot]) => validSlot(slot))) as OfficeLayout;
  } catch {
    return {};
  }
}

export function rememberLayout(store: Store, conversationId: string, layout: OfficeLayout): void {
  try {
    store.setItem(OFFICE_LAYOUT_KEY + conversationId, JSON.stringify(layout));
  } catch {
    // The office still works; the desks are dealt again after a reload.
  }
}

// The seats of agents, in their order: a remembered desk that no earlier agent holds is kept, the
// rest get the lowest free desks. Agents beyond the 13 desks have none (-1).
export function seatAgents(agentIds: readonly string[], remembered: OfficeLayout): OfficeLayout {
  const seats: OfficeLayout = {};
  const taken = new Set<number>();
  for (const id of agentIds) {
    const slot = remembered[id];
    if (validSlot(slot) && !taken.has(slot)) {
      seats[id] = slot;
      taken.add(slot);
    }
  }
  for (const id of agentIds) {
    if (id in seats) continue;
    const free = DESK_SLOTS.findIndex((_, i) => !taken.has(i));
    seats[id] = free;
    if (free >= 0) taken.add(free);
  }
  return seats;
}

// An agent dropped on a desk: it takes the desk, and whoever sat there takes its old one.
export function moveAgent(seats: OfficeLayout, agentId: string, slot: number): OfficeLayout {
  if (!validSlot(slot) || seats[agentId] === slot) return seats;
  const next = { ...seats };
  const holder = Object.keys(seats).find((id) => seats[id] === slot);
  if (holder) next[holder] = seats[agentId] ?? -1;
  next[agentId] = slot;
  return next;
}

// The desk under a point of the world, if the point is inside one's rectangle.
export function slotAt(x: number, y: number, width: number, height: number): number {
  return DESK_SLOTS.findIndex((s) => Math.abs(x - s.x) <= width / 2 && Math.abs(y - s.y) <= height / 2);
}
