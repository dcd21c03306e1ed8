// The words of the diagnostics screen: purposes and outcomes under their Chinese labels, metric
// names as the chairman reads them, and the one failure text shown for a load that failed.

// The purposes the list can be filtered by, each under its label; other recorded names of the
// same purpose read the same.
export const PURPOSES: { value: string; label: string }[] = [
  { value: 'chat', label: '聊天' },
  { value: 'compaction', label: '上下文压缩' },
  { value: 'memory_extraction', label: '记忆提取' },
  { value: 'memory_consolidation', label: '记忆整理' },
  { value: 'internal_agent', label: '内部任务' },
  { value: 'team_name', label: '团队命名' },
  { value: 'model_probe', label: '连接测试' },
  { value: 'http', label: 'HTTP' },
];

const PURPOSE_ALIASES: Record<string, string> = {
  context_compaction: 'compaction',
  internal_compaction: 'compaction',
  context_compression: 'compaction',
  memory_extract: 'memory_extraction',
  memory_consolidate: 'memory_consolidation',
  'longmemory-phase2': 'memory_consolidation',
};

export function purposeLabel(purpose: string): string {
  const canonical = PURPOSE_ALIASES[purpose] ?? purpose;
  return PURPOSES.find((p) => p.value === canonical)?.label ?? purpose;
}

export const OUTCOMES: { value: string; label: string }[] = [
  { value: 'running', label: '进行中' },
  { value: 'succeeded', label: '成功' },
  { value: 'failed', label: '失败' },
  { value: 'cancelled', label: '已取消' },
  { value: 'interrupted', label: '已中断' },
  { value: 'unknown', label: '结果未知' },
];

// An outcome the screen does not know reads as unknown rather than as a raw word.
export function outcomeLabel(status: string): string {
  return OUTCOMES.find((o) => o.value === status)?.label ?? '结果未知';
}

export const DIAGNOSTICS_UNAVAILABLE = '运行诊断暂时不可用，请稍后重试。';

// The server's own refusal for a caller on another machine is shown as it is; any other failure
// (whose cause the server does not tell) as the one general text.
export function diagnosticsFailureText(message: string): string {
  return message.startsWith('运行诊断仅') ? message : DIAGNOSTICS_UNAVAILABLE;
}

const METRIC_LABELS: Record<string, string> = {
  'velmar.run.calls': '运行次数',
  'velmar.run.duration': '运行耗时（秒）',
  'velmar.run.queue.duration': '排队耗时（秒）',
  'velmar.llm.calls': '模型调用次数',
  'velmar.llm.duration': '模型调用耗时（秒）',
  'velmar.llm.first_output.duration': '首次输出耗时（秒）',
  'velmar.llm.retry.calls': '模型重试次数',
  'velmar.llm.tokens.input': '输入 Token',
  'velmar.llm.tokens.output': '输出 Token',
  'velmar.llm.tokens.cache_read': '缓存命中 Token',
  'velmar.llm.tokens.reasoning': '推理 Token',
  'velmar.tool.calls': '工具调用次数',
  'velmar.tool.duration': '工具耗时（秒）',
  'velmar.permission.calls': '权限审批次数',
  'velmar.compaction.calls': '上下文压缩次数',
  'velmar.job.calls': '内部任务次数',
};

// The metrics the charts show, in this order.
export const CHARTED_METRICS = Object.keys(METRIC_LABELS);

export const metricLabel = (name: string) => METRIC_LABELS[name] ?? name;
