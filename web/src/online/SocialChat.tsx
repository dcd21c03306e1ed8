// A chat with one online friend or in one online group: the messages the node keeps, newest last,
// and a line to write the next one, with pictures attached as in the company's own chats. Message
// text is the other side's and is shown as plain text; a picture is shown only from its local
// content address. The pictures go up one by one when the message is sent, and the message then
// names them; one that fails leaves the draft and its pictures as they were.
import { useQueryClient, type UseQueryResult } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { socialApi, type SocialMessage } from '../api/social';
import { ATTACHMENT_MESSAGES, IMAGE_TYPES, imageProblem, MAX_ATTACHMENTS } from '../attachments';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';

const STATUS_LABELS: Record<string, string> = { sending: '发送中', queued: '已发出', delivered: '已送达', failed: '发送失败' };

export function SocialChat({
  title,
  messages,
  messagesKey,
  target,
  onSend,
}: {
  title: string;
  messages: UseQueryResult<SocialMessage[]>;
  messagesKey: readonly unknown[];
  target: { type: 'friend' | 'group'; id: string };
  onSend: (content: string, attachmentIds: string[]) => Promise<unknown>;
}) {
  const queryClient = useQueryClient();
  const action = useAction();
  const [draft, setDraft] = useState('');
  const [pictures, setPictures] = useState<File[]>([]);
  const addPictures = (files: File[]) => {
    const problem = files.map(imageProblem).find((p) => p !== null);
    if (problem) return action.setError(problem);
    if (pictures.length + files.length > MAX_ATTACHMENTS) return action.setError(ATTACHMENT_MESSAGES.tooMany);
    action.setError('');
    setPictures([...pictures, ...files]);
  };
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const content = draft.trim();
    if (!content && pictures.length === 0) return;
    const sent = await action.run(async () => {
      const ids: string[] = [];
      for (const file of pictures) ids.push((await socialApi.uploadAttachment(target.type, target.id, file)).id);
      return onSend(content, ids);
    });
    if (sent !== undefined) {
      setDraft('');
      setPictures([]);
    }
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
            {m.content && <p className="content">{m.content}</p>}
            {m.attachments.length > 0 && (
              <div className="social-attachments">
                {m.attachments.map((a) =>
                  a.kind === 'image' && a.contentURL ? (
                    <img key={a.id} src={a.contentURL} alt={a.name} />
                  ) : (
                    <span key={a.id} className="file-chip">
                      {a.name}
                    </span>
                  ),
                )}
              </div>
            )}
            {m.direction === 'outgoing' && STATUS_LABELS[m.status] && <span className="status">{STATUS_LABELS[m.status]}</span>}
          </li>
        ))}
      </ol>
      <form className="social-composer" onSubmit={submit}>
        {pictures.length > 0 && (
          <div className="attachment-list">
            {pictures.map((f, i) => (
              <span key={i} className="file-chip">
                {f.name}
                <button type="button" aria-label={`移除 ${f.name}`} onClick={() => setPictures(pictures.filter((_, j) => j !== i))}>
                  ×
                </button>
              </span>
            ))}
          </div>
        )}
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
        <label className="attach-button">
          图片
          <input
            type="file"
            accept={IMAGE_TYPES.join(',')}
            multiple
            aria-label="添加图片"
            onChange={(e) => {
              addPictures(Array.from(e.target.files ?? []));
              e.target.value = '';
            }}
          />
        </label>
        <button type="submit" disabled={action.busy || (draft.trim() === '' && pictures.length === 0)}>
          发送
        </button>
      </form>
      <ErrorText text={action.error} />
    </section>
  );
}
