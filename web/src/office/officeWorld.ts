// The office scene's world: its size, the desk slots, the fixed objects, the times of day and the
// paths of the art that scripts/generate-art.mjs draws for it.
import catalog from './artCatalog.json';

export const WORLD_WIDTH = 1536;
export const WORLD_HEIGHT = 960;

// The centres of the 13 desks, in the order agents are seated.
export const DESK_SLOTS: readonly { x: number; y: number }[] = [
  { x: 300, y: 423 }, { x: 560, y: 423 }, { x: 820, y: 423 }, { x: 1080, y: 423 }, { x: 1340, y: 423 },
  { x: 300, y: 618 }, { x: 560, y: 618 }, { x: 820, y: 618 }, { x: 1080, y: 618 }, { x: 1340, y: 618 },
  { x: 420, y: 800 }, { x: 730, y: 800 }, { x: 1060, y: 800 },
];
export const SLOT_WIDTH = 186;
export const SLOT_HEIGHT = 132;

// Where the chairman's desk, the task board and the door stand (top-left corner and size).
export const FIXED_OBJECTS = {
  chairmanDesk: { x: 1180, y: 760, width: 240, height: 150 },
  taskBoard: { x: 640, y: 110, width: 200, height: 140 },
  door: { x: 40, y: 110, width: 110, height: 190 },
} as const;

export const CHARACTER_WIDTH = catalog.sprite.width;
export const CHARACTER_HEIGHT = catalog.sprite.height;
export const SPRITE_FPS = catalog.fps;
export const SPRITE_FRAMES = catalog.frames;
export const DIRECTIONS = catalog.directions as readonly Direction[];
export type Direction = 'down' | 'left' | 'right' | 'up';
export type SheetState = 'idle' | 'selected' | 'working' | 'thinking' | 'sleeping' | 'walking' | 'loafing' | 'coffee' | 'daze' | 'tidying';

export type TimeOfDay = 'morning' | 'noon' | 'evening' | 'night';
export const TIMES_OF_DAY = catalog.times as readonly { key: TimeOfDay; label: string }[];
export const OFFICE_STYLES = catalog.officeStyles as readonly string[];

// The time of day of a local hour: morning 5–11, noon 11–14, evening 14–19 (the light turns warm
// in the afternoon), night otherwise.
export function timeOfDay(date: Date): TimeOfDay {
  const hour = date.getHours();
  if (hour >= 5 && hour < 11) return 'morning';
  if (hour >= 11 && hour < 14) return 'noon';
  if (hour >= 14 && hour < 19) return 'evening';
  return 'night';
}

export const timeLabel = (time: TimeOfDay) => TIMES_OF_DAY.find((t) => t.key === time)!.label;

// An office style the art has, else the first.
export const knownOfficeStyle = (style: string | undefined) => (style && OFFICE_STYLES.includes(style) ? style : OFFICE_STYLES[0]);

export const backgroundPath = (style: string, time: TimeOfDay) => `/assets/time-themes/${knownOfficeStyle(style)}/${time}.png`;
export const portraitPath = (appearance: string) => `/assets/office-sprites/character-bases/${appearance}.png`;
export const sheetPath = (appearance: string, state: SheetState) =>
  `/assets/office-sprites/characters/${appearance}/${state}/character-${appearance}-${state}.png`;
export const workstationPath = (name: 'desk' | 'chairman-desk' | 'task-board' | 'door') => `/assets/office-sprites/workstations/${name}.png`;
