// The management sections that look into the company, in chromium against the running velmar: long-term
// memory (switch, models, search, the consolidation agent's poll), the plugin center, the skill
// market (a loopback stand-in of the ClawHub registry; purchase and import land on disk) and the
// diagnostics screen (the trace list, a run's trace opened from anywhere in the page and followed
// live while the scriptable model server holds the answer, the stream's reset and deletion, the
// failure text, the status poll).
// The polls are measured on the page's own clock (playwright's), which only moves when told to.
//
// Usage: node webui_insight.mjs VELMAR_BINARY OPENAI_SCRIPT_SERVER_BINARY OUT_DIR
// Prints "ok <case>" or "FAIL <case>: <detail>" per check and exits 1 when any check failed.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { STATE_WAIT_MS, launchChromium } from './chromium.mjs';
import { freePort, startModelServer, startVelmar, stopProgram } from './velmar_fixture.mjs';

const [velmarBinary, modelServerBinary, outDir] = process.argv.slice(2);
const failures = [];
const check = (name, ok, detail = '') => {
  console.log(ok ? `ok ${name}` : `FAIL ${name}: ${detail}`);
  if (!ok) failures.push(name);
};

const home = mkdtempSync(join(tmpdir(), 'velmar-insight-'));
const projectDir = join(home, 'atlas');
mkdirSync(projectDir);
mkdirSync(outDir, { recursive: true });

// A skill archive as the registry serves it and as the chairman uploads it: SKILL.md at the root.
function skillZip(slug) {
  const dir = join(home, `zip-${slug}`);
  mkdirSync(dir);
  writeFileSync(join(dir, 'SKILL.md'), `---\nname: ${slug}\ndescription: ${slug} 的说明\n---\n正文\n`);
  execFileSync('zip', ['-q', '-r', join(home, `${slug}.zip`), '.'], { cwd: dir });
  return readFileSync(join(home, `${slug}.zip`));
}

// The registry stand-in: the trending list, a search and the download of one archive.
const registryRequests = [];
const registry = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://registry');
  registryRequests.push(url.pathname + url.search);
  const json = (body) => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify(body));
  };
  if (url.pathname === '/api/v1/skills') {
    return json({ items: [{ slug: 'weekly-report', displayName: '周报助手', summary: '整理一周的进展', tags: { latest: '1.0.0' }, stats: { downloads: 12, stars: 3 } }] });
  }
  if (url.pathname === '/api/v1/search') {
    return json({ results: [{ slug: 'pdf-reader', displayName: 'PDF 阅读', summary: `读 PDF：${url.searchParams.get('q')}`, version: '2.1.0', ownerHandle: 'acme', score: 0.9 }] });
  }
  if (url.pathname === '/api/v1/download') {
    res.writeHead(200, { 'content-type': 'application/zip' });
    return res.end(skillZip(url.searchParams.get('slug')));
  }
  res.writeHead(404);
  res.end('not found');
});
await new Promise((resolve) => registry.listen(0, '127.0.0.1', resolve));
const registryURL = `http://127.0.0.1:${registry.address().port}`;

const model = await startModelServer(modelServerBinary);
const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const velmar = await startVelmar(
  velmarBinary,
  home,
  port,
  [
    'company:',
    '  name: Acme',
    '  owner:',
    '    name: Li',
    '    locked: true',
    '  assistant:',
    '    generated: true',
    'model:',
    '  defaultModel: scripted/test-model',
    '  providers:',
    '    - name: scripted',
    `      baseUrl: ${model.baseURL}`,
    '      models: [test-model]',
    '      enabled: true',
  ],
  { VELMAR_SKILL_MARKET_URL: registryURL },
);
const api = (path, init) => fetch(base + path, init).then(async (r) => ({ status: r.status, text: await r.text() }));
const apiJson = async (path, init) => JSON.parse((await api(path, init)).text);
const post = (path, body) => apiJson(path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });

const browser = await launchChromium();
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
const requests = [];
context.on('request', (r) => requests.push({ method: r.method(), url: r.url(), body: r.postData() }));
// The form data the page sends, field by field (a file by its name), as the page built it.
await context.addInitScript(() => {
  window.__forms = [];
  const original = window.fetch.bind(window);
  window.fetch = (input, init) => {
    if (init?.body instanceof FormData) {
      const fields = [...init.body.entries()].map(([k, v]) => [k, typeof v === 'string' ? v : `file:${v.name}`]);
      window.__forms.push({ path: new URL(String(input), location.href).pathname, fields });
    }
    return original(input, init);
  };
});
const page = await context.newPage();
const sentForm = async (path) => Object.fromEntries((await page.evaluate(() => window.__forms)).filter((f) => f.path === path).at(-1)?.fields ?? []);
const shot = (target, name) => target.screenshot({ path: join(outDir, `insight-${name}.png`) });
const waitRequest = (target, method, pattern) =>
  target.waitForRequest((r) => r.method() === method && pattern.test(new URL(r.url()).pathname), { timeout: STATE_WAIT_MS });
const alertText = (target, scope) => target.locator(`${scope} [role="alert"]`).first().innerText({ timeout: STATE_WAIT_MS }).catch(() => '');

async function openSection(target, key) {
  await target.click('.main-nav button:has-text("公司管理")');
  await target.click(`.section-nav button[data-section="${key}"]`);
  await target.waitForSelector(`.section-body[data-open-section="${key}"]`);
}

// The run's trace once it has ended, as the diagnostics API lists it.
async function endedTrace(runId) {
  for (let i = 0; i < 4500; i++) {
    const { traces } = await apiJson(`/api/observability/traces?runId=${runId}`);
    const trace = (traces ?? []).find((t) => t.status !== 'running');
    if (trace) return trace;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`no ended trace of ${runId}`);
}

async function runningTrace(runId) {
  for (let i = 0; i < 4500; i++) {
    const { traces } = await apiJson(`/api/observability/traces?runId=${runId}`);
    if ((traces ?? []).length > 0) return traces[0];
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`no trace of ${runId}`);
}

// Whether the state is reached while the program is asked again and again (a bounded wait).
async function eventually(reached) {
  for (let i = 0; i < 4500; i++) {
    if (await reached()) return true;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return false;
}

const openRunTrace = (target, runId) =>
  target.evaluate((id) => window.dispatchEvent(new CustomEvent('velmar:open-run-trace', { detail: { runId: id } })), runId);

try {
  const created = await post('/api/conversations', {
    creation_mode: 'template',
    team_template_id: 'dev',
    workspace_path: projectDir,
    workspace_roots: [],
    title: '诊断团队',
  });
  const conversation = created.conversation;
  const agentId = conversation.defaultAgentId;
  const say = (content) => post(`/api/conversations/${conversation.id}/messages`, { content, agent_id: agentId });

  await page.goto(base + '/');
  await page.waitForSelector('.conversation-list[data-loaded="true"]');

  // The sections offered, in their fixed order.
  await page.click('.main-nav button:has-text("公司管理")');
  const offered = await page.locator('.section-nav button[data-section]').evaluateAll((bs) => bs.map((b) => b.dataset.section));
  check(
    'sections in their order',
    JSON.stringify(offered) ===
      JSON.stringify(['companyInfo', 'longMemory', 'appearance', 'model', 'speech', 'agents', 'teams', 'plugins', 'skillMarket', 'proxy', 'channels', 'mcp', 'observability']),
    JSON.stringify(offered),
  );

  // Long-term memory: the switch and the model names are saved as soon as they change.
  await openSection(page, 'longMemory');
  const switched = waitRequest(page, 'PUT', /^\/api\/settings\/company$/);
  await page.check('input[name="longMemoryEnabled"]');
  const switchBody = (await switched).postDataJSON();
  check('memory switch: PUT of the company', switchBody.longMemory?.enabled === true, JSON.stringify(switchBody.longMemory));
  check('memory switch: stored', await eventually(async () => (await apiJson('/api/settings/company')).settings.longMemory.enabled === true));
  // A model whose provider is not configured is named on the page until the name is mended.
  const ghost = waitRequest(page, 'PATCH', /^\/api\/company\/long-memory\/settings$/);
  await page.fill('input[name="extractModelName"]', 'ghost/m');
  await page.locator('input[name="extractModelName"]').blur();
  await ghost;
  const problem = page.locator('.long-memory [role="alert"]', { hasText: '长期记忆的提取模型“ghost/m”无法使用' });
  check('memory model: an unconfigured provider named', await problem.waitFor({ timeout: STATE_WAIT_MS }).then(() => true, () => false));
  const renamed = waitRequest(page, 'PATCH', /^\/api\/company\/long-memory\/settings$/);
  await page.fill('input[name="extractModelName"]', 'scripted/test-model');
  await page.locator('input[name="extractModelName"]').blur();
  check('memory model: PATCH body', JSON.stringify((await renamed).postDataJSON()) === '{"extractModelName":"scripted/test-model"}');
  check(
    'memory model: stored',
    await eventually(async () => (await apiJson('/api/settings/company')).settings.longMemory.extractModelName === 'scripted/test-model'),
  );
  check('memory model: the mended name no problem', await problem.waitFor({ state: 'detached', timeout: STATE_WAIT_MS }).then(() => true, () => false));

  // A search asks for 12 matches; in a memory that has published nothing yet it finds nothing,
  // and says so without an error.
  const searched = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/company/long-memory/search');
  await page.fill('form[aria-label="搜索长期记忆"] input[name="q"]', '偏好');
  await page.click('form[aria-label="搜索长期记忆"] button[type="submit"]');
  const searchURL = new URL((await searched).url());
  check('memory search: q and limit 12', searchURL.searchParams.get('q') === '偏好' && searchURL.searchParams.get('limit') === '12', searchURL.search);
  await page.waitForSelector('.memory-matches[data-count="0"]');
  check('memory search: an empty memory finds nothing', (await page.locator('.memory-matches .hint').innerText()) === '没有找到相关记忆。');
  check('memory search: and shows no error', (await page.locator('form[aria-label="搜索长期记忆"] [role="alert"]').count()) === 0);
  await shot(page, 'long-memory');

  // Plugins: the list as the program has it, and an upload that is no package refused with the
  // program's own words, sent as form data "file".
  await openSection(page, 'plugins');
  await page.waitForSelector('.plugins');
  check('plugins: none installed', (await page.locator('.installed-plugins li').count()) === 0);
  const notZip = join(home, 'not-a-plugin.zip');
  writeFileSync(notZip, 'plain text');
  const imported = waitRequest(page, 'POST', /^\/api\/plugins\/import$/);
  await page.setInputFiles('input[name="pluginPackage"]', notZip);
  await imported;
  const pluginForm = await sentForm('/api/plugins/import');
  check('plugin import: form data "file"', JSON.stringify(pluginForm) === '{"file":"file:not-a-plugin.zip"}', JSON.stringify(pluginForm));
  const form = new FormData();
  form.append('file', new Blob(['plain text']), 'not-a-plugin.zip');
  const refusal = JSON.parse((await api('/api/plugins/import', { method: 'POST', body: form })).text).error;
  const pluginShown = await alertText(page, '.plugins');
  check('plugin import: the refusal shown', pluginShown === refusal && refusal !== '', `${pluginShown} / ${refusal}`);

  // Skill market: the trending list first, then a search; a purchase into the team's workspace and
  // an import into the company land on disk.
  const listed = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/skill-market');
  await openSection(page, 'skillMarket');
  check('market: opened with an empty query', new URL((await listed).url()).search === '?query=');
  await page.waitForSelector('.market-skill[data-slug="weekly-report"]');
  const search = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/skill-market' && new URL(r.url()).search !== '?query=');
  await page.fill('form[aria-label="搜索技能市场"] input[name="query"]', 'pdf 工具');
  await page.click('form[aria-label="搜索技能市场"] button[type="submit"]');
  check('market: search query', new URL((await search).url()).searchParams.get('query') === 'pdf 工具');
  await page.waitForSelector('.market-skill[data-slug="pdf-reader"]');
  check('market: the registry was searched', registryRequests.some((r) => r.startsWith('/api/v1/search') && r.includes('q=pdf')), registryRequests.join(' '));

  await page.selectOption('select[name="scope"]', 'project');
  await page.fill('input[name="skillWorkspace"]', projectDir);
  await page.locator('input[name="skillWorkspace"]').blur();
  const purchased = waitRequest(page, 'POST', /^\/api\/skill-market\/purchase$/);
  await page.click('.market-skill[data-slug="pdf-reader"] button.purchase');
  const purchaseBody = (await purchased).postDataJSON();
  check(
    'purchase: {slug, scope, workspace_path}',
    JSON.stringify(purchaseBody) === JSON.stringify({ slug: 'pdf-reader', scope: 'project', workspace_path: projectDir }),
    JSON.stringify(purchaseBody),
  );
  await page.waitForSelector('.skill-market [role="status"]:has-text("已采购")');
  check('purchase: in the workspace', existsSync(join(projectDir, '.velmar', 'skills', 'pdf-reader', 'SKILL.md')));
  await page.waitForSelector('.installed-skills li[data-skill="pdf-reader"]');
  const removed = waitRequest(page, 'DELETE', /^\/api\/skills$/);
  await page.click('.installed-skills li[data-skill="pdf-reader"] button:has-text("删除")');
  const removeBody = (await removed).postDataJSON();
  check(
    'skill removal: {name, source, workspace_path}',
    JSON.stringify(removeBody) === JSON.stringify({ name: 'pdf-reader', source: 'project', workspace_path: projectDir }),
    JSON.stringify(removeBody),
  );
  await page.waitForSelector('.installed-skills li[data-skill="pdf-reader"]', { state: 'detached' });
  check('skill removal: gone from the workspace', !existsSync(join(projectDir, '.velmar', 'skills', 'pdf-reader')));

  await page.selectOption('select[name="scope"]', 'company');
  skillZip('meeting-notes');
  const importedSkill = waitRequest(page, 'POST', /^\/api\/skills\/import$/);
  await page.setInputFiles('input[name="skillPackage"]', join(home, 'meeting-notes.zip'));
  await importedSkill;
  const skillForm = await sentForm('/api/skills/import');
  check(
    'skill import: form data file, scope, workspace_path',
    JSON.stringify(skillForm) === JSON.stringify({ file: 'file:meeting-notes.zip', scope: 'company', workspace_path: projectDir }),
    JSON.stringify(skillForm),
  );
  await page.waitForSelector('.skill-market [role="status"]:has-text("已导入")');
  check('skill import: in the company', existsSync(join(home, '.velmar', 'skills', 'meeting-notes', 'SKILL.md')));
  await shot(page, 'skill-market');

  // Diagnostics: a finished chat's trace in the last day's list, 50 a page, execution traces.
  await model.queue({ text: '第一次回答' });
  const first = await say('你好');
  const firstTrace = await endedTrace(first.run.id);
  const listRequest = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/observability/traces');
  const chartChunks = () => page.evaluate(() => performance.getEntriesByType('resource').filter((e) => /\/assets\/Diagnostics-[^/]*\.js$/.test(e.name)).length);
  check('the chart library waits for the diagnostics screen', (await chartChunks()) === 0);
  await openSection(page, 'observability');
  const listURL = new URL((await listRequest).url());
  const params = listURL.searchParams;
  const range = Date.parse(params.get('to')) - Date.parse(params.get('from'));
  check('traces: 50 a page, execution', params.get('limit') === '50' && params.get('kind') === 'execution', listURL.search);
  check('traces: the last day', range === 24 * 3600 * 1000, String(range));
  const row = page.locator(`.trace-list li[data-trace-id="${firstTrace.traceId}"]`);
  await row.waitFor();
  check('traces: purpose and outcome labels', (await row.locator('.trace-purpose').innerText()) === '聊天' && (await row.locator('.trace-outcome').innerText()) === '成功');

  // The run's metrics: a time series over the day, bucket by bucket, with a time axis and a
  // value axis; the pointer over the latest bucket shows its time and count.
  check('the chart library comes with the diagnostics screen', (await chartChunks()) === 1);
  const runChart = page.locator('.metric[data-metric="velmar.run.calls"]');
  await runChart.locator('.metric-chart canvas').waitFor();
  check('metrics: the run count under its label', (await runChart.locator('figcaption').innerText()).startsWith('运行次数'));
  const buckets = Number(await runChart.locator('.metric-chart').getAttribute('data-buckets'));
  const metricsRange = await apiJson('/api/observability/metrics');
  const daySpan = Date.parse(metricsRange.to) - Date.parse(metricsRange.from);
  const dayBuckets = daySpan / 1000 / metricsRange.bucketSeconds;
  check('metrics: every bucket of the day', daySpan === 24 * 3600 * 1000 && Math.abs(buckets - dayBuckets) <= 2, `${buckets} of ${JSON.stringify({ ...metricsRange, series: undefined })}`);
  check('metrics: a time axis and a value axis', (await runChart.locator('.u-axis').count()) === 2);
  const plot = await runChart.locator('.u-over').boundingBox();
  const hovered = async () => runChart.locator('.u-legend .u-series').evaluateAll((rows) => rows.map((r) => r.querySelector('.u-value')?.textContent ?? ''));
  const drawn = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  // The run's minute is the last bucket or, when the minute turned since, one of those just before.
  let [when, count] = ['', ''];
  for (let dx = 1; dx <= 16 && !(Number(count) >= 1); dx++) {
    await page.mouse.move(plot.x + plot.width - dx, plot.y + plot.height / 2);
    await drawn();
    [when, count] = await hovered();
  }
  check('metrics: the hovered bucket shows its time and value', when !== '—' && Number(count) >= 1, JSON.stringify([when, count]));
  await shot(page, 'diagnostics-metrics');

  // A run opened from another screen: the management opens on its trace, looked for over a year.
  await page.click('.main-nav button:has-text("公司通讯")');
  await model.queue({ steps: [{ text: '慢' }, { stall: true }, { text: '的回答' }, { finish: 'stop' }, { done: true }] });
  const slow = await say('慢慢说');
  const slowTrace = await runningTrace(slow.run.id);
  const runList = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/observability/traces' && new URL(r.url()).searchParams.has('runId'));
  await openRunTrace(page, slow.run.id);
  const runURL = new URL((await runList).url());
  const runRange = Date.parse(runURL.searchParams.get('to')) - Date.parse(runURL.searchParams.get('from'));
  check('open run: its run over 365 days', runURL.searchParams.get('runId') === slow.run.id && runRange === 365 * 24 * 3600 * 1000, runURL.search);
  const view = page.locator(`.trace-view[data-trace-id="${slowTrace.traceId}"]`);
  await view.waitFor();
  await view.locator('.stream-state[data-state="open"]').waitFor();
  check('live: connected', (await view.locator('.stream-state').innerText()) === '已连接');
  check('live: running', (await view.getAttribute('data-status')) === 'running' && (await view.locator('.trace-header .trace-outcome').innerText()) === '进行中');

  // The held answer goes on: the stream tells of the change, the spans are read again in pages of
  // 500, and the trace ends.
  const spansRead = page.waitForRequest((r) => {
    const u = new URL(r.url());
    return u.pathname === `/api/observability/traces/${slowTrace.traceId}/spans` && u.searchParams.get('limit') === '500' && u.searchParams.has('after');
  });
  await model.releaseStalls();
  await spansRead;
  check('live: spans read with after and limit 500', true);
  await page.locator(`.trace-view[data-trace-id="${slowTrace.traceId}"][data-status="succeeded"]`).waitFor();
  check('live: ended', (await view.locator('.trace-header .trace-outcome').innerText()) === '成功');
  await shot(page, 'trace');
  await page.click('.trace-view button:has-text("返回列表")');
  await page.click('.trace-run-filter button:has-text("清除")');

  // What the stream can say beyond a change: a reset loads the trace again; a deletion closes the
  // view. The stream is answered once by the page's interception, then by the program again.
  const streamPattern = `**/api/observability/traces/${firstTrace.traceId}/stream*`;
  for (const { event, expect } of [
    { event: 'trace.reset', expect: 'reloaded' },
    { event: 'trace.deleted', expect: 'closed' },
  ]) {
    let answered = false;
    await page.route(streamPattern, (route) => {
      if (answered) return route.continue();
      answered = true;
      return route.fulfill({ status: 200, headers: { 'content-type': 'text/event-stream' }, body: `event: ${event}\ndata: {}\n\n` });
    });
    const snapshots = () => requests.filter((r) => new URL(r.url).pathname === `/api/observability/traces/${firstTrace.traceId}`).length;
    const before = snapshots();
    await page.locator(`.trace-list li[data-trace-id="${firstTrace.traceId}"] button`).click();
    if (expect === 'reloaded') {
      await page.waitForRequest((r) => new URL(r.url()).pathname === `/api/observability/traces/${firstTrace.traceId}` && snapshots() >= before + 2);
      await page.locator(`.trace-view[data-trace-id="${firstTrace.traceId}"] .stream-state[data-state="open"]`).waitFor();
      check(`${event}: the trace loaded again`, snapshots() >= before + 2, `${before} -> ${snapshots()}`);
      await page.click('.trace-view button:has-text("返回列表")');
    } else {
      await page.locator(`.trace-view[data-trace-id="${firstTrace.traceId}"][data-deleted="true"]`).waitFor();
      check(`${event}: the view closed`, true);
      await page.click('.trace-view button:has-text("关闭")');
    }
    await page.unroute(streamPattern);
  }

  // A broken stream is shown as such while the browser reconnects.
  await page.route(streamPattern, (route) => route.abort());
  await page.locator(`.trace-list li[data-trace-id="${firstTrace.traceId}"] button`).click();
  await page.locator('.stream-state[data-state="interrupted"]').waitFor();
  check('stream broken: reconnecting', (await page.locator('.stream-state').innerText()) === '连接暂时中断，正在重连');
  await page.unroute(streamPattern);
  await page.locator('.stream-state[data-state="open"]').waitFor();
  check('stream back: connected', (await page.locator('.stream-state').innerText()) === '已连接');
  await page.click('.trace-view button:has-text("返回列表")');

  // A failed list shows the general text unless the program says diagnostics are only for this
  // machine.
  for (const { error, shown } of [
    { error: '读取运行诊断失败，请稍后重试。', shown: '运行诊断暂时不可用，请稍后重试。' },
    { error: '运行诊断仅支持在本机应用中访问。', shown: '运行诊断仅支持在本机应用中访问。' },
  ]) {
    await page.route('**/api/observability/traces?*', (route) =>
      route.fulfill({ status: error.startsWith('运行诊断仅') ? 403 : 503, contentType: 'application/json', body: JSON.stringify({ error }) }),
    );
    await page.selectOption('select[name="status"]', error.startsWith('运行诊断仅') ? 'failed' : 'succeeded');
    const text = await page.locator('.diagnostics > [role="alert"]').innerText({ timeout: STATE_WAIT_MS }).catch(() => '');
    check(`failure "${error}" shows "${shown}"`, text === shown, text);
    await page.unroute('**/api/observability/traces?*');
  }

  // The polls, on a page whose clock stands still until moved: the diagnostics status every 15 s,
  // the memory agent every 2 s while it or an extraction runs and every 5 s otherwise. A page-side
  // record of every call, timed by that clock.
  const clocked = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const start = Date.now();
  await clocked.clock.install({ time: start });
  await clocked.clock.pauseAt(start + 1000);
  await clocked.addInitScript(() => {
    window.__calls = [];
    window.__pending = 0;
    const original = window.fetch.bind(window);
    window.fetch = (input, init) => {
      window.__calls.push({ path: new URL(String(input), location.href).pathname, at: Date.now() });
      window.__pending++;
      return original(input, init).finally(() => window.__pending--);
    };
  });
  let agentRunning = false;
  let extractionRunning = false;
  await clocked.route('**/api/company/long-memory/agent-session', (route) =>
    route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ session: { id: 's1', status: agentRunning ? 'running' : 'completed', model: 'm', startedAt: '', finishedAt: '', iterations: 1, toolCalls: 0, compactions: 0, events: null } }),
    }),
  );
  await clocked.route('**/api/company/long-memory', async (route) => {
    const answer = await route.fetch();
    const body = await answer.json();
    body.overview.extractionRunning = extractionRunning;
    return route.fulfill({ response: answer, body: JSON.stringify(body) });
  });
  const cpage = await clocked.newPage();
  // Moves the page's clock in small steps, each time until the calls it started have been answered.
  const advance = async (ms) => {
    for (let done = 0; done < ms; done += 250) {
      await cpage.clock.runFor(250);
      for (let i = 0; i < 10000 && (await cpage.evaluate(() => window.__pending)) > 0; i++);
    }
  };
  // The page renders on its timers too: the clock moves on until the element is there.
  const shown = async (selector) => {
    for (let i = 0; i < 2000 && (await cpage.locator(selector).count()) === 0; i++) await advance(250);
    return (await cpage.locator(selector).count()) > 0;
  };
  const openClockedSection = async (key) => {
    await cpage.click('.main-nav button:has-text("公司管理")');
    await shown(`.section-nav button[data-section="${key}"]`);
    await cpage.click(`.section-nav button[data-section="${key}"]`);
    return shown(`.section-body[data-open-section="${key}"]`);
  };
  await cpage.goto(base + '/');
  check('clocked page loaded', await shown('.conversation-list[data-loaded="true"]'));
  const gaps = async (path, from) => {
    const times = (await cpage.evaluate(() => window.__calls)).filter((c) => c.path === path && c.at >= from).map((c) => c.at);
    return times.slice(1).map((t, i) => t - times[i]);
  };
  const pageNow = () => cpage.evaluate(() => Date.now());

  check('clocked: diagnostics open', await openClockedSection('observability'));
  await advance(1000);
  let from = await pageNow();
  await advance(46000);
  const statusGaps = await gaps('/api/observability/status', from);
  check('status poll: every 15 s', statusGaps.length >= 2 && statusGaps.every((g) => g === 15000), JSON.stringify(statusGaps));

  check('clocked: memory open', await openClockedSection('longMemory'));
  for (const { name, agent, extraction, every } of [
    { name: 'idle', agent: false, extraction: false, every: 5000 },
    { name: 'agent running', agent: true, extraction: false, every: 2000 },
    { name: 'extraction running', agent: false, extraction: true, every: 2000 },
    { name: 'idle again', agent: false, extraction: false, every: 5000 },
  ]) {
    agentRunning = agent;
    extractionRunning = extraction;
    // Both reads take in the new state before the gaps are measured.
    await advance(11000);
    from = await pageNow();
    await advance(every * 4 + 500);
    const agentGaps = await gaps('/api/company/long-memory/agent-session', from);
    check(`memory agent poll (${name}): every ${every} ms`, agentGaps.length >= 3 && agentGaps.every((g) => g === every), JSON.stringify(agentGaps));
  }
  await clocked.close();

  const outside = requests.filter((r) => !r.url.startsWith(`${base}/`) && !r.url.startsWith('data:'));
  check('no request outside 127.0.0.1', outside.length === 0, outside.map((r) => r.url).join(' '));
} catch (e) {
  check('insight road completed', false, e.stack ?? String(e));
  await shot(page, 'failure').catch(() => undefined);
} finally {
  await browser.close();
  model.stop();
  await stopProgram(velmar);
  registry.close();
  rmSync(home, { recursive: true, force: true });
}
process.exit(failures.length === 0 ? 0 : 1);
