// The microphone as 16 kHz 16-bit PCM blocks, through the page's audio graph. A capture ends when
// the returned function is called; the microphone is then released.
import { downsample, toPcm16 } from './pcm';

// About a tenth of a second at 44.1 or 48 kHz.
const BLOCK_FRAMES = 4096;

export async function startMicrophone(onBlock: (pcm: Int16Array) => void): Promise<() => void> {
  const stream = await navigator.mediaDevices.getUserMedia({ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true } });
  const context = new AudioContext();
  const source = context.createMediaStreamSource(stream);
  // A script processor rather than a worklet: it needs no module of its own, and the blocks it
  // hands over are what the two callers want.
  const processor = context.createScriptProcessor(BLOCK_FRAMES, 1, 1);
  processor.onaudioprocess = (e) => onBlock(toPcm16(downsample(e.inputBuffer.getChannelData(0), context.sampleRate)));
  source.connect(processor);
  // The processor only runs while connected to an output; it writes silence there.
  processor.connect(context.destination);
  await context.resume().catch(() => undefined);
  return () => {
    processor.onaudioprocess = null;
    processor.disconnect();
    source.disconnect();
    for (const track of stream.getTracks()) track.stop();
    void context.close().catch(() => undefined);
  };
}
