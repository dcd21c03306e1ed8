// Messages the system writes into a conversation for an agent (board hand-overs and notices,
// reminders, profile changes, mailbox hints). They are stored as "user" messages, because the
// model reads them as input, but the chairman did not say them: the chat shows them as the
// system's, with the marker taken off.
import type { ShownMessage } from './timeline';

const SYSTEM_TAG = '<system message>';

function mailboxHintCount(content: string): number | null {
  if (!content.startsWith('{')) return null;
  try {
    const value = JSON.parse(content) as { type?: unknown; message_ids?: unknown };
    if (value?.type !== 'mailbox_hint') return null;
    return Array.isArray(value.message_ids) ? value.message_ids.length : 0;
  } catch {
    return null;
  }
}

// The text to show for a message of the system, or null for anyone else's message.
export function systemText(message: Pick<ShownMessage, 'role' | 'content' | 'notice'>): string | null {
  if (message.role !== 'user' || message.notice) return null;
  const content = message.content.trim();
  if (content.startsWith(SYSTEM_TAG)) return content.slice(SYSTEM_TAG.length).trim();
  const hinted = mailboxHintCount(content);
  if (hinted !== null) return hinted > 1 ? `有 ${hinted} 封新站内信待读取` : '有新的站内信待读取';
  return null;
}
