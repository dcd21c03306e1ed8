// The background music's controls: on or off, the volume, the track, and whether the track follows
// the office's time of day. Every choice is remembered in the browser at once.
import { useEffect, useRef, useState } from 'react';
import type { TimeOfDay } from '../office/officeWorld';
import { MusicPlayer } from './musicPlayer';
import { rememberMusicSettings, storedMusicSettings, type MusicSettings } from './musicSettings';
import { sceneTrack, trackOf, TRACKS } from './tracks';

export function MusicControl({ scene }: { scene: TimeOfDay }) {
  const [settings, setSettings] = useState<MusicSettings>(() => storedMusicSettings(localStorage));
  const change = (patch: Partial<MusicSettings>) =>
    setSettings((s) => {
      const next = { ...s, ...patch };
      rememberMusicSettings(localStorage, next);
      return next;
    });
  const track = settings.autoScene ? sceneTrack(scene) : trackOf(settings.trackKey);

  const player = useRef<MusicPlayer | null>(null);
  const [playing, setPlaying] = useState(false);
  useEffect(() => {
    if (!settings.enabled) return;
    const Context = window.AudioContext;
    if (!Context) return;
    const audio = new Context();
    // A page may only start sound after the chairman acted; resume() waits for that.
    void audio.resume();
    player.current = new MusicPlayer(audio, track, settings.volume);
    setPlaying(true);
    return () => {
      player.current?.stop();
      player.current = null;
      setPlaying(false);
    };
    // The player is built once per switch-on; volume and track are changed on it below.
  }, [settings.enabled]);
  useEffect(() => player.current?.setVolume(settings.volume), [settings.volume]);
  useEffect(() => player.current?.setTrack(track), [track]);

  return (
    <div className="music-control" aria-label="背景音乐" data-playing={playing} data-track={track.key}>
      <label>
        <input type="checkbox" name="musicEnabled" checked={settings.enabled} onChange={(e) => change({ enabled: e.target.checked })} /> 背景音乐
      </label>
      <input
        type="range"
        name="musicVolume"
        aria-label="音量"
        min={0}
        max={1}
        step={0.05}
        value={settings.volume}
        onChange={(e) => change({ volume: Number(e.target.value) })}
      />
      <select name="musicTrack" aria-label="曲目" value={settings.trackKey} disabled={settings.autoScene} onChange={(e) => change({ trackKey: e.target.value })}>
        {TRACKS.map((t) => (
          <option key={t.key} value={t.key}>
            {t.label}
          </option>
        ))}
      </select>
      <label>
        <input type="checkbox" name="musicAutoScene" checked={settings.autoScene} onChange={(e) => change({ autoScene: e.target.checked })} /> 随场景切换
      </label>
    </div>
  );
}
