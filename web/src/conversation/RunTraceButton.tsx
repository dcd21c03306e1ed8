// The way from a run in the chat to its trace: asks the page to open diagnostics on the run.
import { openRunTrace } from '../diagnostics/openRunTrace';

export function RunTraceButton({ runId }: { runId: string }) {
  return (
    <button type="button" className="link run-trace" data-run-id={runId} title="在运行诊断中查看这次运行" onClick={() => openRunTrace(runId)}>
      运行链路
    </button>
  );
}
