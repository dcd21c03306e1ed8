// Writes src/live/eventTypes.generated.ts from the event types of internal/domain/event.h, so that
// the page listens for the names the program sends. Run before every type check, build and test
// (by CMake and the npm scripts); the file is rewritten only when its text changes.
//
// Usage: node scripts/event-types.mjs [EVENT_HEADER] [OUTPUT]
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
export const DEFAULT_HEADER = join(web, '../internal/domain/event.h');
export const DEFAULT_OUTPUT = join(web, 'src/live/eventTypes.generated.ts');

// Each `inline constexpr std::string_view kEventName = "value";` as [Name, value], in header order.
export function eventTypesOf(header) {
  const found = [...header.matchAll(/inline constexpr std::string_view kEvent(\w+) = "([^"]+)";/g)].map((m) => [m[1], m[2]]);
  if (found.length === 0) throw new Error('no kEvent constants found');
  return found;
}

export function eventTypesModule(header) {
  const entries = eventTypesOf(header).map(([name, value]) => `  ${name}: '${value}',`);
  return [
    '// Generated from internal/domain/event.h by scripts/event-types.mjs; not kept in git.',
    '// The keys are the names of the kEvent constants without their "kEvent".',
    'export const EventType = {',
    ...entries,
    '} as const;',
    '',
  ].join('\n');
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const [header = DEFAULT_HEADER, output = DEFAULT_OUTPUT] = process.argv.slice(2);
  const text = eventTypesModule(readFileSync(header, 'utf8'));
  let old = null;
  try {
    old = readFileSync(output, 'utf8');
  } catch {
    // not written yet
  }
  if (old !== text) {
    // Two builds may write at once: each writes a file of its own and moves it into place.
    const temporary = `${output}.${process.pid}.tmp`;
    writeFileSync(temporary, text);
    renameSync(temporary, output);
  }
}
