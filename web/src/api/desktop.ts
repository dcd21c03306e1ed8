// Calls only the desktop window makes: the files the chairman copied in a file manager.
import type { OutgoingAttachment } from './chat';
import { jsonBody, request } from './request';

export type LocalFile = Extract<OutgoingAttachment, { type: 'local_file' }>;

export const desktopApi = {
  clipboardFiles: () =>
    request<{ supported: boolean; files: LocalFile[] | null }>('/api/desktop/clipboard-files', {
      ...jsonBody('POST', {}),
      headers: { 'X-Orlavanta-Desktop': 'clipboard-files' },
    }).then((r) => (r.supported ? (r.files ?? []) : [])),
};
