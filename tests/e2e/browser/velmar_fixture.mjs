// The programs a browser test drives: the scriptable model server and velmar itself, each started
// on a loopback port with state in the given home folder.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Ends a program the test started and waits for it to exit, so that its files can be removed.
export function stopProgram(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  return exited;
}

// The model server program; queue() adds one script (the forms of openai_script_json.h).
export async function startModelServer(binary) {
  const child = spawn(binary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`model server exited with ${code}`)));
  });
  const baseURL = line.replace(/^LISTENING /, '').trim();
  const root = baseURL.replace(/\/v1$/, '');
  const post = (path, body) => fetch(root + path, { method: 'POST', body: JSON.stringify(body ?? {}) }).then((r) => r.json());
  return {
    baseURL,
    queue: (script) => post('/control/scripts', script),
    releaseStalls: () => post('/control/release-stalls'),
    requests: () => fetch(`${root}/control/requests`).then((r) => r.json()),
    stop: () => child.kill('SIGTERM'),
  };
}

// The config.yaml lines of a company past its first-run setup (so that "/" opens on its
// conversations) whose one model is the scripted server's "test-model". Without assistantGenerated
// the executive assistant is still to be made, as the first-run generation does.
export function scriptedCompanyConfig(modelBaseURL, ownerLines = [], { assistantGenerated = true } = {}) {
  return [
    'company:',
    '  name: Acme',
    '  owner:',
    '    name: Li',
    ...ownerLines,
    '    locked: true',
    ...(assistantGenerated ? ['  assistant:', '    generated: true'] : []),
    'model:',
    '  defaultModel: scripted/test-model',
    '  providers:',
    '    - name: scripted',
    `      baseUrl: ${modelBaseURL}`,
    '      models: [test-model]',
    '      enabled: true',
  ];
}

// The first value read gives that is not empty, read every 50 ms for at most ms.
export async function waitForState(what, read, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// velmar with the given config.yaml lines (none: a fresh install), once /health answers; extraEnv
// adds to its environment (a display for its dialogs).
export async function startVelmar(binary, home, port, configLines = null, extraEnv = {}) {
  mkdirSync(join(home, '.velmar'), { recursive: true, mode: 0o700 });
  if (configLines) writeFileSync(join(home, '.velmar', 'config.yaml'), [...configLines, ''].join('\n'), { mode: 0o600 });
  const child = spawn(binary, [], {
    env: { HOME: home, PATH: '/usr/bin:/bin', VELMAR_HOST: '127.0.0.1', VELMAR_PORT: String(port), ...extraEnv },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  for (let i = 0; i < 500; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/health`)).ok) return child;
    } catch {
      // not listening yet
    }
    await sleep(20);
  }
  throw new Error('velmar did not answer /health');
}
