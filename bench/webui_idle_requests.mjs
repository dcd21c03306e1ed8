// What an idle page costs the program: the API requests of a page with one team open, counted by
// path, while the page is shown and while it is hidden. Run by hand; prints the counts.
//
// Usage: node webui_idle_requests.mjs VELMAR_BINARY SHOWN_SECONDS HIDDEN_SECONDS
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from '../tests/e2e/browser/chromium.mjs';
import { freePort, sleep, startVelmar } from '../tests/e2e/browser/velmar_fixture.mjs';

const [velmarBinary, shownText, hiddenText] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), 'velmar-idle-'));
const workspace = join(home, 'workspace');
mkdirSync(workspace);
const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const velmar = await startVelmar(velmarBinary, home, port, [
  'company:',
  '  name: Acme',
  '  owner:',
  '    name: Li',
  '    locked: true',
  '  assistant:',
  '    generated: true',
  'model:',
  '  defaultModel: scripted/test-model',
  '  providers:',
  '    - name: scripted',
  '      baseUrl: http://127.0.0.1:9/v1',
  '      models: [test-model]',
  '      enabled: true',
]);
const browser = await launchChromium();
try {
  const created = await fetch(`${base}/api/conversations`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ creation_mode: 'template', team_template_id: 'dev', workspace_path: workspace, workspace_roots: [], title: '空闲团队' }),
  });
  if (!created.ok) throw new Error(`POST /api/conversations answered ${created.status}`);
  const context = await browser.newContext();
  await context.addInitScript(() => localStorage.setItem('velmar-first-team-creation-deferred', 'true'));
  const page = await context.newPage();
  let counts = new Map();
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname;
    const key = path.replace(/\/conv-[^/]+/, '/{id}');
    if (path.startsWith('/api/')) counts.set(key, (counts.get(key) ?? 0) + 1);
  });
  const report = (label) => {
    const total = [...counts.values()].reduce((a, b) => a + b, 0);
    console.log(`${label}: ${total} requests`);
    for (const [path, n] of [...counts].sort()) console.log(`  ${n}\t${path}`);
    counts = new Map();
  };
  await page.goto(`${base}/`);
  await page.waitForSelector('.conversation-header h1:has-text("空闲团队")');
  await sleep(Number(shownText) * 1000);
  report(`shown ${shownText} s (with the page load)`);
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
  });
  // What was under way when the page was hidden is no request of the hidden page.
  counts = new Map();
  await sleep(Number(hiddenText) * 1000);
  report(`hidden ${hiddenText} s`);
} finally {
  await browser.close();
  velmar.kill('SIGTERM');
  await new Promise((resolve) => velmar.once('exit', resolve));
  rmSync(home, { recursive: true, force: true });
}
