// The office road through the web UI, in chromium against the running velmar, the scriptable
// model server and a git repository in a temporary folder: the art served by the program, the
// office scene (who works, idle actions, the times of day, dragging agents between desks, walking
// the chairman, educating an employee, the team's turns followed by its events), the background
// music, the team workspace (git review, terminal, files, positions and hiring), the chairman's
// desk, the task board and the product homepage. The page's clock is playwright's, paused, and
// moved by the script.
//
// Runs under ctest through e2e_browser_test (webui_test.cpp).
//
// Usage: node webui_office.mjs VELMAR_BINARY OPENAI_SCRIPT_SERVER_BINARY
// Prints "ok <case>" or "FAIL <case>: <detail>" per check and exits 1 when any check failed.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { STATE_WAIT_MS, launchChromium } from './chromium.mjs';
import { clockStepper } from './clock_steps.mjs';
import { freePort, startModelServer, startVelmar, stopProgram } from './velmar_fixture.mjs';
import { closeWindowWithKey, startDisplay } from './virtual_display.mjs';

const [velmarBinary, modelServerBinary] = process.argv.slice(2);
const failures = [];
const check = (name, ok, detail = '') => {
  console.log(ok ? `ok ${name}` : `FAIL ${name}: ${detail}`);
  if (!ok) failures.push(name);
};

const home = mkdtempSync(join(tmpdir(), 'velmar-office-'));
const repo = join(home, 'atlas');
const remote = join(home, 'atlas-remote.git');
const git = (cwd, ...args) => execFileSync('git', args, { cwd, env: { ...process.env, GIT_CONFIG_GLOBAL: join(home, '.gitconfig') } }).toString().trim();
// velmar's git reads the same settings from its HOME.
writeFileSync(join(home, '.gitconfig'), '[user]\n\tname = Test\n\temail = test@example.com\n[init]\n\tdefaultBranch = main\n');
mkdirSync(repo);
git(home, 'init', '-q', '--bare', remote);
git(repo, 'init', '-q');
writeFileSync(join(repo, 'README.md'), '# Atlas\n');
git(repo, 'add', '-A');
git(repo, 'commit', '-q', '-m', '初始提交');
git(repo, 'branch', 'feature');
// velmar pushes to remote hosts only, never to a repository on this disk: a real git daemon on
// loopback serves the remote.
const daemonPort = await freePort();
const daemon = spawn('git', ['daemon', '--reuseaddr', '--export-all', '--enable=receive-pack', '--listen=127.0.0.1', `--port=${daemonPort}`, `--base-path=${home}`, home], { stdio: 'ignore' });
const remoteUrl = `git://127.0.0.1:${daemonPort}/atlas-remote.git`;
for (let waited = 0; ; waited += 50) {
  try {
    git(home, 'ls-remote', remoteUrl);
    break;
  } catch (e) {
    if (waited > STATE_WAIT_MS) throw e;
    await sleep(50);
  }
}
git(repo, 'remote', 'add', 'origin', remoteUrl);
git(repo, 'push', '-q', '-u', 'origin', 'main');

// 08:00 in the browser's zone on a Monday.
const MORNING = new Date('2026-03-02T08:00:00+08:00');
const hoursLater = (h) => new Date(MORNING.getTime() + h * 3600 * 1000);

let model = null;
let velmar = null;
let browser = null;
let display = null;
try {
  // velmar's folder dialog (zenity) shows on a display of its own.
  display = await startDisplay();
  model = await startModelServer(modelServerBinary);
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  velmar = await startVelmar(velmarBinary, home, port, [
    'company:',
    '  name: Acme',
    '  owner:',
    '    name: Li',
    '    appearance: chairman-02',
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
  ], { DISPLAY: display.name, LANG: 'C.UTF-8', GDK_BACKEND: 'x11', GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' });
  const api = async (method, path, body) => {
    const r = await fetch(base + path, { method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await r.text();
    return { status: r.status, type: r.headers.get('content-type') ?? '', text, json: (() => { try { return JSON.parse(text); } catch { return null; } })() };
  };

  // The art: every manifest entry and every portrait and standing figure is a PNG the program serves.
  const manifests = ['/assets/office-sprites/character-asset-manifest.json', '/assets/time-themes/manifest.json', '/assets/office-sprites/character-animation-manifest.json'];
  const art = new Set();
  for (const m of manifests) {
    const answer = await api('GET', m);
    check(`manifest ${m}`, answer.status === 200 && answer.json !== null, `${answer.status}`);
    JSON.stringify(answer.json, (_, v) => (typeof v === 'string' && v.startsWith('/assets/') && art.add(v), v));
  }
  const appearances = [...[1, 2, 3, 4, 5, 6, 7, 8].map((i) => `style-0${i}`), ...[1, 2, 3, 4].map((i) => `assistant-0${i}`)];
  for (const a of appearances) art.add(`/assets/office-sprites/characters/${a}/standing/character-${a}-standing.png`);
  for (const a of [...appearances, ...[1, 2, 3, 4].map((i) => `chairman-0${i}`)]) art.add(`/assets/office-sprites/character-bases/${a}.png`);
  const badArt = [];
  for (const path of art) {
    const r = await fetch(base + path);
    const bytes = Buffer.from(await r.arrayBuffer());
    if (r.status !== 200 || r.headers.get('content-type') !== 'image/png' || bytes[25] !== 6) badArt.push(`${path} ${r.status} ${r.headers.get('content-type')}`);
  }
  check(`all ${art.size} art files are RGBA PNGs served as image/png`, art.size >= 16 * 12 + 26 && badArt.length === 0, badArt.slice(0, 5).join('; '));

  // The chairman's office with its executive assistant (the profile exists, so no model is asked).
  mkdirSync(join(home, 'office'));
  const office = await api('POST', '/api/settings/company/assistant/generate', { workspace_path: join(home, 'office') });
  check('the office conversation is made', office.status < 300, office.text);
  const created = await api('POST', '/api/conversations', { creation_mode: 'template', team_template_id: 'dev', workspace_path: repo, workspace_roots: [], title: '办公室测试团队' });
  if (created.status !== 201 && created.status !== 200) throw new Error(`POST /api/conversations answered ${created.status}: ${created.text}`);
  const team = created.json.conversation;
  const leader = team.defaultAgentId;
  const members = team.participants.filter((p) => p.type !== 'chairman');
  const idleMember = members.find((p) => p.id !== leader);
  check('the team has a leader and a colleague', leader && idleMember, JSON.stringify(members.map((p) => p.id)));

  // The leader's answer is held, so its turn stays unfinished.
  await model.queue({ steps: [{ stall: true }, { text: '好了' }, { finish: 'stop' }, { done: true }] });
  const sent = await api('POST', `/api/conversations/${team.id}/messages`, { content: '开始工作', agent_id: leader, reasoning_effort: '', tool_permission_mode: 'full_access', plugin_mentions: [], diagnostics: { capture: 'summary' }, attachments: [] });
  check('message to the leader', sent.status < 300, sent.text);

  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, timezoneId: 'Asia/Shanghai' });
  await context.addInitScript(() => {
    // The audio graph the page builds, kept for the script to read.
    const built = (window.__audioNodes = []);
    const proto = window.AudioContext?.prototype;
    if (!proto) return;
    for (const name of ['createDelay', 'createDynamicsCompressor', 'createGain']) {
      const original = proto[name];
      proto[name] = function (...args) {
        const node = original.apply(this, args);
        built.push({ kind: name, node });
        return node;
      };
    }
  });
  const requests = [];
  context.on('request', (r) => requests.push({ method: r.method(), url: r.url(), body: r.postData() }));
  await context.clock.install({ time: MORNING });
  await context.clock.pauseAt(MORNING);
  const page = await context.newPage();
  const pathOf = (r) => new URL(r.url).pathname;
  const sentTo = (method, path) => requests.filter((r) => r.method === method && pathOf(r) === path);
  const waitRequest = (method, path) => page.waitForRequest((r) => r.method() === method && new URL(r.url()).pathname === path);
  const agent = (id) => page.locator(`.office-agent[data-agent-id="${id}"]`);
  const advance = clockStepper(context, page);

  async function openTeamOffice() {
    await page.click('.main-nav button:has-text("办公室")');
    await page.click('button[aria-label="办公室导航"]');
    await page.click(`.office-navigator button[data-office-target="${team.id}"]`);
    await page.waitForSelector(`section.office[data-conversation-id="${team.id}"] .office-agent[data-agent-id="${leader}"]`);
  }

  await page.goto(`${base}/`);
  await page.waitForSelector('.conversation-list');
  await openTeamOffice();
  check('the office is a 1536×960 world', await page.evaluate(() => {
    const w = document.querySelector('.office-world');
    return w.offsetWidth === 1536 && w.offsetHeight === 960;
  }));
  check('13 desks', (await page.locator('.office-desk').count()) === 13);

  // Who works: the leader's held answer keeps it at its desk.
  await advance(200);
  await page.waitForSelector(`.office-agent[data-agent-id="${leader}"][data-state="working"]`);
  check('the leader with an unfinished turn works', (await agent(leader).locator('.sprite').getAttribute('data-sprite-state')) === 'working');
  check('the colleague is idle', (await agent(idleMember.id).getAttribute('data-state')) === 'idle');

  // Idle actions start 9 to 18 s after an agent sits down.
  await advance(8600);
  check('no idle action before 9 s', (await agent(idleMember.id).getAttribute('data-action')) === '');
  // The action lasts a while, so it is looked for as the clock passes 18 s.
  let action = '';
  for (let t = 8600; t < 18100 && !action; t += 500) {
    await advance(500);
    action = await agent(idleMember.id).getAttribute('data-action');
  }
  check('an idle action within 18 s', action !== '', action);
  check('the worker takes no idle action', (await agent(leader).getAttribute('data-action')) === '');

  // The office conversation's executive assistant sits in the team's office, drawn as an
  // assistant, and is seen working there while its own answer is held.
  const officeChat = (await api('GET', '/api/conversations')).json.conversations.find((c) => c.kind === 'company');
  const assistant = officeChat?.participants.find((p) => p.role === 'executive_assistant');
  check('the office conversation has the assistant', assistant !== undefined, JSON.stringify(officeChat?.participants));
  await agent(assistant.id).waitFor();
  const assistantSheet = await agent(assistant.id).locator('.sprite').evaluate((el) => el.style.backgroundImage);
  check('the assistant is drawn as an assistant in the team office', /\/characters\/assistant-0[1-4]\//.test(assistantSheet), assistantSheet);
  await model.queue({ steps: [{ stall: true }, { text: '收到' }, { finish: 'stop' }, { done: true }] });
  const toAssistant = await api('POST', `/api/conversations/${officeChat.id}/messages`, { content: '整理日程', agent_id: assistant.id, reasoning_effort: '', tool_permission_mode: 'full_access', plugin_mentions: [], diagnostics: { capture: 'summary' }, attachments: [] });
  check('message to the assistant', toAssistant.status < 300, toAssistant.text);
  const assistantDeadline = Date.now() + STATE_WAIT_MS;
  while (Date.now() < assistantDeadline && (await agent(assistant.id).getAttribute('data-state')) !== 'working') await advance(1800);
  check("the assistant's work shows in the team office", (await agent(assistant.id).getAttribute('data-state')) === 'working', await agent(assistant.id).getAttribute('data-state'));

  // The team's turns are read when the office opens and then only when the team's events say a
  // turn changed: not while the leader's turn stays as it is (its end is seen further on).
  const turnReads = () => requests.filter((r) => r.method === 'GET' && pathOf(r) === `/api/conversations/${team.id}`).length;
  const before = turnReads();
  await advance(5400);
  check('no team turn reads while its turns stay as they are', turnReads() === before, `${turnReads() - before}`);
  await page.click('.main-nav button:has-text("审批中心")');
  await advance(300);
  const closed = turnReads();
  await advance(5400);
  check('no read once the office closed', turnReads() === closed, `${turnReads() - closed}`);
  await page.click('.main-nav button:has-text("办公室")');
  await advance(300);

  // The times of day.
  for (const [hours, time, label] of [[0, 'morning', '上午'], [4, 'noon', '中午'], [8, 'evening', '傍晚'], [13, 'night', '夜晚']]) {
    if (hours > 0) {
      await page.clock.pauseAt(hoursLater(hours));
      await page.clock.runFor(60500);
      await advance(500);
    }
    await page.waitForSelector(`.office-world[data-time="${time}"]`);
    const shown = await page.locator('.office-time').textContent();
    const background = await page.evaluate(() => getComputedStyle(document.querySelector('.office-world')).backgroundImage);
    check(`${time} shows ${label}`, shown === label && background.includes(`/${time}.png`), `${shown} ${background}`);
  }
  // The rest of the road lets the clock run; what needs time moves it on.
  await page.clock.resume();
  const backgrounds = requests.filter((r) => /\/assets\/time-themes\/.*\.png$/.test(pathOf(r))).map(pathOf);
  check('the four backgrounds were loaded', new Set(backgrounds).size >= 4, backgrounds.join(' '));

  // Dragging: the dashed desks show while dragging, the drop moves the agent, a reload keeps it.
  const worldBox = async () => {
    const box = await page.locator('.office-world').boundingBox();
    return { ...box, scale: box.width / 1536 };
  };
  const toScreen = (w, x, y) => ({ x: w.x + x * w.scale, y: w.y + y * w.scale });
  const seatOf = async (id) => Number(await agent(id).getAttribute('data-seat'));
  const fromSeat = await seatOf(idleMember.id);
  const target = 7;
  const targetCentre = { x: 820, y: 618 };
  const w = await worldBox();
  const start = await agent(idleMember.id).boundingBox();
  await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2);
  await page.mouse.down();
  const end = toScreen(w, targetCentre.x, targetCentre.y);
  await page.mouse.move((start.x + end.x) / 2, (start.y + end.y) / 2, { steps: 5 });
  await page.waitForSelector('.office-slot');
  const slots = await page.evaluate(() =>
    [...document.querySelectorAll('.office-slot')].map((s) => ({ w: s.offsetWidth, h: s.offsetHeight, border: getComputedStyle(s).borderStyle, taken: s.classList.contains('taken') })),
  );
  check('13 dashed 186×132 desks while dragging', slots.length === 13 && slots.every((s) => s.w === 186 && s.h === 132 && s.border === 'dashed'), JSON.stringify(slots[0]));
  check('taken and free desks told apart', slots.some((s) => s.taken) && slots.some((s) => !s.taken));
  await page.mouse.move(end.x, end.y, { steps: 5 });
  await page.mouse.up();
  check('the drop seats the agent', (await seatOf(idleMember.id)) === target, `${fromSeat} -> ${await seatOf(idleMember.id)}`);
  const stored = await page.evaluate((id) => localStorage.getItem(`velmar-office-layout${id}`), team.id);
  check('layout stored under velmar-office-layout + conversation', JSON.parse(stored ?? '{}')[idleMember.id] === target, stored);
  await page.reload();
  await page.waitForSelector('.conversation-list');
  await openTeamOffice();
  check('the desk survives a reload', (await seatOf(idleMember.id)) === target);

  // The chairman walks with the arrow keys up to the colleague at desk 7.
  const chairmanAt = async () => {
    const el = page.locator('.office-chairman');
    return { x: Number(await el.getAttribute('data-x')), y: Number(await el.getAttribute('data-y')) };
  };
  const from = await chairmanAt();
  await page.locator('.office-world').click({ position: { x: 5, y: 5 } });
  for (let i = 0; i < 20; i++) await page.keyboard.press('ArrowLeft');
  const to = await chairmanAt();
  check('the arrow keys walk the chairman', to.x === from.x - 480 && to.y === from.y, JSON.stringify([from, to]));
  await page.waitForSelector(`.office-agent.nearby[data-agent-id="${idleMember.id}"]`);
  check('the colleague is nearby', true);

  // X: three presses within 1.4 s plead, then at most once every 1.2 s of the cool-down.
  const pleas = async () => Number(await agent(idleMember.id).getAttribute('data-pleas'));
  await page.keyboard.press('x');
  await page.keyboard.press('x');
  check('two presses only tell off', (await pleas()) === 0);
  await page.keyboard.press('x');
  const bubble = await agent(idleMember.id).locator('.office-bubble').textContent();
  check('the third press pleads', (await pleas()) === 1 && bubble === '我知道错了，别教育了，休息一会吧', bubble);
  await page.keyboard.press('x');
  check('no second plea within 1.2 s', (await pleas()) === 1);
  await page.clock.fastForward(1250);
  await page.keyboard.press('x');
  check('a plea again after 1.2 s of the cool-down', (await pleas()) === 2);
  await page.clock.fastForward(4300);
  await page.keyboard.press('x');
  check('after the cool-down a press tells off again', (await pleas()) === 2);

  // Music: no request, the graph's constants, and the four choices survive a reload.
  const beforeMusic = requests.length;
  await page.check('input[name="musicEnabled"]');
  await page.waitForSelector('.music-control[data-playing="true"]');
  const graph = await page.evaluate(() => {
    const find = (kind) => window.__audioNodes.filter((n) => n.kind === kind).map((n) => n.node);
    const c = find('createDynamicsCompressor')[0];
    const d = find('createDelay')[0];
    const echo = find('createGain').map((g) => g.gain.value);
    return { threshold: c.threshold.value, ratio: c.ratio.value, attack: c.attack.value, release: c.release.value, delay: d.delayTime.value, echo };
  });
  const near = (a, b) => Math.abs(a - b) < 1e-4;
  check('compressor −26 dB, 2.5, 0.012 s, 0.28 s', near(graph.threshold, -26) && near(graph.ratio, 2.5) && near(graph.attack, 0.012) && near(graph.release, 0.28), JSON.stringify(graph));
  check('echo 0.24 s at gain 0.12', near(graph.delay, 0.24) && graph.echo.some((g) => near(g, 0.12)), JSON.stringify(graph));
  await page.fill('input[name="musicVolume"]', '0.3');
  await page.uncheck('input[name="musicAutoScene"]');
  await page.selectOption('select[name="musicTrack"]', 'evening-glow');
  const musicRequests = requests.slice(beforeMusic).filter((r) => !r.url.startsWith(`${base}/api/conversations/${team.id}`) && !/\/api\/(conversations|message-notices|permissions|company\/active-runs)/.test(r.url));
  check('music makes no request', musicRequests.length === 0, musicRequests.map((r) => r.url).join(' '));
  await page.reload();
  await page.waitForSelector('.conversation-list');
  await openTeamOffice();
  const music = await page.evaluate(() => ({
    keys: ['enabled', 'volume', 'track-key', 'auto-scene'].map((k) => localStorage.getItem(`velmar-background-music-${k}`)),
    enabled: document.querySelector('input[name="musicEnabled"]').checked,
    volume: document.querySelector('input[name="musicVolume"]').value,
    track: document.querySelector('select[name="musicTrack"]').value,
    auto: document.querySelector('input[name="musicAutoScene"]').checked,
  }));
  check('music choices survive a reload', JSON.stringify(music.keys) === '["true","0.3","evening-glow","false"]' && music.enabled && music.volume === '0.3' && music.track === 'evening-glow' && !music.auto, JSON.stringify(music));
  await page.uncheck('input[name="musicEnabled"]');

  // Enter opens the chat of the employee nearby.
  await page.locator('.office-world').click({ position: { x: 5, y: 5 } });
  for (let i = 0; i < 20; i++) await page.keyboard.press('ArrowLeft');
  await page.waitForSelector(`.office-agent.nearby[data-agent-id="${idleMember.id}"]`);
  await page.keyboard.press('Enter');
  await page.waitForSelector('select[aria-label="发送对象"]');
  await page.waitForFunction((id) => document.querySelector('select[aria-label="发送对象"]')?.value === id, idleMember.id);
  check('Enter opens the nearby employee\'s chat', true);

  // The leader's turn ends: its events, not a poll, bring the team's turns in again.
  await openTeamOffice();
  const opened = turnReads();
  await model.releaseStalls();
  await page.waitForSelector(`.office-agent[data-agent-id="${leader}"][data-state="idle"]`);
  check('the leader whose turn ended is idle, read on its events', turnReads() > opened, `${turnReads() - opened} reads`);

  // The board opens the task board, the chairman's desk its todos and reminders.
  const boardRead = waitRequest('GET', `/api/conversations/${team.id}/team-tasks`);
  await page.click('button[aria-label="任务看板"]');
  await boardRead;
  check('the board opens the team\'s task board', (await page.locator('section[aria-label="任务看板"] .board-column').count()) === 5);
  await page.click('section[aria-label="任务看板"] button:has-text("返回办公室")');

  await page.click('button[aria-label="董事长办公桌"]');
  await page.waitForSelector('section[aria-label="董事长办公桌"]');
  const todoPost = waitRequest('POST', '/api/chairman-todos');
  await page.fill('input[name="todoTitle"]', '审阅季度计划');
  await page.selectOption('select[aria-label="新待办优先级"]', 'high');
  await page.click('.desk-todos button[type="submit"]');
  const todoRequest = await todoPost;
  const todoBody = JSON.parse(todoRequest.postData());
  const todoAnswer = await todoRequest.response();
  check('a todo is created', todoAnswer.ok() && todoBody.title === '审阅季度计划' && todoBody.priority === 'high', `${JSON.stringify(todoBody)} ${await todoAnswer.text()}`);
  const todoRow = page.locator('.desk-todos li', { hasText: '审阅季度计划' });
  await todoRow.waitFor();
  const todoId = await todoRow.getAttribute('data-todo-id');
  const patch = waitRequest('PATCH', `/api/chairman-todos/${todoId}`);
  await todoRow.locator('select[aria-label="改变状态"]').selectOption('in_progress');
  check('a todo is updated', JSON.parse((await patch).postData()).status === 'in_progress');
  const filtered = page.waitForRequest((r) => r.method() === 'GET' && r.url().includes('/api/chairman-todos?status=in_progress'));
  await page.selectOption('select[aria-label="待办状态"]', 'in_progress');
  await filtered;
  await page.waitForSelector(`.desk-todos li[data-todo-id="${todoId}"][data-status="in_progress"]`);
  check('the todo filter asks by status', true);
  const removed = waitRequest('DELETE', `/api/chairman-todos/${todoId}`);
  await todoRow.locator('button:has-text("删除")').click();
  await removed;
  await page.waitForSelector(`.desk-todos li[data-todo-id="${todoId}"]`, { state: 'detached' });
  check('a todo is deleted', (await api('GET', '/api/chairman-todos')).json.todos.every((t) => t.id !== todoId));

  const employee = idleMember.employeeId || idleMember.id;
  const reminderPost = waitRequest('POST', '/api/reminders');
  await page.fill('input[name="reminderMessage"]', '记得提交周报');
  // The target is picked from the roster by the employee's name.
  const byName = page.locator('select[name="reminderEmployee"] option', { hasText: idleMember.name });
  await page.selectOption('select[name="reminderEmployee"]', await byName.first().getAttribute('value'));
  await page.click('.desk-reminders button[type="submit"]');
  const reminderRequest = await reminderPost;
  const reminderAnswer = await reminderRequest.response();
  check('a reminder is created for the employee picked by name', reminderAnswer.ok() && JSON.parse(reminderRequest.postData()).targetEmployeeId === employee, `${reminderRequest.postData()} ${await reminderAnswer.text()}`);
  const reminderRow = page.locator('.desk-reminders li', { hasText: '记得提交周报' });
  await reminderRow.waitFor();
  const reminderId = await reminderRow.getAttribute('data-reminder-id');
  const filterOption = page.locator('select[aria-label="提醒员工"] option', { hasText: idleMember.name });
  const byEmployee = page.waitForRequest((r) => r.method() === 'GET' && new URL(r.url()).pathname === '/api/reminders' && new URL(r.url()).searchParams.get('targetEmployeeId') === employee);
  await page.selectOption('select[aria-label="提醒员工"]', await filterOption.first().getAttribute('value'));
  await byEmployee;
  await page.waitForSelector(`.desk-reminders li[data-reminder-id="${reminderId}"]`);
  check('the reminder filter picks the employee by name', true);
  await page.selectOption('select[aria-label="提醒员工"]', '');
  for (const [act, status] of [['pause', 'paused'], ['resume', 'active'], ['cancel', 'cancelled'], ['archive', 'archived']]) {
    const call = waitRequest('POST', `/api/reminders/${reminderId}/${act}`);
    await reminderRow.locator(`button[data-action="${act}"]`).click();
    const answered = await (await call).response();
    if (status !== 'archived') await page.waitForSelector(`.desk-reminders li[data-reminder-id="${reminderId}"][data-status="${status}"]`);
    check(`reminder ${act}`, answered.ok(), await answered.text());
  }
  await page.check('input[aria-label="显示已归档提醒"]');
  await page.waitForSelector(`.desk-reminders li[data-reminder-id="${reminderId}"][data-status="archived"]`);
  check('the archived reminder shows with its filter', sentTo('GET', '/api/reminders').some((r) => r.url.includes('includeArchived=true')));
  await page.click('section[aria-label="董事长办公桌"] button:has-text("返回办公室")');

  // The team workspace on the git repository.
  await page.click('button:has-text("团队工作区")');
  await page.waitForSelector('section[aria-label="团队工作区"]');
  await page.waitForSelector('dd[data-field="branch"]:has-text("main")');
  check('status asks with workspace_path', requests.some((r) => pathOf(r) === '/api/project-status' && new URL(r.url).searchParams.get('workspace_path') === repo));
  const memberPortraits = await page.$$eval('.workspace-members img.portrait', (imgs) => imgs.map((i) => ({ src: i.getAttribute('src'), drawn: i.complete && i.naturalWidth > 0 })));
  check(
    'the members show their pixel-art portraits',
    memberPortraits.length === members.length && memberPortraits.every((p) => p.drawn && p.src.startsWith('/assets/office-sprites/character-bases/')),
    JSON.stringify(memberPortraits),
  );

  // Files: create, edit, delete.
  await page.click('.workspace-tabs button[data-tab="files"]');
  await page.waitForSelector('.files-tree li[data-path="README.md"]');
  const createFile = waitRequest('POST', '/api/project-files');
  await page.fill('input[name="newFileName"]', 'notes.txt');
  await page.click('button:has-text("新建文件")');
  const createRequest = await createFile;
  await createRequest.response();
  check('a file is created', JSON.parse(createRequest.postData()).workspace_path === repo && existsSync(join(repo, 'notes.txt')));
  await page.waitForSelector('.files-editor[data-open-file="notes.txt"]');
  await page.fill('textarea[aria-label="文件内容"]', '第一行\n');
  const save = waitRequest('PUT', '/api/project-files');
  await page.click('.files-editor button:has-text("保存")');
  await (await save).response();
  check('a file is edited', readFileSync(join(repo, 'notes.txt'), 'utf8') === '第一行\n');
  writeFileSync(join(repo, 'scratch.txt'), 'x');
  await page.click('.workspace-tabs button[data-tab="overview"]');
  await page.click('.workspace-tabs button[data-tab="files"]');
  await page.click('.files-tree li[data-path="scratch.txt"] button');
  await page.waitForSelector('.files-editor[data-open-file="scratch.txt"]');
  let question = '';
  page.once('dialog', (d) => {
    question = d.message();
    void d.dismiss();
  });
  await page.click('.files-editor button:has-text("删除")');
  check(
    'deleting a file asks first, and a "no" keeps it',
    question === '删除文件「scratch.txt」？此操作不能撤销。' && existsSync(join(repo, 'scratch.txt')) && sentTo('DELETE', '/api/project-files').length === 0,
    question,
  );
  page.once('dialog', (d) => void d.accept());
  const del = waitRequest('DELETE', '/api/project-files');
  await page.click('.files-editor button:has-text("删除")');
  await (await del).response();
  check('a file is deleted', !existsSync(join(repo, 'scratch.txt')));

  // Git: commit the new file, push, open a commit, switch the branch.
  await page.click('.workspace-tabs button[data-tab="git"]');
  await page.reload();
  await page.waitForSelector('.conversation-list');
  await openTeamOffice();
  await page.click('button:has-text("团队工作区")');
  await page.click('.workspace-tabs button[data-tab="git"]');
  await page.waitForSelector('.git-changes li');
  const added = await page.locator('.git-changes li[data-change-type="add"] summary').first().textContent();
  check("a change row names the file and what happened to it", added.startsWith('新增 notes.txt') && !added.includes('add'), added);
  const commit = waitRequest('POST', '/api/project-git/commit');
  await page.fill('input[name="commitMessage"]', '添加笔记');
  await page.click('.git-commit button[type="submit"]');
  const commitRequest = await commit;
  const commitBody = JSON.parse(commitRequest.postData());
  const commitAnswer = await commitRequest.response();
  if (!commitAnswer.ok()) throw new Error(`commit answered ${await commitAnswer.text()}`);
  await page.waitForSelector('.git-commits button:has-text("添加笔记")');
  check('commit goes out with workspace_path', commitBody.workspace_path === repo && git(repo, 'log', '-1', '--format=%s') === '添加笔记', JSON.stringify(commitBody));
  const push = waitRequest('POST', '/api/project-git/push');
  await page.click('.git-branch button:has-text("推送")');
  const pushAnswer = await (await push).response();
  check('push goes out with workspace_path', JSON.parse(pushAnswer.request().postData()).workspace_path === repo && pushAnswer.ok() && git(home, '--git-dir', remote, 'log', '-1', '--format=%s', 'main') === '添加笔记', await pushAnswer.text());
  const first = git(repo, 'rev-list', '--max-parents=0', 'HEAD');
  const commitView = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/project-git/commit' && r.method() === 'GET');
  await page.click(`.git-commits button[data-commit="${first}"]`);
  const viewUrl = new URL((await commitView).url());
  await page.waitForSelector(`.git-commit-view[data-commit="${first}"] li`);
  check("a commit's view", viewUrl.searchParams.get('hash') === first && viewUrl.searchParams.get('workspace_path') === repo);
  const sw = waitRequest('POST', '/api/project-git/switch');
  await page.selectOption('select[aria-label="分支"]', 'feature');
  const swBody = JSON.parse((await sw).postData());
  await page.waitForSelector('.git-panel[data-branch="feature"]');
  check('branch switch', swBody.workspace_path === repo && swBody.branch === 'feature' && git(repo, 'branch', '--show-current') === 'feature', JSON.stringify(swBody));

  // Terminal: output lines appended live, then the exit code.
  await page.click('.workspace-tabs button[data-tab="terminal"]');
  await page.fill('input[name="terminalCommand"]', 'echo 第一行; echo 第二行; exit 3');
  const term = waitRequest('POST', '/api/project-terminal/stream');
  await page.click('.terminal-panel button[type="submit"]');
  check('terminal goes out with workspace_path', JSON.parse((await term).postData()).workspace_path === repo);
  await page.waitForSelector('.terminal-exit[data-exit-code="3"]');
  const output = await page.locator('.terminal-output').textContent();
  check('terminal output and exit code', output.includes('第一行') && output.includes('第二行'), output);
  await page.fill('input[name="terminalCwd"]', '../..');
  await page.click('.terminal-panel button[type="submit"]');
  const termError = await page.locator('.terminal-panel [role="alert"]').textContent();
  check('terminal refusal shown', termError.trim() !== '', termError);

  // Positions: the count, the full form and the defaults; then a hire from a draft.
  await page.click('.workspace-tabs button[data-tab="positions"]');
  await page.waitForSelector('.positions-panel tr[data-agent-type]');
  const positionNames = new Map((await api('GET', '/api/settings/agents')).json.settings.items.map((p) => [p.id, p.name]));
  const shownPositions = await page.$$eval('.positions-panel tr[data-agent-type]', (rows) => rows.map((r) => [r.dataset.agentType, r.cells[0].textContent]));
  check('positions show their names', shownPositions.every(([type, text]) => text === positionNames.get(type) && text !== type), JSON.stringify(shownPositions));
  const firstType = await page.locator('.positions-panel tr[data-agent-type]').first().getAttribute('data-agent-type');
  const countPatch = waitRequest('PATCH', `/api/conversations/${team.id}/team`);
  await page.fill(`.positions-panel tr[data-agent-type="${firstType}"] input`, '4');
  await page.click('button:has-text("保存编制")');
  const countBody = JSON.parse((await countPatch).postData());
  check('positions PATCH {agentTypes}', Object.keys(countBody).join() === 'agentTypes' && countBody.agentTypes.find((t) => t.type === firstType).maxCount === 4, JSON.stringify(countBody));
  const fullPatch = waitRequest('PATCH', `/api/conversations/${team.id}/team`);
  await page.fill('textarea[name="teamDescription"]', '做地图的团队');
  await page.click('button:has-text("保存团队设置")');
  const fullBody = JSON.parse((await fullPatch).postData());
  check('team settings PATCH with the full form', fullBody.description === '做地图的团队' && 'collaborationProtocol' in fullBody && Array.isArray(fullBody.agentTypes), JSON.stringify(fullBody));
  const restore = waitRequest('PATCH', `/api/conversations/${team.id}/team`);
  await page.click('button:has-text("恢复默认")');
  check('restore defaults', (await restore).postData() === '{"restoreDefaults":true}');

  const positions = (await api('GET', '/api/settings/agents')).json.settings.items;
  const draftTemplate = positions.find((p) => p.id !== 'executive_assistant' && !p.builtIn === false)?.id ?? positions[1]?.id;
  const beforeHire = (await api('GET', `/api/conversations/${team.id}`)).json.conversation.participants.length;
  let hired = false;
  for (const p of positions) {
    await page.selectOption('select[aria-label="岗位模版"]', p.id);
    const draftRead = page.waitForResponse((r) => new URL(r.url()).pathname === `/api/conversations/${team.id}/employees/draft`);
    await page.click('button:has-text("生成候选人")');
    const draftAnswer = await draftRead;
    if (!draftAnswer.ok()) continue;
    check('the draft is asked with template_id', new URL(draftAnswer.url()).searchParams.get('template_id') === p.id);
    await page.waitForSelector('form[aria-label="候选人"]');
    await page.fill('input[name="hireName"]', '小测');
    const hire = waitRequest('POST', `/api/conversations/${team.id}/employees`);
    await page.click('form[aria-label="候选人"] button[type="submit"]');
    const hireRequest = await hire;
    const hireBody = JSON.parse(hireRequest.postData());
    const hireAnswer = await hireRequest.response();
    check('hire posts source and template_id', hireBody.source === 'template' && hireBody.template_id === p.id && hireBody.name === '小测', JSON.stringify(hireBody));
    check('the hire joins the team', hireAnswer.ok() && (await api('GET', `/api/conversations/${team.id}`)).json.conversation.participants.length === beforeHire + 1, await hireAnswer.text());
    await page.waitForSelector('.hire-result:has-text("已录用 小测")');
    check('the hire is shown with its portrait', (await page.locator('.hire-result img.portrait').count()) === 1);
    hired = true;
    break;
  }
  check('some position could be hired', hired, String(draftTemplate));

  // The lines a text of the page takes, by the distinct tops of its first text's boxes.
  const textLines = (selector) =>
    page.$$eval(selector, (els) =>
      els.map((el) => {
        const text = [...el.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
        const range = document.createRange();
        range.selectNodeContents(text ?? el);
        return [el.textContent.trim(), new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size];
      }),
    );

  // The folder field offers the known folders, and at 1280 × 800 the sidebar's form has room for it.
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.click('.main-nav button:has-text("公司通讯")');
  await page.click('button.new-team');
  const pathBox = await page.locator('form[aria-label="创建团队"] input[name="workspacePath"]').boundingBox();
  const formLabels = await textLines('form[aria-label="创建团队"] label');
  check('the workspace path field is wide and no label wraps', pathBox.width >= 150 && formLabels.every(([, lines]) => lines === 1), `${pathBox.width} ${JSON.stringify(formLabels)}`);
  const option = page.locator('form[aria-label="创建团队"] select[name="workspacePathOption"]');
  await option.waitFor();
  check('the new-team form offers the workspace options', (await option.locator(`option[value="${repo}"]`).count()) === 1);
  await option.selectOption(repo);
  check('a chosen option fills the field', (await page.inputValue('form[aria-label="创建团队"] input[name="workspacePath"]')) === repo);

  // The dialog: a cancel leaves the field as it was; a folder chosen there fills it. Asked for a
  // folder that is not there, the dialog opens in the home folder, which Return then chooses.
  const field = 'form[aria-label="创建团队"] input[name="workspacePath"]';
  const choose = 'form[aria-label="创建团队"] button:has-text("选择文件夹")';
  const pick = async (key) => {
    const asked = waitRequest('POST', '/api/workspace-options/pick-directory');
    await page.click(choose);
    const request = await asked;
    await closeWindowWithKey(display.name, '选择工作区目录', key);
    const answer = await request.response();
    await page.waitForSelector(`${choose}:not([disabled])`);
    return { body: JSON.parse(request.postData()), answer: await answer.text() };
  };
  const cancelled = await pick('Escape');
  check('the dialog is asked with initial_path', cancelled.body.initial_path === repo, JSON.stringify(cancelled.body));
  check('a cancelled dialog leaves the field', JSON.parse(cancelled.answer).path === null && (await page.inputValue(field)) === repo, cancelled.answer);
  await page.fill(field, join(home, 'gone'));
  const chosen = await pick('Return');
  check('the folder chosen in the dialog fills the field', JSON.parse(chosen.answer).path === home && (await page.inputValue(field)) === home, `${chosen.answer} ${await page.inputValue(field)}`);

  // At 900 px the office toolbar moves whole controls to a new line and breaks no word.
  await page.setViewportSize({ width: 900, height: 800 });
  await openTeamOffice();
  const toolbarTexts = await textLines('.office-toolbar h2, .office-toolbar button, .office-toolbar label');
  check('no office toolbar text wraps at 900 px', toolbarTexts.length >= 3 && toolbarTexts.every(([, lines]) => lines === 1), JSON.stringify(toolbarTexts));

  // The chat and the profile show the same pixel art: the chairman as the settings have him, a
  // member's portrait and the appearances to choose from.
  const drawnPortraits = (selector) =>
    page.$$eval(selector, (imgs) => imgs.map((i) => ({ look: i.dataset.appearance, src: i.getAttribute('src'), drawn: i.complete && i.naturalWidth > 0 })));
  const allArt = (shown) => shown.length > 0 && shown.every((p) => p.drawn && p.src === `/assets/office-sprites/character-bases/${p.look}.png`);
  await page.click(`.conversation-list li[data-conversation-id="${team.id}"] > button`);
  await page.waitForSelector('.timeline .message.from-chairman img.portrait');
  const chatPortraits = await drawnPortraits('.timeline .message.from-chairman img.portrait');
  check("the chat shows the chairman's pixel-art portrait", allArt(chatPortraits) && chatPortraits.every((p) => p.look === 'chairman-02'), JSON.stringify(chatPortraits));
  await openTeamOffice();
  await page.click('button:has-text("团队工作区")');
  await page.click(`.workspace-members button[data-employee-id="${idleMember.employeeId}"]`);
  await page.waitForSelector('.profile-form .appearance-picker img.portrait');
  const profilePortraits = await drawnPortraits('.profile-form > img.portrait, .profile-form .appearance-picker img.portrait');
  check('the profile shows and offers pixel-art portraits', profilePortraits.length >= 4 && allArt(profilePortraits), JSON.stringify(profilePortraits));

  // The product homepage and its pages, from the program alone.
  const homepage = await context.newPage();
  const outside = [];
  homepage.on('request', (r) => {
    if (!r.url().startsWith(`${base}/`) && !r.url().startsWith('data:')) outside.push(r.url());
  });
  await homepage.goto(`${base}/#/orlavanta`);
  const frame = homepage.frameLocator('section[aria-label="产品主页"] iframe');
  await frame.locator('h1:has-text("一个人，一家公司")').waitFor();
  await frame.locator('a:has-text("办公室")').first().click();
  await frame.locator('main.doc h1:has-text("办公室")').waitFor();
  check('the homepage and a page of it load', true);
  check('nothing leaves 127.0.0.1', outside.length === 0, outside.join(' '));
  await homepage.close();
} catch (e) {
  check('office road', false, e.stack ?? String(e));
} finally {
  await browser?.close();
  model?.releaseStalls?.().catch(() => {});
  await stopProgram(velmar);
  model?.stop();
  await display?.stop();
  daemon.kill();
  rmSync(home, { recursive: true, force: true });
}
console.log(failures.length === 0 ? 'all passed' : `${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
