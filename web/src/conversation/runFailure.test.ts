import { describe, expect, it } from 'vitest';
import { describeFailure, retryTitle } from './runFailure';

describe('a failed run', () => {
  it.each([
    ['openai request failed: status=500 body={"error":{"message":"上游服务繁忙","type":"server_error"}}', '模型服务返回错误（HTTP 500）', '上游服务繁忙'],
    ['openai request failed: status=429 body={"error":"rate limited"}', '模型服务返回错误（HTTP 429）', 'rate limited'],
    ['openai request failed: status=502 body=upstream broke', '模型服务返回错误（HTTP 502）', 'upstream broke'],
    ['openai request failed: status=503 body=', '模型服务返回错误（HTTP 503）', ''],
    ['openai request failed: Couldn\'t connect to server', '无法连接模型服务', 'Couldn\'t connect to server'],
    ['context deadline exceeded', '运行超时', ''],
    ['run failed', '运行失败', ''],
    ['读取员工 e1 的独立运行配置: not found', '运行失败', '读取员工 e1 的独立运行配置: not found'],
  ])('%s reads as %s', (error, title, detail) => {
    expect(describeFailure(error)).toEqual({ title, detail });
  });
});

describe('a retry', () => {
  it.each([
    [1, 4, 3400, '模型请求失败，3 秒后第 1/4 次重试'],
    [2, 4, 200, '模型请求失败，1 秒后第 2/4 次重试'],
    [1, 0, 2000, '模型请求失败，2 秒后第 1 次重试'],
  ])('attempt %i of %i after %i ms', (attempt, max, delay, title) => {
    expect(retryTitle(attempt, max, delay)).toBe(title);
  });
});
