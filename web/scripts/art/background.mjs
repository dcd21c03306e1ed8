// The office's backgrounds, 1536×960: a back wall with windows, a floor, plants and lamps, in the
// colours of an office style and lit by the time of day (the sky in the windows, the light on the
// floor, the lamps at night).
import { Canvas, hex, mix } from './canvas.mjs';

const STYLES = {
  'style-01': { wall: '#d9cdb8', trim: '#8f7a5c', floorA: '#b88a5a', floorB: '#a97b4d', rug: '#4f6f8f' },
  'style-02': { wall: '#c9d6de', trim: '#51697a', floorA: '#9aa3ab', floorB: '#8c959d', rug: '#7a4f6f' },
  'style-03': { wall: '#d8e3c8', trim: '#5f7a4a', floorA: '#c7b299', floorB: '#b9a48b', rug: '#8f6a3a' },
};

const TIMES = {
  morning: { sky: '#a8d8f0', light: '#fff4d6', tint: 0.0, dark: 0.0 },
  noon: { sky: '#6fc0f5', light: '#ffffff', tint: 0.0, dark: 0.0 },
  evening: { sky: '#f0a060', light: '#ffb070', tint: 0.22, dark: 0.12 },
  night: { sky: '#18224a', light: '#3a4a80', tint: 0.18, dark: 0.45 },
};

export function drawBackground(style, time) {
  const s = STYLES[style];
  const t = TIMES[time];
  const c = new Canvas(1536, 960);
  const lit = (colour) => mix(mix(hex(colour), hex(t.light), t.tint), hex('#0a0e1f'), t.dark);

  // Back wall and skirting.
  c.rect(0, 0, 1536, 300, lit(s.wall));
  c.rect(0, 284, 1536, 16, lit(s.trim));
  // Floor planks on their joints.
  c.rect(0, 300, 1536, 660, lit(s.trim));
  for (let y = 300; y < 960; y += 24) {
    for (let x = (y / 24) % 2 ? -60 : 0; x < 1536; x += 120) c.rect(x, y, 118, 22, lit(((x + y) / 24) % 2 ? s.floorA : s.floorB));
  }
  // A rug under the middle rows of desks.
  c.rect(200, 360, 1240, 330, lit(s.rug + ''));
  c.frame(200, 360, 1240, 330, lit(s.trim));

  // Windows with the time's sky; stars at night, a sun in the morning and at noon.
  for (let i = 0; i < 5; i++) {
    const x = 180 + i * 260;
    c.rect(x, 50, 160, 170, lit(s.trim));
    c.rect(x + 8, 58, 144, 154, hex(t.sky));
    c.rect(x + 78, 58, 4, 154, lit(s.trim));
    c.rect(x + 8, 132, 144, 4, lit(s.trim));
    if (time === 'night') for (let k = 0; k < 6; k++) c.rect(x + 16 + ((k * 37) % 130), 66 + ((k * 53) % 60), 2, 2, hex('#fff8c0'));
    if (time === 'morning' && i === 0) c.ellipse(x + 20, 70, 30, 30, hex('#ffe680'));
    if (time === 'noon' && i === 2) c.ellipse(x + 60, 64, 34, 34, hex('#fff3a0'));
    if (time === 'evening' && i === 4) c.ellipse(x + 90, 150, 40, 40, hex('#ff7040'));
  }

  // Plants in the corners and between the windows.
  for (const x of [40, 1440, 1120]) {
    c.rect(x + 10, 250, 36, 40, hex('#8a5a3a'));
    c.ellipse(x, 190, 56, 70, lit('#3f8f4f'));
    c.ellipse(x + 10, 170, 36, 40, lit('#4fa55f'));
  }
  // Ceiling lamps, glowing at night and in the evening.
  for (let i = 0; i < 4; i++) {
    const x = 300 + i * 330;
    c.rect(x, 0, 4, 24, hex('#3a3a3a'));
    c.rect(x - 20, 24, 44, 10, hex('#e8e0c8'));
    if (t.dark > 0) c.ellipse(x - 140, 300, 300, 200, hex('#ffe8a0', Math.round(40 * t.dark + 10)));
  }
  return c;
}
