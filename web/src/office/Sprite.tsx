// One character drawn from its sheet: the row of its direction, the frames played by the style
// sheet at the sheet's frame rate.
import type { CSSProperties } from 'react';
import { CHARACTER_HEIGHT, CHARACTER_WIDTH, DIRECTIONS, SPRITE_FPS, SPRITE_FRAMES, sheetPath, type Direction, type SheetState } from './officeWorld';

// Characters are drawn at twice the sheet's pixels.
export const SPRITE_SCALE = 2;

export function Sprite({ appearance, state, direction }: { appearance: string; state: SheetState; direction: Direction }) {
  const width = CHARACTER_WIDTH * SPRITE_SCALE;
  const height = CHARACTER_HEIGHT * SPRITE_SCALE;
  const fps = state === 'sleeping' ? SPRITE_FPS / 2 : SPRITE_FPS;
  const style = {
    width,
    height,
    backgroundImage: `url(${sheetPath(appearance, state)})`,
    backgroundSize: `${width * SPRITE_FRAMES}px ${height * DIRECTIONS.length}px`,
    backgroundPositionY: `${-DIRECTIONS.indexOf(direction) * height}px`,
    '--sprite-strip': `${-width * SPRITE_FRAMES}px`,
    animationDuration: `${SPRITE_FRAMES / fps}s`,
  } as CSSProperties;
  return <div className="sprite" data-sprite-state={state} data-direction={direction} style={style} />;
}
