// What the composer offers for the word being typed: after "/" at the very start the workspace's
// skills, after "@" at the start of a word the plugins and plugin skills to mention.
import type { PluginMention } from '../api/chat';
import type { MentionPlugin, SkillOption } from '../api/composerCatalog';

export type Trigger = { kind: 'skill' | 'mention'; query: string; start: number; end: number };

// The trigger the caret stands in, or null. The word runs from its "/" or "@" to the caret.
export function triggerAt(text: string, caret: number): Trigger | null {
  const before = text.slice(0, caret);
  if (/^\/\S*$/.test(before)) return { kind: 'skill', query: before.slice(1), start: 0, end: caret };
  const at = /(^|\s)@(\S*)$/.exec(before);
  if (at) return { kind: 'mention', query: at[2], start: caret - at[2].length - 1, end: caret };
  return null;
}

export interface MentionOption {
  key: string;
  label: string;
  description: string;
  mention: PluginMention;
}

// Each plugin, followed by its skills.
export function mentionOptions(plugins: readonly MentionPlugin[]): MentionOption[] {
  return plugins.flatMap((p) => [
    { key: `plugin:${p.id}`, label: p.name, description: p.description, mention: { kind: 'plugin', pluginId: p.id, pluginName: p.name } },
    ...(p.skills ?? []).map((s) => ({
      key: `skill:${s.name}`,
      label: s.label,
      description: s.description || p.name,
      mention: { kind: 'plugin_skill', pluginId: p.id, pluginName: p.name, skillName: s.name },
    })),
  ]);
}

const matches = (query: string, ...texts: string[]) => {
  const q = query.toLowerCase();
  return texts.some((t) => t.toLowerCase().includes(q));
};

export const matchingSkills = (skills: readonly SkillOption[], query: string) =>
  skills.filter((s) => matches(query, s.name, s.label, s.description));

export const matchingMentions = (options: readonly MentionOption[], query: string) =>
  options.filter((o) => matches(query, o.label, o.mention.skillName ?? '', o.description));

// The text with the trigger's word replaced by word and a space, and where the caret goes.
export function replaceTrigger(text: string, trigger: Trigger, word: string): { text: string; caret: number } {
  const rest = text.slice(trigger.end).replace(/^\S*/, '');
  const spaced = rest.startsWith(' ') ? rest : ` ${rest}`;
  return { text: text.slice(0, trigger.start) + word + spaced, caret: trigger.start + word.length + 1 };
}

// Mentions as a message takes them: each once, in the order chosen.
export function addMention(mentions: readonly PluginMention[], mention: PluginMention): PluginMention[] {
  const same = (m: PluginMention) => m.kind === mention.kind && m.pluginId === mention.pluginId && (m.skillName ?? '') === (mention.skillName ?? '');
  return mentions.some(same) ? [...mentions] : [...mentions, mention];
}
