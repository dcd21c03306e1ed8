import { describe, expect, it } from 'vitest';
import type { Conversation } from '../api/types';
import { moveBefore, projectGroups, projectName, selectedConversation, sortBySidebarOrder } from './conversationOrder';

const c = (id: string, workspacePath: string, sidebarOrder?: number) => ({ id, workspacePath, sidebarOrder }) as Conversation;
const ids = (list: Conversation[]) => list.map((x) => x.id);

describe('sidebar order', () => {
  it('puts placed conversations first by their place and keeps the API order for the rest', () => {
    expect(ids(sortBySidebarOrder([c('new', '/a'), c('b', '/a', 1), c('old', '/a'), c('a', '/a', 0)]))).toEqual(['a', 'b', 'new', 'old']);
  });

  it('treats place 0 as a place', () => {
    expect(ids(sortBySidebarOrder([c('x', '/a'), c('y', '/a', 0)]))).toEqual(['y', 'x']);
  });

  it.each<[string, string[], string, string, string[] | null]>([
    ['above the first', ['office', 't1', 't2'], 't2', 'office', ['t2', 'office', 't1']],
    ['down the list', ['a', 'b', 'c'], 'a', 'c', ['b', 'a', 'c']],
    ['onto itself', ['a', 'b'], 'a', 'a', null],
    ['to where it is', ['a', 'b'], 'a', 'b', null],
    ['an unknown one', ['a', 'b'], 'x', 'a', null],
  ])('moves %s', (_, order, moved, before, expected) => {
    expect(moveBefore(order, moved, before)).toEqual(expected);
  });
});

describe('project groups', () => {
  it('groups by folder in the order of each group’s first conversation', () => {
    const groups = projectGroups([c('t2', '/w/b'), c('office', '/w/o'), c('t1', '/w/b'), c('t3', '/w/a')]);
    expect(groups.map((g) => [g.workspacePath, ids(g.conversations)])).toEqual([
      ['/w/b', ['t2', 't1']],
      ['/w/o', ['office']],
      ['/w/a', ['t3']],
    ]);
  });

  it.each([
    ['/home/me/project/', 'project'],
    ['C:\\work\\app', 'app'],
    ['', '未指定目录'],
  ])('names %s', (path, name) => expect(projectName(path)).toBe(name));
});

describe('the conversation on screen', () => {
  const listed = [c('t1', '/a'), c('office', '/o', 0)];
  it.each<[string, Conversation[], string | null, string, string | null]>([
    ['the one chosen', listed, 't1', 'office', 't1'],
    ['the one last opened before any choice', listed, null, 't1', 't1'],
    ['the first in order when the chosen one is gone', listed, 'gone', 'gone', 'office'],
    ['none in an empty list', [], 't1', 't1', null],
  ])('%s', (_, conversations, chosen, remembered, expected) => {
    expect(selectedConversation(conversations, chosen, remembered)).toBe(expected);
  });
});
