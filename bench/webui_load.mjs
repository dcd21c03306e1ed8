// Chromium's side of velmar_bench_webui_load: loads each page in a fresh profile, rounds times in
// turn, and prints the medians of the bytes received and of the time from navigation start to the
// first rendered conversation list, with their ratios (UI / minimal page).
//
// Usage: node webui_load.mjs UI_URL MINIMAL_URL ROUNDS
import { launchChromium } from '../tests/e2e/browser/chromium.mjs';

const [uiURL, minimalURL, roundsText] = process.argv.slice(2);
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
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.__listAt !== undefined);
  const ms = await page.evaluate(() => window.__listAt);
  // Calls the page makes after its list shows (the polls) belong to the load as well.
  await page.waitForLoadState('networkidle');
  await context.close();
  return { bytes, ms };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const samples = { ui: [], minimal: [] };
try {
  await load(uiURL);
  await load(minimalURL);
  for (let i = 0; i < rounds; i++) {
    samples.ui.push(await load(uiURL));
    samples.minimal.push(await load(minimalURL));
  }
} finally {
  await browser.close();
}
const summary = (list) => ({ bytes: median(list.map((s) => s.bytes)), ms: median(list.map((s) => s.ms)) });
const ui = summary(samples.ui);
const minimal = summary(samples.minimal);
console.log(`rounds ${rounds} (medians, after one warm-up load of each)`);
console.log(`web UI       ${ui.bytes} bytes  ${ui.ms.toFixed(1)} ms to the conversation list`);
console.log(`minimal page ${minimal.bytes} bytes  ${minimal.ms.toFixed(1)} ms to its list`);
console.log(`ratio        bytes ${(ui.bytes / minimal.bytes).toFixed(1)}x  time ${(ui.ms / minimal.ms).toFixed(1)}x`);
