// The office's furniture and the page's small pictures: workstations (a desk, the chairman's desk,
// the task board, the door), the badges of the characters' states, icons, the artwork of the
// settings navigation and the desktop pet.
import { Canvas, hex } from './canvas.mjs';

const wood = hex('#8a5a34');
const woodLight = hex('#a8744a');
const dark = hex('#2a2f3a');
const screen = hex('#5ac8fa');
const paper = hex('#f5f1e6');

export function drawWorkstation(name) {
  if (name === 'desk') {
    // 186×132: the desk seen from above the chair, with a monitor and a keyboard.
    const c = new Canvas(186, 132);
    c.rect(8, 40, 170, 50, woodLight);
    c.rect(8, 86, 170, 8, wood);
    c.rect(14, 94, 8, 34, wood);
    c.rect(164, 94, 8, 34, wood);
    c.rect(70, 6, 50, 34, dark);
    c.rect(74, 10, 42, 26, screen);
    c.rect(90, 40, 10, 6, dark);
    c.rect(66, 56, 56, 10, hex('#d0d4dc'));
    c.rect(130, 52, 16, 14, paper);
    c.ellipse(30, 48, 16, 16, hex('#3f8f4f'));
    return c;
  }
  if (name === 'chairman-desk') {
    const c = new Canvas(240, 150);
    c.rect(6, 50, 228, 60, hex('#5a341e'));
    c.rect(6, 104, 228, 10, hex('#3e2414'));
    c.rect(14, 114, 12, 34, hex('#3e2414'));
    c.rect(214, 114, 12, 34, hex('#3e2414'));
    c.rect(90, 10, 60, 40, dark);
    c.rect(94, 14, 52, 32, screen);
    c.rect(30, 60, 30, 20, paper);
    c.rect(180, 58, 14, 18, hex('#c0392b'));
    return c;
  }
  if (name === 'task-board') {
    const c = new Canvas(200, 140);
    c.rect(0, 0, 200, 120, hex('#6b4a2e'));
    c.rect(8, 8, 184, 104, hex('#f2efe6'));
    const notes = ['#ffd84a', '#8fd3ff', '#ff9f9f', '#a6e3a1', '#d0b0ff'];
    for (let i = 0; i < 10; i++) c.rect(16 + (i % 5) * 36, 18 + Math.floor(i / 5) * 44, 28, 30, hex(notes[(i * 3) % 5]));
    c.rect(30, 120, 8, 20, hex('#6b4a2e'));
    c.rect(162, 120, 8, 20, hex('#6b4a2e'));
    return c;
  }
  // The door to the office navigator.
  const c = new Canvas(110, 190);
  c.rect(0, 0, 110, 190, hex('#5a4030'));
  c.rect(8, 8, 94, 182, hex('#9a6a44'));
  c.rect(16, 18, 78, 70, hex('#8a5c3a'));
  c.rect(16, 100, 78, 80, hex('#8a5c3a'));
  c.ellipse(80, 96, 10, 10, hex('#e0c060'));
  return c;
}

// A 16×16 badge per state, shown above a character.
export function drawStateBadge(state) {
  const c = new Canvas(16, 16);
  const colours = { idle: '#9aa5b1', selected: '#ffd84a', working: '#4a9eff', thinking: '#b48aff', sleeping: '#5a6b8a', walking: '#6ad08a', loafing: '#ff9f5a', coffee: '#8a5a34', daze: '#f0c040', tidying: '#50b0a0' };
  c.ellipse(0, 0, 16, 16, hex(colours[state] ?? '#9aa5b1'));
  c.ellipse(5, 5, 6, 6, hex('#ffffff', 200));
  return c.scaled(2);
}

const glyphs = {
  music: ['..XXXXX.', '..X...X.', '..X...X.', '..X...X.', '.XX..XX.', 'XXX.XXX.', 'XX..XX..', '........'],
  door: ['.XXXXXX.', '.X....X.', '.X....X.', '.X...XX.', '.X....X.', '.X....X.', '.XXXXXX.', '........'],
  board: ['XXXXXXXX', 'X.XX.XXX', 'X......X', 'X.XX.X.X', 'X......X', 'XXXXXXXX', '.X....X.', '........'],
  workspace: ['XXX.....', 'XXXXXXXX', 'X......X', 'X......X', 'X......X', 'XXXXXXXX', '........', '........'],
  desk: ['........', '..XXXX..', '..X..X..', 'XXXXXXXX', 'X......X', 'X......X', '........', '........'],
  terminal: ['XXXXXXXX', 'X......X', 'X.X....X', 'X..X...X', 'X.X..XXX', 'X......X', 'XXXXXXXX', '........'],
  files: ['XXXX....', 'X..XX...', 'X...XX..', 'X....X..', 'X....X..', 'X....X..', 'XXXXXX..', '........'],
  git: ['.X......', '.X...X..', '.X..X...', '.XXX....', '.X......', '.X......', 'XXX.....', '........'],
  positions: ['..XX....', '..XX..XX', '......XX', '.XXXX...', '.XXXX.XX', '......XX', '........', '........'],
};

export function drawIcon(name) {
  const c = new Canvas(8, 8);
  glyphs[name].forEach((row, y) => [...row].forEach((cell, x) => cell === 'X' && c.plot(x, y, hex('#2a3550'))));
  return c.scaled(4);
}

// 64×40 artwork for a settings section: a tile in the section's colour with a small mark.
export function drawSectionArt(key) {
  let h = 0;
  for (const ch of key) h = (h * 31 + ch.charCodeAt(0)) >>> 0;
  const colours = ['#4a7fd0', '#d0704a', '#4aa070', '#8a5ad0', '#d0a04a', '#4ab0c0', '#c04a8a'];
  const c = new Canvas(64, 40);
  c.rect(0, 0, 64, 40, hex(colours[h % colours.length]));
  c.rect(4, 4, 56, 32, hex('#ffffff', 40));
  for (let i = 0; i < 4; i++) c.rect(10 + i * 12, 28 - ((h >> (i * 3)) % 16), 8, 4 + ((h >> (i * 3)) % 16), hex('#ffffff', 170));
  return c;
}

// The desktop pet, a round helper, 48×48 drawn twice its size.
export function drawPet(mood) {
  const c = new Canvas(48, 48);
  c.ellipse(6, 40, 36, 6, hex('#000000', 60));
  c.ellipse(6, 8, 36, 34, hex('#7ac8ff'));
  c.ellipse(12, 12, 14, 10, hex('#ffffff', 110));
  const eyes = mood === 'sleeping' ? 1 : 4;
  c.rect(16, 22, 4, eyes, dark);
  c.rect(28, 22, 4, eyes, dark);
  if (mood === 'talking') c.ellipse(20, 30, 8, 6, hex('#b0405a'));
  else c.rect(21, 31, 6, 1, dark);
  if (mood === 'listening') {
    c.rect(2, 18, 4, 12, hex('#ffd84a'));
    c.rect(42, 18, 4, 12, hex('#ffd84a'));
  }
  return c.scaled(2);
}
