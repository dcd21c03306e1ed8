// Debian's chromium under playwright-core, as every browser test starts it: headless, with a fresh
// profile, and with nothing of its own that talks to the network.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

export function launchChromium(extraArgs = []) {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  return chromium.launch({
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
}
