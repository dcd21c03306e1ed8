import { describe, expect, it } from 'vitest';
import { composerAction, GROUP_TARGET, MESSAGES, sendLabel, type ComposerInput } from './commands';

const base: ComposerInput = {
  text: '',
  attachmentCount: 0,
  hasConversation: true,
  target: 'e1',
  firstAgentId: 'e1',
  isWorking: () => false,
};
const working = (id: string) => id === 'e1';

describe('composerAction', () => {
  it.each<[string, Partial<ComposerInput>, ReturnType<typeof composerAction>]>([
    ['empty text does nothing', { text: '  ' }, { kind: 'nothing' }],
    ['a message goes to the selected agent', { text: 'hello' }, { kind: 'message', agentId: 'e1', queued: false }],
    ['an image alone is a message', { attachmentCount: 1 }, { kind: 'message', agentId: 'e1', queued: false }],
    ['while the agent works the text is queued', { text: 'more', isWorking: working }, { kind: 'message', agentId: 'e1', queued: true }],
    ['the whole team always takes a new message', { text: 'all', target: GROUP_TARGET, isWorking: working }, { kind: 'message', agentId: GROUP_TARGET, queued: false }],
    ['without a conversation', { text: 'hello', hasConversation: false }, { kind: 'refuse', message: MESSAGES.noConversation }],
    ['/compress alone', { text: '/compress' }, { kind: 'compress', agentId: 'e1' }],
    ['/compress with arguments', { text: '/compress x' }, { kind: 'refuse', message: '/compress 不支持参数，请直接输入 /compress' }],
    ['/compress with an attachment', { text: '/compress', attachmentCount: 1 }, { kind: 'refuse', message: '/compress 不支持附件，请移除附件后重试' }],
    ['/compress for the group', { text: '/compress', target: GROUP_TARGET }, { kind: 'refuse', message: '群聊不能直接压缩上下文，请先选择一名员工' }],
    ['/compress while working', { text: '/compress', isWorking: working }, { kind: 'refuse', message: '该员工正在工作，请稍后再试' }],
    ['/compressed is no command', { text: '/compressed' }, { kind: 'message', agentId: 'e1', queued: false }],
    ['/self-review with a prompt', { text: '/self-review  look at tools' }, { kind: 'self-review', agentId: 'e1', prompt: 'look at tools' }],
    ['/self-review alone', { text: '/self-review' }, { kind: 'self-review', agentId: 'e1', prompt: '' }],
    ['/self-review for the group reviews the first agent', { text: '/self-review', target: GROUP_TARGET }, { kind: 'self-review', agentId: 'e1', prompt: '' }],
    ['/self-review while working', { text: '/self-review x', isWorking: working }, { kind: 'refuse', message: '请等待当前员工完成后再自审' }],
    ['/self-review with an attachment is a message', { text: '/self-review x', attachmentCount: 1 }, { kind: 'message', agentId: 'e1', queued: false }],
  ])('%s', (_, input, expected) => {
    expect(composerAction({ ...base, ...input })).toEqual(expected);
  });
});

describe('sendLabel', () => {
  it('reads 加入发送队列 while the target works', () => {
    expect(sendLabel('e1', working)).toBe('加入发送队列');
    expect(sendLabel('e2', working)).toBe('发送');
    expect(sendLabel(GROUP_TARGET, working)).toBe('发送');
  });
});
