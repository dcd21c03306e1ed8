// What the composer does with what the chairman typed: a command, a new message, queued input for a
// working agent, or a refusal with the text to show.

export const GROUP_TARGET = 'group';

export const MESSAGES = {
  noConversation: '请先选择或创建一个会话',
  compressArguments: '/compress 不支持参数，请直接输入 /compress',
  compressAttachments: '/compress 不支持附件，请移除附件后重试',
  compressGroup: '群聊不能直接压缩上下文，请先选择一名员工',
  compressWorking: '该员工正在工作，请稍后再试',
  selfReviewWorking: '请等待当前员工完成后再自审',
} as const;

const COMPRESS = '/compress';
const SELF_REVIEW = '/self-review';

export type ComposerAction =
  | { kind: 'refuse'; message: string }
  | { kind: 'nothing' }
  | { kind: 'compress'; agentId: string }
  | { kind: 'self-review'; agentId: string; prompt: string }
  | { kind: 'message'; agentId: string; queued: boolean };

export interface ComposerInput {
  text: string;
  attachmentCount: number;
  hasConversation: boolean;
  // The selected agent's ID, or GROUP_TARGET for the whole team.
  target: string;
  // The first participant, whom a command for the whole team addresses.
  firstAgentId: string;
  isWorking: (agentId: string) => boolean;
}

// "/compress" as the first word: alone, or followed by arguments.
function compressCommand(text: string): 'alone' | 'with-arguments' | null {
  if (text === COMPRESS) return 'alone';
  if (text.startsWith(COMPRESS) && /\s/.test(text.charAt(COMPRESS.length))) return 'with-arguments';
  return null;
}

export function composerAction(input: ComposerInput): ComposerAction {
  const text = input.text.trim();
  const hasAttachments = input.attachmentCount > 0;
  if (text === '' && !hasAttachments) return { kind: 'nothing' };
  if (!input.hasConversation) return { kind: 'refuse', message: MESSAGES.noConversation };

  const compress = compressCommand(text);
  if (compress) {
    if (compress === 'with-arguments') return { kind: 'refuse', message: MESSAGES.compressArguments };
    if (hasAttachments) return { kind: 'refuse', message: MESSAGES.compressAttachments };
    if (input.target === GROUP_TARGET) return { kind: 'refuse', message: MESSAGES.compressGroup };
    if (input.isWorking(input.target)) return { kind: 'refuse', message: MESSAGES.compressWorking };
    return { kind: 'compress', agentId: input.target };
  }

  if (text.startsWith(SELF_REVIEW) && !hasAttachments) {
    const agentId = input.target === GROUP_TARGET ? input.firstAgentId : input.target;
    if (input.isWorking(agentId)) return { kind: 'refuse', message: MESSAGES.selfReviewWorking };
    return { kind: 'self-review', agentId, prompt: text.slice(SELF_REVIEW.length).trim() };
  }

  // The whole team takes a new message even while some of it works; one agent at work takes the
  // text as input for its current run.
  const queued = input.target !== GROUP_TARGET && input.isWorking(input.target);
  return { kind: 'message', agentId: input.target, queued };
}

// The label of the send button for the selected target.
export function sendLabel(target: string, isWorking: (agentId: string) => boolean): string {
  return target !== GROUP_TARGET && isWorking(target) ? '加入发送队列' : '发送';
}
