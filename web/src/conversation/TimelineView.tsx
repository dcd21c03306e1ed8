// The visible history of a conversation: messages, the answer streaming in, tools, files,
// deliveries and the cards of commands.
import { useEffect, useRef } from 'react';
import type { Entry } from './timeline';
import { Markdown } from './Markdown';
import { Avatar, ChairmanAvatar } from './Avatar';
import type { AgentLook } from './agents';
import { describeFailure, retryTitle } from './runFailure';
import { RunTraceButton } from './RunTraceButton';
import { systemText } from './systemMessages';

const TOOL_STATUS: Record<string, string> = {
  running: '执行中',
  waiting: '等待授权',
  done: '完成',
  error: '失败',
  cancelled: '已取消',
  rejected: '已拒绝',
};

const CARD_STATUS: Record<string, string> = { running: '进行中', done: '已完成', failed: '失败', cancelled: '已取消' };

function argumentsPreview(value: unknown): string {
  if (value === undefined || value === null || value === '') return '';
  const shown = typeof value === 'string' ? value : JSON.stringify(value);
  return shown.length > 400 ? `${shown.slice(0, 400)}…` : shown;
}

function EntryView({ entry, look }: { entry: Entry; look: (agentId: string) => AgentLook }) {
  switch (entry.kind) {
    case 'message': {
      const m = entry.message;
      const agent = look(m.agentId);
      const fromSystem = systemText(m);
      if (fromSystem !== null) {
        return (
          <article className="message from-system" data-message-id={m.id}>
            <div className="bubble">
              <div className="sender">系统消息 → {agent.name}</div>
              <div className="plain">{fromSystem}</div>
            </div>
          </article>
        );
      }
      const fromChairman = m.role === 'user';
      return (
        <article className={`message ${fromChairman ? 'from-chairman' : 'from-agent'}`} data-message-id={m.id}>
          {fromChairman ? <ChairmanAvatar /> : <Avatar name={agent.name} appearance={agent.appearance} />}
          <div className="bubble">
            <div className="sender">
              {fromChairman ? `董事长 → ${agent.name}` : agent.name}
              {entry.queued && <span className="tag">已加入发送队列</span>}
              {!fromChairman && m.runId && <RunTraceButton runId={m.runId} />}
            </div>
            {m.notice && (
              <div className="notice">
                <strong>{m.notice.title}</strong> {m.notice.summary}
              </div>
            )}
            {fromChairman ? <div className="plain">{m.content}</div> : <Markdown text={m.content} />}
            {m.attachments.length > 0 && (
              <div className="attachments">
                {m.attachments.map((a, i) =>
                  a.type === 'image' && a.dataUrl?.startsWith('data:image/') ? (
                    <img key={i} src={a.dataUrl} alt={a.name ?? ''} />
                  ) : (
                    <span key={i} className="file-chip">{a.name || a.path}</span>
                  ),
                )}
              </div>
            )}
          </div>
        </article>
      );
    }
    case 'draft': {
      const agent = look(entry.agentId);
      return (
        <article className="message from-agent streaming" data-run-id={entry.runId}>
          <Avatar name={agent.name} appearance={agent.appearance} />
          <div className="bubble">
            <div className="sender">
              {agent.name}
              {entry.open && <span className="tag">正在回复</span>}
            </div>
            {entry.thinking && <div className="thinking">{entry.thinking}</div>}
            <Markdown text={entry.text} />
          </div>
        </article>
      );
    }
    case 'tool':
      return (
        <div className={`card tool-card status-${entry.status}`} data-tool={entry.name}>
          <div className="card-title">
            {entry.groupId !== 'other' && <span className="tool-group">{entry.groupId}</span>} {entry.displayName}
            <span className="tag">{TOOL_STATUS[entry.status]}</span>
          </div>
          {argumentsPreview(entry.arguments) && <pre className="tool-args">{argumentsPreview(entry.arguments)}</pre>}
          {entry.resultSummary && <pre className="tool-result">{entry.resultSummary}</pre>}
          {entry.images.map((url) => (
            <img key={url} src={url} alt="" className="tool-image" />
          ))}
        </div>
      );
    case 'file':
      return (
        <div className="card file-card">
          <div className="card-title">{entry.summary || '文件已修改'}</div>
          <code>{entry.path}</code>
        </div>
      );
    case 'delivery':
      return (
        <div className="card delivery-card">
          <div className="card-title">
            {entry.from} → {entry.to}
          </div>
          <div className="plain">{entry.content}</div>
        </div>
      );
    case 'notice':
      return (
        <div className="card notice-card">
          <div className="card-title">{entry.notice.title}</div>
          <div className="plain">{entry.notice.summary}</div>
        </div>
      );
    case 'compression':
      return (
        <div className={`card compression-card status-${entry.status}`}>
          <div className="card-title">
            上下文压缩{entry.automatic ? '（自动）' : ''}
            <span className="tag">{CARD_STATUS[entry.status]}</span>
          </div>
          <div className="plain">原始聊天记录保持不变</div>
          {entry.preTokens > 0 && (
            <div className="figures">
              {entry.preTokens} → {entry.postTokens} Token
            </div>
          )}
          {entry.error && <div className="error-text">{entry.error}</div>}
        </div>
      );
    case 'self-review':
      return (
        <div className={`card self-review-card status-${entry.status}`}>
          <div className="card-title">
            会话自审
            <span className="tag">{CARD_STATUS[entry.status]}</span>
          </div>
          {entry.text && <Markdown text={entry.text} />}
          {entry.path && <code>{entry.path}</code>}
          {entry.error && <div className="error-text">{entry.error}</div>}
        </div>
      );
    case 'run-note': {
      if (!entry.failed) return <div className="run-note" data-run-id={entry.runId}>{entry.text}</div>;
      const failure = describeFailure(entry.text);
      return (
        <div className="run-note run-failed error-text" data-run-id={entry.runId} role="alert">
          <div className="run-note-title">
            {failure.title} <RunTraceButton runId={entry.runId} />
          </div>
          {failure.detail && <div className="run-note-detail">{failure.detail}</div>}
        </div>
      );
    }
    case 'run-retry': {
      const detail = describeFailure(entry.error).detail;
      return (
        <div className="run-note run-retrying" data-run-id={entry.runId} data-attempt={entry.attempt} aria-live="polite">
          <div className="run-note-title">
            {retryTitle(entry.attempt, entry.maxRetries, entry.delayMs)} <RunTraceButton runId={entry.runId} />
          </div>
          {detail && <div className="run-note-detail">{detail}</div>}
        </div>
      );
    }
  }
}

export function TimelineView({ entries, look }: { entries: Entry[]; look: (agentId: string) => AgentLook }) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: 'end' });
  }, [entries]);
  return (
    <div className="timeline" aria-label="对话记录">
      {entries.map((entry) => (
        <EntryView key={entry.key} entry={entry} look={look} />
      ))}
      <div ref={end} />
    </div>
  );
}
