// The composer and the conversation view in chromium against the running velmar: skills after "/"
// and plugin mentions after "@", files copied in a file manager (xclip on a virtual display) pasted
// by path, voice input from chromium's fake microphone (a recording held on the button or the space
// bar, and live input over the WebSocket), a file link opening the file reference view, and spoken
// answers played through an AudioContext shim that records every buffer the page plays.
//
// Runs under ctest through e2e_webui_composer_test (webui_composer_test.cpp), which prepares the
// home folder (an installed plugin, the settings file) and the speech services' stand-ins.
//
// Usage: node webui_composer.mjs VELMAR_BINARY OPENAI_SCRIPT_SERVER_BINARY HOME RECOGNITION_FAILING_URL SYNTHESIS_OK_URL SYNTHESIS_FAILING_URL
// Prints "ok <case>" or "FAIL <case>: <detail>" per check and exits 1 when any check failed.
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { STATE_WAIT_MS, launchChromium } from './chromium.mjs';
import { startDisplay } from './virtual_display.mjs';
import { freePort, sleep, startModelServer, startVelmar, stopProgram } from './velmar_fixture.mjs';

const [velmarBinary, modelServerBinary, home, recognitionFailingURL, synthesisOkURL, synthesisFailingURL] = process.argv.slice(2);
const failures = [];
const check = (name, ok, detail = '') => {
  console.log(ok ? `ok ${name}` : `FAIL ${name}: ${detail}`);
  if (!ok) failures.push(name);
};
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

const ui = {
  textarea: 'textarea[aria-label="消息"]',
  submit: '.composer button[type="submit"]',
  notice: '.composer [role="alert"]',
  image: 'input[aria-label="添加图片"]',
  chips: '.attachment-list .file-chip',
  voice: 'button[aria-label="语音输入"]',
};
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

// Records what the page plays: every buffer source it starts, with its samples as 16-bit values.
// A source sounds until the test ends it, so that a second answer meets the first still playing.
function audioShim() {
  const Real = window.AudioContext;
  const played = [];
  window.__speech = {
    played,
    view: () => played.map(({ samples, sampleRate, channels, stopped, ended, at }) => ({ samples, sampleRate, channels, stopped, ended, at })),
    endAll: () => played.filter((p) => !p.ended && !p.stopped).forEach((p) => p.end()),
  };
  window.AudioContext = class extends Real {
    createBufferSource() {
      const node = {
        buffer: null,
        onended: null,
        connect() {},
        disconnect() {},
        start(at = 0) {
          const b = node.buffer;
          const entry = {
            at,
            samples: Array.from(b.getChannelData(0), (v) => Math.round(v * 32768)),
            sampleRate: b.sampleRate,
            channels: b.numberOfChannels,
            stopped: false,
            ended: false,
            end: () => {
              entry.ended = true;
              node.onended?.();
            },
          };
          node.entry = entry;
          played.push(entry);
        },
        stop() {
          node.entry.stopped = true;
        },
      };
      return node;
    }
  };
}

// Records each speech event once the page's own listener has handled it, so that a check made
// after it sees what the page did with that event.
function speechEventsShim() {
  const Real = window.EventSource;
  window.__told = [];
  window.EventSource = class extends Real {
    addEventListener(name, listener, options) {
      if (!String(name).startsWith('speech.audio.')) return super.addEventListener(name, listener, options);
      return super.addEventListener(
        name,
        (e) => {
          listener(e);
          window.__told.push({ name, ...JSON.parse(e.data) });
        },
        options,
      );
    }
  };
}
const told = (page, name, n) => page.waitForFunction(([name, n]) => window.__told.filter((t) => t.name === name).length >= n, [name, n]);

let model = null;
let velmar = null;
let browser = null;
let display = null;
let clipboardOwner = null;
let base = '';
let page = null;
try {
  const workspace = join(home, 'workspace');
  mkdirSync(join(workspace, '.velmar', 'skills', 'review'), { recursive: true });
  writeFileSync(join(workspace, '.velmar', 'skills', 'review', 'SKILL.md'), '---\nname: review\ndescription: 审查代码改动\n---\n审查代码。\n');
  mkdirSync(join(workspace, 'src'));
  writeFileSync(join(workspace, 'src', 'main.go'), Array.from({ length: 30 }, (_, i) => `// line ${i + 1}`).join('\n'));
  const copied = join(home, 'copied');
  mkdirSync(copied);
  writeFileSync(join(copied, 'one.txt'), '1');
  writeFileSync(join(copied, 'two.txt'), '22');

  // The files a file manager copies: a text/uri-list on the clipboard of the program's display.
  display = await startDisplay();
  writeFileSync(join(home, 'uri-list'), `file://${copied}/one.txt\r\nfile://${copied}/two.txt\r\n`);
  clipboardOwner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'text/uri-list', '-i', join(home, 'uri-list')], {
    env: { DISPLAY: display.name, PATH: '/usr/bin:/bin' },
    stdio: 'ignore',
  });
  const offered = () => {
    try {
      return execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', 'TARGETS'], { env: { DISPLAY: display.name, PATH: '/usr/bin:/bin' } }).toString();
    } catch {
      return '';
    }
  };
  for (let i = 0; i < 2000 && !offered().includes('text/uri-list'); i++) await sleep(10);

  model = await startModelServer(modelServerBinary);
  appendFileSync(
    join(home, '.velmar', 'config.yaml'),
    ['model:', '  defaultModel: scripted/test-model', '  providers:', '    - name: scripted', `      baseUrl: ${model.baseURL}`, '      models: [test-model]', '      enabled: true', ''].join('\n'),
  );
  const port = await freePort();
  velmar = await startVelmar(velmarBinary, home, port, null, {
    DISPLAY: display.name,
    VELMAR_TRANSCRIPTION_API_KEY: 'k',
    VELMAR_TTS_API_KEY: 'k',
    HTTP_PROXY: 'http://127.0.0.1:9',
    HTTPS_PROXY: 'http://127.0.0.1:9',
    NO_PROXY: '127.0.0.1,localhost',
  });
  base = `http://127.0.0.1:${port}`;
  const api = async (method, path, body) => {
    const r = await fetch(base + path, { method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    if (!r.ok) throw new Error(`${method} ${path} answered ${r.status}: ${await r.text()}`);
    return r.json();
  };
  const { conversation } = await api('POST', '/api/conversations', {
    creation_mode: 'template',
    team_template_id: 'dev',
    workspace_path: workspace,
    workspace_roots: [],
    title: '编辑器测试团队',
  });

  browser = await launchChromium(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream']);
  const context = await browser.newContext();
  await context.grantPermissions(['microphone'], { origin: base });
  await context.addInitScript(() => localStorage.setItem('velmar-first-team-creation-deferred', 'true'));
  await context.addInitScript(audioShim);
  await context.addInitScript(speechEventsShim);
  page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(`${base}/`);
  await page.waitForFunction((title) => document.querySelector('.conversation-header h1')?.textContent === title, conversation.title);

  // Waits until the run a message started has answered and the composer is free again. A composer
  // that merely shows no run is not enough: the run may not have started yet, and anything spoken or
  // sent meanwhile would be queued for the working agent instead.
  const answered = (reply) =>
    page.waitForFunction(
      (reply) =>
        [...document.querySelectorAll('.timeline .message.from-agent:not(.streaming)')].some((m) => m.textContent.includes(reply)) &&
        document.querySelector('.composer button[type="submit"]')?.textContent === '发送' &&
        !document.querySelector('.message.streaming .tag'),
      reply,
      { timeout: STATE_WAIT_MS },
    );
  // Sends what the composer holds; the message's body once velmar has taken it.
  const send = async () => {
    const [request] = await Promise.all([
      page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname.endsWith('/messages')),
      page.click(ui.submit),
    ]);
    const response = await request.response();
    if (!response?.ok()) throw new Error(`the message answered ${response?.status()}: ${await response?.text()}`);
    return request.postDataJSON();
  };
  const typeInto = async (text) => {
    await page.fill(ui.textarea, text);
    await page.focus(ui.textarea);
  };

  // "/" at the start offers the skills of the team's workspace.
  const [skillsRequest] = await Promise.all([
    page.waitForRequest((r) => new URL(r.url()).pathname === '/api/skills'),
    typeInto('/'),
  ]);
  check('"/" asks for the workspace\'s skills', new URL(skillsRequest.url()).searchParams.get('workspace_path') === workspace, skillsRequest.url());
  const review = page.locator('[role="listbox"][aria-label="技能"] [role="option"][data-value="review"]');
  await review.waitFor();
  check('the project skill is offered', (await review.textContent()).includes('审查代码改动'));
  await typeInto('/rev');
  await page.keyboard.press('Enter');
  check('Enter takes the skill', (await page.inputValue(ui.textarea)) === '/review ', await page.inputValue(ui.textarea));

  // "@" offers the plugins and their skills; the chosen ones go out with the message.
  const [mentionsRequest] = await Promise.all([
    page.waitForRequest((r) => new URL(r.url()).pathname === '/api/plugins/mentions'),
    typeInto('请用 @'),
  ]);
  check('"@" asks for the mention catalog', mentionsRequest.method() === 'GET');
  const mentionList = '[role="listbox"][aria-label="插件"]';
  await page.click(`${mentionList} [role="option"][data-value="acme-tools:pdf"]`);
  await page.locator('.mention-chip').first().waitFor();
  await page.keyboard.type('和 @acme');
  await page.click(`${mentionList} [role="option"][data-value="acme-tools"]`);
  check('chosen mentions show', (await page.locator('.mention-chip').count()) === 2);
  await model.queue({ text: '好的，用插件。' });
  const mentioned = await send();
  check(
    'plugin_mentions carry what was chosen',
    same(mentioned.plugin_mentions, [
      { kind: 'plugin_skill', pluginId: 'acme-tools', pluginName: 'acme-tools', skillName: 'acme-tools:pdf' },
      { kind: 'plugin', pluginId: 'acme-tools', pluginName: 'acme-tools' },
    ]),
    JSON.stringify(mentioned.plugin_mentions),
  );
  check('the text names them', mentioned.content === '请用 @pdf 和 @acme-tools ', JSON.stringify(mentioned.content));
  await page.locator('.mention-chip').first().waitFor({ state: 'detached' });
  check('mentions are cleared once sent', (await page.inputValue(ui.textarea)) === '');
  await answered('好的，用插件。');

  // Files copied in a file manager, pasted: the server reads the display's clipboard.
  const paste = () =>
    page.evaluate((selector) => {
      const field = document.querySelector(selector);
      field.focus();
      field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: new DataTransfer(), bubbles: true, cancelable: true }));
    }, ui.textarea);
  const [clipboardRequest] = await Promise.all([
    page.waitForRequest((r) => new URL(r.url()).pathname === '/api/desktop/clipboard-files'),
    paste(),
  ]);
  check('paste asks as the desktop window', clipboardRequest.method() === 'POST' && clipboardRequest.headers()['x-orlavanta-desktop'] === 'clipboard-files', JSON.stringify(clipboardRequest.headers()));
  await page.waitForFunction((sel) => document.querySelectorAll(sel).length === 2, ui.chips);
  await Promise.all([page.waitForResponse((r) => new URL(r.url()).pathname === '/api/desktop/clipboard-files'), paste()]);
  // The answer is taken in once the page has drawn its next frame.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  check('the same paths pasted again add nothing', (await page.locator(ui.chips).count()) === 2);
  await page.fill(ui.textarea, '看看这两个文件');
  await model.queue({ text: '收到文件。' });
  const withFiles = await send();
  check(
    'the message carries both files by path',
    same(withFiles.attachments, [
      { type: 'local_file', path: join(copied, 'one.txt'), name: 'one.txt', sizeBytes: 1 },
      { type: 'local_file', path: join(copied, 'two.txt'), name: 'two.txt', sizeBytes: 2 },
    ]),
    JSON.stringify(withFiles.attachments),
  );
  await answered('收到文件。');
  const shown = await page.locator('.timeline .message.from-chairman').last().locator('.file-chip').allTextContents();
  check('the sent message shows the files', same(shown, ['one.txt', 'two.txt']), JSON.stringify(shown));

  // With five images attached, the second file is one too many.
  await page.setInputFiles(ui.image, Array.from({ length: 5 }, (_, i) => ({ name: `dot${i}.png`, mimeType: 'image/png', buffer: PNG })));
  await page.waitForFunction((sel) => document.querySelectorAll(sel).length === 5, ui.chips);
  await Promise.all([page.waitForResponse((r) => new URL(r.url()).pathname === '/api/desktop/clipboard-files'), paste()]);
  await page.locator(ui.notice).waitFor();
  check('the seventh attachment is refused', (await page.locator(ui.notice).textContent()) === '一次最多添加 6 个图片或文件附件', await page.locator(ui.notice).textContent());
  check('six attachments stay', (await page.locator(ui.chips).count()) === 6 && (await page.locator(ui.chips).last().textContent()).startsWith('one.txt'));
  while ((await page.locator(ui.chips).count()) > 0) await page.locator(`${ui.chips} button`).first().click();

  // A file dropped with its address is attached by path.
  await page.evaluate((path) => {
    const data = new DataTransfer();
    data.setData('text/uri-list', `file://${path}`);
    document.querySelector('form.composer').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, join(copied, 'two.txt'));
  await page.locator(ui.chips).first().waitFor();
  check('a dropped file is attached by path', (await page.locator(ui.chips).first().textContent()).startsWith('two.txt'));
  await page.locator(`${ui.chips} button`).first().click();

  // Voice follows the speech settings: "manual" records while held, "always_on" streams live;
  // the spoken text is sent at once ("queue" queues it for a working agent, "interrupt" stops the
  // run first), or joins a draft already in the box.
  const speechSettings = (await api('GET', '/api/settings/speech')).settings;
  const saveVoice = async (change) => {
    await api('PUT', '/api/settings/speech', {
      api_key: '',
      workspace_id: speechSettings.workspaceId,
      model: speechSettings.model,
      voice: speechSettings.voice,
      language: speechSettings.language,
      instructions: speechSettings.instructions,
      endpoint: speechSettings.endpoint,
      enabled: speechSettings.enabled,
      playback_mode: speechSettings.playbackMode,
      voice_input_mode: 'manual',
      voice_send_mode: 'queue',
      ...change,
    });
    await page.reload();
    await page.waitForFunction((title) => document.querySelector('.conversation-header h1')?.textContent === title, conversation.title);
  };
  const transcribed = () => page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname === '/api/audio/transcriptions');
  const heard = () => page.locator(`${ui.voice}[data-heard="true"]`).waitFor();
  const holdButton = async () => {
    await page.hover(ui.voice);
    await page.mouse.down();
    await heard();
    await page.mouse.up();
  };
  const holdSpace = async () => {
    await page.focus(ui.textarea);
    await page.keyboard.down('Space');
    await heard();
    await page.keyboard.up('Space');
  };
  const sentMessage = () => page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname.endsWith('/messages'));

  // A recording held on the button goes up as "voice.wav"; a draft in the box takes its text.
  check('"manual" records', (await page.getAttribute(ui.voice, 'data-mode')) === 'record');
  await page.fill(ui.textarea, '草稿：');
  const [held] = await Promise.all([transcribed(), holdButton()]);
  // What the form held is checked where it arrived: the test reads the service's side.
  check('the button posts form data', (held.headers()['content-type'] ?? '').startsWith('multipart/form-data'), JSON.stringify(held.headers()));
  await page.waitForFunction((sel) => document.querySelector(sel).value === '草稿：你好董事长', ui.textarea);
  check('a draft takes the spoken text', true);

  // With nothing typed, a long-held space records, and the text is sent at once.
  await page.fill(ui.textarea, '');
  await model.queue({ text: '听到了。' });
  const [spaced, spokenMessage] = await Promise.all([transcribed(), sentMessage(), holdSpace()]);
  check('a long-held space records too', (spaced.headers()['content-type'] ?? '').startsWith('multipart/form-data'));
  check('the spoken text is sent at once', spokenMessage.postDataJSON().content === '你好董事长', spokenMessage.postData());
  check('the held space typed nothing', (await page.inputValue(ui.textarea)) === '');
  await answered('听到了。');

  // A window that loses focus ends the recording its release would have ended.
  await page.fill(ui.textarea, '草稿：');
  await page.hover(ui.voice);
  await page.mouse.down();
  await heard();
  await Promise.all([transcribed(), page.evaluate(() => window.dispatchEvent(new Event('blur')))]);
  await page.waitForFunction((sel) => document.querySelector(sel).value === '草稿：你好董事长', ui.textarea);
  check('leaving the window ends the recording', true);
  await page.mouse.up();

  // "interrupt": a spoken message stops the agent's run and starts a new turn.
  await saveVoice({ voice_send_mode: 'interrupt' });
  await model.queue({ steps: [{ stall: true }, { text: '慢慢来' }, { finish: 'stop' }, { done: true }] });
  await page.fill(ui.textarea, '慢慢做');
  await send();
  await page.locator('.composer .run-status').waitFor();
  await model.queue({ text: '马上改。' });
  const posted = [];
  const noteRequest = (r) => r.method() === 'POST' && posted.push(new URL(r.url()).pathname);
  page.on('request', noteRequest);
  const [interrupting] = await Promise.all([sentMessage(), holdSpace()]);
  page.off('request', noteRequest);
  const cancelAt = posted.findIndex((p) => /^\/api\/runs\/[^/]+\/cancel$/.test(p));
  check(
    '"interrupt" cancels the run, then sends a new message',
    cancelAt >= 0 && cancelAt < posted.findIndex((p) => p.endsWith('/messages')) && !posted.some((p) => p.endsWith('/pending-inputs')),
    JSON.stringify(posted),
  );
  check('the interrupting message is the spoken text', interrupting.postDataJSON().content === '你好董事长', interrupting.postData());
  await model.releaseStalls();
  await answered('马上改。');

  // "always_on": PCM frames over the page's own WebSocket, the text shown as it grows, then "done".
  await saveVoice({ voice_input_mode: 'always_on' });
  check('"always_on" streams live', (await page.getAttribute(ui.voice, 'data-mode')) === 'live');
  await page.fill(ui.textarea, '草稿：');
  const sockets = [];
  page.on('websocket', (ws) => {
    const seen = { url: ws.url(), sent: [], received: [] };
    sockets.push(seen);
    ws.on('framesent', (f) => seen.sent.push(typeof f.payload === 'string' ? f.payload : { bytes: f.payload.length }));
    ws.on('framereceived', (f) => seen.received.push(typeof f.payload === 'string' ? JSON.parse(f.payload) : null));
  });
  await page.hover(ui.voice);
  await page.mouse.down();
  await page.waitForFunction(() => document.querySelector('.voice-live')?.textContent === '你好董事长');
  check('live text shows as it grows', true);
  await page.mouse.up();
  await page.waitForFunction((sel) => document.querySelector(sel).value === '草稿：你好董事长' && !document.querySelector('.voice-live'), ui.textarea);
  const live = sockets[0];
  check('live input opens the page\'s own socket', live?.url === `ws://127.0.0.1:${port}/api/audio/transcriptions/stream`, live?.url);
  const binary = live.sent.filter((f) => typeof f === 'object');
  check('live input sends binary PCM, then the stop', binary.length > 0 && binary.every((f) => f.bytes > 0 && f.bytes % 2 === 0) && live.sent.at(-1) === '{"type":"stop"}', JSON.stringify(live.sent.slice(-3)));
  check('"done" ends the live input', live.received.at(-1)?.type === 'done' && live.received.some((m) => m?.type === 'transcript' && m.text === '你好'), JSON.stringify(live.received));

  // An "error" from the live input is shown.
  const transcription = await api('GET', '/api/settings/transcription');
  await api('PUT', '/api/settings/transcription', { api_key: '', workspace_id: '', model: transcription.settings.model, endpoint: recognitionFailingURL });
  await page.hover(ui.voice);
  await page.mouse.down();
  await page.locator(ui.notice).waitFor();
  await page.mouse.up();
  const errorFrame = sockets[1]?.received.find((m) => m?.type === 'error');
  const noticeText = await page.locator(ui.notice).textContent();
  check('a live "error" is shown', errorFrame && errorFrame.message !== '' && noticeText === errorFrame.message, `${noticeText} / ${JSON.stringify(sockets[1]?.received)}`);

  // A file link opens the file reference view; a script link stays text.
  const target = join(workspace, 'src', 'main.go');
  await model.queue({ text: `改动在 [main.go](velmar-file:${target}#L12)，另见 [x](javascript:alert(1))。` });
  await page.fill(ui.textarea, '改了哪里？');
  await send();
  await answered('改动在');
  const answer = page.locator('.timeline .message.from-agent').last();
  check('"javascript:" stays plain text', (await answer.locator('a').count()) === 0 && (await answer.locator('.md-dropped-link').textContent()) === 'x');
  const [referenceRequest] = await Promise.all([
    page.waitForRequest((r) => new URL(r.url()).pathname.endsWith('/file-reference')),
    answer.locator('.md-file-link').click(),
  ]);
  const asked = new URL(referenceRequest.url());
  check(
    'the link asks for the file and line',
    asked.pathname === `/api/conversations/${conversation.id}/file-reference` && asked.searchParams.get('path') === 'src/main.go' && asked.searchParams.get('line') === '12',
    referenceRequest.url(),
  );
  const requestedLine = page.locator('[role="dialog"][aria-label="文件引用"] tr.requested');
  await requestedLine.waitFor();
  check('the view names the file', (await page.locator('.file-reference-path').textContent()) === 'src/main.go');
  check('the view marks the line', (await requestedLine.textContent()) === '12// line 12', await requestedLine.textContent());
  await page.click('[role="dialog"] button:has-text("关闭")');
  await page.locator('[role="dialog"][aria-label="文件引用"]').waitFor({ state: 'detached' });
  await answer.locator('.md-file-link').click();
  await requestedLine.waitFor();
  await page.keyboard.press('Escape');
  await page.locator('[role="dialog"][aria-label="文件引用"]').waitFor({ state: 'detached' });
  check('Escape closes the file reference view', true);

  // Spoken answers: three chunks in index order, a queued answer after the first, an interrupting
  // one stopping the one playing, an error ending its answer.
  const speech = (await api('GET', '/api/settings/speech')).settings;
  const saveSpeech = (change) =>
    api('PUT', '/api/settings/speech', {
      api_key: '',
      workspace_id: speech.workspaceId,
      model: speech.model,
      voice: speech.voice,
      language: speech.language,
      instructions: speech.instructions,
      endpoint: synthesisOkURL,
      enabled: true,
      playback_mode: 'queue',
      voice_input_mode: speech.voiceInputMode,
      voice_send_mode: speech.voiceSendMode,
      ...change,
    });
  await saveSpeech({});
  const played = () => page.evaluate(() => window.__speech.view());
  const playedCount = (n) => page.waitForFunction((n) => window.__speech.played.length >= n, n);
  const ask = async (question, reply) => {
    await model.queue({ text: reply });
    await page.fill(ui.textarea, question);
    await send();
    await answered(reply);
  };
  const chunkValues = [[1000, -1000], [2000], [32767, -32768]];

  await ask('第一问', '第一个回答');
  await playedCount(3);
  const first = await played();
  check('three chunks queue three buffers in index order', same(first.map((p) => p.samples), chunkValues), JSON.stringify(first));
  check('the buffers are 24 kHz mono', first.every((p) => p.sampleRate === 24000 && p.channels === 1), JSON.stringify(first));

  await ask('第二问', '第二个回答');
  await told(page, 'speech.audio.done', 2);
  check('a queued answer waits for the one playing', (await played()).length === 3);
  await page.evaluate(() => window.__speech.endAll());
  await playedCount(6);
  check('the queued answer plays once the first ended', same((await played()).slice(3).map((p) => p.samples), chunkValues) && (await played()).slice(0, 3).every((p) => !p.stopped));

  await saveSpeech({ playback_mode: 'interrupt' });
  await ask('第三问', '第三个回答');
  await playedCount(9);
  const interrupted = await played();
  check('an interrupting answer stops the one playing', interrupted.slice(3, 6).every((p) => p.stopped) && interrupted.slice(6).every((p) => !p.stopped), JSON.stringify(interrupted.map((p) => p.stopped)));

  await page.evaluate(() => window.__speech.endAll());
  await saveSpeech({ endpoint: synthesisFailingURL });
  await ask('第四问', '第四个回答');
  await told(page, 'speech.audio.error', 1);
  await page.waitForFunction(() => window.__speech.played.length === 10 && window.__speech.played[9].stopped);
  check('"speech.audio.error" ends the playback', true);
  const starts = await page.evaluate(() => window.__told.filter((t) => t.name === 'speech.audio.start').map((t) => t.playbackMode));
  check('the starts carry the playback mode', same(starts, ['queue', 'queue', 'interrupt', 'queue']), JSON.stringify(starts));

  // An error on a queued answer leaves the one playing alone, and the next queued answer plays
  // after it: one answer sounds at a time.
  // The buffers sounding at once: one answer's, and scheduled one after another.
  const oneAtATime = async () => {
    const sounding = (await played()).filter((p) => !p.stopped && !p.ended);
    const ordered = sounding.every((p, i) => i === 0 || p.at >= sounding[i - 1].at + sounding[i - 1].samples.length / p.sampleRate - 1e-6);
    return sounding.length <= chunkValues.length && ordered;
  };
  await saveSpeech({});
  await ask('第五问', '第五个回答');
  await playedCount(13);
  await saveSpeech({ endpoint: synthesisFailingURL });
  await ask('第六问', '第六个回答');
  await told(page, 'speech.audio.error', 2);
  await saveSpeech({});
  await ask('第七问', '第七个回答');
  await told(page, 'speech.audio.done', 5);
  const afterError = await played();
  check('a queued answer\'s error leaves the one playing', afterError.length === 13 && afterError.slice(10).every((p) => !p.stopped), JSON.stringify(afterError.slice(10)));
  check('one answer sounds at a time after the error', await oneAtATime(), JSON.stringify(afterError.slice(10)));
  await page.evaluate(() => window.__speech.endAll());
  await playedCount(16);
  check('the answer queued behind the failed one plays next', same((await played()).slice(13).map((p) => p.samples), chunkValues));
  check('one answer sounds at a time', await oneAtATime(), JSON.stringify((await played()).slice(13)));
} catch (e) {
  const composer = await page?.locator('form.composer').evaluate((f) => f.outerHTML).catch(() => '');
  check('composer road', false, `${e.stack ?? String(e)}\n${composer}`);
} finally {
  await browser?.close();
  model?.stop();
  await stopProgram(velmar);
  await stopProgram(clipboardOwner);
  await display?.stop();
}
console.log(`${failures.length === 0 ? 'all passed' : `${failures.length} failed`}`);
process.exit(failures.length === 0 ? 0 : 1);
