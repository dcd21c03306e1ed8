// Chromium speaking to velmar's live transcription socket: once from velmar's own page, which must
// get its transcripts and the final text, and once from a page of another site, which the program
// must refuse at the handshake.
//
// Usage: node live_transcription.mjs API_PORT OTHER_PAGE_PORT
// Prints one line "RESULT {...}": for each page, whether the socket opened, the events it received
// and the close code.
import { launchChromium } from './chromium.mjs';

const [apiPort, pagePort] = process.argv.slice(2);
const socketURL = `ws://127.0.0.1:${apiPort}/api/audio/transcriptions/stream`;

// Sends a tenth of a second of silence and a stop, then reads until the server closes.
const speak = (url) =>
  new Promise((resolve) => {
    const ws = new WebSocket(url);
    ws.binaryType = 'arraybuffer';
    const seen = { opened: false, events: [], code: 0 };
    ws.onopen = () => {
      seen.opened = true;
      ws.send(new Int16Array(1600).buffer);
      ws.send(JSON.stringify({ type: 'stop' }));
    };
    ws.onmessage = (event) => seen.events.push(JSON.parse(event.data));
    ws.onclose = (event) => {
      seen.code = event.code;
      resolve(seen);
    };
  });

const browser = await launchChromium();
const result = {};
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${apiPort}/`);
  result.ownPage = await page.evaluate(speak, socketURL);
  await page.goto(`http://localhost:${pagePort}/`);
  result.otherSite = await page.evaluate(speak, socketURL);
} finally {
  await browser.close();
}
console.log(`RESULT ${JSON.stringify(result)}`);
