// A newcomer's road through the web UI, in chromium against a freshly installed velmar and the
// scriptable model server: the first-run setup, the model section, the executive assistant, team
// creation and the sidebar order, a first chat and the unread counters, company management and the
// approval center.
// Screenshots of each screen at 1280×800 go to OUT_DIR.
//
// Usage: node webui_screens.mjs VELMAR_BINARY OPENAI_SCRIPT_SERVER_BINARY OUT_DIR
// Prints "ok <case>" or "FAIL <case>: <detail>" per check and exits 1 when any check failed.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { STATE_WAIT_MS, launchChromium } from './chromium.mjs';
import { freePort, startModelServer, startVelmar, stopProgram } from './velmar_fixture.mjs';

const [velmarBinary, modelServerBinary, outDir] = process.argv.slice(2);
const failures = [];
const check = (name, ok, detail = '') => {
  console.log(ok ? `ok ${name}` : `FAIL ${name}: ${detail}`);
  if (!ok) failures.push(name);
};

const SECRET = 'sk-velmar-test-secret-4711';
// The protocol's reference MCP server from npm (tests/peers/mcp), run with this node.
const MCP_SERVER = join(dirname(fileURLToPath(import.meta.url)), '../../peers/mcp/node_modules/@modelcontextprotocol/server-everything/dist/index.js');
const home = mkdtempSync(join(tmpdir(), 'velmar-screens-'));
const officeDir = join(home, 'office');
const projectDir = join(home, 'atlas');
const outsideDir = join(home, 'outside');
for (const dir of [officeDir, projectDir, outsideDir]) mkdirSync(dir);
mkdirSync(outDir, { recursive: true });

const model = await startModelServer(modelServerBinary);
const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const velmar = await startVelmar(velmarBinary, home, port);
const api = (path, init) => fetch(base + path, init).then(async (r) => ({ status: r.status, text: await r.text() }));
const apiJson = async (path) => JSON.parse((await api(path)).text);

const browser = await launchChromium();
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
const requests = [];
context.on('request', (r) => requests.push({ method: r.method(), url: r.url(), body: r.postData() }));
const apiAnswers = [];
context.on('response', async (r) => {
  if (new URL(r.url()).pathname.startsWith('/api/settings/')) apiAnswers.push(await r.text().catch(() => ''));
});
const page = await context.newPage();
const shot = (name) => page.screenshot({ path: join(outDir, `${name}.png`) });
const waitRequest = (method, pattern) =>
  page.waitForRequest((r) => r.method() === method && pattern.test(new URL(r.url()).pathname), { timeout: STATE_WAIT_MS });
const alertText = (scope) => page.locator(`${scope} [role="alert"]`).first().innerText({ timeout: STATE_WAIT_MS }).catch(() => '');
const sidebarItem = (title) => page.locator('li[data-conversation-id]', { has: page.locator('.title', { hasText: new RegExp(`^${title}$`) }) });
const loaded = () => page.waitForSelector('.conversation-list[data-loaded="true"]');

async function openSection(key) {
  await page.click('.main-nav button:has-text("公司管理")');
  await page.click(`.section-nav button[data-section="${key}"]`);
  await page.waitForSelector(`.section-body[data-open-section="${key}"]`);
}

async function createTeam(title, folder) {
  await page.click('button.new-team');
  await page.fill('form[aria-label="创建团队"] input[name="workspacePath"]', folder);
  await page.fill('form[aria-label="创建团队"] input[name="teamTitle"]', title);
  const answer = page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/api/conversations');
  await page.click('form[aria-label="创建团队"] button[type="submit"]');
  return answer;
}

// Queues a tool call of the write tool outside the team's folder, then the answer after it.
async function queueOutsideWrite(name) {
  await model.queue({
    steps: [
      { toolCall: { index: 0, id: `call_${name}`, name: 'write', arguments: JSON.stringify({ file_path: join(outsideDir, `${name}.txt`), content: name }) } },
      { finish: 'tool_calls' },
      { done: true },
    ],
  });
  await model.queue({ text: `${name} 完成` });
}

// A message as a new turn: the agent's previous run must have ended first, or the text would go
// to its queue of pending inputs instead.
async function sendMessage(text) {
  await page.locator('.composer button[type="submit"]:text-is("发送")').waitFor({ timeout: STATE_WAIT_MS });
  await page.fill('textarea[aria-label="消息"]', text);
  const sent = waitRequest('POST', /\/messages$/);
  await page.click('.composer button[type="submit"]');
  return sent;
}

try {
  // A fresh install starts with the first-run setup.
  await page.goto(`${base}/`);
  await page.waitForSelector('section[aria-label="首次设置"] form[aria-label="公司与董事长"]');
  check('setup shown on a fresh install', true);
  await shot('setup-company');
  // Both names are asked for before anything is saved.
  const sent = (method, path) => requests.some((r) => r.method === method && new URL(r.url).pathname === path);
  for (const [company, owner, expected] of [['', '林董', '请输入公司名称'], ['星河科技', '  ', '请输入董事长姓名']]) {
    await page.fill('input[name="companyName"]', company);
    await page.fill('input[name="ownerName"]', owner);
    await page.click('form[aria-label="公司与董事长"] button[type="submit"]');
    const said = await alertText('section[aria-label="首次设置"]');
    check(`setup asks for the names: ${expected}`, said === expected && !sent('PUT', '/api/settings/company'), said);
  }
  await page.fill('input[name="companyName"]', '星河科技');
  await page.fill('input[name="ownerName"]', '林董');
  await page.click('[role="radiogroup"][aria-label="董事长形象"] [aria-label="chairman-02"]');
  const companySave = waitRequest('PUT', /^\/api\/settings\/company$/);
  await page.click('form[aria-label="公司与董事长"] button[type="submit"]');
  await companySave;
  await page.waitForSelector('form[aria-label="董事长助理"]');
  const locked = await apiJson('/api/settings/company');
  check('owner locked', locked.settings.owner.locked === true && locked.settings.name === '星河科技', JSON.stringify(locked.settings.owner));
  check('owner appearance', locked.settings.owner.appearance === 'chairman-02', locked.settings.owner.appearance);
  await shot('setup-assistant');

  // The office's folder is asked for, and checked, before the assistant is asked for.
  for (const [folder, expected] of [['  ', '请选择董事长办公室的工作路径'], [join(home, 'missing'), '工作路径不存在或无法访问']]) {
    await page.fill('input[name="officePath"]', folder);
    await page.click('form[aria-label="董事长助理"] button[type="submit"]');
    await page.locator('section[aria-label="首次设置"] [role="alert"]', { hasText: expected }).waitFor({ timeout: STATE_WAIT_MS }).catch(() => undefined);
    const said = await alertText('section[aria-label="首次设置"]');
    check(`setup asks for the office folder: ${expected}`, said === expected && !sent('POST', '/api/settings/company/assistant/generate'), said);
  }

  // Without a default model the assistant cannot be made: the API's text, and the model section.
  await page.click('[aria-label="助理形象"] [aria-label="assistant-03"]');
  await page.fill('input[name="officePath"]', officeDir);
  await page.click('form[aria-label="董事长助理"] button[type="submit"]');
  await page.waitForSelector('.section-body[data-open-section="model"]');
  check('no default model shown', (await alertText('.setup-banner')) === '请先配置默认模型', await alertText('.setup-banner'));

  // The model section asks for a name and an http(s) address before it saves.
  const providerField = (name) => `form[aria-label="模型供应商设置"] input[name="${name}"]`;
  for (const [provider, baseUrl, expected] of [['', '', '请输入供应商名称'], ['p', '127.0.0.1:9/v1', '接口地址必须是以 http:// 或 https:// 开头的网址']]) {
    await page.fill(providerField('provider'), provider);
    await page.fill(providerField('baseUrl'), baseUrl);
    await page.click('form[aria-label="模型供应商设置"] button[type="submit"]');
    await page.locator('.model-section [role="alert"]', { hasText: expected }).waitFor({ timeout: STATE_WAIT_MS }).catch(() => undefined);
    const said = await alertText('.model-section');
    check(`model form refused: ${expected}`, said === expected && !sent('PUT', '/api/settings/model'), said);
  }
  check('first provider ticked as the default', await page.locator('form[aria-label="模型供应商设置"] input[type="checkbox"]').isChecked());

  // The model section: a provider with its key, which becomes the default.
  await page.fill('form[aria-label="模型供应商设置"] input[name="provider"]', 'p');
  await page.fill('form[aria-label="模型供应商设置"] input[name="baseUrl"]', model.baseURL);
  await page.fill('form[aria-label="模型供应商设置"] input[name="apiKey"]', SECRET);
  await page.fill('form[aria-label="模型供应商设置"] input[name="model"]', 'm');
  const modelSave = waitRequest('PUT', /^\/api\/settings\/model$/);
  await page.click('form[aria-label="模型供应商设置"] button[type="submit"]');
  const modelBody = JSON.parse((await modelSave).postData());
  check('model save body', modelBody.provider_name === 'p' && modelBody.api_key === SECRET && modelBody.default_model === 'p/m', JSON.stringify({ ...modelBody, api_key: '…' }));
  await page.waitForSelector('[data-testid="default-model"]:has-text("p/m")');
  const bannerGone = await page.locator('.setup-banner [role="alert"]').waitFor({ state: 'detached', timeout: STATE_WAIT_MS }).then(() => true, () => false);
  check('banner stops asking for a default model', bannerGone, await alertText('.setup-banner'));
  check('a later provider not ticked as the default', !(await page.locator('form[aria-label="模型供应商设置"] input[type="checkbox"]').isChecked()));
  check('key shown as configured', (await page.locator('li[data-provider="p"] .key-state').innerText()) === '密钥已配置');
  await shot('management-model');
  const afterSave = await api('/api/settings/model');
  check('key in no later GET', !afterSave.text.includes(SECRET) && JSON.parse(afterSave.text).settings.apiKeyConfigured === true, afterSave.text.slice(0, 200));
  const inDom = await page.evaluate((secret) => document.body.innerText.includes(secret) || Array.from(document.querySelectorAll('input')).some((i) => i.value.includes(secret)), SECRET);
  check('key in no DOM text', !inDom);
  await page.click('li[data-provider="p"] button:has-text("删除")');
  check('only provider kept', (await alertText('.model-section')) === 'at least one provider is required', await alertText('.model-section'));
  // A second provider leaves the default where it is.
  await page.fill(providerField('provider'), 'q');
  await page.fill(providerField('baseUrl'), 'https://q.invalid/v1');
  await page.fill(providerField('model'), 'n');
  const secondSave = waitRequest('PUT', /^\/api\/settings\/model$/);
  await page.click('form[aria-label="模型供应商设置"] button[type="submit"]');
  check('second provider keeps the default', JSON.parse((await secondSave).postData()).default_model === 'p/m');
  await page.waitForSelector('li[data-provider="q"]');
  check('default still the first provider', (await page.locator('[data-testid="default-model"]').innerText()) === 'p/m');

  // Back in setup: the assistant from the model's profile, then the first team put off.
  await page.click('.setup-banner button:has-text("返回设置向导")');
  await page.waitForSelector('form[aria-label="董事长助理"]');
  check('office folder kept through the model section', (await page.inputValue('input[name="officePath"]')) === officeDir, await page.inputValue('input[name="officePath"]'));
  const profile = { name: '沈知夏', age: 26, appearance: 'assistant-01', personality: { summary: '细心周到', traits: ['可靠'], speakingStyle: '简洁', workStyle: '有条理' } };
  await model.queue({ text: '```json\n' + JSON.stringify(profile) + '\n```' });
  await page.click('[aria-label="助理形象"] [aria-label="assistant-03"]');
  await page.fill('input[name="officePath"]', officeDir);
  await page.click('form[aria-label="董事长助理"] button[type="submit"]');
  await page.waitForSelector('form[aria-label="创建团队"]', { timeout: STATE_WAIT_MS });
  const assistant = (await apiJson('/api/settings/company')).settings.assistant;
  check('assistant generated', assistant.generated === true && assistant.name === '沈知夏' && assistant.appearance === 'assistant-03', JSON.stringify(assistant).slice(0, 200));
  await shot('setup-team');
  await page.click('section[aria-label="首次设置"] button:has-text("稍后再说")');
  await loaded();
  check('first team put off', (await page.evaluate(() => localStorage.getItem('velmar-first-team-creation-deferred'))) === 'true');
  const conversations = (await apiJson('/api/conversations')).conversations;
  const office = conversations.find((c) => c.kind === 'company');
  check('office in the list', office && (await page.locator(`li[data-conversation-id="${office.id}"]`).count()) === 1, JSON.stringify(conversations.map((c) => c.kind)));
  await page.reload();
  await loaded();
  check('no setup after reload', (await page.locator('section[aria-label="首次设置"]').count()) === 0);

  // Team creation asks for its folder, and checks it, before it creates anything.
  await page.click('button.new-team');
  for (const [folder, expected] of [['', '请选择团队的工作目录'], [join(home, 'missing'), '工作路径不存在或无法访问']]) {
    await page.fill('form[aria-label="创建团队"] input[name="workspacePath"]', folder);
    await page.click('form[aria-label="创建团队"] button[type="submit"]');
    await page.locator('form[aria-label="创建团队"] [role="alert"]', { hasText: expected }).waitFor({ timeout: STATE_WAIT_MS }).catch(() => undefined);
    const said = await alertText('form[aria-label="创建团队"]');
    check(`team creation asks for a folder: ${expected}`, said === expected && !sent('POST', '/api/conversations'), said);
  }
  await page.click('form[aria-label="创建团队"] button:has-text("取消")');

  // Team creation, a duplicate name, and the sidebar order.
  const created = await createTeam('Alpha', projectDir);
  const alpha = (await created.json()).conversation;
  await sidebarItem('Alpha').waitFor();
  check('team created', alpha.kind === 'team' && alpha.workspacePath === projectDir, JSON.stringify(alpha).slice(0, 200));
  const duplicate = await createTeam('Alpha', projectDir);
  check('duplicate refused', duplicate.status() === 409, String(duplicate.status()));
  const duplicateText = await alertText('form[aria-label="创建团队"]');
  check('duplicate text', duplicateText.startsWith('团队名称已存在'), duplicateText);
  await page.click('form[aria-label="创建团队"] button:has-text("取消")');
  // The newest team starts on top: the office is dragged up first, then the team above it again.
  const dragOrder = async (from, onto) => {
    const order = waitRequest('PUT', /^\/api\/conversations\/sidebar-order$/);
    await page.locator(`li[data-conversation-id="${from}"]`).dragTo(page.locator(`li[data-conversation-id="${onto}"]`));
    return JSON.parse((await order).postData()).conversationIds;
  };
  const officeFirst = await dragOrder(office.id, alpha.id);
  check('office dragged up', JSON.stringify(officeFirst) === JSON.stringify([office.id, alpha.id]), JSON.stringify(officeFirst));
  const teamFirst = await dragOrder(alpha.id, office.id);
  check('team dragged above the office', JSON.stringify(teamFirst) === JSON.stringify([alpha.id, office.id]), JSON.stringify(teamFirst));
  await page.reload();
  await loaded();
  const firstAfterReload = await page.locator('li[data-conversation-id]').first().getAttribute('data-conversation-id');
  check('order kept after reload', firstAfterReload === alpha.id, firstAfterReload);
  await shot('communication');

  // The first chat in the new team.
  await sidebarItem('Alpha').locator('button').first().click();
  // The answer pauses half-way, so that the team is seen at work in the list meanwhile.
  await model.queue({ steps: [{ text: '你好，董事长，' }, { pauseMs: 4000 }, { text: '我是 Alpha 团队的负责人。' }, { finish: 'stop' }, { done: true }] });
  await sendMessage('hello');
  await page.locator(`li[data-conversation-id="${alpha.id}"][data-working="true"] .working-mark`).waitFor({ timeout: STATE_WAIT_MS });
  check('team at work marked', (await page.locator(`li[data-conversation-id="${office.id}"][data-working="false"]`).count()) === 1);
  await page.locator('.timeline', { hasText: '我是 Alpha 团队的负责人' }).waitFor({ timeout: STATE_WAIT_MS });
  check('scripted answer shown', true);
  await page.locator(`li[data-conversation-id="${alpha.id}"][data-working="false"]`).waitFor({ timeout: STATE_WAIT_MS });
  check('mark gone when the run ends', true);
  await shot('chat');

  // Unread counters: the finished run's notice is read at once while its team is on screen; a run
  // of the team while another conversation is open raises the team's counter, and opening the
  // team marks its chat read and clears it.
  const alphaBadge = page.locator(`li[data-conversation-id="${alpha.id}"] .badge`);
  const unreadNow = async () => (await apiJson('/api/message-notices/summary')).summary.totalUnread;
  const unreadUntil = Date.now() + STATE_WAIT_MS;
  let unread = await unreadNow();
  while (unread !== 0 && Date.now() < unreadUntil) {
    await page.waitForTimeout(100);
    unread = await unreadNow();
  }
  // The page shows what its last poll counted: its badge goes once it has polled again.
  const badgeGone = await alphaBadge.waitFor({ state: 'detached', timeout: STATE_WAIT_MS }).then(() => true, () => false);
  check('notice of the team on screen read', unread === 0 && badgeGone, String(unread));
  await page.locator(`li[data-conversation-id="${office.id}"] button`).first().click();
  const leader = alpha.defaultAgentId || alpha.participants[0].id;
  await model.queue({ text: '后台的活干完了' });
  const background = await api(`/api/conversations/${alpha.id}/messages`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ agent_id: leader, content: '后台任务' }),
  });
  check('message to the team off screen', background.status === 200, background.text.slice(0, 200));
  await alphaBadge.filter({ hasText: /^1$/ }).waitFor({ timeout: STATE_WAIT_MS });
  check('counter rises for the team off screen', (await page.locator(`li[data-conversation-id="${office.id}"] .badge`).count()) === 0);
  await shot('communication-unread');
  const markRead = waitRequest('POST', /^\/api\/message-notices\/read$/);
  await sidebarItem('Alpha').locator('button').first().click();
  const readBody = JSON.parse((await markRead).postData());
  check(
    'opening the team marks its chat read',
    JSON.stringify(readBody) === JSON.stringify({ conversation_id: alpha.id, target_type: 'agent', target_id: leader, agent_id: leader }),
    JSON.stringify(readBody),
  );
  await alphaBadge.waitFor({ state: 'detached', timeout: STATE_WAIT_MS });
  check('counter cleared when opened', (await unreadNow()) === 0);

  // Approval center: three tool calls in "default" mode, answered once, for the run, and rejected.
  await page.selectOption('select[aria-label="工具权限"]', 'default');
  const answers = [
    ['once', '仅本次', (body) => JSON.stringify(body) === '{"scope":"once"}', /\/approve$/],
    ['run', '当前 Run', (body) => JSON.stringify(body) === '{"scope":"run"}', /\/approve$/],
    ['reject', '拒绝', (body) => JSON.stringify(body) === '{"reason":"用户拒绝"}', /\/reject$/],
  ];
  let previous = '';
  for (const [name, label, bodyOk, path] of answers) {
    await page.click('.main-nav button:has-text("公司通讯")');
    await sidebarItem('Alpha').locator('button').first().click();
    // Until the chat has read the conversation again it knows of no run, so its composer offers
    // "发送" even while the last one is ending: a message sent then could still join that run's queue.
    if (previous) {
      await page.locator('.timeline .message.from-agent:not(.streaming)', { hasText: `${previous} 完成` }).waitFor({ timeout: STATE_WAIT_MS });
    }
    previous = name;
    await queueOutsideWrite(name);
    const sent = JSON.parse((await sendMessage(`write ${name}`)).postData());
    check(`${name}: default mode sent`, sent.tool_permission_mode === 'default', sent.tool_permission_mode);
    await page.click('.main-nav button:has-text("审批中心")');
    const item = page.locator('ul[aria-label="待审批"] li[data-permission-id]').first();
    await item.waitFor({ timeout: STATE_WAIT_MS });
    const summary = (await apiJson('/api/permissions/summary')).pendingCount;
    await page.locator(`[data-testid="pending-count"]:text-is("${summary}")`).waitFor({ timeout: STATE_WAIT_MS });
    check(`${name}: pending counter`, summary === 1, String(summary));
    const fields = {
      conversation: await item.locator('[data-field="conversation"]').innerText(),
      agent: await item.locator('[data-field="agent"]').innerText(),
      project: await item.locator('[data-field="project"]').innerText(),
    };
    check(`${name}: pending with its context`, fields.conversation === 'Alpha' && fields.agent !== '' && fields.project === 'atlas', JSON.stringify(fields));
    if (name === 'once') await shot('approvals-pending');
    const id = await item.getAttribute('data-permission-id');
    const decided = waitRequest('POST', path);
    await item.locator(`button:text-is("${label}")`).click();
    check(`${name}: body`, bodyOk(JSON.parse((await decided).postData())), (await decided).postData());
    await page.locator(`ul[aria-label="已处理"] li[data-permission-id="${id}"] .decision`).waitFor({ timeout: STATE_WAIT_MS });
    const decision = await page.locator(`ul[aria-label="已处理"] li[data-permission-id="${id}"] .decision`).innerText();
    const expected = { once: '已批准（仅本次）', run: '已批准（当前 Run）', reject: '已拒绝：用户拒绝' }[name];
    check(`${name}: handled decision`, decision === expected, decision);
    await page.locator('[data-testid="pending-count"]:text-is("0")').waitFor({ timeout: STATE_WAIT_MS });
  }
  await shot('approvals-handled');
  // The refused call is marked as refused in the chat.
  await page.click('.main-nav button:has-text("公司通讯")');
  await sidebarItem('Alpha').locator('button').first().click();
  const refusedTag = page.locator('.tool-card[data-tool="write"].status-rejected .tag');
  const refusedShown = await refusedTag.first().waitFor({ timeout: STATE_WAIT_MS }).then(() => true, () => false);
  check('refused call tagged 已拒绝', refusedShown && (await refusedTag.first().innerText()) === '已拒绝', String(await page.locator('.tool-card[data-tool="write"] .tag').allInnerTexts()));

  // Company management: the sections in order, each change saved at once and read back.
  await openSection('companyInfo');
  const sections = await page.locator('.section-nav button').evaluateAll((buttons) =>
    buttons.map((b) => [b.dataset.section, b.querySelector('.section-label').textContent, b.querySelector('.section-description').textContent]),
  );
  check(
    'sections in order',
    JSON.stringify(sections) ===
      JSON.stringify([
        ['companyInfo', '公司信息', '名称、人数和办公室路径'],
        ['longMemory', '长期记忆', '查看全公司的知识与偏好'],
        ['appearance', '公司形象', '装修、字体和桌宠'],
        ['model', '模型配置', '对话模型、密钥和推理'],
        ['speech', '语音设置', '转写、播报和播放方式'],
        ['agents', '岗位配置', '岗位职责和工具箱'],
        ['teams', '团队模版', '项目团队默认编制'],
        ['plugins', '插件中心', '安装全公司能力包'],
        ['skillMarket', '技能市场', '采购和管理技能'],
        ['proxy', '公司网络', '代理和联网出口'],
        ['channels', '远程办公', '微信等外部通道'],
        ['mcp', 'MCP', '连接外部工具服务'],
        ['observability', '运行诊断', '执行链路、用量和性能'],
      ]),
    JSON.stringify(sections),
  );
  await shot('management-company');
  const rename = waitRequest('PATCH', /^\/api\/settings\/company\/name$/);
  await page.fill('.section-body input[name="companyName"]', '银河科技');
  await page.locator('.section-body input[name="companyName"]').blur();
  check('rename body', JSON.parse((await rename).postData()).name === '银河科技');
  await page.locator('.brand:has-text("银河科技")').waitFor();
  check('rename stored', (await apiJson('/api/settings/company')).settings.name === '银河科技');
  await page.fill('.section-body input[name="companyName"]', '  ');
  await page.locator('.section-body input[name="companyName"]').blur();
  check('blank name refused', (await alertText('.section-body')) === '请输入公司名称', await alertText('.section-body'));

  await openSection('agents');
  const toolBox = page.locator('fieldset[aria-label="工具箱"] input[type="checkbox"]').first();
  await toolBox.waitFor();
  const toolName = await toolBox.getAttribute('name');
  const wasTicked = await toolBox.isChecked();
  const positionSave = waitRequest('PUT', /^\/api\/settings\/agents$/);
  await toolBox.click();
  await positionSave;
  await page.waitForFunction(([n, want]) => document.querySelector(`fieldset[aria-label="工具箱"] input[name="${n}"]`)?.checked === want, [toolName, !wasTicked]);
  await shot('management-agents');
  await page.reload();
  await loaded();
  await openSection('agents');
  await page.locator(`fieldset[aria-label="工具箱"] input[name="${toolName}"]`).waitFor();
  check('toolbox kept after reload', (await page.locator(`fieldset[aria-label="工具箱"] input[name="${toolName}"]`).isChecked()) === !wasTicked, toolName);

  await openSection('proxy');
  // Each field is saved when it is left.
  const proxySave = page.waitForResponse(
    (r) => r.request().method() === 'PUT' && new URL(r.url()).pathname === '/api/settings/proxy' && (r.request().postData() ?? '').includes('"no_proxy":["localhost","127.0.0.1"]'),
  );
  await page.fill('.section-body input[name="http"]', 'http://127.0.0.1:3128');
  await page.fill('.section-body input[name="noProxy"]', 'localhost, 127.0.0.1');
  await page.locator('.section-body input[name="noProxy"]').blur();
  const proxyBody = JSON.parse((await proxySave).request().postData());
  check('proxy body', proxyBody.http === 'http://127.0.0.1:3128' && proxyBody.https === '', JSON.stringify(proxyBody));
  await shot('management-proxy');
  await page.reload();
  await loaded();
  await openSection('proxy');
  check(
    'proxy kept after reload',
    (await page.locator('.section-body input[name="http"]').inputValue()) === 'http://127.0.0.1:3128' &&
      (await page.locator('.section-body input[name="noProxy"]').inputValue()) === 'localhost, 127.0.0.1',
  );
  // An MCP server typed in and saved when its last field is left; its tools are offered at once.
  await openSection('mcp');
  await page.click('.section-body button:has-text("添加 MCP 服务")');
  const server = page.locator('.section-body li.mcp-server').first();
  await server.locator('input[aria-label="服务名称"]').fill('ref');
  await server.locator('input[aria-label="启动命令"]').fill(process.execPath);
  await server.locator('textarea[aria-label="命令参数（每行一个）"]').fill(`${MCP_SERVER}\nstdio`);
  await server.locator('fieldset[aria-label="环境变量"] button:has-text("添加")').click();
  await server.locator('input[aria-label="环境变量 名称"]').fill('MCP_TOKEN');
  const secretField = server.locator('input[aria-label="环境变量 值"]');
  check('env value is a password field', (await secretField.getAttribute('type')) === 'password');
  await secretField.fill('mcp-secret');
  const mcpSave = page.waitForResponse(
    (r) => r.request().method() === 'PUT' && new URL(r.url()).pathname === '/api/settings/mcp' && (r.request().postData() ?? '').includes('mcp-secret'),
    { timeout: STATE_WAIT_MS },
  );
  await secretField.blur();
  const mcpAnswer = await mcpSave;
  const mcpBody = JSON.parse(mcpAnswer.request().postData());
  check(
    'mcp body',
    mcpBody.servers.length === 1 && mcpBody.servers[0].name === 'ref' && mcpBody.servers[0].command === process.execPath &&
      JSON.stringify(mcpBody.servers[0].args) === JSON.stringify([MCP_SERVER, 'stdio']) && mcpBody.servers[0].enabled === true &&
      mcpBody.servers[0].permissionMode === 'ask',
    JSON.stringify(mcpBody),
  );
  check('mcp saved', mcpAnswer.status() === 200, String(mcpAnswer.status()));
  const storedMcp = async () => (await apiJson('/api/settings/mcp')).settings.servers;
  check('mcp stored', JSON.stringify((await storedMcp())[0].env) === JSON.stringify([{ name: 'MCP_TOKEN', value: 'mcp-secret' }]));
  await shot('management-mcp');
  await page.reload();
  await loaded();
  await openSection('mcp');
  const kept = page.locator('.section-body li.mcp-server').first();
  await kept.waitFor();
  check('mcp kept after reload', (await kept.locator('input[aria-label="服务名称"]').inputValue()) === 'ref');
  check('env value still masked', (await kept.locator('input[aria-label="环境变量 值"]').getAttribute('type')) === 'password');
  const disable = page.waitForResponse((r) => r.request().method() === 'PUT' && new URL(r.url()).pathname === '/api/settings/mcp');
  await kept.locator('input[aria-label="启用"]').click();
  check('mcp disabled body', JSON.parse((await disable).request().postData()).servers[0].enabled === false);
  check('mcp disabled stored', (await storedMcp())[0].enabled === false);

  for (const key of ['speech', 'teams']) {
    await openSection(key);
    await shot(`management-${key}`);
  }
  // The office's own template is no team template of the chairman's.
  // The section draws its fields once the templates are read.
  await page.locator('select[aria-label="默认团队模版"] option').first().waitFor({ state: 'attached' });
  const defaultChoices = await page.locator('select[aria-label="默认团队模版"] option').evaluateAll((options) => options.map((o) => o.value));
  check('hidden template not offered as the default', defaultChoices.length > 0 && !defaultChoices.includes('company_office'), JSON.stringify(defaultChoices));
  check('hidden template not listed', (await page.locator('.template-list li', { hasText: '董事长办公室' }).count()) === 0);

  // A team renamed through the API while the list is on screen (and its chat is not) shows its new
  // name once the window comes back to the chairman: the list has no poll of its own.
  const renamed = await api(`/api/conversations/${alpha.id}`, { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ title: 'Alpha 新名' }) });
  check('renamed through the API', renamed.status === 200, renamed.text.slice(0, 200));
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  const renameShown = await sidebarItem('Alpha 新名').waitFor({ timeout: STATE_WAIT_MS }).then(() => true, () => false);
  check('renamed team shown in the list', renameShown);

  // A team created without a name is named from the first message; the list follows the change.
  await page.click('.main-nav button:has-text("公司通讯")');
  await page.click('button.new-team');
  await page.fill('form[aria-label="创建团队"] input[name="workspacePath"]', projectDir);
  const unnamed = page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/api/conversations');
  await page.click('form[aria-label="创建团队"] button[type="submit"]');
  const placeholder = (await (await unnamed).json()).conversation;
  await page.waitForFunction((title) => document.querySelector('.conversation-header h1')?.textContent === title, placeholder.title);
  // The team's own agent and the naming get the same answer, whichever asks first.
  await model.queue({ text: '星辰项目组' });
  await model.queue({ text: '星辰项目组' });
  await sendMessage('做一个登录页');
  const namedShown = await sidebarItem('星辰项目组').waitFor({ timeout: STATE_WAIT_MS }).then(() => true, () => false);
  check('automatic name shown in the list', namedShown && (await sidebarItem(placeholder.title).count()) === 0, placeholder.title);
  check('automatic name shown in the header', (await page.locator('.conversation-header h1').innerText()) === '星辰项目组');

  // Archive and delete ask first; a dismissed question calls nothing.
  await page.click('.main-nav button:has-text("公司通讯")');
  for (const [title, label, method, path] of [
    ['Beta', '归档', 'POST', /\/archive$/],
    ['Gamma', '删除', 'DELETE', /^\/api\/conversations\/[^/]+$/],
  ]) {
    await createTeam(title, projectDir);
    const item = sidebarItem(title);
    await item.waitFor();
    const before = requests.length;
    page.once('dialog', (d) => d.dismiss());
    await item.hover();
    await item.locator(`button[aria-label="${label}"]`).click();
    await page.waitForTimeout(200);
    check(`${label}: dismissed does nothing`, !requests.slice(before).some((r) => r.method === method && path.test(new URL(r.url).pathname)));
    let asked = '';
    page.once('dialog', (d) => {
      asked = d.message();
      void d.accept();
    });
    const call = waitRequest(method, path);
    await item.hover();
    await item.locator(`button[aria-label="${label}"]`).click();
    await call;
    await item.waitFor({ state: 'detached', timeout: STATE_WAIT_MS });
    check(`${label}: asked and called`, asked.includes(title), asked);
  }

  // Nothing left 127.0.0.1, and no answer of the settings carried the key.
  const outside = requests.filter((r) => !r.url.startsWith(`${base}/`) && !r.url.startsWith('data:'));
  check('no request outside 127.0.0.1', outside.length === 0, outside.map((r) => r.url).join(' '));
  check('key in no settings answer', !apiAnswers.some((text) => text.includes(SECRET)));
} catch (e) {
  check('road completed', false, e.stack ?? String(e));
  await shot('failure').catch(() => undefined);
} finally {
  await browser.close();
  model.stop();
  await stopProgram(velmar);
  rmSync(home, { recursive: true, force: true });
}
// Last, so that a shortened log still names what failed.
if (failures.length > 0) console.log(`FAILED: ${failures.join('; ')}`);
process.exit(failures.length === 0 ? 0 : 1);
