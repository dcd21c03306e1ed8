import { describe, expect, it } from 'vitest';
import { LIVE_MESSAGES, openLiveTranscription } from './liveTranscription';

class FakeSocket {
  readyState = 0;
  binaryType = '';
  sent: (ArrayBuffer | string)[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  send(data: ArrayBuffer | string) {
    this.sent.push(data);
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  receive(message: object) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
}

function session() {
  const socket = new FakeSocket();
  const heard: string[] = [];
  const live = openLiveTranscription(
    'ws://h/api/audio/transcriptions/stream',
    { onTranscript: (t) => heard.push(`transcript ${t}`), onDone: (t) => heard.push(`done ${t}`), onError: (m) => heard.push(`error ${m}`) },
    () => socket as unknown as WebSocket,
  );
  return { socket, heard, live };
}
const shown = (data: ArrayBuffer | string) => (typeof data === 'string' ? data : Array.from(new Int16Array(data)).join(','));

describe('openLiveTranscription', () => {
  it('sends what was said before the socket opened, then the stop, and hears the text grow', () => {
    const { socket, heard, live } = session();
    live.send(Int16Array.from([1, 2]));
    live.send(new Int16Array(0));
    socket.open();
    live.send(Int16Array.from([3]));
    live.stop();
    expect(socket.binaryType).toBe('arraybuffer');
    expect(socket.sent.map(shown)).toEqual(['1,2', '3', '{"type":"stop"}']);
    socket.receive({ type: 'transcript', text: '你好', message: '', final: true });
    socket.receive({ type: 'transcript', text: '你好董事长', message: '', final: false });
    socket.receive({ type: 'done', text: '你好董事长', message: '', final: true });
    socket.onclose?.();
    expect(heard).toEqual(['transcript 你好', 'transcript 你好董事长', 'done 你好董事长']);
  });

  it.each([
    ['an error message', (s: FakeSocket) => s.receive({ type: 'error', text: '', message: '当前语音识别服务不支持实时转写' }), '当前语音识别服务不支持实时转写'],
    ['an error without a message', (s: FakeSocket) => s.receive({ type: 'error' }), LIVE_MESSAGES.failed],
    ['a close before the end', (s: FakeSocket) => s.onclose?.(), LIVE_MESSAGES.lost],
  ])('reports %s once', (_name, happen, want) => {
    const { socket, heard } = session();
    socket.open();
    happen(socket);
    socket.onclose?.();
    expect(heard).toEqual([`error ${want}`]);
  });

  it('cancels without a report', () => {
    const { socket, heard, live } = session();
    socket.open();
    live.cancel();
    socket.onclose?.();
    expect(socket.sent).toEqual(['{"type":"cancel"}']);
    expect(heard).toEqual([]);
  });
});
