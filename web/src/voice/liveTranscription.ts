// Live transcription over the server's WebSocket: PCM frames out, then {"type":"stop"}; the text
// comes back as "transcript" messages while it grows and ends with "done" or "error".

export interface LiveHandlers {
  onTranscript: (text: string) => void;
  onDone: (text: string) => void;
  onError: (message: string) => void;
}

export interface LiveSession {
  send: (pcm: Int16Array) => void;
  // Asks for the final text.
  stop: () => void;
  // Ends without a text.
  cancel: () => void;
}

// WebSocket ready states.
const CONNECTING = 0;
const OPEN = 1;

export const LIVE_MESSAGES = {
  lost: '实时转写连接已断开，请重试',
  failed: '实时转写失败，请稍后重试',
} as const;

export function openLiveTranscription(url: string, handlers: LiveHandlers, makeSocket = (u: string) => new WebSocket(u)): LiveSession {
  const socket = makeSocket(url);
  socket.binaryType = 'arraybuffer';
  // What was said before the socket opened, sent once it is.
  const early: (ArrayBuffer | string)[] = [];
  let ended = false;
  const end = (report: () => void) => {
    if (ended) return;
    ended = true;
    report();
  };
  const sendNow = (data: ArrayBuffer | string) => {
    if (socket.readyState === OPEN) socket.send(data);
    else if (socket.readyState === CONNECTING) early.push(data);
  };
  socket.onopen = () => {
    for (const data of early.splice(0)) socket.send(data);
  };
  socket.onmessage = (event) => {
    if (typeof event.data !== 'string') return;
    let message: { type?: unknown; text?: unknown; message?: unknown };
    try {
      message = JSON.parse(event.data);
    } catch {
      return;
    }
    const text = typeof message.text === 'string' ? message.text : '';
    if (message.type === 'transcript') {
      if (!ended) handlers.onTranscript(text);
    } else if (message.type === 'done') {
      end(() => handlers.onDone(text));
    } else if (message.type === 'error') {
      end(() => handlers.onError(typeof message.message === 'string' && message.message !== '' ? message.message : LIVE_MESSAGES.failed));
    }
  };
  socket.onclose = () => end(() => handlers.onError(LIVE_MESSAGES.lost));
  return {
    send: (pcm) => {
      if (!ended && pcm.length > 0) sendNow(pcm.buffer.slice(pcm.byteOffset, pcm.byteOffset + pcm.byteLength) as ArrayBuffer);
    },
    stop: () => {
      if (!ended) sendNow(JSON.stringify({ type: 'stop' }));
    },
    cancel: () => {
      ended = true;
      if (socket.readyState === OPEN) socket.send(JSON.stringify({ type: 'cancel' }));
      socket.close();
    },
  };
}
