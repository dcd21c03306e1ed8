// A chat with one online friend or in one online group: the messages the node keeps, newest last,
// and a line to write the next one. Message text is the other side's and is shown as plain text.
import { useQueryClient, type UseQueryResult } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import type { SocialMessage } from '../api/social';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';

const STATUS_LABELS: Record<string, string> = { sending: '发送中', queued: '已发出', delivered: '已送达', failed: '发送失败' };

export function SocialChat({
  title,
  messages,
  messagesKey,
  onSend,
}: {
  title: string;
  messages: UseQueryResult<SocialMessage[]>;
  messagesKey: readonly unknown[];
  onSend: (content: string) => Promise<unknown>;
}) {
  const queryClient = useQueryClient();
  const action = useAction();
  const [draft, setDraft] = useState('');
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const content = draft.trim();
    if (!content) return;
    const sent = await action.run(() => onSend(content));
    if (sent !== undefined) setDraft('');
    await queryClient.invalidateQueries({ queryKey: messagesKey });
  };
  return (
    <section className="social-chat" aria-label={title}>
      <header>
        <h2>{title}</h2>
      </header>
      <ErrorText text={messages.error?.message ?? ''} />
      <ol className="social-messages" data-loaded={messages.isSuccess ? 'true' : 'false'}>
        {(messages.data ?? []).map((m) => (
          <li key={m.id} className={`social-message ${m.direction === 'outgoing' ? 'outgoing' : 'incoming'}`} data-status={m.status}>
            {m.senderName && <span className="sender">{m.senderName}</span>}
            <p className="content">{m.content}</p>
            {m.direction === 'outgoing' && STATUS_LABELS[m.status] && <span className="status">{STATUS_LABELS[m.status]}</span>}
          </li>
        ))}
      </ol>
      <form className="social-composer" onSubmit={submit}>
        <textarea
          name="content"
          aria-label="消息"
          value={draft}
          maxLength={4000}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              e.currentTarget.form?.requestSubmit();
            }
          }}
        />
        <button type="submit" disabled={action.busy || draft.trim() === ''}>
          发送
        </button>
      </form>
      <ErrorText text={action.error} />
    </section>
  );
}
