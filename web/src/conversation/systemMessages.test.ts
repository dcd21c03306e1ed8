import { describe, expect, it } from 'vitest';
import { systemText } from './systemMessages';

describe('messages of the system', () => {
  it.each([
    ['a board hand-over', 'user', '<system message> 新任务：登录页 revision=4', '新任务：登录页 revision=4'],
    ['a tag without a blank', 'user', '<system message>提醒：周报', '提醒：周报'],
    ['a mailbox hint', 'user', '{"delivery_mode":"queued","message_ids":["msg-1"],"type":"mailbox_hint"}', '有新的站内信待读取'],
    ['a hint of several', 'user', '{"delivery_mode":"queued","message_ids":["msg-1","msg-2"],"type":"mailbox_hint"}', '有 2 封新站内信待读取'],
    ['the chairman', 'user', '请看看 <system message>', null],
    ['the chairman writing JSON', 'user', '{"type":"other"}', null],
    ['an agent quoting the tag', 'assistant', '<system message> x', null],
  ])('%s', (_, role, content, shown) => {
    expect(systemText({ role, content, notice: null })).toBe(shown);
  });

  it('leave an agent message with its notice to the notice', () => {
    expect(systemText({ role: 'user', content: '<system message> x', notice: { title: '收到消息' } })).toBeNull();
  });
});
