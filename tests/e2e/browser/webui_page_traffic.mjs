// What the page fetches, in chromium against the running velmar and the scriptable model server,
// with a company that has some history (company_with_history.mjs): the first load takes the hashed
// bundles as immutable and the rest with entity tags, large JSON answers arrive compressed, the
// diagnostics screen is a chunk of its own loaded when it opens, a reload fetches no file that
// did not change (each comes from the cache or is revalidated with 304), and an idle team office
// makes only the polls of the page's poll table, at their intervals, on a paused clock moved by the
// script.
//
// Runs under ctest through e2e_browser_test (webui_test.cpp).
//
// Usage: node webui_page_traffic.mjs VELMAR_BINARY OPENAI_SCRIPT_SERVER_BINARY
// Prints "ok <case>" or "FAIL <case>: <detail>" per check and exits 1 when any check failed.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from './chromium.mjs';
import { clockStepper } from './clock_steps.mjs';
import { companyConfig, pageOnConversation, setUpCompanyWithHistory } from './company_with_history.mjs';
import { freePort, startModelServer, startVelmar, stopProgram } from './velmar_fixture.mjs';

const [velmarBinary, modelServerBinary] = process.argv.slice(2);
const failures = [];
const check = (name, ok, detail = '') => {
  console.log(ok ? `ok ${name}` : `FAIL ${name}: ${detail}`);
  if (!ok) failures.push(name);
};

const home = mkdtempSync(join(tmpdir(), 'velmar-traffic-'));
let model = null;
let velmar = null;
let browser = null;
try {
  model = await startModelServer(modelServerBinary);
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  velmar = await startVelmar(velmarBinary, home, port, companyConfig(model.baseURL));
  const { office, team } = await setUpCompanyWithHistory(base, model.baseURL, home, { officeTurns: 2, teamTurns: 2 });
  browser = await launchChromium();
  const pathOf = (url) => new URL(url).pathname;
  const isAPI = (url) => pathOf(url).startsWith('/api/');

  // The first load and a reload, in one profile and so one cache.
  {
    const { context, page, cdp } = await pageOnConversation(browser, team.id);
    let fetched = new Map();
    const fromCache = new Set();
    cdp.on('Network.requestWillBeSent', (e) => {
      if (!isAPI(e.request.url) && e.request.url.startsWith(base)) fetched.set(e.requestId, { path: pathOf(e.request.url), status: 0, headers: {} });
    });
    cdp.on('Network.requestServedFromCache', (e) => fromCache.add(e.requestId));
    cdp.on('Network.responseReceived', (e) => {
      const f = fetched.get(e.requestId);
      if (!f) return;
      f.headers = Object.fromEntries(Object.entries(e.response.headers).map(([k, v]) => [k.toLowerCase(), v]));
      f.cached = e.response.fromDiskCache || fromCache.has(e.requestId);
    });
    // The status as it came over the wire: a revalidated file reads as 200 to the page, 304 here.
    cdp.on('Network.responseReceivedExtraInfo', (e) => {
      const f = fetched.get(e.requestId);
      if (f) f.status = e.statusCode;
    });
    const openOffice = async () => {
      await page.click('.main-nav button:has-text("办公室")');
      await page.waitForSelector('section.office .office-agent');
      await page.waitForLoadState('networkidle');
    };
    const turnPage = page.waitForResponse((r) => pathOf(r.url()) === `/api/conversations/${team.id}`);
    await page.goto(`${base}/`);
    await page.waitForSelector('.conversation-header h1:has-text("空闲团队")');
    const turns = await turnPage;
    await page.waitForLoadState('networkidle');
    await openOffice();

    const first = [...fetched.values()];
    const bundles = first.filter((f) => /^\/assets\/[^/]+-[A-Za-z0-9_-]{8}\.(js|css)$/.test(f.path));
    check('the first load takes a script bundle and a style sheet', bundles.some((f) => f.path.endsWith('.js')) && bundles.some((f) => f.path.endsWith('.css')), first.map((f) => f.path).join(' '));
    check('the bundles are immutable for a year', bundles.every((f) => f.headers['cache-control'] === 'public, max-age=31536000, immutable' && f.headers.etag), JSON.stringify(bundles.map((f) => f.headers)));
    const entry = first.find((f) => f.path === '/');
    check('the entry page is revalidated by its entity tag', entry?.headers['cache-control'] === 'no-cache' && /^"[0-9a-f]{32}"$/.test(entry?.headers.etag ?? ''), JSON.stringify(entry?.headers));
    const art = first.filter((f) => f.path.endsWith('.png'));
    check('the art is revalidated by its entity tag', art.length > 0 && art.every((f) => f.headers['cache-control'] === 'no-cache' && f.headers.etag), JSON.stringify(art[0]?.headers));
    check('no diagnostics chunk with the first load', !first.some((f) => /\/assets\/Diagnostics-/.test(f.path)), first.map((f) => f.path).join(' '));
    const turnHeaders = await turns.allHeaders();
    const turnBody = await turns.body();
    check('a large JSON answer comes gzip-compressed', turnHeaders['content-encoding'] === 'gzip' && turnHeaders.vary === 'Accept-Encoding' && turnBody.length > 4096, `${JSON.stringify(turnHeaders)} ${turnBody.length} bytes`);
    check('and reads as the turns', JSON.parse(turnBody.toString()).turns.length === 2);

    fetched = new Map();
    await page.reload();
    await page.waitForSelector('.conversation-header h1:has-text("空闲团队")');
    await page.waitForLoadState('networkidle');
    await openOffice();
    const again = [...fetched.values()];
    const refetched = again.filter((f) => f.status !== 0 && f.status !== 304);
    check('a reload fetches no unchanged file', again.length > 0 && refetched.length === 0, JSON.stringify(refetched.map((f) => `${f.status} ${f.path}`)));
    const bundlesAgain = again.filter((f) => bundles.some((b) => b.path === f.path));
    check('the bundles come from the cache without asking', bundlesAgain.length === bundles.length && bundlesAgain.every((f) => f.cached && f.status === 0), JSON.stringify(again.map((f) => `${f.status} ${f.cached} ${f.path}`)));

    // The diagnostics screen brings its chunk when it opens.
    const chunk = page.waitForRequest((r) => /\/assets\/Diagnostics-[A-Za-z0-9_-]{8}\.js$/.test(pathOf(r.url())));
    await page.click('.main-nav button:has-text("公司管理")');
    await page.click('.section-nav button[data-section="observability"]');
    await chunk;
    await page.waitForSelector('.section-body[data-open-section="observability"] .diagnostics');
    check('the diagnostics chunk loads with its screen', true);
    await context.close();
  }

  // The idle office of the team: only the polls of the poll table, on a paused clock.
  {
    const context = await browser.newContext();
    await context.addInitScript(() => localStorage.setItem('velmar-first-team-creation-deferred', 'true'));
    await context.clock.install();
    await context.clock.pauseAt(new Date('2026-03-02T09:00:00+08:00'));
    const page = await context.newPage();
    const advance = clockStepper(context, page);
    let seen = null;
    context.on('request', (r) => {
      if (seen && isAPI(r.url())) seen.push(`${r.method()} ${pathOf(r.url())}`);
    });
    await page.goto(`${base}/`);
    await page.waitForSelector('.conversation-list');
    await page.click('.main-nav button:has-text("办公室")');
    await page.click('button[aria-label="办公室导航"]');
    await page.click(`.office-navigator button[data-office-target="${team.id}"]`);
    await page.waitForSelector(`section.office[data-conversation-id="${team.id}"] .office-agent`);
    await advance(2000);
    seen = [];
    const windowMs = 18000;
    await advance(windowMs);
    const counts = new Map();
    for (const r of seen) counts.set(r, (counts.get(r) ?? 0) + 1);
    const polls = [
      [`GET /api/conversations/${office.id}`, 1800],
      ['GET /api/message-notices/summary', 3000],
      ['GET /api/permissions/summary', 5000],
      ['GET /api/company/active-runs', 1600],
    ];
    const others = [...counts.keys()].filter((r) => !polls.some(([p]) => p === r));
    check('an idle office makes only the named polls', others.length === 0, JSON.stringify(Object.fromEntries(counts)));
    for (const [poll, every] of polls) {
      const n = counts.get(poll) ?? 0;
      const least = Math.floor(windowMs / every);
      check(`${poll} every ${every / 1000} s`, n === least || n === least + 1, `${n} in ${windowMs / 1000} s`);
    }
    await context.close();
  }
} catch (e) {
  check('page traffic', false, e.stack ?? String(e));
} finally {
  await browser?.close();
  await stopProgram(velmar);
  model?.stop();
  rmSync(home, { recursive: true, force: true });
}
console.log(failures.length === 0 ? 'all passed' : `${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
