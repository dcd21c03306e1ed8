// Debian's chromium under playwright-core, as every browser test starts it: headless, with a fresh
// profile, and with nothing of its own that talks to the network.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

// How long a page waits for a state (an element, a text, a request) before the test fails: what a
// page shows within a second on an idle machine can take many times that while the machine runs at
// twice its cores in load. A wait that is met returns at once, whatever the bound.
export const STATE_WAIT_MS = 90000;

export async function launchChromium(extraArgs = []) {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...extraArgs,
    ],
  });
  // Every context, and so every page (newPage makes a context of its own), waits that long unless a
  // wait says otherwise.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(STATE_WAIT_MS);
    return context;
  };
  return browser;
}
