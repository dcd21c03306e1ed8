// Draws all of the page's art into a build folder: the office backgrounds of every office style
// and time of day with their "time-themes" manifest, the office sprites (portraits by appearance,
// state badges, character sheets, the standing figures, workstations) with their two manifests,
// the icons, the settings navigation artwork and the desktop pet's pictures. Nothing is fetched and
// nothing is random, so two runs write the same bytes.
//
// Usage: node scripts/generate-art.mjs BUILD_FOLDER
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { drawBackground } from './art/background.mjs';
import { drawCharacter, drawPortrait, drawStandingFigure } from './art/character.mjs';
import { drawIcon, drawPet, drawSectionArt, drawStateBadge, drawWorkstation } from './art/objects.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const catalog = JSON.parse(readFileSync(join(here, '../src/office/artCatalog.json'), 'utf8'));

export const allAppearances = () => [...catalog.appearances.employee, ...catalog.appearances.assistant, ...catalog.appearances.chairman];

// Every file the generator writes, by its path under the build folder, with its bytes made on demand.
export function artFiles() {
  const files = new Map();
  const png = (path, draw) => files.set(path, () => draw().png());
  const json = (path, value) => files.set(path, () => Buffer.from(JSON.stringify(value, null, 2) + '\n'));
  const { width, height } = catalog.sprite;

  const themes = { times: catalog.times, width: 1536, height: 960, styles: {} };
  for (const style of catalog.officeStyles) {
    themes.styles[style] = {};
    for (const time of catalog.times) {
      const path = `assets/time-themes/${style}/${time.key}.png`;
      themes.styles[style][time.key] = '/' + path;
      png(path, () => drawBackground(style, time.key));
    }
  }
  json('assets/time-themes/manifest.json', themes);

  const sprites = 'assets/office-sprites';
  const assets = { appearances: {}, stateBases: {}, workstations: {} };
  for (const appearance of allAppearances()) {
    const female = catalog.female.includes(appearance);
    const base = `${sprites}/character-bases/${appearance}.png`;
    const standing = `${sprites}/characters/${appearance}/standing/character-${appearance}-standing.png`;
    png(base, () => drawPortrait(appearance, female));
    png(standing, () => drawStandingFigure(appearance, female));
    const states = {};
    for (const state of catalog.sheetStates) {
      const path = `${sprites}/characters/${appearance}/${state}/character-${appearance}-${state}.png`;
      states[state] = '/' + path;
      png(path, () => drawCharacter(appearance, female, state));
    }
    assets.appearances[appearance] = { base: '/' + base, standing: '/' + standing, states };
  }
  for (const state of catalog.sheetStates) {
    const path = `${sprites}/character-state-bases/${state}.png`;
    assets.stateBases[state] = '/' + path;
    png(path, () => drawStateBadge(state));
  }
  for (const name of catalog.workstations) {
    const path = `${sprites}/workstations/${name}.png`;
    assets.workstations[name] = '/' + path;
    png(path, () => drawWorkstation(name));
  }
  json(`${sprites}/character-asset-manifest.json`, assets);

  const animation = {
    frameWidth: width,
    frameHeight: height,
    directions: catalog.directions,
    states: Object.fromEntries(catalog.sheetStates.map((s) => [s, { frames: catalog.frames, fps: s === 'sleeping' ? 3 : catalog.fps }])),
  };
  json(`${sprites}/character-animation-manifest.json`, animation);

  for (const name of catalog.icons) png(`assets/icons/${name}.png`, () => drawIcon(name));
  for (const key of catalog.settingsSections) png(`assets/settings-nav/${key}.png`, () => drawSectionArt(key));
  for (const mood of catalog.petMoods) png(`assets/desktop-pet/pet-${mood}.png`, () => drawPet(mood));
  return files;
}

export function writeArt(folder) {
  for (const [path, bytes] of artFiles()) {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), bytes());
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [folder] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node scripts/generate-art.mjs BUILD_FOLDER');
    process.exit(2);
  }
  writeArt(folder);
}
