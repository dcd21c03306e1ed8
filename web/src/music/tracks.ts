// The background music's tracks: short loops of notes that the page plays itself, one per time of
// day so that a track can follow the scene.
import type { TimeOfDay } from '../office/officeWorld';

export interface Track {
  key: string;
  label: string;
  // Beats per minute of the loop; each step is an eighth note.
  tempo: number;
  // One MIDI note per step for the melody (0: rest) and for the bass.
  melody: number[];
  bass: number[];
  wave: OscillatorType;
}

export const TRACKS: readonly Track[] = [
  { key: 'morning-breeze', label: '晨光', tempo: 96, wave: 'triangle', melody: [72, 0, 76, 79, 77, 0, 76, 74, 72, 0, 74, 76, 79, 0, 77, 0], bass: [48, 0, 0, 0, 55, 0, 0, 0, 53, 0, 0, 0, 55, 0, 0, 0] },
  { key: 'noon-bustle', label: '午间忙碌', tempo: 112, wave: 'square', melody: [74, 77, 81, 0, 79, 77, 0, 74, 76, 79, 0, 76, 74, 0, 72, 0], bass: [50, 0, 57, 0, 53, 0, 57, 0, 48, 0, 55, 0, 52, 0, 55, 0] },
  { key: 'evening-glow', label: '傍晚余晖', tempo: 84, wave: 'triangle', melody: [69, 0, 72, 0, 76, 0, 74, 72, 71, 0, 67, 0, 69, 0, 0, 0], bass: [45, 0, 0, 0, 52, 0, 0, 0, 43, 0, 0, 0, 40, 0, 0, 0] },
  { key: 'night-shift', label: '夜班', tempo: 72, wave: 'sine', melody: [64, 0, 0, 67, 71, 0, 69, 0, 67, 0, 64, 0, 62, 0, 0, 0], bass: [40, 0, 0, 0, 47, 0, 0, 0, 45, 0, 0, 0, 43, 0, 0, 0] },
];

const SCENE_TRACKS: Record<TimeOfDay, string> = { morning: 'morning-breeze', noon: 'noon-bustle', evening: 'evening-glow', night: 'night-shift' };

export const trackOf = (key: string) => TRACKS.find((t) => t.key === key) ?? TRACKS[0];
export const sceneTrack = (time: TimeOfDay) => trackOf(SCENE_TRACKS[time]);
