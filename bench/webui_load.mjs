// Chromium's side of velmar_bench_webui_load: loads each page in a fresh profile, rounds times in
// turn, and prints the medians of the bytes received and of the time from navigation start to the
// first rendered conversation list, with their ratios (UI / minimal page); then what a reload of
// the UI fetched: the files that came again in full, those revalidated (304) and those the cache
// gave without asking.
//
// Usage: node webui_load.mjs UI_URL MINIMAL_URL ROUNDS [UNCOMPRESSED_UI_URL]
// The last, when given, is the same UI served without its compressed copies, loaded in turn too.
import { launchChromium } from '../tests/e2e/browser/chromium.mjs';

const [uiURL, minimalURL, roundsText, plainURL] = process.argv.slice(2);
const rounds = Number(roundsText) || 10;
const browser = await launchChromium();

// The time, from navigation start, at which the list first shows as loaded.
const watchList = () => {
  const seen = () => {
    if (window.__listAt === undefined && document.querySelector('.conversation-list[data-loaded="true"]')) {
      window.__listAt = performance.now();
    }
  };
  new MutationObserver(seen).observe(document, { subtree: true, childList: true, attributes: true });
  document.addEventListener('DOMContentLoaded', seen);
};

async function load(url) {
  const context = await browser.newContext();
  // The chairman put off creating a first team, so that the page opens on the conversation list.
  await context.addInitScript(() => localStorage.setItem('velmar-first-team-creation-deferred', 'true'));
  await context.addInitScript(watchList);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  let bytes = 0;
  cdp.on('Network.loadingFinished', (e) => (bytes += e.encodedDataLength));
  // The files (not API calls) of a reload, by request: the status that came over the wire (none
  // when the cache answered) and the bytes.
  let files = null;
  cdp.on('Network.requestWillBeSent', (e) => {
    if (files && !new URL(e.request.url).pathname.startsWith('/api/')) files.set(e.requestId, { status: 0, bytes: 0 });
  });
  cdp.on('Network.responseReceivedExtraInfo', (e) => {
    const f = files?.get(e.requestId);
    if (f) f.status = e.statusCode;
  });
  cdp.on('Network.loadingFinished', (e) => {
    const f = files?.get(e.requestId);
    if (f) f.bytes = e.encodedDataLength;
  });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.__listAt !== undefined);
  const ms = await page.evaluate(() => window.__listAt);
  // Calls the page makes after its list shows (the polls) belong to the load as well.
  await page.waitForLoadState('networkidle');
  files = new Map();
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => window.__listAt !== undefined);
  await page.waitForLoadState('networkidle');
  const reloaded = [...files.values()];
  const reload = {
    fetched: reloaded.filter((f) => f.status !== 0 && f.status !== 304).length,
    revalidated: reloaded.filter((f) => f.status === 304).length,
    cached: reloaded.filter((f) => f.status === 0).length,
    bytes: reloaded.reduce((a, f) => a + f.bytes, 0),
  };
  await context.close();
  return { bytes, ms, reload };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const samples = { ui: [], minimal: [], plain: [] };
try {
  await load(uiURL);
  await load(minimalURL);
  if (plainURL) await load(plainURL);
  for (let i = 0; i < rounds; i++) {
    samples.ui.push(await load(uiURL));
    samples.minimal.push(await load(minimalURL));
    if (plainURL) samples.plain.push(await load(plainURL));
  }
} finally {
  await browser.close();
}
const summary = (list) => ({
  bytes: median(list.map((s) => s.bytes)),
  ms: median(list.map((s) => s.ms)),
  reload: Object.fromEntries(['fetched', 'revalidated', 'cached', 'bytes'].map((k) => [k, median(list.map((s) => s.reload[k]))])),
});
const ui = summary(samples.ui);
const minimal = summary(samples.minimal);
console.log(`rounds ${rounds} (medians, after one warm-up load of each)`);
console.log(`web UI       ${ui.bytes} bytes  ${ui.ms.toFixed(1)} ms to the conversation list`);
if (plainURL) {
  const plain = summary(samples.plain);
  console.log(`uncompressed ${plain.bytes} bytes  ${plain.ms.toFixed(1)} ms to the conversation list`);
  console.log(`compressed / uncompressed  bytes ${(ui.bytes / plain.bytes).toFixed(2)}x  time ${(ui.ms / plain.ms).toFixed(2)}x`);
}
console.log(`minimal page ${minimal.bytes} bytes  ${minimal.ms.toFixed(1)} ms to its list`);
console.log(`ratio        bytes ${(ui.bytes / minimal.bytes).toFixed(1)}x  time ${(ui.ms / minimal.ms).toFixed(1)}x`);
console.log(`reload of the web UI: ${ui.reload.fetched} files fetched again, ${ui.reload.revalidated} revalidated (304), ${ui.reload.cached} from the cache, ${ui.reload.bytes} bytes`);
