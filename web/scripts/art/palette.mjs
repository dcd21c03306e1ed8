// The colours of each appearance, chosen from fixed lists by the appearance's name, so that every
// style looks different and the same style always looks the same.
import { hex } from './canvas.mjs';

const skins = ['#f4d2b4', '#e9bf98', '#d8a57c', '#f7dcc6'];
const hairs = ['#2b211c', '#5a3a22', '#1d1d2b', '#8a5a2b', '#3c2a4a', '#6b6b6b', '#a0522d', '#141414'];
const shirts = ['#3f7fd0', '#d0543f', '#3fa06a', '#8a5ad0', '#d09a3f', '#3fb5c0', '#c04f8a', '#5a6b7a'];
const trousers = ['#2f3a4f', '#3b3b3b', '#4a3b2f', '#24324a'];

function number(appearance) {
  const digits = appearance.match(/(\d+)$/);
  return digits ? Number(digits[1]) - 1 : 0;
}

export function paletteOf(appearance) {
  const n = number(appearance);
  const role = appearance.split('-')[0];
  // Assistants wear the office's dark suit with a coloured scarf; the chairman a suit and tie.
  const shirt = role === 'assistant' ? ['#2d2f45', '#5b2d45', '#2d4535', '#45402d'][n % 4] : role === 'chairman' ? ['#1f2533', '#3a2430', '#203a33', '#332c1f'][n % 4] : shirts[n % 8];
  const accent = role === 'employee' || role === 'style' ? '#ffffff' : ['#e0b040', '#e06a6a', '#6ac0e0', '#a0e06a'][n % 4];
  return {
    skin: hex(skins[(n + (role === 'chairman' ? 1 : 0)) % skins.length]),
    hair: hex(hairs[(n * 3 + (role === 'assistant' ? 1 : 0)) % hairs.length]),
    shirt: hex(shirt),
    accent: hex(accent),
    trousers: hex(trousers[n % trousers.length]),
    shoes: hex('#1a1a1a'),
    eye: hex('#1b1b24'),
    outline: hex('#1b1b24', 110),
  };
}
