// The spoken answers of the conversation on screen: one player for the view's lifetime, stopped
// when the chairman opens another conversation.
import { useCallback, useEffect, useRef } from 'react';
import type { AgentEvent } from '../api/types';
import { speechEvent } from './speechAudio';
import { SpeechPlayer } from './speechPlayer';

export function useSpeechPlayback(conversationId: string | null): (event: AgentEvent) => boolean {
  const player = useRef<SpeechPlayer | null>(null);
  useEffect(() => {
    player.current = new SpeechPlayer(() => new AudioContext());
    return () => {
      player.current?.close();
      player.current = null;
    };
  }, [conversationId]);
  // Plays the event when it is a speech event; tells whether it was one.
  return useCallback((event: AgentEvent) => {
    const speech = speechEvent(event);
    if (!speech) return false;
    player.current?.handle(speech);
    return true;
  }, []);
}
