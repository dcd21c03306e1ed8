// What an idle page costs the program: the API requests and the bytes the browser receives in a
// minute, with a company that has worked for a while (company_with_history.mjs) open in chromium,
// for an idle chat (the team's conversation open) and an idle team office, and the requests of the
// hidden page. Given a reference build of velmar (the one before a change), it runs the same with
// it first and prints each figure beside the reference's, with the ratio. Run by hand.
//
// Bytes are what chromium received for the page's API requests (headers and bodies as they came
// over the wire, so compressed where the answer was), requests made in the window.
//
// Usage: node webui_idle_requests.mjs MODEL_SERVER VELMAR [REFERENCE_VELMAR] [SECONDS] [HIDDEN_SECONDS]
// (MODEL_SERVER is tests/support's openai_script_server of a build; 60 and 20 seconds by default.)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from '../tests/e2e/browser/chromium.mjs';
import { companyConfig, pageOnConversation, setUpCompanyWithHistory } from '../tests/e2e/browser/company_with_history.mjs';
import { freePort, sleep, startModelServer, startVelmar, stopProgram } from '../tests/e2e/browser/velmar_fixture.mjs';

const [modelServerBinary, velmarBinary, referenceArg, secondsText, hiddenText] = process.argv.slice(2);
// A number in the third place is the seconds of a run without a reference.
const reference = referenceArg && Number.isNaN(Number(referenceArg)) ? referenceArg : null;
const seconds = Number(reference ? secondsText : referenceArg) || 60;
const hiddenSeconds = Number(reference ? hiddenText : secondsText) || 20;

// The API traffic of a page: requests by path (conversation IDs folded) and bytes received.
function watchTraffic(cdp) {
  const requests = new Map();
  let window = null;
  cdp.on('Network.requestWillBeSent', (e) => {
    const url = new URL(e.request.url);
    if (!window || !url.pathname.startsWith('/api/')) return;
    const path = url.pathname.replace(/\/conv-[^/]+/, '/{id}');
    requests.set(e.requestId, { path, bytes: 0, window });
    window.count.set(path, (window.count.get(path) ?? 0) + 1);
  });
  cdp.on('Network.dataReceived', (e) => {
    const r = requests.get(e.requestId);
    if (r) r.bytes += e.encodedDataLength;
  });
  cdp.on('Network.loadingFinished', (e) => {
    const r = requests.get(e.requestId);
    if (r) r.bytes = Math.max(r.bytes, e.encodedDataLength);
  });
  return {
    start() {
      window = { count: new Map() };
    },
    // The window's figures, scaled to a minute.
    stop(windowSeconds) {
      const w = window;
      window = null;
      const perMinute = (n) => (n * 60) / windowSeconds;
      const ours = [...requests.values()].filter((r) => r.window === w);
      const bytes = new Map();
      for (const r of ours) bytes.set(r.path, (bytes.get(r.path) ?? 0) + r.bytes);
      return {
        requests: perMinute(ours.length),
        bytes: perMinute(ours.reduce((a, r) => a + r.bytes, 0)),
        paths: [...w.count].sort().map(([path, n]) => ({ path, requests: perMinute(n), bytes: perMinute(bytes.get(path) ?? 0) })),
      };
    },
  };
}

async function measure(binary) {
  const home = mkdtempSync(join(tmpdir(), 'velmar-idle-'));
  const model = await startModelServer(modelServerBinary);
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const velmar = await startVelmar(binary, home, port, companyConfig(model.baseURL));
  const browser = await launchChromium();
  try {
    const { team } = await setUpCompanyWithHistory(base, model.baseURL, home);
    const { page, cdp } = await pageOnConversation(browser, team.id);
    const traffic = watchTraffic(cdp);
    const result = {};

    await page.goto(`${base}/`);
    await page.waitForSelector('.conversation-header h1:has-text("空闲团队")');
    // What the opening of a screen reads is no cost of the idle screen.
    await sleep(3000);
    traffic.start();
    await sleep(seconds * 1000);
    result.chat = traffic.stop(seconds);

    await page.click('.main-nav button:has-text("办公室")');
    await page.click('button[aria-label="办公室导航"]');
    await page.click(`.office-navigator button[data-office-target="${team.id}"]`);
    await page.waitForSelector(`section.office[data-conversation-id="${team.id}"]`);
    await sleep(3000);
    traffic.start();
    await sleep(seconds * 1000);
    result.office = traffic.stop(seconds);

    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
    });
    // What was under way when the page was hidden is no request of the hidden page.
    await sleep(500);
    traffic.start();
    await sleep(hiddenSeconds * 1000);
    result.hidden = traffic.stop(hiddenSeconds);
    return result;
  } finally {
    await browser.close();
    await stopProgram(velmar);
    model.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(3)}x` : '-');
function report(label, figures, ref) {
  const against = (value, refValue, format) => (ref ? `${format(value)} (reference ${format(refValue)}, ${ratio(value, refValue)})` : format(value));
  console.log(`${label}: ${against(figures.requests, ref?.requests, (n) => `${n.toFixed(1)} requests`)} a minute, ${against(figures.bytes, ref?.bytes, kb)} a minute`);
  for (const p of figures.paths) console.log(`  ${p.requests.toFixed(1)}\t${kb(p.bytes)}\t${p.path}`);
  if (ref) {
    console.log('  reference:');
    for (const p of ref.paths) console.log(`  ${p.requests.toFixed(1)}\t${kb(p.bytes)}\t${p.path}`);
  }
}

const before = reference ? await measure(reference) : null;
const after = await measure(velmarBinary);
console.log(`idle page, ${seconds} s shown per screen and ${hiddenSeconds} s hidden, per minute`);
report('idle chat', after.chat, before?.chat);
report('idle team office', after.office, before?.office);
report('hidden page', after.hidden, before?.hidden);
