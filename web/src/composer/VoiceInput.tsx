// Voice input of the composer: hold the button (or hold the space bar in an empty composer) and
// speak. A recording is transcribed whole once released; live input streams to the server while
// it is held and shows the text as it grows. Which of the two is the speech settings' choice. A
// capture ends at the latest after MAX_CAPTURE_MS, or when the window loses focus (a release there
// never reaches the page).
import { useCallback, useEffect, useRef, useState } from 'react';
import { liveTranscriptionURL, voiceApi } from '../api/voice';
import { openLiveTranscription, type LiveSession } from '../voice/liveTranscription';
import { startMicrophone } from '../voice/microphone';
import { wavFile } from '../voice/pcm';

export type VoiceMode = 'record' | 'live';

// How long the space bar must be held before it starts voice input rather than typing.
export const SPACE_HOLD_MS = 400;

// The longest a held capture runs before it ends as if released.
export const MAX_CAPTURE_MS = 60_000;

type Phase = 'idle' | 'listening' | 'transcribing';

interface VoiceInputProps {
  mode: VoiceMode;
  // The composer's text field: a held space bar there starts voice input while it is empty.
  field: React.RefObject<HTMLTextAreaElement | null>;
  onText: (text: string) => void;
  // The text heard so far while live input runs; null once it ended.
  onLiveText: (text: string | null) => void;
  onError: (message: string) => void;
}

export function VoiceInput({ mode, field, onText, onLiveText, onError }: VoiceInputProps) {
  const [phase, setPhase] = useState<Phase>('idle');
  // Whether the microphone has delivered sound since the button was pressed.
  const [heard, setHeard] = useState(false);
  // The capture under way: its start (which the release waits for) and what it heard.
  const capture = useRef<{ started: Promise<(() => void) | null>; blocks: Int16Array[]; live: LiveSession | null } | null>(null);
  const latest = useRef({ onText, onLiveText, onError });
  latest.current = { onText, onLiveText, onError };

  // Ends a capture held too long.
  const limit = useRef<number | undefined>(undefined);

  // Ends the microphone of the capture under way and hands the capture over.
  const stopCapture = () => {
    window.clearTimeout(limit.current);
    limit.current = undefined;
    const current = capture.current;
    capture.current = null;
    void current?.started.then((stop) => stop?.());
    return current;
  };

  const begin = useCallback(() => {
    if (capture.current || phase !== 'idle') return;
    const { onLiveText, onError } = latest.current;
    const blocks: Int16Array[] = [];
    let live: LiveSession | null = null;
    if (mode === 'live') {
      onLiveText('');
      live = openLiveTranscription(liveTranscriptionURL(window.location), {
        onTranscript: (text) => latest.current.onLiveText(text),
        onDone: (text) => {
          latest.current.onLiveText(null);
          if (text.trim() !== '') latest.current.onText(text.trim());
          setPhase('idle');
        },
        onError: (message) => {
          latest.current.onLiveText(null);
          latest.current.onError(message);
          stopCapture();
          setPhase('idle');
        },
      });
    }
    setHeard(false);
    const started = startMicrophone((pcm) => {
      if (live) live.send(pcm);
      else blocks.push(pcm);
      if (blocks.length <= 1) setHeard(true);
    }).catch((err: Error) => {
      live?.cancel();
      onLiveText(null);
      onError(`无法使用麦克风：${err.message}`);
      setPhase('idle');
      return null;
    });
    capture.current = { started, blocks, live };
    limit.current = window.setTimeout(() => void actions.current.finish(), MAX_CAPTURE_MS);
    setPhase('listening');
  }, [mode, phase]);

  const finish = useCallback(async () => {
    const current = stopCapture();
    if (!current) return;
    const stop = await current.started;
    if (!stop) return;
    if (current.live) {
      setPhase('transcribing');
      current.live.stop();
      return;
    }
    const length = current.blocks.reduce((n, b) => n + b.length, 0);
    if (length === 0) {
      setPhase('idle');
      return;
    }
    const pcm = new Int16Array(length);
    let at = 0;
    for (const block of current.blocks) {
      pcm.set(block, at);
      at += block.length;
    }
    setPhase('transcribing');
    try {
      const text = (await voiceApi.transcribe(new Blob([wavFile(pcm)], { type: 'audio/wav' }))).trim();
      if (text !== '') latest.current.onText(text);
    } catch (err) {
      latest.current.onError((err as Error).message);
    } finally {
      setPhase('idle');
    }
  }, []);

  // The space bar held in an empty composer (or with nothing focused) speaks; a short press there
  // does nothing, as a leading space is no message. The listeners stay for the composer's lifetime
  // (a hold outlives the renders it causes) and reach the current begin and finish through a ref.
  const actions = useRef({ begin, finish });
  actions.current = { begin, finish };
  useEffect(() => {
    let timer: number | undefined;
    let held = false;
    const speaksHere = (target: EventTarget | null) =>
      target === document.body || (target === field.current && field.current?.value === '');
    const down = (e: KeyboardEvent) => {
      if (e.code !== 'Space' || e.isComposing || !speaksHere(e.target)) return;
      e.preventDefault();
      if (e.repeat || held) return;
      held = true;
      timer = window.setTimeout(() => {
        timer = undefined;
        actions.current.begin();
      }, SPACE_HOLD_MS);
    };
    const up = (e: KeyboardEvent) => {
      if (e.code !== 'Space' || !held) return;
      held = false;
      e.preventDefault();
      if (timer !== undefined) {
        window.clearTimeout(timer);
        timer = undefined;
        return;
      }
      void actions.current.finish();
    };
    // A window left while the key or button is held never sees its release.
    const left = () => {
      held = false;
      window.clearTimeout(timer);
      timer = undefined;
      void actions.current.finish();
    };
    document.addEventListener('keydown', down);
    document.addEventListener('keyup', up);
    window.addEventListener('blur', left);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener('keydown', down);
      document.removeEventListener('keyup', up);
      window.removeEventListener('blur', left);
    };
  }, [field]);

  // A capture left running when the composer goes away is ended without a text.
  useEffect(
    () => () => {
      const current = stopCapture();
      current?.live?.cancel();
    },
    [],
  );

  const label = phase === 'listening' ? '松开结束' : phase === 'transcribing' ? '正在转写…' : '按住说话';
  return (
    <span className="voice-input">
      <button
        type="button"
        className={`voice-button ${phase}`}
        aria-label="语音输入"
        data-phase={phase}
        data-mode={mode}
        data-heard={phase === 'listening' && heard ? 'true' : undefined}
        disabled={phase === 'transcribing'}
        onPointerDown={(e) => {
          e.preventDefault();
          begin();
        }}
        onPointerUp={() => void finish()}
        onPointerLeave={() => phase === 'listening' && void finish()}
        onPointerCancel={() => void finish()}
      >
        {label}
      </button>
    </span>
  );
}
