// Moving a page's paused clock (playwright's) on in small steps, letting the page's API requests
// end between the steps, so that a poll due in a step is answered (and taken in, on a timer of the
// page's own, in the next) before the clock moves past the next one, however slow the machine.
// Event streams stay open and are not waited for.
import { sleep } from './velmar_fixture.mjs';

// The function that moves the clock of page (in context) on by ms milliseconds.
export function clockStepper(context, page) {
  const inFlight = new Set();
  const apiRequest = (r) => new URL(r.url()).pathname.startsWith('/api/') && !new URL(r.url()).pathname.endsWith('/events');
  context.on('request', (r) => apiRequest(r) && inFlight.add(r));
  context.on('requestfinished', (r) => inFlight.delete(r));
  context.on('requestfailed', (r) => inFlight.delete(r));
  return async (ms) => {
    for (let done = 0; done < ms; done += 100) {
      await page.clock.runFor(Math.min(100, ms - done));
      await sleep(5);
      while (inFlight.size > 0) await sleep(5);
    }
  };
}
