// The order of the company communication list: the chairman's own sidebar order first, the rest
// in the order the API lists them (latest change first), grouped by project folder.
import type { Conversation } from '../api/types';

// Conversations with a stored place come first, by that place; the others keep their given order.
export function sortBySidebarOrder(conversations: Conversation[]): Conversation[] {
  const placed = conversations.filter((c) => typeof c.sidebarOrder === 'number');
  const rest = conversations.filter((c) => typeof c.sidebarOrder !== 'number');
  placed.sort((a, b) => (a.sidebarOrder as number) - (b.sidebarOrder as number));
  return [...placed, ...rest];
}

export interface ProjectGroup {
  workspacePath: string;
  conversations: Conversation[];
}

// One group per workspace folder, in the order of each group's first conversation.
export function projectGroups(ordered: Conversation[]): ProjectGroup[] {
  const groups = new Map<string, ProjectGroup>();
  for (const c of ordered) {
    const key = c.workspacePath ?? '';
    let group = groups.get(key);
    if (!group) {
      group = { workspacePath: key, conversations: [] };
      groups.set(key, group);
    }
    group.conversations.push(c);
  }
  return Array.from(groups.values());
}

// The IDs after moving one conversation to just before another; null when nothing changes.
export function moveBefore(orderedIds: string[], movedId: string, beforeId: string): string[] | null {
  if (movedId === beforeId || !orderedIds.includes(movedId) || !orderedIds.includes(beforeId)) return null;
  const without = orderedIds.filter((id) => id !== movedId);
  without.splice(without.indexOf(beforeId), 0, movedId);
  return without.every((id, i) => id === orderedIds[i]) ? null : without;
}

// The last folder name of a workspace path, for the group header.
export function projectName(workspacePath: string): string {
  const parts = workspacePath.split(/[\\/]+/).filter(Boolean);
  return parts.length > 0 ? parts[parts.length - 1] : workspacePath || '未指定目录';
}

// The conversation on screen: the one chosen, while it is listed; else the one last opened, while
// it is listed; else the first of the list.
export function selectedConversation(conversations: Conversation[], chosenId: string | null, rememberedId: string): string | null {
  for (const id of [chosenId, rememberedId]) {
    if (id && conversations.some((c) => c.id === id)) return id;
  }
  return sortBySidebarOrder(conversations)[0]?.id ?? null;
}
