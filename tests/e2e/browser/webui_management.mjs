// Company management in chromium against a running velmar whose outside services are the test's
// stand-ins (the model server, the ChatGPT sign-in service, the iLink API, the cloud, a search
// service and a private PulseAudio server): the sections in order; the model choices, the models a
// provider offers and the ChatGPT sign-in; recognition, synthesis, voice modes and the audio
// devices; web search with its probe and the key reveal; the appearance section and the pet; the
// Weixin QR login with the confirmation of its first sender, and the cloud binding. The page's
// clock is paused where a poll's interval is checked, so intervals are counted in the page's time,
// never measured.
//
// Usage: node webui_management.mjs API_PORT MODEL_BASE_URL OUT_DIR
// Prints "ok <case>" or "FAIL <case>: <detail>" per check, then one line "RESULT {...}" with the
// failed checks and the keys that were typed.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { STATE_WAIT_MS, launchChromium } from './chromium.mjs';
import { sleep } from './velmar_fixture.mjs';

const [apiPort, modelBaseURL, outDir] = process.argv.slice(2);
const base = `http://127.0.0.1:${apiPort}`;
mkdirSync(outDir, { recursive: true });

const KEYS = {
  provider: 'sk-provider-key-7781',
  recognition: 'sk-recognition-key-5512',
  synthesis: 'sk-synthesis-key-3390',
  brave: 'bk-search-key-6655',
};

const failures = [];
const check = (name, ok, detail = '') => {
  console.log(ok ? `ok ${name}` : `FAIL ${name}: ${detail}`);
  if (!ok) failures.push(name);
};

// Counts of the page's calls by "METHOD /path" when they start and when their answer has been read,
// and the addresses it asked the system browser to open.
const countCalls = () => {
  window.__calls = {};
  window.__answered = {};
  window.__opened = [];
  window.open = (url) => {
    window.__opened.push(String(url));
    return null;
  };
  const bump = (table, key) => (table[key] = (table[key] ?? 0) + 1);
  const original = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = new URL(typeof input === 'string' ? input : input.url, location.href);
    const key = `${(init?.method ?? 'GET').toUpperCase()} ${url.pathname}`;
    bump(window.__calls, key);
    return original(input, init).then((response) => {
      for (const read of ['json', 'text']) {
        const own = response[read].bind(response);
        response[read] = () => own().finally(() => bump(window.__answered, key));
      }
      return response;
    });
  };
  localStorage.setItem('velmar-first-team-creation-deferred', 'true');
};

const browser = await launchChromium();
const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
await context.addInitScript(countCalls);
await context.clock.install();
const page = await context.newPage();
page.on('pageerror', (e) => check('no page error', false, e.message));

// Every answer of a GET under /api/, to look for keys in.
const answers = [];
page.on('response', async (r) => {
  if (r.request().method() !== 'GET' || !new URL(r.url()).pathname.startsWith('/api/')) return;
  answers.push(await r.text().catch(() => ''));
});

const shot = (name) => page.screenshot({ path: join(outDir, `${name}.png`) });
const calls = (key) => page.evaluate((k) => window.__calls[k] ?? 0, key);
const answered = (key) => page.evaluate((k) => window.__answered[k] ?? 0, key);
// Waits from outside the page: its own timers are the test's clock.
async function until(what, test) {
  const deadline = Date.now() + STATE_WAIT_MS;
  while (Date.now() < deadline) {
    if (await test()) return true;
    await sleep(25);
  }
  check(`in time: ${what}`, false, 'never happened');
  return false;
}
// What an element shows now, '' when there is none (no wait).
const textOf = (selector) => page.evaluate((s) => document.querySelector(s)?.innerText ?? '', selector);
const bodyOf = async (request) => JSON.parse((await request).postData() ?? 'null');
const waitRequest = (method, path) =>
  page.waitForRequest((r) => r.method() === method && new URL(r.url()).pathname === path, { timeout: STATE_WAIT_MS });
const api = async (path) => (await fetch(base + path)).json();
// The page's time stops here; runFor moves it.
const pause = async () => page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10);

async function openSection(key) {
  await page.click('.main-nav button:has-text("公司管理")');
  await page.click(`.section-nav button[data-section="${key}"]`);
  await page.waitForSelector(`.section-body[data-open-section="${key}"]`);
}
async function reload() {
  await page.reload();
  await page.waitForSelector('.main-nav');
}
// With the page's clock paused since the poll's timer was set: no call of key until 2 ms short of
// the interval, then exactly the n-th; then the answer is let through to the screen's cache.
async function nextPoll(key, n, intervalMs, what) {
  await page.clock.runFor(intervalMs - 2);
  check(`${what} ${n} not before ${intervalMs} ms`, (await calls(key)) === n - 1, String(await calls(key)));
  await page.clock.runFor(2);
  await until(`${what} ${n}`, async () => (await calls(key)) === n && (await answered(key)) === n);
  await page.clock.runFor(1);
}
// Leaves a field the way a user does, so that its save follows.
const leave = (selector) => page.locator(selector).blur();

try {
  await page.goto(base + '/');
  await page.waitForSelector('.main-nav');

  // The sections offered, in their order.
  await openSection('companyInfo');
  const keys = await page.locator('.section-nav button').evaluateAll((bs) => bs.map((b) => b.dataset.section));
  check('sections in order', JSON.stringify(keys) === JSON.stringify(['companyInfo', 'longMemory', 'appearance', 'model', 'speech', 'agents', 'teams', 'plugins', 'skillMarket', 'proxy', 'channels', 'mcp', 'observability']), JSON.stringify(keys));

  // Model: the choices the settings name, and what a provider offers asked with a blank key.
  await openSection('model');
  await page.waitForSelector('ul[aria-label="可选模型"] li[data-model="scripted/test-model"]');
  check('configured model listed', true);
  await page.fill('.provider-form input[name="provider"]', 'lab');
  await page.fill('.provider-form input[name="baseUrl"]', modelBaseURL);
  const fetched = waitRequest('POST', '/api/settings/models/fetch');
  await page.click('.provider-form button:has-text("获取模型列表")');
  const fetchBody = await bodyOf(fetched);
  check('fetch body', fetchBody.provider_name === 'lab' && fetchBody.base_url === modelBaseURL && fetchBody.api_key === '', JSON.stringify(fetchBody));
  await until('offered models shown', async () => (await page.locator('button[data-offered="model-b"]').count()) === 1 || (await textOf('.offered-models [role="alert"]')) !== '');
  check('offered models fetched', (await textOf('.offered-models [role="alert"]')) === '', await textOf('.offered-models [role="alert"]'));
  const offered = await page.locator('ul[aria-label="供应商提供的模型"] button').evaluateAll((bs) => bs.map((b) => b.dataset.offered));
  check('offered models are the server\'s', JSON.stringify(offered) === JSON.stringify(['model-a', 'model-b']), JSON.stringify(offered));
  await page.click('button[data-offered="model-b"]');
  check('picked model fills the form', (await page.inputValue('.provider-form input[name="model"]')) === 'model-b');
  await page.fill('.provider-form input[name="apiKey"]', KEYS.provider);
  const providerSaved = page.waitForResponse((r) => r.request().method() === 'PUT' && new URL(r.url()).pathname === '/api/settings/model');
  await page.click('.provider-form button[type="submit"]');
  check('provider saved', (await providerSaved).status() === 200);
  await page.waitForSelector('ul[aria-label="可选模型"] li[data-model="lab/model-b"]');
  check('saved provider key configured', (await textOf('li[data-provider="lab"] .key-state')) === '密钥已配置');

  // The ChatGPT sign-in, asked after once a second. Each attempt settles on velmar's side first,
  // so that the page's first poll finds it settled: a failure shows its error and ends the polling;
  // a completion brings the account's models in and saves them.
  const signIn = async (userCode) => {
    const started = page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/api/settings/openai-codex/login');
    await page.click('button:has-text("设备码登录")');
    const login = (await (await started).json()).login;
    await page.waitForSelector(`[data-testid="chatgpt-user-code"]:text-is("${userCode}")`);
    await until(`sign-in ${userCode} settled`, async () => (await api(`/api/settings/openai-codex/login/${login.id}`)).login.state !== 'pending');
    const key = `GET /api/settings/openai-codex/login/${login.id}`;
    await nextPoll(key, 1, 1000, 'sign-in poll');
    return key;
  };
  await pause();
  const failedKey = await signIn('FAIL-CODE');
  check('sign-in page opened', (await page.evaluate(() => window.__opened)).length === 1, JSON.stringify(await page.evaluate(() => window.__opened)));
  await until('the failure shown', async () => (await textOf('.chatgpt-account [role="alert"]')) === 'ChatGPT 设备码登录失败，请重试。');
  await page.clock.runFor(5000);
  check('a failed sign-in is asked after no more', (await calls(failedKey)) === 1, String(await calls(failedKey)));

  const codexSaved = page.waitForRequest((r) => r.method() === 'PUT' && new URL(r.url()).pathname === '/api/settings/model' && (r.postData() ?? '').includes('openai-codex'), { timeout: STATE_WAIT_MS });
  const doneKey = await signIn('ABCD-EFGH');
  await page.clock.resume();
  const codexBody = await bodyOf(codexSaved);
  check(
    'account models saved',
    codexBody.provider_name === 'openai-codex' && JSON.stringify(codexBody.models) === JSON.stringify(['gpt-5.5', 'gpt-5.4-mini']) && codexBody.default_model === 'scripted/test-model',
    JSON.stringify(codexBody),
  );
  await page.waitForSelector('.chatgpt-account [role="status"]:text-is("ChatGPT 登录完成，模型配置会自动保存。")');
  check('account models fetched', (await calls('GET /api/settings/openai-codex/models')) === 1);
  await page.waitForSelector('li[data-provider="openai-codex"]');
  await page.waitForSelector('[data-testid="chatgpt-state"]:has-text("已登录")');
  check('a completed sign-in is asked after no more', (await calls(doneKey)) === 1, String(await calls(doneKey)));
  await shot('management-model');

  // Speech: recognition, then synthesis and the voice modes, each saved as it changes.
  await openSection('speech');
  let saved = waitRequest('PUT', '/api/settings/transcription');
  await page.fill('input[name="transcriptionApiKey"]', KEYS.recognition);
  await leave('input[name="transcriptionApiKey"]');
  check('recognition key sent', (await bodyOf(saved)).api_key === KEYS.recognition);
  await page.waitForSelector('[data-testid="transcription-key-state"]:text-is("密钥已配置")');
  check('recognition key field emptied', (await page.inputValue('input[name="transcriptionApiKey"]')) === '');
  saved = waitRequest('PUT', '/api/settings/transcription');
  await page.fill('input[name="transcriptionWorkspace"]', 'ws-recognition-1');
  await leave('input[name="transcriptionWorkspace"]');
  const recognitionBody = await bodyOf(saved);
  check('recognition workspace sent with a blank key', recognitionBody.workspace_id === 'ws-recognition-1' && recognitionBody.api_key === '', JSON.stringify(recognitionBody));
  await until('recognition stored', async () => {
    const s = (await api('/api/settings/transcription')).settings;
    return s.apiKeyConfigured === true && s.workspaceId === 'ws-recognition-1';
  });

  const speechChanges = [
    ['synthesis key', async () => { await page.fill('input[name="speechApiKey"]', KEYS.synthesis); await leave('input[name="speechApiKey"]'); }, (b) => b.api_key === KEYS.synthesis],
    ['language', async () => { await page.fill('input[name="speechLanguage"]', 'English'); await leave('input[name="speechLanguage"]'); }, (b) => b.language === 'English' && b.api_key === ''],
    ['instructions', async () => { await page.fill('input[name="speechInstructions"]', '语速放慢一点'); await leave('input[name="speechInstructions"]'); }, (b) => b.instructions === '语速放慢一点'],
    ['synthesis workspace', async () => { await page.fill('input[name="speechWorkspace"]', 'ws-synthesis-1'); await leave('input[name="speechWorkspace"]'); }, (b) => b.workspace_id === 'ws-synthesis-1' && b.language === 'English'],
    ['voice input mode', () => page.selectOption('select[aria-label="语音输入"]', 'always_on'), (b) => b.voice_input_mode === 'always_on'],
    ['voice send mode', () => page.selectOption('select[aria-label="语音发送"]', 'interrupt'), (b) => b.voice_send_mode === 'interrupt' && b.voice_input_mode === 'always_on'],
  ];
  for (const [name, change, wanted] of speechChanges) {
    const sent = waitRequest('PUT', '/api/settings/speech');
    await change();
    const body = await bodyOf(sent);
    check(`speech save: ${name}`, wanted(body), JSON.stringify(body));
  }
  await until('speech stored', async () => {
    const s = (await api('/api/settings/speech')).settings;
    return s.apiKeyConfigured && s.language === 'English' && s.workspaceId === 'ws-synthesis-1' && s.voiceInputMode === 'always_on' && s.voiceSendMode === 'interrupt';
  });

  // The microphone and the output among the computer's devices, kept across a reload.
  const optionValues = (label) => page.locator(`select[aria-label="${label}"] option`).evaluateAll((os) => os.map((o) => o.value));
  await until('devices listed', async () => (await optionValues('麦克风')).length > 1 && (await optionValues('播放设备')).length > 1);
  const microphone = (await optionValues('麦克风')).find((v) => v.includes('velmar_mic')) ?? (await optionValues('麦克风'))[1];
  const output = (await optionValues('播放设备')).find((v) => v.includes('velmar_test')) ?? (await optionValues('播放设备'))[1];
  saved = waitRequest('PUT', '/api/settings/audio-routing');
  await page.selectOption('select[aria-label="麦克风"]', microphone);
  check('microphone sent', JSON.stringify(await bodyOf(saved)) === JSON.stringify({ listen_input_device_id: microphone, speak_output_device_id: '' }));
  await page.waitForFunction((v) => document.querySelector('select[aria-label="麦克风"]').value === v, microphone);
  saved = waitRequest('PUT', '/api/settings/audio-routing');
  await page.selectOption('select[aria-label="播放设备"]', output);
  check('output sent', JSON.stringify(await bodyOf(saved)) === JSON.stringify({ listen_input_device_id: microphone, speak_output_device_id: output }));
  await shot('management-speech');
  await reload();
  await openSection('speech');
  await until('devices kept after a reload', async () =>
    (await page.inputValue('select[aria-label="麦克风"]').catch(() => '')) === microphone && (await page.inputValue('select[aria-label="播放设备"]').catch(() => '')) === output);
  check('recognition workspace kept after a reload', (await page.inputValue('input[name="transcriptionWorkspace"]')) === 'ws-recognition-1');

  // Web search: the service, its key, a probe with the stored key, and the key shown on request.
  await openSection('proxy');
  saved = waitRequest('PUT', '/api/settings/web-search');
  await page.selectOption('select[aria-label="搜索服务"]', 'brave');
  const serviceBody = await bodyOf(saved);
  check('search service sent', serviceBody.provider === 'brave' && serviceBody.providers.tavily.searchDepth === 'basic' && serviceBody.providers.brave.apiKey === '', JSON.stringify(serviceBody));
  saved = waitRequest('PUT', '/api/settings/web-search');
  await page.fill('input[name="braveApiKey"]', KEYS.brave);
  await leave('input[name="braveApiKey"]');
  check('search key sent', (await bodyOf(saved)).providers.brave.apiKey === KEYS.brave);
  await page.waitForSelector('[data-search-provider="brave"] .key-state:text-is("密钥已配置")');
  const probe = waitRequest('POST', '/api/settings/web-search/test');
  await page.click('button:has-text("测试搜索")');
  const probeBody = await bodyOf(probe);
  check('probe uses the stored key', probeBody.provider === 'brave' && probeBody.apiKey === '', JSON.stringify(probeBody));
  await page.waitForSelector('[role="status"]:text-is("搜索服务可用，找到 1 条结果")');
  const html = await page.content();
  check('no key in the page before the reveal', Object.values(KEYS).every((k) => !html.includes(k)));
  await page.click('[data-search-provider="brave"] button:has-text("查看密钥")');
  await page.waitForSelector(`[data-testid="revealed-key"]:text-is("${KEYS.brave}")`);
  await shot('management-network');

  // Appearance: the pet's start with the program, an office's decoration, the chat's font size,
  // and the pet opened now (this build has no pet program: its failure is shown).
  await openSection('appearance');
  saved = waitRequest('PUT', '/api/settings/company');
  await page.check('input[name="desktopPetAutoStart"]');
  const companyBody = await bodyOf(saved);
  check('pet start sent with the whole company', companyBody.desktopPetAutoStart === true && companyBody.owner?.name === 'Li' && companyBody.name === 'Acme', JSON.stringify(companyBody));
  saved = waitRequest('PUT', '/api/settings/company');
  await page.selectOption('select[aria-label="董事长办公室装修"]', 'style-02');
  check('decoration sent', (await bodyOf(saved)).chairmanOfficeStyle === 'style-02');
  await page.selectOption('select[aria-label="聊天字号"]', '18');
  check(
    'font size remembered and applied',
    (await page.evaluate(() => [localStorage.getItem('velmar-chat-font-size'), document.documentElement.style.getPropertyValue('--chat-font-size')].join())) === '18,18px',
  );
  const petOpen = waitRequest('POST', '/api/desktop-pet/open');
  await page.click('button:has-text("打开秘书桌宠")');
  check('pet open body', JSON.stringify(await bodyOf(petOpen)) === '{}');
  await page.waitForSelector('.section-body [role="alert"]:has-text("打开秘书桌宠失败")');
  await reload();
  await openSection('appearance');
  await page.waitForSelector('input[name="desktopPetAutoStart"]');
  check('pet start kept after a reload', await page.isChecked('input[name="desktopPetAutoStart"]'));
  check('decoration kept after a reload', (await page.inputValue('select[aria-label="董事长办公室装修"]')) === 'style-02');
  check('pet start stored', (await api('/api/settings/company')).settings.desktopPetAutoStart === true);
  await shot('management-appearance');

  // Remote office: the Weixin QR login, asked after every 2.5 s while it waits, until connected.
  await openSection('channels');
  await page.waitForSelector('[data-testid="weixin-detail"]:text-is("尚未连接")');
  const loginPoll = 'POST /api/channels/weixin/poll-login';
  await pause();
  await page.click('button:has-text("连接微信")');
  await until('the QR code fetched', async () => (await answered('POST /api/channels/weixin/connect')) === 1);
  await page.clock.runFor(1);
  await page.waitForSelector('img[alt="微信登录二维码"][src^="data:image/png;base64,"]');
  check('weixin QR shown', true);
  await nextPoll(loginPoll, 1, 2500, 'login poll');
  // A hidden tab asks nothing, however long it stays hidden; shown again, it asks at once.
  const visibility = (hidden) =>
    page.evaluate((hidden) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
  const allCalls = () => page.evaluate(() => Object.values(window.__calls).reduce((a, b) => a + b, 0));
  await visibility(true);
  const beforeHidden = await allCalls();
  await page.clock.runFor(30000);
  check('a hidden tab makes no requests over 30 s', (await allCalls()) === beforeHidden, `${beforeHidden} → ${await allCalls()}`);
  await visibility(false);
  await until('login poll 2 once shown', async () => (await calls(loginPoll)) === 2 && (await answered(loginPoll)) === 2);
  await page.clock.runFor(1);
  await nextPoll(loginPoll, 3, 2500, 'login poll');
  await until('weixin connected', async () => (await page.locator('fieldset[data-channel-status="connected"]').count()) === 1);
  await page.clock.runFor(10000);
  check('no login poll once connected', (await calls(loginPoll)) === 3, String(await calls(loginPoll)));
  check('weixin detail', (await textOf('[data-testid="weixin-detail"]')) === '微信机器人已连接');
  await page.clock.resume();

  // The confirmation named no user: the bot's first sender waits until the chairman confirms them.
  await until('the waiting sender shown', async () => (await textOf('[data-testid="weixin-owner-text"]')).includes('等待确认：微信用户 wx-li'));
  const named = waitRequest('POST', '/api/channels/weixin/owner');
  await page.click('button:has-text("确认是我本人")');
  check('owner confirmation sent', JSON.stringify(await bodyOf(named)) === JSON.stringify({ userId: 'wx-li' }));
  await page.waitForSelector('[data-testid="weixin-owner-text"]:text-is("董事长的微信：wx-li")');
  check('owner stored', (await api('/api/channels/settings')).ownerUserId === 'wx-li');

  saved = waitRequest('PUT', '/api/channels/settings');
  await page.fill('input[name="channelAgent"]', ' assistant ');
  await leave('input[name="channelAgent"]');
  check('channel defaults sent', (await bodyOf(saved)).defaultAgentId === ' assistant ');
  await until('channel defaults stored', async () => (await api('/api/channels/settings')).defaultAgentId === 'assistant');

  // The cloud binding: its QR, asked after at its interval (2 s here); a failed poll ends the
  // polling, and a new start polls again until connected.
  const bindingPoll = 'POST /api/cloud/node-binding/poll';
  const bindingStart = 'POST /api/cloud/node-binding';
  const startBinding = async (button, n) => {
    const started = waitRequest('POST', '/api/cloud/node-binding');
    await page.click(`button:has-text("${button}")`);
    check(`binding ${n} started with the company name`, JSON.stringify(await bodyOf(started)) === JSON.stringify({ companyName: 'Acme' }));
    await until(`binding ${n} started`, async () => (await answered(bindingStart)) === n);
    await page.clock.runFor(1);
    await page.waitForSelector('img[alt="云端连接二维码"][src^="data:image/png;base64,"]');
  };
  await pause();
  await startBinding('连接云端公司', 1);
  await nextPoll(bindingPoll, 1, 2000, 'binding poll');
  await until('the lapsed binding shown', async () => (await textOf('fieldset[aria-label="云端公司"] [role="alert"]')) === '二维码已过期，请重新发起连接');
  await page.clock.runFor(10000);
  check('no binding poll after a failed one', (await calls(bindingPoll)) === 1, String(await calls(bindingPoll)));
  await startBinding('重新生成二维码', 2);
  for (let n = 2; n <= 3; n++) await nextPoll(bindingPoll, n, 2000, 'binding poll');
  await until('binding connected', async () => (await page.locator('fieldset[data-binding-status="connected"]').count()) === 1);
  await page.clock.runFor(10000);
  check('no binding poll once connected', (await calls(bindingPoll)) === 3, String(await calls(bindingPoll)));
  await page.clock.resume();
  await shot('management-channels');

  // No typed key in a later GET or in the page, but the revealed search key.
  await openSection('model');
  for (const section of ['speech', 'proxy']) await openSection(section);
  const leaked = Object.entries(KEYS).filter(([, k]) => answers.some((a) => a.includes(k)));
  check('no key in any GET answer', leaked.length === 0, JSON.stringify(leaked));
  const finalHTML = await page.content();
  check('no key in the page', Object.values(KEYS).every((k) => !finalHTML.includes(k)));
} catch (e) {
  check('script', false, e.stack ?? String(e));
} finally {
  await browser.close();
}
console.log(`RESULT ${JSON.stringify({ failures, keys: Object.values(KEYS) })}`);
