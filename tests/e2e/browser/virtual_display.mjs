// A virtual X display for the program's desktop dialogs (Xvfb), and a user's key press into a
// dialog window on it (xdotool), as tests/support/virtual_display.h does for the C++ tests.
import { execFile, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { sleep } from './velmar_fixture.mjs';

// Starts Xvfb on a display it picks itself; resolves with { name, stop } once it serves.
export async function startDisplay() {
  // -displayfd 1: Xvfb chooses a free display and, once it serves, writes its number to stdout.
  const child = spawn('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', '1024x768x24'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const number = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  const stop = () => {
    if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    return exited;
  };
  return { name: `:${number.trim()}`, stop };
}

const xdotool = (display, args) =>
  new Promise((resolve) => execFile('xdotool', args, { env: { DISPLAY: display, PATH: '/usr/bin:/bin' }, timeout: 20000 }, (error) => resolve(!error)));

// Waits for a visible window whose title contains title, gives it the focus and presses key there,
// again and again until the window has closed: without a window manager GTK ignores keys sent to a
// window without the focus, and a dialog still being mapped can swallow one.
export async function closeWindowWithKey(display, title, key, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const pressed = await xdotool(display, ['search', '--sync', '--onlyvisible', '--name', title, 'windowfocus', '--sync', 'key', key]);
    for (let i = 0; pressed && i < 10; i++) {
      if (!(await xdotool(display, ['search', '--onlyvisible', '--name', title]))) return;
      await sleep(100);
    }
    if (!pressed) await sleep(100);
  }
  throw new Error(`the window "${title}" did not close on ${key}`);
}
