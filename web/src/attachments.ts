// The composer's attachment rules: at most 6 per message, images and files together; images are
// PNG, JPEG, WebP or GIF of at most 9 MB and travel as data URLs; a local file travels by path and
// is attached once.
import type { OutgoingAttachment } from './api/chat';

export const MAX_ATTACHMENTS = 6;
export const MAX_IMAGE_BYTES = 9 * 1024 * 1024;
export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'] as const;

export const ATTACHMENT_MESSAGES = {
  tooMany: `一次最多添加 ${MAX_ATTACHMENTS} 个图片或文件附件`,
  imageTooLarge: '单张图片不能超过 9MB',
  unsupportedImage: '仅支持 PNG、JPEG、WebP 或 GIF 图片',
} as const;

// Why an image cannot be attached, or null when it can.
export function imageProblem(file: { type: string; size: number }): string | null {
  if (!(IMAGE_TYPES as readonly string[]).includes(file.type)) return ATTACHMENT_MESSAGES.unsupportedImage;
  if (file.size > MAX_IMAGE_BYTES) return ATTACHMENT_MESSAGES.imageTooLarge;
  return null;
}

// Adds what fits; a local file already attached is skipped. The error tells what was left out.
export function appendAttachments(
  current: readonly OutgoingAttachment[],
  incoming: readonly OutgoingAttachment[],
): { attachments: OutgoingAttachment[]; error: string | null } {
  const attachments = [...current];
  let error: string | null = null;
  for (const item of incoming) {
    if (item.type === 'local_file' && attachments.some((a) => a.type === 'local_file' && a.path === item.path)) continue;
    if (attachments.length >= MAX_ATTACHMENTS) {
      error = ATTACHMENT_MESSAGES.tooMany;
      break;
    }
    attachments.push(item);
  }
  return { attachments, error };
}

// An image file as the API takes it.
export function readImage(file: File): Promise<OutgoingAttachment> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () =>
      resolve({ type: 'image', mimeType: file.type, dataUrl: String(reader.result), name: file.name, sizeBytes: file.size });
    reader.onerror = () => reject(reader.error ?? new Error('读取图片失败'));
    reader.readAsDataURL(file);
  });
}
