// The background music's remembered choices: on or off, the volume, the chosen track and whether
// the track follows the office scene's time of day.
import { TRACKS } from './tracks';

export const MUSIC_ENABLED_KEY = 'velmar-background-music-enabled';
export const MUSIC_VOLUME_KEY = 'velmar-background-music-volume';
export const MUSIC_TRACK_KEY = 'velmar-background-music-track-key';
export const MUSIC_AUTO_SCENE_KEY = 'velmar-background-music-auto-scene';

export interface MusicSettings {
  enabled: boolean;
  // 0 to 1.
  volume: number;
  trackKey: string;
  autoScene: boolean;
}

const DEFAULT_VOLUME = 0.4;

type Store = Pick<Storage, 'getItem' | 'setItem'>;

function read(store: Store, key: string): string | null {
  try {
    return store.getItem(key);
  } catch {
    return null;
  }
}

// Music starts off (a page must not make noise unasked); the track follows the scene until the
// chairman picks one.
export function storedMusicSettings(store: Store): MusicSettings {
  const volume = Number(read(store, MUSIC_VOLUME_KEY) ?? NaN);
  const track = read(store, MUSIC_TRACK_KEY) ?? '';
  return {
    enabled: read(store, MUSIC_ENABLED_KEY) === 'true',
    volume: Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : DEFAULT_VOLUME,
    trackKey: TRACKS.some((t) => t.key === track) ? track : TRACKS[0].key,
    autoScene: read(store, MUSIC_AUTO_SCENE_KEY) !== 'false',
  };
}

export function rememberMusicSettings(store: Store, settings: MusicSettings): void {
  try {
    store.setItem(MUSIC_ENABLED_KEY, String(settings.enabled));
    store.setItem(MUSIC_VOLUME_KEY, String(settings.volume));
    store.setItem(MUSIC_TRACK_KEY, settings.trackKey);
    store.setItem(MUSIC_AUTO_SCENE_KEY, String(settings.autoScene));
  } catch {
    // The music plays as chosen; the choice is asked again after a reload.
  }
}
