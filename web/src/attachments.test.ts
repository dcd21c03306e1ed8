import { describe, expect, it } from 'vitest';
import type { OutgoingAttachment } from './api/chat';
import { appendAttachments, imageProblem } from './attachments';

const image = (name: string): OutgoingAttachment => ({ type: 'image', mimeType: 'image/png', dataUrl: 'data:image/png;base64,AA==', name, sizeBytes: 1 });
const file = (path: string): OutgoingAttachment => ({ type: 'local_file', path, name: path.split('/').pop()!, sizeBytes: 3 });

describe('imageProblem', () => {
  it.each([
    [{ type: 'image/png', size: 9 * 1024 * 1024 }, null],
    [{ type: 'image/webp', size: 10 }, null],
    [{ type: 'image/png', size: 10 * 1024 * 1024 }, '单张图片不能超过 9MB'],
    [{ type: 'image/svg+xml', size: 10 }, '仅支持 PNG、JPEG、WebP 或 GIF 图片'],
  ])('%j', (f, expected) => {
    expect(imageProblem(f)).toBe(expected);
  });
});

describe('appendAttachments', () => {
  const six = [image('1'), image('2'), image('3'), file('/a'), file('/b'), image('6')];

  it('takes up to six, images and files together', () => {
    expect(appendAttachments(six.slice(0, 5), [six[5]])).toEqual({ attachments: six, error: null });
  });

  it('refuses a seventh', () => {
    expect(appendAttachments(six, [image('7')])).toEqual({ attachments: six, error: '一次最多添加 6 个图片或文件附件' });
    expect(appendAttachments(six.slice(0, 4), [image('5'), image('6'), image('7')]).attachments).toHaveLength(6);
  });

  it('skips a local file already attached, even when full', () => {
    expect(appendAttachments(six, [file('/a')])).toEqual({ attachments: six, error: null });
    expect(appendAttachments([file('/a')], [file('/a'), file('/c')]).attachments).toEqual([file('/a'), file('/c')]);
  });
});
