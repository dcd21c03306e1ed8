// The workspace's terminal: a command run in a folder of the workspace, its latest output shown as
// it arrives, then its exit code. Leaving the terminal ends the stream of a command still running.
import { useEffect, useRef, useState } from 'react';
import { appendOutput, runTerminal, TERMINAL_OUTPUT_LIMIT } from '../api/terminalStream';
import { ErrorText } from '../ui/ErrorText';

export function TerminalPanel({ workspace }: { workspace: string }) {
  const [cwd, setCwd] = useState('.');
  const [command, setCommand] = useState('');
  const [output, setOutput] = useState('');
  const [exitCode, setExitCode] = useState<number | null>(null);
  const [error, setError] = useState('');
  const [running, setRunning] = useState(false);
  const stream = useRef<AbortController | null>(null);
  useEffect(() => () => stream.current?.abort(), []);

  const run = async () => {
    const controller = new AbortController();
    stream.current = controller;
    setRunning(true);
    setOutput('');
    setExitCode(null);
    setError('');
    try {
      const result = await runTerminal(
        { workspacePath: workspace, cwd, command },
        (text) => setOutput((o) => appendOutput(o, text)),
        fetch,
        controller.signal,
      );
      setExitCode(result.exitCode);
    } catch (e) {
      if (!controller.signal.aborted) setError((e as Error).message);
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="terminal-panel" data-running={running}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void run();
        }}
      >
        <input name="terminalCwd" aria-label="目录" value={cwd} onChange={(e) => setCwd(e.target.value)} />
        <input name="terminalCommand" aria-label="命令" value={command} placeholder="命令" onChange={(e) => setCommand(e.target.value)} />
        <button type="submit" disabled={running || command.trim() === ''}>
          运行
        </button>
      </form>
      {output.length >= TERMINAL_OUTPUT_LIMIT && <p className="hint">只显示最近的输出</p>}
      <pre className="terminal-output">{output}</pre>
      {exitCode !== null && <div className="terminal-exit" data-exit-code={exitCode}>退出码 {exitCode}</div>}
      <ErrorText text={error} />
    </div>
  );
}
