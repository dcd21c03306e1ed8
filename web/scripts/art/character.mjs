// The office's people as 32×48 pixel figures: a sheet per state with four frames (columns) for each
// of the four directions (rows: down, left, right, up), the standing figure and the portrait.
import { Canvas, hex } from './canvas.mjs';
import { paletteOf } from './palette.mjs';

const W = 32;
const H = 48;
const DIRECTIONS = ['down', 'left', 'right', 'up'];

// One frame of a figure in a state, facing a direction.
function figure(appearance, female, state, direction, frame) {
  const c = new Canvas(W, H);
  const p = paletteOf(appearance);
  const seated = ['working', 'sleeping', 'loafing', 'daze'].includes(state);
  const bob = state === 'walking' ? [0, -1, 0, -1][frame] : state === 'working' ? [0, 0, -1, 0][frame] : state === 'idle' && frame === 2 ? -1 : 0;
  const top = 4 + bob + (state === 'sleeping' ? 3 : 0);

  c.ellipse(7, 42, 18, 5, hex('#000000', 60));
  if (state === 'selected') {
    c.ellipse(4, 40, 24, 8, hex('#ffd84a', 150));
    c.ellipse(7, 42, 18, 4, hex('#000000', 60));
  }

  // Legs and shoes; walking swings them.
  const stride = state === 'walking' ? [0, 2, 0, -2][frame] : 0;
  if (seated) {
    c.rect(10, 36, 12, 4, p.trousers);
    c.rect(10, 40, 4, 4, p.trousers);
    c.rect(18, 40, 4, 4, p.trousers);
    c.rect(9, 44, 5, 2, p.shoes);
    c.rect(18, 44, 5, 2, p.shoes);
  } else {
    c.rect(11, 34, 4, 9 + stride, p.trousers);
    c.rect(17, 34, 4, 9 - stride, p.trousers);
    c.rect(10, 42 + stride, 5, 2, p.shoes);
    c.rect(17, 42 - stride, 5, 2, p.shoes);
  }

  // Body, with a collar or scarf in the accent colour.
  c.rect(9, top + 18, 14, 14, p.shirt);
  c.rect(13, top + 18, 6, 2, p.accent);
  if (appearance.startsWith('chairman') && direction !== 'up') c.rect(15, top + 19, 2, 7, hex('#b02a2a'));

  // Arms: forward on the keyboard while working, swinging while walking, holding things otherwise.
  const swing = state === 'walking' ? [0, 1, 0, -1][frame] : 0;
  const typing = state === 'working' ? [0, 1, 0, 1][frame] : 0;
  if (direction === 'left' || direction === 'right') {
    const x = direction === 'left' ? 10 : 18;
    c.rect(x, top + 20 + swing, 4, 10, p.shirt);
    c.rect(x, top + 30 + swing, 4, 2, p.skin);
  } else {
    c.rect(6, top + 19 - swing - typing, 3, 11, p.shirt);
    c.rect(23, top + 19 + swing - typing, 3, 11, p.shirt);
    c.rect(6, top + 30 - swing - typing, 3, 2, p.skin);
    c.rect(23, top + 30 + swing - typing, 3, 2, p.skin);
  }

  // Head and hair.
  const tilt = state === 'sleeping' ? 1 : state === 'daze' ? [0, 1, 0, -1][frame] : 0;
  const hx = 9 + tilt;
  c.rect(hx, top + 4, 14, 14, p.skin);
  c.rect(hx - 1, top + 2, 16, 5, p.hair);
  if (direction === 'up') c.rect(hx - 1, top + 2, 16, 14, p.hair);
  if (direction === 'left') c.rect(hx + 8, top + 2, 7, 12, p.hair);
  if (direction === 'right') c.rect(hx - 1, top + 2, 7, 12, p.hair);
  if (female) {
    c.rect(hx - 2, top + 4, 3, 16, p.hair);
    c.rect(hx + 13, top + 4, 3, 16, p.hair);
  }

  // Eyes: shut while sleeping, wandering in a daze, blinking on the last idle frame.
  if (direction !== 'up') {
    const eyeY = top + 10;
    const closed = state === 'sleeping' || (state === 'idle' && frame === 3);
    const look = direction === 'left' ? -2 : direction === 'right' ? 2 : 0;
    const eyes = direction === 'down' ? [hx + 3, hx + 9] : [hx + 6 + look];
    for (const x of eyes) c.rect(x + (state === 'daze' ? tilt : 0), eyeY + (closed ? 1 : 0), 2, closed ? 1 : 2, p.eye);
    if (direction === 'down' && state !== 'sleeping') c.rect(hx + 6, top + 14, 2, 1, hex('#b05a5a'));
  }

  // What the state adds around the figure.
  const gold = hex('#ffd84a');
  const white = hex('#ffffff');
  if (state === 'thinking') {
    for (let i = 0; i <= frame % 3; i++) c.rect(22 + i * 3, top - 1, 2, 2, white);
  }
  if (state === 'sleeping') {
    const z = frame % 2;
    c.rect(24, top - z, 4, 1, white);
    c.rect(26 - 1, top + 1 - z, 1, 1, white);
    c.rect(24, top + 2 - z, 4, 1, white);
  }
  if (state === 'coffee') {
    c.rect(24, top + 24, 5, 6, white);
    c.rect(25, top + 25, 3, 2, hex('#6b3e1f'));
    if (frame % 2 === 0) c.rect(26, top + 20, 1, 3, hex('#dddddd', 160));
  }
  if (state === 'loafing') {
    c.rect(13, top + 26, 6, 4, hex('#222831'));
    c.rect(14, top + 27, 4, 2, [90, 200, 255, 255 - frame * 30]);
  }
  if (state === 'daze') {
    const x = 13 + [0, 3, 6, 3][frame];
    c.rect(x, top - 2, 2, 2, gold);
  }
  if (state === 'tidying') {
    c.rect(10, top + 26 + (frame % 2), 12, 6, hex('#b08850'));
    c.rect(10, top + 26 + (frame % 2), 12, 1, hex('#8a6a3a'));
  }
  return c;
}

export function drawCharacter(appearance, female, state) {
  const sheet = new Canvas(W * 4, H * 4);
  DIRECTIONS.forEach((direction, row) => {
    for (let frame = 0; frame < 4; frame++) sheet.draw(figure(appearance, female, state, direction, frame), frame * W, row * H);
  });
  return sheet;
}

// The figure standing, facing the viewer, twice its size: what other windows show of an agent.
export function drawStandingFigure(appearance, female) {
  return figure(appearance, female, 'idle', 'down', 0).scaled(2);
}

// Head and shoulders on a round tile, 96×96.
export function drawPortrait(appearance, female) {
  const c = new Canvas(48, 48);
  c.ellipse(0, 0, 48, 48, hex('#e9eef6'));
  c.ellipse(2, 2, 44, 44, hex('#cdd8ea'));
  const f = figure(appearance, female, 'idle', 'down', 0).scaled(2);
  const cut = new Canvas(48, 48);
  cut.draw(f, -8, -2);
  // Keep the figure inside the round tile.
  for (let y = 0; y < 48; y++) {
    for (let x = 0; x < 48; x++) {
      const dx = x + 0.5 - 24;
      const dy = y + 0.5 - 24;
      if (dx * dx + dy * dy > 22 * 22) cut.pixels[(y * 48 + x) * 4 + 3] = 0;
    }
  }
  c.draw(cut, 0, 0);
  return c.scaled(2);
}
