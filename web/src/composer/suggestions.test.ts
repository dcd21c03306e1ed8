import { describe, expect, it } from 'vitest';
import type { MentionPlugin } from '../api/composerCatalog';
import { addMention, matchingMentions, matchingSkills, mentionOptions, replaceTrigger, triggerAt } from './suggestions';

describe('triggerAt', () => {
  it.each([
    ['/', 1, { kind: 'skill', query: '', start: 0, end: 1 }],
    ['/rev', 4, { kind: 'skill', query: 'rev', start: 0, end: 4 }],
    ['/review now', 11, null],
    [' /x', 3, null],
    ['a/b', 3, null],
    ['@', 1, { kind: 'mention', query: '', start: 0, end: 1 }],
    ['look @pd', 8, { kind: 'mention', query: 'pd', start: 5, end: 8 }],
    ['look @pdf please', 9, { kind: 'mention', query: 'pdf', start: 5, end: 9 }],
    ['mail a@b', 8, null],
    ['look @pdf please', 16, null],
  ])('%j at %i', (text, caret, want) => {
    expect(triggerAt(text, caret)).toEqual(want);
  });
});

const plugins: MentionPlugin[] = [
  { id: 'acme', name: 'acme-tools', description: 'Acme 的工具', source: 'zip', skills: [{ name: 'acme:pdf', label: 'pdf', description: '读写 PDF' }] },
  { id: 'bare', name: 'Bare', description: '', source: 'official', skills: null },
];

describe('mentionOptions', () => {
  it('lists each plugin followed by its skills', () => {
    expect(mentionOptions(plugins).map((o) => o.mention)).toEqual([
      { kind: 'plugin', pluginId: 'acme', pluginName: 'acme-tools' },
      { kind: 'plugin_skill', pluginId: 'acme', pluginName: 'acme-tools', skillName: 'acme:pdf' },
      { kind: 'plugin', pluginId: 'bare', pluginName: 'Bare' },
    ]);
  });

  it('matches the query in labels and skill names, ignoring case', () => {
    expect(matchingMentions(mentionOptions(plugins), 'PDF').map((o) => o.key)).toEqual(['skill:acme:pdf']);
    expect(matchingMentions(mentionOptions(plugins), '').map((o) => o.key)).toHaveLength(3);
  });
});

describe('matchingSkills', () => {
  const skills = [
    { name: 'review', label: 'review', description: '代码审查', source: 'project', sourceLabel: '项目' },
    { name: 'pptx-craft', label: 'pptx-craft', description: 'PowerPoint', source: 'builtin', sourceLabel: '内置' },
  ];
  it.each([
    ['', ['review', 'pptx-craft']],
    ['PPT', ['pptx-craft']],
    ['审查', ['review']],
    ['zzz', []],
  ])('%j', (query, want) => {
    expect(matchingSkills(skills, query).map((s) => s.name)).toEqual(want);
  });
});

describe('replaceTrigger', () => {
  it.each([
    ['/re', { kind: 'skill' as const, query: 're', start: 0, end: 3 }, '/review', { text: '/review ', caret: 8 }],
    ['see @pd now', { kind: 'mention' as const, query: 'pd', start: 4, end: 7 }, '@pdf', { text: 'see @pdf now', caret: 9 }],
    ['see @pdxx', { kind: 'mention' as const, query: 'pd', start: 4, end: 7 }, '@pdf', { text: 'see @pdf ', caret: 9 }],
  ])('%j', (text, trigger, word, want) => {
    expect(replaceTrigger(text, trigger, word)).toEqual(want);
  });
});

describe('addMention', () => {
  it('keeps each mention once, a plugin and its skill apart', () => {
    const plugin = { kind: 'plugin', pluginId: 'acme', pluginName: 'acme-tools' };
    const skill = { ...plugin, kind: 'plugin_skill', skillName: 'acme:pdf' };
    expect(addMention(addMention(addMention([], plugin), skill), { ...plugin })).toEqual([plugin, skill]);
  });
});
