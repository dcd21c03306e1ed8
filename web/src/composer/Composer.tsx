// The chat input: text, attachments (images, and local files by path), skills after "/" and
// plugin mentions after "@", voice input, the target agent, the tool permission mode, the commands
// "/compress" and "/self-review", queued input while the agent works, the stop button and the
// approval prompt of a waiting tool. A spoken message is sent at once, as the speech settings say:
// queued for a working agent, or stopping its run first; spoken into a box that already holds a
// draft, it joins the draft instead, so that a half-written message is never sent by a voice.
import { useEffect, useRef, useState, type ClipboardEvent, type DragEvent, type FormEvent, type KeyboardEvent } from 'react';
import {
  chatApi,
  type OutgoingAttachment,
  type PluginMention,
  type QueuedInput,
  type SentMessage,
  type ToolPermissionMode,
} from '../api/chat';
import { desktopApi } from '../api/desktop';
import { useSpeechSettings } from '../api/queries';
import type { Conversation, WorkRef } from '../api/types';
import { appendAttachments, imageProblem, IMAGE_TYPES, readImage } from '../attachments';
import { composerAction, GROUP_TARGET, sendLabel } from '../commands';
import type { AgentLook } from '../conversation/agents';
import { RunTraceButton } from '../conversation/RunTraceButton';
import { activeRun, isAgentWorking, type PendingApproval, type Timeline } from '../conversation/timeline';
import { useNow } from '../live/useNow';
import { captureSent, nextCaptureLevel, rememberToolPermissionMode, storedContextUsage, toolPermissionMode } from '../storage';
import { ApprovalPrompt } from './ApprovalPrompt';
import { localFilesOf } from './localFiles';
import { addMention, replaceTrigger, triggerAt, type Trigger } from './suggestions';
import { Suggestions, type Suggestion } from './Suggestions';
import { VoiceInput, type VoiceMode } from './VoiceInput';

export interface ComposerEvents {
  onMessageSent: (result: SentMessage) => void;
  onInputQueued: (result: QueuedInput) => void;
  onCommandStarted: (kind: 'compression' | 'self-review', run: WorkRef) => void;
  onRunCancelling: (runId: string) => void;
  onApprovalAnswered: (permissionId: string) => void;
}

interface ComposerProps extends ComposerEvents {
  conversation: Conversation | null;
  timeline: Timeline;
  approvals: PendingApproval[];
  look: (agentId: string) => AgentLook;
  // The agent the composer starts addressed to (the one the chairman opened from the office).
  initialTarget?: string;
}

function elapsed(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return seconds < 60 ? `${seconds} 秒` : `${Math.floor(seconds / 60)} 分 ${seconds % 60} 秒`;
}

export function Composer(props: ComposerProps) {
  const { conversation, timeline, approvals, look } = props;
  const participants = conversation?.participants ?? [];
  const defaultTarget = conversation?.defaultAgentId || participants[0]?.id || '';
  const openedTarget = props.initialTarget && participants.some((p) => p.id === props.initialTarget) ? props.initialTarget : defaultTarget;
  const [target, setTarget] = useState(openedTarget);
  const [text, setText] = useState('');
  const [attachments, setAttachments] = useState<OutgoingAttachment[]>([]);
  // What is attached as of the last change, for additions that finish after a wait.
  const attached = useRef(attachments);
  attached.current = attachments;
  const [mentions, setMentions] = useState<PluginMention[]>([]);
  const [trigger, setTrigger] = useState<Trigger | null>(null);
  const [liveText, setLiveText] = useState<string | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const suggestionKeys = useRef<((e: KeyboardEvent<HTMLTextAreaElement>) => boolean) | null>(null);
  const [mode, setMode] = useState<ToolPermissionMode>(() => toolPermissionMode(localStorage));
  const [notice, setNotice] = useState('');
  const [sending, setSending] = useState(false);
  const speech = useSpeechSettings().data;
  const voiceMode: VoiceMode = speech?.voiceInputMode === 'always_on' ? 'live' : 'record';

  useEffect(() => setTarget(openedTarget), [conversation?.id, openedTarget]);

  const working = (agentId: string) => isAgentWorking(timeline, agentId);
  const run = activeRun(timeline, target === GROUP_TARGET ? null : target);
  const now = useNow(run !== null);
  const usage = target !== GROUP_TARGET && conversation
    ? timeline.contextUsage[target] ?? storedContextUsage(localStorage, conversation.id, target)
    : null;

  const attach = (items: OutgoingAttachment[], problem: string | null = null) => {
    const merged = appendAttachments(attached.current, items);
    attached.current = merged.attachments;
    setAttachments(merged.attachments);
    setNotice(merged.error ?? problem ?? '');
  };

  const addFiles = async (files: File[], problem: string | null = null) => {
    const images: OutgoingAttachment[] = [];
    for (const file of files) {
      problem = imageProblem(file);
      if (problem) break;
      images.push(await readImage(file));
    }
    if (images.length > 0 || problem) attach(images, problem);
  };

  // The files copied in a file manager come by path from the server, which reads the system's
  // clipboard; without any, what the page was handed is taken as images.
  const pasteFromClipboard = async (files: File[]) => {
    try {
      const copied = await desktopApi.clipboardFiles();
      if (copied.length > 0) return attach(copied);
      await addFiles(files);
    } catch (err) {
      await addFiles(files, (err as Error).message);
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const data = e.clipboardData;
    const files = Array.from(data.files);
    const byPath = localFilesOf(data.getData('text/uri-list'), files);
    if (byPath.length > 0) {
      e.preventDefault();
      attach(byPath);
      return;
    }
    // Text alone is typed as usual.
    if (files.length === 0 && data.getData('text/plain') !== '') return;
    e.preventDefault();
    void pasteFromClipboard(files);
  };
  const onDrop = (e: DragEvent<HTMLFormElement>) => {
    const files = Array.from(e.dataTransfer.files);
    const byPath = localFilesOf(e.dataTransfer.getData('text/uri-list'), files);
    if (byPath.length === 0 && files.length === 0) return;
    e.preventDefault();
    if (byPath.length > 0) attach(byPath);
    else void addFiles(files);
  };

  const editText = (next: string, caret: number) => {
    setText(next);
    setTrigger(triggerAt(next, caret));
  };

  const choose = (choice: Suggestion) => {
    if (!trigger) return;
    const word = choice.kind === 'skill' ? `/${choice.skill.name}` : `@${choice.option.label}`;
    const replaced = replaceTrigger(text, trigger, word);
    if (choice.kind === 'mention') setMentions((m) => addMention(m, choice.option.mention));
    setText(replaced.text);
    setTrigger(null);
    requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.setSelectionRange(replaced.caret, replaced.caret);
    });
  };

  const changeMode = (next: ToolPermissionMode) => {
    setMode(next);
    rememberToolPermissionMode(localStorage, next);
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void deliver(text, false);
  };

  const spoken = (words: string) => {
    if (sending || text.trim() !== '' || attachments.length > 0) setText((t) => t + words);
    else void deliver(words, speech?.voiceSendMode === 'interrupt');
  };

  // Sends content as the composer's message; interrupting stops the run of the target first, so
  // that the message starts a new turn rather than waiting for the run to end.
  const deliver = async (content: string, interrupting: boolean) => {
    if (sending) return;
    const action = composerAction({
      text: content,
      attachmentCount: attachments.length,
      hasConversation: conversation !== null,
      target,
      firstAgentId: participants[0]?.id ?? '',
      isWorking: working,
    });
    if (action.kind === 'nothing') return;
    if (action.kind === 'refuse') {
      setNotice(action.message);
      return;
    }
    const id = conversation!.id;
    const capture = nextCaptureLevel(sessionStorage);
    const diagnostics = { capture };
    setSending(true);
    setNotice('');
    try {
      if (action.kind === 'message' && interrupting && run) {
        const answer = await chatApi.cancelRun(run.id);
        props.onRunCancelling(answer.id || run.id);
      }
      if (action.kind === 'compress') {
        props.onCommandStarted('compression', await chatApi.compress(id, { agent_id: action.agentId, reasoning_effort: '', diagnostics }));
      } else if (action.kind === 'self-review') {
        const started = await chatApi.selfReview(id, { agent_id: action.agentId, reasoning_effort: '', prompt: action.prompt, diagnostics });
        props.onCommandStarted('self-review', started);
      } else {
        const body = {
          content,
          agent_id: action.agentId,
          reasoning_effort: '',
          tool_permission_mode: mode,
          plugin_mentions: mentions,
          diagnostics,
          attachments,
        };
        if (action.queued && !interrupting) props.onInputQueued(await chatApi.queueInput(id, body));
        else props.onMessageSent(await chatApi.send(id, body));
      }
      captureSent(sessionStorage, capture, window);
      setText('');
      setAttachments([]);
      setMentions([]);
      setTrigger(null);
    } catch (err) {
      setNotice((err as Error).message);
    } finally {
      setSending(false);
    }
  };

  const stop = async () => {
    if (!run) return;
    try {
      const answer = await chatApi.cancelRun(run.id);
      props.onRunCancelling(answer.id || run.id);
    } catch (err) {
      setNotice((err as Error).message);
    }
  };

  return (
    <form className="composer" onSubmit={submit} onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
      {approvals[0] && (
        <ApprovalPrompt
          key={approvals[0].permissionId}
          approval={approvals[0]}
          agentName={look(timeline.runs[approvals[0].runId]?.agentId ?? '').name}
          onAnswered={props.onApprovalAnswered}
        />
      )}
      {run && (
        <div className="run-status" aria-live="polite">
          {look(run.agentId).name} {run.status === 'waiting_permission' ? '等待授权' : run.status === 'cancelling' ? '正在停止' : '正在工作'} ·{' '}
          {elapsed(now - run.startedAt)} <RunTraceButton runId={run.id} />
        </div>
      )}
      {attachments.length > 0 && (
        <div className="attachment-list">
          {attachments.map((a, i) => (
            <span key={i} className="file-chip">
              {a.name}
              <button type="button" aria-label={`移除 ${a.name}`} onClick={() => setAttachments(attachments.filter((_, j) => j !== i))}>
                ×
              </button>
            </span>
          ))}
        </div>
      )}
      {mentions.length > 0 && (
        <div className="mention-list">
          {mentions.map((m) => {
            const name = m.skillName ? m.skillName.slice(m.pluginId.length + 1) || m.skillName : m.pluginName;
            return (
              <span key={`${m.kind}:${m.pluginId}:${m.skillName ?? ''}`} className="mention-chip" data-kind={m.kind}>
                @{name}
                <button type="button" aria-label={`移除 @${name}`} onClick={() => setMentions(mentions.filter((x) => x !== m))}>
                  ×
                </button>
              </span>
            );
          })}
        </div>
      )}
      {trigger && (
        <Suggestions trigger={trigger} workspacePath={conversation?.workspacePath ?? ''} onChoose={choose} keys={suggestionKeys} />
      )}
      {liveText !== null && (
        <div className="voice-live" aria-live="polite">
          {liveText || '正在聆听…'}
        </div>
      )}
      <textarea
        ref={field}
        aria-label="消息"
        placeholder="输入消息，/ 选择技能，@ 提及插件，/compress 压缩上下文，/self-review 发起自审"
        value={text}
        onChange={(e) => editText(e.target.value, e.target.selectionStart)}
        onSelect={(e) => setTrigger(triggerAt(e.currentTarget.value, e.currentTarget.selectionStart))}
        onBlur={() => setTrigger(null)}
        onPaste={onPaste}
        onKeyDown={(e) => {
          if (trigger && suggestionKeys.current?.(e)) return;
          if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) submit(e);
        }}
      />
      {notice && (
        <div className="composer-notice" role="alert">
          {notice}
        </div>
      )}
      <div className="composer-bar">
        {participants.length > 0 && (
          <select aria-label="发送对象" value={target} onChange={(e) => setTarget(e.target.value)}>
            {participants.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name || p.id}
              </option>
            ))}
            {participants.length > 1 && <option value={GROUP_TARGET}>全体成员</option>}
          </select>
        )}
        <select aria-label="工具权限" value={mode} onChange={(e) => changeMode(e.target.value as ToolPermissionMode)}>
          <option value="default">工具需审批</option>
          <option value="full_access">完全访问</option>
        </select>
        <label className="attach-button">
          图片
          <input
            type="file"
            accept={IMAGE_TYPES.join(',')}
            multiple
            aria-label="添加图片"
            onChange={(e) => {
              void addFiles(Array.from(e.target.files ?? []));
              e.target.value = '';
            }}
          />
        </label>
        <VoiceInput
          mode={voiceMode}
          field={field}
          onText={spoken}
          onLiveText={setLiveText}
          onError={setNotice}
        />
        {usage && <span className="context-usage">上下文剩余 {Math.round(usage.tokensLeftPercent)}%</span>}
        <span className="spacer" />
        {run && (
          <button type="button" className="secondary" onClick={stop} disabled={run.status === 'cancelling'}>
            停止
          </button>
        )}
        <button type="submit" disabled={sending}>
          {sendLabel(target, working)}
        </button>
      </div>
    </form>
  );
}
