// How a failed or retrying run reads in the chat: a Chinese headline, with the provider's own
// message beneath it. The run engine reports a model provider's refusal as
// "<provider> request failed: status=<code> body=<answer>", whose answer is usually the
// provider's JSON error object.

export interface FailureText {
  title: string;
  detail: string;
}

const REFUSED = /^(\S+) request failed: status=(\d+) body=([\s\S]*)$/;
const UNREACHABLE = /^(\S+) request failed: ([\s\S]*)$/;

// The message inside a provider's error answer: {"error": {"message"}}, {"error": "…"} or
// {"message"}; anything else as it came.
export function providerMessage(body: string): string {
  const text = body.trim();
  try {
    const value = JSON.parse(text) as { error?: unknown; message?: unknown };
    const error = value?.error;
    if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
      return (error as { message: string }).message;
    }
    if (typeof error === 'string') return error;
    if (typeof value?.message === 'string') return value.message;
  } catch {
    // not JSON: the text itself
  }
  return text;
}

export function describeFailure(error: string): FailureText {
  const text = error.trim();
  const refused = REFUSED.exec(text);
  if (refused) return { title: `模型服务返回错误（HTTP ${refused[2]}）`, detail: providerMessage(refused[3]) };
  const unreachable = UNREACHABLE.exec(text);
  if (unreachable) return { title: '无法连接模型服务', detail: unreachable[2].trim() };
  if (text === 'context deadline exceeded') return { title: '运行超时', detail: '' };
  if (text === '' || text === 'run failed') return { title: '运行失败', detail: '' };
  return { title: '运行失败', detail: text };
}

// The retry about to happen after the failed attempt (from 1), of maxRetries, after delayMs.
export function retryTitle(attempt: number, maxRetries: number, delayMs: number): string {
  const seconds = Math.max(1, Math.round(delayMs / 1000));
  const of = maxRetries > 0 ? `${attempt}/${maxRetries}` : `${attempt}`;
  return `模型请求失败，${seconds} 秒后第 ${of} 次重试`;
}
