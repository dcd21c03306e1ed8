import { describe, expect, it } from 'vitest';
import { appendOutput, runTerminal, TERMINAL_FAILED, TERMINAL_NO_RESULT } from './terminalStream';

// An answer whose body arrives in the given pieces.
function streamed(pieces: string[], status = 200): Response {
  const encoder = new TextEncoder();
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const p of pieces) controller.enqueue(encoder.encode(p));
      controller.close();
    },
  });
  return new Response(body, { status });
}

const input = { workspacePath: '/ws', cwd: '.', command: 'ls' };
const done = { type: 'done', workspacePath: '/ws', cwd: '.', absoluteCwd: '/ws', command: 'ls', output: 'a\nb\n', exitCode: 3 };

describe('project terminal stream', () => {
  it('appends output pieces split anywhere and ends with the result', async () => {
    const heard: string[] = [];
    let sent: RequestInit | undefined;
    const lines = `${JSON.stringify({ type: 'output', output: 'a\n' })}\n${JSON.stringify({ type: 'output', output: 'b\n' })}\n${JSON.stringify(done)}\n`;
    const result = await runTerminal(input, (t) => heard.push(t), async (_, init) => {
      sent = init;
      return streamed([lines.slice(0, 7), lines.slice(7, 40), lines.slice(40)]);
    });
    expect(heard).toEqual(['a\n', 'b\n']);
    expect(result.exitCode).toBe(3);
    expect(JSON.parse(String(sent?.body))).toEqual({ workspace_path: '/ws', cwd: '.', command: 'ls' });
  });

  it.each([
    ['an error line fails with its text', [`${JSON.stringify({ type: 'error', output: '目录不存在' })}\n`], '目录不存在'],
    ['an empty error line fails with the default', [`${JSON.stringify({ type: 'error', output: '' })}\n`], TERMINAL_FAILED],
    ['a stream without a result', [`${JSON.stringify({ type: 'output', output: 'x' })}\n`], TERMINAL_NO_RESULT],
  ])('%s', async (_, pieces, message) => {
    await expect(runTerminal(input, () => {}, async () => streamed(pieces))).rejects.toThrow(message);
  });

  it('fails with the server text on a refused request', async () => {
    await expect(runTerminal(input, () => {}, async () => new Response('{"error":"当前项目目录不可用"}', { status: 400 }))).rejects.toThrow('当前项目目录不可用');
  });
});

describe('appendOutput', () => {
  it.each([
    ['keeps all that fits', 'ab', 'cd', 'abcd'],
    ['keeps the latest characters past the limit', 'abcd', 'ef', 'cdef'],
    ['keeps the tail of one long piece', '', 'abcdefg', 'defg'],
  ])('%s', (_, shown, text, want) => {
    expect(appendOutput(shown, text, 4)).toBe(want);
  });
});
