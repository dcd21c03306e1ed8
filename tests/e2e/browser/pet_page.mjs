// The desktop pet's page in chromium, served at https://velmar.localhost/ by request interception as
// the pet window's shell serves it, with a stand-in of the shell's call facility that records every
// call by ID and by name (and fails or holds calls on demand). The page talks to the running velmar
// (with the scriptable model server as its model) or to overviews and transcription sockets the
// test intercepts; playwright's clock drives the page's timers where a case waits for them, and
// chromium's fake microphone plays a WAV made with sox.
//
// Usage: node pet_page.mjs PAGE_FILE PORT VELMAR MODEL_SERVER
//   PAGE_FILE: the page as velmar-pet serves it for http://127.0.0.1:PORT.
// Prints one line "RESULT {...}": each case's name with "ok" or what went wrong.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import net from 'node:net';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from './chromium.mjs';
import { startModelServer, startVelmar, stopProgram } from './velmar_fixture.mjs';

const [pageFile, port, velmarBinary, modelServerBinary] = process.argv.slice(2);
const server = `http://127.0.0.1:${port}`;
const pageURL = 'https://velmar.localhost/';
const pageHTML = readFileSync(pageFile, 'utf8');
const home = mkdtempSync(join(tmpdir(), 'pet-page-'));
const portraitRoute = `${server}/assets/office-sprites/character-bases/*.png`;

// ---- peers

let model = null;
let velmar;
const velmarConfig = () => [
  'company:',
  '  name: Acme',
  '  owner:',
  '    name: Li',
  '    locked: true',
  // the portrait the chairman chose on the first-run screen
  '  assistant:',
  '    appearance: assistant-03',
  'model:',
  '  defaultModel: scripted/test-model',
  '  providers:',
  '    - name: scripted',
  `      baseUrl: ${model.baseURL}`,
  '      models: [test-model]',
  '      enabled: true',
];
// The executive assistant with its office: the pet's stream then follows the office and stays open.
async function generateAssistant() {
  await model.queue({ text: '不是档案' });
  mkdirSync(join(home, 'office'), { recursive: true });
  const made = await fetch(`${server}/api/settings/company/assistant/generate`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ workspace_path: join(home, 'office') }),
  });
  if (made.status !== 201) throw new Error(`generating the assistant answered ${made.status}: ${await made.text()}`);
}
// Started again, velmar keeps the settings it saved (the assistant among them).
const startMain = async () => {
  velmar = await startVelmar(velmarBinary, home, Number(port), velmar === undefined ? velmarConfig() : null);
};

// A server that takes connections and never answers: a transcription socket that never opens.
function silentServer() {
  return new Promise((resolve) => {
    const sockets = [];
    const s = net.createServer((socket) => sockets.push(socket));
    s.listen(0, '127.0.0.1', () => resolve({ port: s.address().port, connections: () => sockets.length, close: () => { sockets.forEach((c) => c.destroy()); s.close(); } }));
  });
}

// An event stream server: the first connection fails, later ones get one event and stay open.
function eventServer(data) {
  return new Promise((resolve) => {
    let connections = 0;
    const open = [];
    const s = http.createServer((req, res) => {
      connections++;
      if (connections === 1) {
        res.writeHead(500).end();
        return;
      }
      res.writeHead(200, { 'content-type': 'text/event-stream', 'access-control-allow-origin': pageURL.slice(0, -1) });
      res.write(`event: desktop_pet.updated\ndata: ${data}\n\n`);
      open.push(res);
    });
    s.listen(0, '127.0.0.1', () => resolve({ url: `http://127.0.0.1:${s.address().port}/`, connections: () => connections, close: () => { open.forEach((r) => r.destroy()); s.close(); } }));
  });
}

// ---- the page

// The shell's call facility: calls recorded as {via, method, args}; options make methods unreachable
// by ID or by name, hold SetInteractionState until released, and answer Reply through velmar's
// endpoint. A method that ran and failed is rejected marked answeredByMethod, as the shell does.
function shellStub(options) {
  const names = {
    0x4E500001: 'Close', 0x4E500002: 'OpenMain', 0x4E500003: 'TraceInteraction', 0x4E500004: 'WindowPosition',
    0x4E500005: 'MoveWindowTo', 0x4E500006: 'BeginWindowDrag', 0x4E500007: 'EndWindowDrag', 0x4E500008: 'Reply',
    0x4E500009: 'SetInteractionState',
  };
  window.__calls = [];
  window.__held = [];
  window.__stub = options;
  window.__traces = () => window.__calls.filter((c) => c.method === 'TraceInteraction' && c.via === 'id')
    .map((c) => ({ event: c.args[0], data: JSON.parse(c.args[1]) }));
  const answer = async (via, method, args) => {
    window.__calls.push({ via, method, args });
    const o = window.__stub;
    if ((via === 'id' ? o.failID : o.failName).includes(method)) throw new Error(`${method} failed by ${via}`);
    if (method === 'WindowPosition') return { x: 100, y: 200 };
    if (method === 'SetInteractionState' && o.holdAreas) await new Promise((resolve) => window.__held.push(resolve));
    if (method === 'Reply' && o.replyTo) {
      const r = await fetch(o.replyTo, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ text: args[0] }) });
      if (!r.ok) throw Object.assign(new Error(`reply answered ${r.status}`), { answeredByMethod: true });
    }
    return null;
  };
  if (options.none) return;
  window.velmarPet = {
    callByID: (id, args) => answer('id', names[id] ?? String(id), args),
    callByName: (name, args) => answer('name', name, args),
  };
}

let browser = null;
let voiceBrowser = null;
let testPNG = null;

async function openPet({ stub = {}, overview = null, storage = null, clock = false, html = pageHTML, voice = false, events = null } = {}) {
  const context = await (voice ? voiceBrowser : browser).newContext({ viewport: { width: 450, height: 310 } });
  const requests = [];
  context.on('request', (r) => requests.push({ url: r.url(), request: r }));
  await context.route(pageURL, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html }));
  await context.route(portraitRoute, (route) =>
    route.fulfill({ status: 200, contentType: 'image/png', headers: { 'Access-Control-Allow-Origin': '*' }, body: testPNG }));
  const state = { overview };
  if (overview) {
    await context.route(`${server}/api/desktop-pet/overview`, (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: JSON.stringify({ overview: state.overview }) }));
    if (!events) {
      await context.route(`${server}/api/desktop-pet/events`, (route) =>
        route.fulfill({
          status: 200, contentType: 'text/event-stream', headers: { 'Access-Control-Allow-Origin': '*' },
          body: `event: desktop_pet.updated\ndata: ${JSON.stringify({ type: 'desktop_pet.updated', overview: state.overview })}\n\n`,
        }));
    }
  }
  if (events) await context.route(`${server}/api/desktop-pet/events`, (route) => route.continue({ url: events }));
  await context.addInitScript(shellStub, { failID: [], failName: [], holdAreas: false, ...stub });
  if (storage) await context.addInitScript((entries) => { if (!sessionStorage.getItem('seeded')) { for (const [k, v] of entries) localStorage.setItem(k, v); sessionStorage.setItem('seeded', '1'); } }, Object.entries(storage));
  const page = await context.newPage();
  // What the page said goes to the log, for a case that fails.
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  page.on('console', (message) => console.error(`page: ${message.text()}`));
  if (clock) await page.clock.install();
  await page.goto(pageURL);
  await page.waitForFunction(() => window.__calls.some((c) => c.args[0] === 'pet-boot') || window.__stub.none);
  return { page, context, requests, state };
}

const traces = (page) => page.evaluate(() => window.__traces());
const calls = (page, method) => page.evaluate((m) => window.__calls.filter((c) => c.method === m), method);
const waitTrace = (page, event, test = '() => true') =>
  page.waitForFunction(([e, t]) => window.__traces().some((x) => x.event === e && new Function('return ' + t)()(x.data)), [event, test]);
const bodyHas = (page, cls) => page.waitForFunction((c) => document.body.classList.contains(c), cls);

function bubble(id, title, content, extra = {}) {
  return { id, title, content, detail: content, status: 'idle', closable: true, ...extra };
}

// ---- cases

const cases = {};

cases.officeAssistant = async () => {
  const expected = (await (await fetch(`${server}/api/desktop-pet/overview`)).json()).overview;
  assert.equal(expected.assistantAppearance, 'assistant-03');

  const { page, context, requests } = await openPet({ stub: { replyTo: `${server}/api/desktop-pet/reply` } });
  // The portrait in anonymous CORS mode: its pixels are read, so the character's box is measured.
  await waitTrace(page, 'interaction-bounds', '(d) => d.characterAlphaReady === true');
  const portrait = requests.find((r) => r.url.includes('/assets/office-sprites/'));
  assert.equal(portrait.url, `${server}/assets/office-sprites/character-bases/${expected.assistantAppearance}.png`);
  assert.equal((await portrait.request.allHeaders()).origin, 'https://velmar.localhost', 'an anonymous CORS request carries the origin');
  const overviewAt = requests.findIndex((r) => r.url === `${server}/api/desktop-pet/overview`);
  const eventsAt = requests.findIndex((r) => r.url === `${server}/api/desktop-pet/events`);
  assert.ok(overviewAt >= 0 && eventsAt > overviewAt, 'the overview first, then the stream');

  // A typed reply of two lines reaches the assistant as one; its long answer becomes a bubble.
  const answer = '今天的日程已经整理好了，上午九点与财务部开会，下午两点审阅新品方案，晚上七点客户晚宴请提前准备好礼品';
  await model.queue({ text: answer });
  await page.click('#character');
  await bodyHas(page, 'reply-open');
  await page.keyboard.type('今天');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('有什么安排');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.bubble-content')?.textContent.endsWith('...'));
  const shown = await page.textContent('.bubble-content');
  assert.equal(shown, [...answer].slice(0, 42).join('') + '...');
  const replies = await calls(page, 'Reply');
  assert.deepEqual(replies.map((c) => [c.via, c.args]), [['id', ['今天 有什么安排']]]);
  await context.close();
};

// Node-side waits for what the page asked of the network.
async function until(test, what) {
  for (const deadline = Date.now() + 90000; Date.now() < deadline; await new Promise((resolve) => setTimeout(resolve, 20))) {
    if (test()) return;
  }
  throw new Error(`timed out waiting for ${what}`);
}

cases.mainProgramAway = async () => {
  await stopProgram(velmar);
  velmar = null;
  const { page, context, requests } = await openPet({ clock: true });
  const count = (path) => requests.filter((r) => r.url === server + path).length;
  await page.waitForFunction(() => document.getElementById('pet-status').textContent === '无法连接 velmar 请确认主程序已经启动。');
  await bodyHas(page, 'error');
  await page.waitForFunction(() => pollTimer !== null && reconnectTimer !== null);
  // The stream again 3 s after each error, the overview every 10 s.
  for (let i = 0; i < 2; i++) {
    const streamed = count('/api/desktop-pet/events');
    await page.clock.runFor(3000);
    await until(() => count('/api/desktop-pet/events') === streamed + 1, 'the stream tried again');
    await page.waitForFunction(() => events === null && reconnectTimer !== null);
  }
  const polled = count('/api/desktop-pet/overview');
  await page.clock.runFor(10000);
  await until(() => count('/api/desktop-pet/overview') >= polled + 1, 'the overview polled');

  // Back up: the first event ends the polling. Time moves in small steps, so that the stream's
  // answer (network, not a timer) can come between them.
  await startMain();
  const connected = () => page.evaluate(() => events !== null && events.readyState === 1 && pollTimer === null);
  for (let i = 0; i < 600 && !(await connected()); i++) await page.clock.runFor(500);
  assert.ok(await connected(), 'the stream is open and the polling ended');
  assert.ok(!(await page.evaluate(() => document.body.classList.contains('error'))));
  const afterEvent = count('/api/desktop-pet/overview');
  await page.clock.runFor(30000);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.equal(count('/api/desktop-pet/overview'), afterEvent, 'no polling once the stream is back');
  await context.close();
};

cases.eventWithoutOverview = async () => {
  const stream = await eventServer('{"type":"desktop_pet.updated"}');
  try {
    const { page, context, requests } = await openPet({ clock: true, overview: { status: 'attention', bubbles: [] }, events: stream.url });
    const count = () => requests.filter((r) => r.url === `${server}/api/desktop-pet/overview`).length;
    await page.waitForFunction(() => pollTimer !== null && reconnectTimer !== null);
    await bodyHas(page, 'attention');
    await page.clock.runFor(3000);
    await until(() => stream.connections() === 2, 'the second stream');
    await page.waitForFunction(() => pollTimer === null);
    const polled = count();
    await page.clock.runFor(30000);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(count(), polled, 'an event without an overview ends the polling too');
    assert.equal(await page.evaluate(() => document.body.className), 'attention', 'and changes nothing else');
    await context.close();
  } finally {
    stream.close();
  }
};

cases.bubbles = async () => {
  const five = [
    { id: 'empty', title: ' ', content: '', detail: '' },
    bubble('b1', '**粗体** 标题', '[a](https://e.test) 与 [x](javascript:alert(1))', { closable: false }),
    { id: 'b2', detail: '只有详情\n\n- 一\n- 二' },
    bubble('b3', '第三', '`code`', { status: 'busy' }),
    bubble('b4', '第四', '不显示'),
  ];
  const { page, context, state } = await openPet({ overview: { status: 'busy', bubbles: five } });
  await page.waitForSelector('.bubble[data-id="b3"]');
  const seen = await page.evaluate(() => [...document.querySelectorAll('.bubble')].map((b) => ({
    id: b.dataset.id, close: !!b.querySelector('.bubble-close'), cls: b.className,
    title: b.querySelector('.bubble-title').innerHTML, content: b.querySelector('.bubble-content').innerHTML,
  })));
  assert.deepEqual(seen.map((b) => b.id), ['b1', 'b2', 'b3']);
  assert.deepEqual(seen.map((b) => b.close), [false, true, true]);
  assert.equal(seen[2].cls, 'bubble idle closable', 'status "busy" shows as idle');
  assert.equal(await page.evaluate(() => document.body.className), 'idle');
  assert.equal(seen[0].title, '<strong>粗体</strong> 标题');
  assert.equal(seen[0].content, '<a href="https://e.test" target="_blank" rel="noopener noreferrer" referrerpolicy="no-referrer">a</a> 与 x');
  assert.equal(seen[1].title + seen[1].content, '');
  assert.equal(seen[2].content, '<code>code</code>');

  // The detail box of a bubble with only a detail, as blocks.
  await page.hover('.bubble[data-id="b2"]');
  await page.waitForSelector('#detail:not([hidden]) li');
  assert.equal(await page.innerHTML('#detail'), '<p>只有详情</p><ul><li>一</li><li>二</li></ul>');
  await waitTrace(page, 'bubble-detail-open', '(d) => d.id === "b2" && d.detailLength === 13');

  // Closed, a bubble stays hidden across reloads until the overview no longer lists it.
  await page.click('.bubble[data-id="b2"] .bubble-close');
  await page.waitForSelector('.bubble[data-id="b2"]', { state: 'detached' });
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('velmar.pet.hiddenBubbles'))), ['b2']);
  await page.reload();
  await page.waitForSelector('.bubble[data-id="b3"]');
  assert.equal(await page.locator('.bubble[data-id="b2"]').count(), 0);
  state.overview = { status: 'idle', bubbles: [five[1], five[3]] };
  await page.reload();
  await page.waitForFunction(() => localStorage.getItem('velmar.pet.hiddenBubbles') === '[]');
  state.overview = { status: 'idle', bubbles: five };
  await page.reload();
  await page.waitForSelector('.bubble[data-id="b2"]');
  await context.close();
};

cases.scale = async () => {
  const table = [{ stored: '2', scale: 1.45 }, { stored: 'abc', scale: 1.24 }, { stored: null, scale: 1.24 }, { stored: '0.5', scale: 0.9 }];
  for (const c of table) {
    const { page, context } = await openPet({ overview: {}, storage: c.stored === null ? null : { 'velmar.pet.scale': c.stored } });
    const width = await page.evaluate(() => document.getElementById('character').getBoundingClientRect().width);
    assert.ok(Math.abs(width - 142 * c.scale) < 0.01, `stored ${c.stored}: width ${width}`);
    assert.equal(await page.evaluate(() => localStorage.getItem('velmar.pet.scale')), String(c.scale));
    if (c.stored === 'abc') {
      const box = await page.locator('#character').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let i = 0; i < 10; i++) await page.mouse.wheel(0, -100);
      await page.waitForFunction(() => localStorage.getItem('velmar.pet.scale') === '1.45');
      await waitTrace(page, 'pet-scale-changed', '(d) => d.scale === 1.45');
    }
    await context.close();
  }
};

cases.interactiveAreas = async () => {
  const { page, context } = await openPet({ overview: { bubbles: [bubble('a', '标题', '内容')] }, stub: { holdAreas: true } });
  await page.waitForFunction(() => window.__held.length === 1);
  const first = (await calls(page, 'SetInteractionState')).length;
  // Changes while a report is in flight: one more report once it completes, never two at once.
  const box = await page.locator('#character').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 100);
  await page.mouse.wheel(0, 100);
  await page.click('#character', { button: 'right' });
  await page.waitForSelector('#menu:not([hidden])');
  assert.equal((await calls(page, 'SetInteractionState')).length, first);
  await page.evaluate(() => window.__held.shift()());
  await page.waitForFunction((n) => window.__calls.filter((c) => c.method === 'SetInteractionState').length === n + 1, first);
  await page.evaluate(() => { window.__stub.holdAreas = false; window.__held.shift()(); });
  await page.waitForFunction(() => window.__held.length === 0);
  const all = await calls(page, 'SetInteractionState');
  for (const c of all) assert.ok(c.args.length === 20 && c.args.every(Number.isInteger), JSON.stringify(c.args));

  // The test portrait is opaque in x 20..70, y 30..110 of its 100 × 120 pixels.
  await page.keyboard.press('Escape');
  await page.waitForSelector('#menu', { state: 'hidden' });
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => window.__held.length === 0 && window.__traces().some((t) => t.event === 'pet-scale-changed' && t.data.scale === 1.18));
  const expected = await page.evaluate(() => {
    const b = document.getElementById('character').getBoundingClientRect();
    const k = Math.min(b.width / 100, b.height / 120);
    const x0 = b.left + (b.width - 100 * k) / 2;
    const y0 = b.top + (b.height - 120 * k) / 2;
    return [Math.floor(x0 + 20 * k - 3), Math.floor(y0 + 30 * k - 3 - 6), Math.ceil(x0 + 70 * k + 3), Math.min(310, Math.ceil(y0 + 110 * k + 3))];
  });
  await page.waitForFunction((want) => {
    const last = window.__calls.filter((c) => c.method === 'SetInteractionState').at(-1);
    return JSON.stringify(last.args.slice(16)) === JSON.stringify(want);
  }, expected);
  const bounds = (await traces(page)).filter((t) => t.event === 'interaction-bounds').at(-1).data;
  assert.equal(bounds.characterAlphaReady, true);
  assert.deepEqual(Object.values(bounds.character), expected);
  await context.close();
};

cases.calls = async () => {
  const { page, context } = await openPet({ overview: {}, stub: { failID: ['WindowPosition'] } });
  await waitTrace(page, 'pet-boot-position', '(d) => d.x === 100 && d.y === 200');
  const positions = await calls(page, 'WindowPosition');
  assert.deepEqual(positions.map((c) => c.via), ['id', 'name']);
  const boot = (await traces(page)).find((t) => t.event === 'pet-boot').data;
  assert.equal(boot.byID, true);
  assert.equal(boot.byName, true);
  assert.equal(boot.width, 450);
  assert.equal(boot.height, 310);
  assert.equal(boot.secureContext, true);
  await context.close();

  const bare = await openPet({ overview: {}, stub: { none: true } });
  assert.equal(await bare.page.evaluate(() => callService('Close').catch((e) => e.message)), 'service runtime unavailable');
  // Neither way answering: the first error stands.
  await bare.context.close();
  const both = await openPet({ overview: {}, stub: { failID: ['Close'], failName: ['Close'] } });
  assert.equal(await both.page.evaluate(() => callService('Close').catch((e) => e.message)), 'Close failed by id');
  await both.context.close();

  // A method that ran and failed is not called again by name: the reply velmar refused went once.
  const refused = await openPet({ overview: {}, stub: { replyTo: `${server}/api/desktop-pet/reply` } });
  assert.equal(await refused.page.evaluate(() => callService('Reply', ['']).catch((e) => e.message)), 'reply answered 400');
  assert.deepEqual((await calls(refused.page, 'Reply')).map((c) => c.via), ['id']);
  await refused.context.close();
};

cases.reply = async () => {
  const list = [bubble('a', '旧的', '内容')];
  const { page, context, state } = await openPet({ overview: { status: 'idle', bubbles: list } });
  await page.click('#character');
  await bodyHas(page, 'reply-open');
  await waitTrace(page, 'left-click-reply-open');
  // Enter during a composition, and key code 229, do not send; Shift+Enter adds a line.
  await page.keyboard.type('第一行');
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.type('  第二行 ');
  await page.dispatchEvent('#reply-text', 'compositionstart');
  await page.evaluate(() => document.getElementById('reply-text').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
  await page.evaluate(() => document.getElementById('reply-text').dispatchEvent(new CompositionEvent('compositionend')));
  await page.evaluate(() => document.getElementById('reply-text').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 229, bubbles: true })));
  assert.equal((await calls(page, 'Reply')).length, 0);
  assert.equal(await page.inputValue('#reply-text'), '第一行\n  第二行 ');

  // Sent: the cleaned text, the box emptied, the form closed, "working" until the overview moves. The
  // page ends a composition on a timer of its own; a timer set now runs after it, so the Enter below
  // is not taken for the one that ends the composition, however late the browser runs timers.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.body.classList.contains('reply-open'));
  assert.deepEqual((await calls(page, 'Reply')).map((c) => c.args), [['第一行 第二行']]);
  assert.equal(await page.inputValue('#reply-text'), '');
  assert.equal(await page.getAttribute('#reply-text', 'placeholder'), '发给助理');
  await page.waitForFunction(() => { const style = getComputedStyle(document.getElementById('reply')); return style.opacity === '0' && style.pointerEvents === 'none'; });
  await bodyHas(page, 'working');
  // Two more stream errors: the page has read the unchanged overview at least once since.
  const errors = (await traces(page)).filter((t) => t.event === 'events-error').length;
  await page.waitForFunction((n) => window.__traces().filter((t) => t.event === 'events-error').length >= n + 2, errors);
  assert.equal(await page.evaluate(() => document.body.className), 'working', 'idle with the same bubbles keeps "working"');
  state.overview = { status: 'idle', bubbles: [...list, bubble('b', '新的', '回答')] };
  await page.waitForFunction(() => document.body.className === 'idle');
  await waitTrace(page, 'reply-sent', '(d) => d.length === 7');

  for (const status of ['thinking', 'attention', 'error', 'working']) {
    state.overview = { status: 'idle', bubbles: list };
    await page.waitForFunction(() => document.querySelectorAll('.bubble').length === 1 && document.body.className === 'idle');
    await page.click('#character');
    await page.keyboard.type('再来');
    await page.keyboard.press('Enter');
    await bodyHas(page, 'working');
    state.overview = { status, bubbles: list };
    await page.waitForFunction((s) => document.body.className === s, status);
    await page.waitForFunction(() => !document.body.classList.contains('reply-open'));
  }

  // A failed send keeps the text and asks to try again.
  await page.evaluate(() => { window.__stub.failID = ['Reply']; window.__stub.failName = ['Reply']; });
  await page.click('#character');
  await page.keyboard.type('失败的');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('reply-text').placeholder === '发送失败，请重试');
  assert.equal(await page.inputValue('#reply-text'), '失败的');
  await waitTrace(page, 'reply-error', '(d) => d.message === "Reply failed by id"');
  await context.close();
};

cases.drag = async () => {
  const { page, context } = await openPet({ overview: {} });
  const box = await page.locator('#character').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  // 3 pixels in all is a click.
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 2, y + 1);
  await page.mouse.up();
  await bodyHas(page, 'reply-open');
  await page.click('#reply-close');
  await page.waitForFunction(() => !document.body.classList.contains('reply-open'));
  // 4 pixels is a drag: the window follows, and the click that ends it is ignored.
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 3, y + 1);
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'MoveWindowTo'));
  await page.mouse.up();
  await waitTrace(page, 'drag-end', '(d) => d.moved === true && d.totalX === 3 && d.totalY === 1');
  assert.ok(!(await page.evaluate(() => document.body.classList.contains('reply-open'))));
  assert.deepEqual((await calls(page, 'MoveWindowTo')).map((c) => c.args), [[103, 201]]);
  assert.equal((await calls(page, 'BeginWindowDrag')).length, 2);
  assert.equal((await calls(page, 'EndWindowDrag')).length, 2);
  // The next click opens the form again.
  await page.mouse.click(x, y);
  await bodyHas(page, 'reply-open');
  await context.close();
};

// ---- voice, against an intercepted transcription socket

const socketURL = `ws://127.0.0.1:${port}/api/audio/transcriptions/stream`;

// The socket's stand-in: records what the page sends and answers a stop as told.
async function voicePage(onStop, options = {}) {
  const pet = await openPet({ overview: {}, voice: true, clock: options.clock, html: options.html });
  pet.sent = [];
  await pet.page.routeWebSocket(socketURL, (ws) => {
    ws.onMessage((message) => {
      pet.sent.push(typeof message === 'string' ? JSON.parse(message) : { bytes: message.length });
      if (typeof message === 'string' && JSON.parse(message).type === 'stop' && onStop) onStop(ws);
    });
  });
  await pet.page.click('#character');
  await bodyHas(pet.page, 'reply-open');
  return pet;
}
const waitVoice = (page, state) => page.waitForFunction((s) => voiceState === s && (s !== 'recording' || voiceAttempt?.linked), state);
const audioArrived = (pet) => new Promise((resolve) => { const t = setInterval(() => { if (pet.sent.some((m) => m.bytes)) { clearInterval(t); resolve(); } }, 20); });

cases.voiceResult = async () => {
  const pet = await voicePage((ws) => {
    ws.send(JSON.stringify({ type: 'transcript', text: '你好' }));
    ws.send(JSON.stringify({ type: 'done', text: ' 你好董事长 ' }));
  });
  const { page } = pet;
  await page.fill('#reply-text', '前文  \t');
  await page.click('#voice-button');
  await waitVoice(page, 'recording');
  await audioArrived(pet);
  await page.click('#voice-button');
  await waitVoice(page, 'idle');
  assert.equal(await page.inputValue('#reply-text'), '前文\n你好董事长');
  const rate = await page.evaluate(() => { const c = new AudioContext(); const r = c.sampleRate; c.close(); return r; });
  const blockBytes = 2 * Math.max(1, Math.round(2048 / (rate / 16000)));
  const stopAt = pet.sent.findIndex((m) => m.type === 'stop');
  assert.ok(stopAt > 0, JSON.stringify(pet.sent.slice(-3)));
  assert.ok(pet.sent.slice(0, stopAt).every((m) => m.bytes === blockBytes), `blocks of ${blockBytes} bytes`);
  assert.equal(pet.sent.length, stopAt + 1, 'nothing after the stop');
  await waitTrace(page, 'voice-transcribed', '(d) => d.length === 5');
  assert.ok(await page.isHidden('#voice-error'));
  await pet.context.close();
};

cases.voiceEmptyAndFailures = async () => {
  const table = [
    { answer: { type: 'done', text: '' }, box: null, trace: 'voice-empty' },
    { answer: { type: 'error', message: 'C:\\tmp\\x' }, box: '语音识别失败，请稍后重试' },
    { answer: { type: 'error', message: 'Error:  服务 繁忙' }, box: '服务 繁忙' },
    { answer: null, box: '语音转写收尾超时，请重试', clock: true },
  ];
  for (const c of table) {
    const pet = await voicePage(c.answer ? (ws) => ws.send(JSON.stringify(c.answer)) : null, { clock: c.clock });
    const { page } = pet;
    await page.fill('#reply-text', '原文');
    await page.click('#voice-button');
    await waitVoice(page, 'recording');
    await audioArrived(pet);
    await page.click('#voice-button');
    if (c.clock) {
      await page.waitForFunction(() => voiceState === 'transcribing');
      await page.clock.fastForward(15000);
    }
    await waitVoice(page, 'idle');
    if (c.box === null) {
      await waitTrace(page, c.trace);
      assert.ok(await page.isHidden('#voice-error'));
    } else {
      await page.waitForSelector('#voice-error:not([hidden])');
      assert.equal(await page.textContent('#voice-error-message'), c.box);
      await waitTrace(page, 'voice-error', `(d) => d.message === ${JSON.stringify(c.box)}`);
      await page.click('#voice-error-ok');
      await page.waitForSelector('#voice-error', { state: 'hidden' });
    }
    assert.equal(await page.inputValue('#reply-text'), '原文');
    await pet.context.close();
  }
};

cases.voiceCancelled = async () => {
  // Closing the form while recording.
  const pet = await voicePage(null);
  await pet.page.click('#voice-button');
  await waitVoice(pet.page, 'recording');
  await audioArrived(pet);
  await pet.page.click('#reply-close');
  await waitVoice(pet.page, 'idle');
  await new Promise((resolve) => { const t = setInterval(() => { if (pet.sent.some((m) => m.type === 'cancel')) { clearInterval(t); resolve(); } }, 20); });
  assert.deepEqual(pet.sent.filter((m) => !m.bytes), [{ type: 'cancel' }]);
  assert.ok(await pet.page.isHidden('#voice-error'));
  await pet.context.close();

  // Pressed again before the socket opened (its server never answers the handshake).
  const silent = await silentServer();
  try {
    const html = pageHTML.replace(`"${server}"`, `"http://127.0.0.1:${silent.port}"`);
    const early = await voicePage(null, { html });
    await early.page.click('#voice-button');
    await early.page.waitForFunction(() => voiceAttempt?.socket);
    assert.equal(await early.page.evaluate(() => voiceAttempt.socket.readyState), 0);
    await until(() => silent.connections() >= 1, 'the socket reaching its server');
    await early.page.click('#voice-button');
    await waitVoice(early.page, 'idle');
    assert.ok(await early.page.isHidden('#voice-error'));
    assert.equal((await traces(early.page)).filter((t) => t.event === 'voice-error').length, 0);
    await early.context.close();
  } finally {
    silent.close();
  }
};

// ---- run

const results = {};
try {
  execFileSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', join(home, 'speech.wav'), 'synth', '3', 'sine', '440']);
  model = await startModelServer(modelServerBinary);
  await startMain();
  await generateAssistant();
  // The pet window's web view lets its page reach the loopback address; chromium asks a page of a
  // name it does not know as a public site would, so its local-network checks are off here.
  const localNetwork = '--disable-features=LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights';
  browser = await launchChromium([localNetwork]);
  voiceBrowser = await launchChromium([
    localNetwork,
    '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${join(home, 'speech.wav')}`,
    '--autoplay-policy=no-user-gesture-required',
  ]);
  {
    const painter = await browser.newPage();
    const dataURL = await painter.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 100;
      c.height = 120;
      const g = c.getContext('2d');
      g.fillStyle = '#3366cc';
      g.fillRect(20, 30, 50, 80);
      return c.toDataURL('image/png');
    });
    testPNG = Buffer.from(dataURL.split(',')[1], 'base64');
    await painter.close();
  }
  // PET_CASES (names, comma-separated) runs only those, when a case is being looked into.
  const only = process.env.PET_CASES ? process.env.PET_CASES.split(',') : null;
  for (const [name, run] of Object.entries(cases)) {
    if (only && !only.includes(name)) continue;
    try {
      await run();
      results[name] = 'ok';
    } catch (error) {
      results[name] = String(error && error.stack ? error.stack : error);
    }
  }
} finally {
  if (browser) await browser.close();
  if (voiceBrowser) await voiceBrowser.close();
  await stopProgram(velmar);
  if (model) model.stop();
}
console.log(`RESULT ${JSON.stringify(results)}`);
