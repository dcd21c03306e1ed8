import { describe, expect, it } from 'vitest';
import { diagnosticsFailureText, outcomeLabel, purposeLabel } from './labels';
import { defaultTraceFilter, traceListQuery } from './traceQuery';

describe('trace list query', () => {
  const now = new Date('2026-03-10T12:00:00.000Z');
  it.each([
    { name: 'the last day by default', filter: {}, from: '2026-03-09T12:00:00.000Z', extra: { kind: 'execution' } },
    {
      name: 'a year for one run',
      filter: { runId: 'run-7' },
      from: '2025-03-10T12:00:00.000Z',
      extra: { kind: 'execution', runId: 'run-7' },
    },
    {
      name: 'every kind and the chosen filters',
      filter: { kind: '', status: 'failed', purpose: 'chat', model: ' m1 ', agentId: 'a1', conversationId: 'c1' },
      from: '2026-03-09T12:00:00.000Z',
      extra: { status: 'failed', purpose: 'chat', model: 'm1', agentId: 'a1', conversationId: 'c1' },
    },
  ])('$name', ({ filter, from, extra }) => {
    const query = traceListQuery({ ...defaultTraceFilter(), ...filter }, now);
    expect(Object.fromEntries(query)).toEqual({ limit: '50', from, to: '2026-03-10T12:00:00.000Z', ...extra });
  });
  it('carries the next page cursor', () => {
    expect(traceListQuery(defaultTraceFilter(), now, 'abc').get('cursor')).toBe('abc');
  });
});

describe('diagnostics words', () => {
  it.each([
    ['运行诊断仅支持在本机应用中访问。', '运行诊断仅支持在本机应用中访问。'],
    ['读取运行诊断失败，请稍后重试。', '运行诊断暂时不可用，请稍后重试。'],
    ['Request failed: 502', '运行诊断暂时不可用，请稍后重试。'],
  ])('failure %s shows %s', (message, shown) => expect(diagnosticsFailureText(message)).toBe(shown));

  it.each([
    ['chat', '聊天'],
    ['compaction', '上下文压缩'],
    ['memory_extract', '记忆提取'],
    ['longmemory-phase2', '记忆整理'],
    ['memory_consolidation', '记忆整理'],
    ['internal_agent', '内部任务'],
    ['team_name', '团队命名'],
    ['model_probe', '连接测试'],
    ['http', 'HTTP'],
    ['reminder', 'reminder'],
  ])('purpose %s reads %s', (purpose, label) => expect(purposeLabel(purpose)).toBe(label));

  it.each([
    ['running', '进行中'],
    ['succeeded', '成功'],
    ['failed', '失败'],
    ['cancelled', '已取消'],
    ['interrupted', '已中断'],
    ['unknown', '结果未知'],
    ['', '结果未知'],
  ])('outcome %s reads %s', (status, label) => expect(outcomeLabel(status)).toBe(label));
});
