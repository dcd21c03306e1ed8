// The company's long-term memory: the switch, the models of extraction and consolidation, what
// has been published (figures, files, a line search), a manual extraction and the consolidation
// agent's latest session. Saved as soon as a switch is flipped or a field is left.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { longMemoryApi, type MemoryAgentSession, type LongMemorySettings } from '../api/longMemory';
import { useCompany } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type CompanySettings } from '../api/settings';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { MEMORY_PROGRESS_POLL_MS, memoryAgentPollMs } from './memoryPoll';

const PHASE2_TEXT: Record<string, string> = {
  idle: '空闲',
  running: '整理中',
  completed: '已完成',
  completed_with_warnings: '已完成（有警告）',
  failed: '失败',
  failed_validation: '校验未通过',
};

const SESSION_TEXT: Record<string, string> = { running: '运行中', completed: '已完成', failed: '失败', cancelled: '已取消' };

const hasTime = (t: string | undefined) => !!t && !t.startsWith('0001-');
const timeText = (t: string | undefined) => (hasTime(t) ? new Date(t!).toLocaleString() : '—');

function ModelFields({ memory }: { memory: LongMemorySettings }) {
  const queryClient = useQueryClient();
  const action = useAction();
  const field = (key: 'extractModelName' | 'consolidationModelName', label: string) => (
    <label>
      {label}
      <input
        name={key}
        defaultValue={memory[key]}
        placeholder="留空使用默认模型"
        onBlur={async (e) => {
          const value = e.target.value.trim();
          if (value === memory[key]) return;
          const saved = await action.run(() => longMemoryApi.saveModels({ [key]: value }));
          if (saved) {
            queryClient.setQueryData<CompanySettings>(queryKeys.company, (c) => (c ? { ...c, longMemory: saved } : c));
            // The overview says whether the new name can be used.
            void queryClient.invalidateQueries({ queryKey: queryKeys.longMemory });
          }
        }}
      />
    </label>
  );
  return (
    <>
      {field('extractModelName', '记忆提取模型')}
      {field('consolidationModelName', '记忆整理模型')}
      <ErrorText text={action.error} />
    </>
  );
}

function AgentSession({ session }: { session: MemoryAgentSession | null | undefined }) {
  if (!session) return <p className="hint">整理 Agent 还没有运行过。</p>;
  return (
    <div className="memory-agent" data-status={session.status}>
      <p>
        {SESSION_TEXT[session.status] ?? session.status} · {session.model} · 开始于 {timeText(session.startedAt)}
        {hasTime(session.finishedAt) && ` · 结束于 ${timeText(session.finishedAt)}`} · {session.iterations} 轮 · {session.toolCalls} 次工具调用
      </p>
      <ErrorText text={session.error ?? ''} />
      <ol className="memory-agent-events">
        {(session.events ?? []).map((e) => (
          <li key={e.sequence} className={e.isError ? 'error-text' : ''}>
            {e.toolName ? `${e.type} ${e.toolName}` : e.type}
            {e.text && `：${e.text}`}
          </li>
        ))}
      </ol>
    </div>
  );
}

function Search({ files }: { files: string[] }) {
  const [text, setText] = useState('');
  const [asked, setAsked] = useState<{ q: string; path: string } | null>(null);
  const [path, setPath] = useState('');
  const matches = useQuery({
    queryKey: queryKeys.memorySearch(asked?.q ?? '', asked?.path ?? ''),
    queryFn: ({ signal }) => longMemoryApi.search(asked!.q, asked!.path, signal),
    enabled: !!asked,
  });
  return (
    <form
      className="memory-search"
      aria-label="搜索长期记忆"
      onSubmit={(e) => {
        e.preventDefault();
        if (text.trim()) setAsked({ q: text.trim(), path });
      }}
    >
      <input name="q" placeholder="搜索知识与偏好" value={text} onChange={(e) => setText(e.target.value)} />
      <select name="path" aria-label="搜索范围" value={path} onChange={(e) => setPath(e.target.value)}>
        <option value="">全部文件</option>
        {files.map((f) => (
          <option key={f} value={f}>
            {f}
          </option>
        ))}
      </select>
      <button type="submit">搜索</button>
      <ErrorText text={matches.error?.message ?? ''} />
      {matches.data && (
        <ul className="memory-matches" data-count={matches.data.length}>
          {matches.data.length === 0 && <li className="hint">没有找到相关记忆。</li>}
          {matches.data.map((m) => (
            <li key={`${m.path}:${m.lineStart}`}>
              <strong>
                {m.path}:{m.lineStart}
                {m.lineEnd > m.lineStart && `-${m.lineEnd}`}
              </strong>
              <pre>{m.snippet}</pre>
            </li>
          ))}
        </ul>
      )}
    </form>
  );
}

function FileText({ path }: { path: string }) {
  const file = useQuery({ queryKey: queryKeys.memoryFile(path), queryFn: ({ signal }) => longMemoryApi.file(path, signal) });
  return (
    <div className="memory-file" data-path={path}>
      <ErrorText text={file.error?.message ?? ''} />
      {file.data !== undefined && <pre>{file.data}</pre>}
    </div>
  );
}

export function LongMemorySection() {
  const queryClient = useQueryClient();
  const company = useCompany();
  const memory = useQuery({
    queryKey: queryKeys.longMemory,
    queryFn: ({ signal }) => longMemoryApi.overview(signal),
    refetchInterval: MEMORY_PROGRESS_POLL_MS,
  });
  const overview = memory.data?.overview;
  const agent = useQuery({
    queryKey: queryKeys.memoryAgent,
    queryFn: ({ signal }) => longMemoryApi.agentSession(signal),
    refetchInterval: (q) => memoryAgentPollMs(q.state.data, overview),
  });
  const [openFile, setOpenFile] = useState('');
  const action = useAction();

  const settings = company.data;
  const longMemory = settings?.longMemory as LongMemorySettings | undefined;
  const toggle = async (enabled: boolean) => {
    if (!settings || !longMemory) return;
    // The switch shows the choice at once and goes back if the save fails.
    const chosen = { ...settings, longMemory: { ...longMemory, enabled } };
    queryClient.setQueryData(queryKeys.company, chosen);
    const saved = await action.run(() => settingsApi.saveCompany(chosen));
    queryClient.setQueryData(queryKeys.company, saved ?? settings);
    if (saved) void queryClient.invalidateQueries({ queryKey: queryKeys.longMemory });
  };
  const extract = async () => {
    const started = await action.run(() => longMemoryApi.extract());
    if (started) void queryClient.invalidateQueries({ queryKey: queryKeys.longMemory });
  };
  const files = memory.data?.files ?? [];

  return (
    <div className="settings-form long-memory">
      {longMemory && (
        <>
          <label className="inline">
            <input type="checkbox" name="longMemoryEnabled" checked={longMemory.enabled} onChange={(e) => void toggle(e.target.checked)} />
            启用长期记忆
          </label>
          <ModelFields key={`${longMemory.extractModelName}|${longMemory.consolidationModelName}`} memory={longMemory} />
        </>
      )}
      {(memory.data?.modelProblems ?? []).map((problem) => (
        <ErrorText key={problem} text={problem} />
      ))}
      <ErrorText text={memory.error?.message ?? ''} />
      {overview && (
        <div className="memory-overview" data-extraction-running={overview.extractionRunning} data-phase2={overview.phase2Status}>
          <p>
            {overview.extractionRunning ? '正在提取记忆' : '提取空闲'} · 整理：{PHASE2_TEXT[overview.phase2Status] ?? overview.phase2Status} · 最近发布：
            {timeText(overview.lastPublishedAt)}
          </p>
          <p>
            {overview.rolloutCount} 段会话 · {overview.projectCount} 个项目 · 摘要 {overview.summaryTokens}/{overview.summaryBudget} Token
          </p>
          {overview.lastError && (
            <div className="error-text" role="alert" data-field="extraction-error">
              最近一次记忆提取失败
              {/* The model service's own words, which may be English, as the detail beneath. */}
              <div className="error-detail">{overview.lastError}</div>
            </div>
          )}
          <button type="button" className="extract-now" disabled={action.busy || overview.extractionRunning} onClick={() => void extract()}>
            立即提取
          </button>
        </div>
      )}
      <ErrorText text={action.error} />
      <h3>记忆文件</h3>
      {files.length === 0 ? (
        <p className="hint">还没有发布的记忆。</p>
      ) : (
        <ul className="memory-files">
          {files.map((f) => (
            <li key={f.path}>
              <button type="button" className={f.path === openFile ? 'selected' : ''} onClick={() => setOpenFile(f.path === openFile ? '' : f.path)}>
                {f.path} <span className="hint">{f.bytes} 字节</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {openFile && <FileText path={openFile} />}
      <Search files={files.map((f) => f.path)} />
      <h3>整理 Agent</h3>
      <AgentSession session={agent.data} />
    </div>
  );
}
