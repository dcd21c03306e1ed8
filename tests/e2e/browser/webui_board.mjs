// The employee profile and the task board through the web UI, in chromium against the running
// velmar and the scriptable model server: every profile change goes out as one edit of its own
// form and lands in the program, refusals are shown, a dismissal removes the member; the board
// shows its columns and priorities, creates tasks ("普通" unless chosen, a due day at 18:00 in the
// browser's zone), sends the shown revision with every action, reads itself again when the
// program answers that the revision is old, follows the live stream without reading the board
// again, counts open dependencies and shows an agent's plan written through its board tool.
//
// Runs under ctest as e2e.WebUIBoard.
//
// Usage: node webui_board.mjs VELMAR_BINARY OPENAI_SCRIPT_SERVER_BINARY
// Prints "ok <case>" or "FAIL <case>: <detail>" per check and exits 1 when any check failed.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { STATE_WAIT_MS, launchChromium } from './chromium.mjs';
import { freePort, scriptedCompanyConfig, startModelServer, startVelmar, stopProgram, waitForState } from './velmar_fixture.mjs';

const [velmarBinary, modelServerBinary] = process.argv.slice(2);
const failures = [];
const check = (name, ok, detail = '') => {
  console.log(ok ? `ok ${name}` : `FAIL ${name}: ${detail}`);
  if (!ok) failures.push(name);
};
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

const home = mkdtempSync(join(tmpdir(), 'velmar-board-'));
const workspace = join(home, 'atlas');
mkdirSync(workspace);
// A 1×1 PNG for the custom portrait.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

let model = null;
let velmar = null;
let browser = null;
try {
  model = await startModelServer(modelServerBinary);
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  velmar = await startVelmar(velmarBinary, home, port, scriptedCompanyConfig(model.baseURL, ['    appearance: chairman-02']));
  const api = async (method, path, body) => {
    const r = await fetch(base + path, { method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await r.text();
    return { status: r.status, text, json: (() => { try { return JSON.parse(text); } catch { return null; } })() };
  };
  // Waits for a state of the program read through its API.
  const waitFor = (what, read) => waitForState(what, read, STATE_WAIT_MS);

  const created = await api('POST', '/api/conversations', { creation_mode: 'template', team_template_id: 'dev', workspace_path: workspace, workspace_roots: [], title: '看板测试团队' });
  if (created.status !== 201 && created.status !== 200) throw new Error(`POST /api/conversations answered ${created.status}: ${created.text}`);
  const team = created.json.conversation;
  const leader = team.participants.find((p) => p.id === team.defaultAgentId);
  const colleague = team.participants.find((p) => p.type !== 'chairman' && p.id !== team.defaultAgentId && p.employeeId);
  check('the team has a leader and a colleague who are employees', leader?.employeeId && colleague, JSON.stringify(team.participants));
  const employee = async (id) => (await api('GET', '/api/employees')).json.employees.find((e) => e.id === id);

  // The colleague's plan, written by its own board tool: the colleague is kept busy with a held
  // answer, so the task handed to it waits in its inbox until the script that writes the plan,
  // which names the task, is queued.
  await model.queue({ steps: [{ stall: true }, { text: '收到' }, { finish: 'stop' }, { done: true }] });
  const busy = await api('POST', `/api/conversations/${team.id}/messages`, { content: '先看看需求', agent_id: colleague.id, reasoning_effort: '', tool_permission_mode: 'full_access', plugin_mentions: [], diagnostics: { capture: 'summary' }, attachments: [] });
  check('message to the colleague', busy.status < 300, busy.text);
  await waitFor('the held answer', async () => (await model.requests()).length >= 1);
  const planned = await api('POST', `/api/conversations/${team.id}/team-tasks`, { title: '登录页', acceptanceCriteria: '能登录', assigneeEmployeeId: colleague.employeeId, dependencyTaskIds: [] });
  check('a task for the colleague', planned.status === 201, planned.text);
  const planTask = planned.json.task;
  const todos = [
    { content: '读需求', status: 'completed' },
    { content: '写页面', status: 'in_progress' },
    { content: '写测试', status: 'pending' },
    { content: '旧方案', status: 'cancelled', note: '不需要了' },
  ];
  await model.queue({ steps: [{ toolCall: { index: 0, id: 'call_plan', name: 'team_task_plan_update', arguments: JSON.stringify({ task_id: planTask.id, expected_plan_revision: 0, todos }) } }, { finish: 'tool_calls' }, { done: true }] });
  await model.queue({ text: '计划已更新' });
  await model.releaseStalls();
  await waitFor('the colleague\'s plan', async () => {
    const read = await api('GET', `/api/conversations/${team.id}/team-tasks/${planTask.id}`);
    return (read.json?.task?.plans?.[0]?.todos ?? []).length === 4;
  });

  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, timezoneId: 'Asia/Shanghai' });
  const requests = [];
  context.on('request', (r) => requests.push({ method: r.method(), path: new URL(r.url()).pathname, search: new URL(r.url()).search, body: r.postData() }));
  const page = await context.newPage();
  // The answer to the next request of this method and path while act runs, with the body sent.
  const exchange = async (method, path, act) => {
    const [response] = await Promise.all([
      page.waitForResponse((r) => r.request().method() === method && new URL(r.url()).pathname === path),
      act(),
    ]);
    const body = response.request().postData();
    return { status: response.status(), sent: body ? JSON.parse(body) : null, answer: await response.json().catch(() => null) };
  };
  const alertText = (scope) => page.locator(`${scope} [role="alert"]`).textContent();

  await page.goto(`${base}/`);
  await page.waitForSelector('.conversation-list');
  const openWorkspace = async () => {
    await page.click('.main-nav button:has-text("办公室")');
    await page.click('button[aria-label="办公室导航"]');
    await page.click(`.office-navigator button[data-office-target="${team.id}"]`);
    await page.click('.office-toolbar button:has-text("团队工作区")');
    await page.waitForSelector('section[aria-label="团队工作区"] .workspace-members');
  };
  const openProfile = async (who) => {
    await openWorkspace();
    await page.click(`.workspace-members button[data-employee-id="${who.employeeId}"]`);
    await page.waitForSelector(`section[aria-label="员工档案"][data-employee-id="${who.employeeId}"] .profile-form`);
  };

  // The profile: each change is one edit carrying only that change.
  await openProfile(colleague);
  const profile = 'section[aria-label="员工档案"]';
  const editPath = `/api/employees/${colleague.employeeId}`;
  const before = await employee(colleague.employeeId);
  const otherGender = before.gender === 'male' ? 'female' : 'male';
  const portrait = otherGender === 'male' ? 'style-05' : 'style-07';
  const changes = [
    ['name', () => page.fill(`${profile} input[name="name"]`, '周小明').then(() => page.press(`${profile} input[name="name"]`, 'Enter')), { name: '周小明' }, (e) => e.name === '周小明'],
    ['model', () => page.selectOption(`${profile} select[name="model"]`, 'scripted/test-model'), { model_name: 'scripted/test-model', reasoning_effort: before.reasoningEffort }, (e) => e.modelName === 'scripted/test-model'],
    ['gender', () => page.selectOption(`${profile} select[name="gender"]`, otherGender), { gender: otherGender }, (e) => e.gender === otherGender],
    ['portrait', () => page.click(`${profile} [role="radiogroup"][aria-label="形象"] [aria-label="${portrait}"]`), { appearance: portrait, custom_appearance_image: '' }, (e) => e.appearance === portrait && e.customAppearanceImage === ''],
    ['custom image', () => page.setInputFiles(`${profile} input[name="customAppearance"]`, { name: 'me.png', mimeType: 'image/png', buffer: PIXEL }), { custom_appearance_image: `data:image/png;base64,${PIXEL.toString('base64')}` }, (e) => e.customAppearanceImage.startsWith('data:image/png;base64,')],
    ['personality', () => page.fill(`${profile} textarea[name="personality"]`, '细致，爱写测试').then(() => page.press(`${profile} textarea[name="personality"]`, 'Tab')), { personality: '细致，爱写测试' }, (e) => e.personality === '细致，爱写测试'],
  ];
  let edits = 0;
  for (const [name, act, body, stored] of changes) {
    const sent = await exchange('PATCH', editPath, act);
    edits += 1;
    check(`profile ${name}: one edit with exactly its keys`, sent.status === 200 && same(sent.sent, body), `${sent.status} ${JSON.stringify(sent.sent)}`);
    check(`profile ${name}: the program keeps it`, stored(await employee(colleague.employeeId)), JSON.stringify(await employee(colleague.employeeId)));
  }
  const toolbox = `${profile} fieldset[aria-label="工具箱"]`;
  const tool = page.locator(`${toolbox} input[type="checkbox"]:not([disabled])`).first();
  const toolName = await tool.getAttribute('name');
  const held = await tool.isChecked();
  const toolboxEdit = await exchange('PATCH', editPath, () => tool.click());
  edits += 1;
  check('profile toolbox: one edit with only the toolbox', toolboxEdit.status === 200 && same(Object.keys(toolboxEdit.sent), ['toolbox_override']), JSON.stringify(toolboxEdit.sent));
  await page.waitForFunction(([sel, name, want]) => document.querySelector(`${sel} input[name="${name}"]`)?.checked === want, [toolbox, toolName, !held]);
  check('profile toolbox: the tool is ticked as the program answered', true);

  // Refusals are shown as the program words them.
  const refusals = [
    ['reasoning effort on a model without it', () => page.selectOption(`${profile} select[name="reasoningEffort"]`, 'high'), { model_name: 'scripted/test-model', reasoning_effort: 'high' }, '当前模型不支持配置思考强度，请选择继承默认'],
    ['the default toolbox', () => page.click(`${profile} button:has-text("恢复岗位默认工具箱")`), { use_default_toolbox: true }, '员工入职后使用独立能力配置，不能恢复为岗位模板'],
  ];
  for (const [name, act, body, text] of refusals) {
    const sent = await exchange('PATCH', editPath, act);
    edits += 1;
    check(`profile ${name}: one edit with exactly its keys`, same(sent.sent, body), JSON.stringify(sent.sent));
    await page.locator(`${profile} [role="alert"]:has-text("${text}")`).waitFor();
    check(`profile ${name}: the refusal is shown`, sent.status === 400 && (await alertText(profile)) === text, `${sent.status} ${await alertText(profile)}`);
  }
  const patches = requests.filter((r) => r.method === 'PATCH' && r.path === editPath).length;
  check('one edit per change and no more', patches === edits, `${patches} edits for ${edits} changes: ${requests.filter((r) => r.method === 'PATCH').map((r) => r.body).join(' | ')}`);

  // Dismissal: a team leader cannot be dismissed; a colleague can.
  await openProfile(leader);
  await page.click(`${profile} button:has-text("开除员工")`);
  const refused = await exchange('DELETE', `/api/employees/${leader.employeeId}`, () => page.click(`${profile} button:has-text("确认开除")`));
  await page.locator(`${profile} [role="alert"]`).waitFor();
  check('dismissing the leader is refused and shown', refused.status === 400 && (await alertText(profile)) === '团队负责人不能被开除', `${refused.status} ${await alertText(profile)}`);

  // The board, before the colleague leaves: its plan is shown.
  await page.click('.main-nav button:has-text("办公室")');
  const boardRead = page.waitForRequest((r) => r.method() === 'GET' && new URL(r.url()).pathname === `/api/conversations/${team.id}/team-tasks`);
  const streamOpen = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/team-tasks/events');
  await page.click('button[aria-label="任务看板"]');
  await boardRead;
  await streamOpen;
  const board = 'section[aria-label="任务看板"]';
  const columns = await page.locator(`${board} .board-column h3`).allTextContents();
  check('the five columns', same(columns, ['待认领', '进行中', '待验收', '受阻', '已完成']), JSON.stringify(columns));
  const card = (id) => page.locator(`${board} .board-card[data-task-id="${id}"]`);
  const column = async (id) => card(id).evaluate((el) => el.closest('[data-column]')?.getAttribute('data-column'));
  await card(planTask.id).click();
  const detail = `${board} aside[aria-label="任务详情"]`;
  await page.waitForSelector(`${detail} .task-plan li[data-status="pending"]`);
  const planLabels = await page.locator(`${detail} .task-plan .plan-status`).allTextContents();
  check('the plan items with their states', same(planLabels, ['已完成', '进行中', '待处理', '已取消']), JSON.stringify(planLabels));
  // Two of its three counted todos are open: the program would refuse a submission, so the board
  // offers none, and nothing the program refuses the chairman is offered.
  const planStatus = await page.locator(detail).getAttribute('data-status');
  const offered = await page.locator(`${detail} button[data-action]`).evaluateAll((buttons) => buttons.map((b) => b.dataset.action));
  check('no submission while todos are open', !offered.includes('submit') && !offered.includes('accept') && !(planStatus !== 'unclaimed' && offered.includes('claim')), `${planStatus} ${JSON.stringify(offered)}`);

  // A new task: "普通" unless chosen, due at 18:00 of the picked day in the browser's zone.
  const createTask = async (fill) => {
    await page.click(`${board} header button:has-text("新建任务")`);
    const form = `${board} form[aria-label="新建任务"]`;
    await fill(form);
    return exchange('POST', `/api/conversations/${team.id}/team-tasks`, () => page.click(`${form} button[type="submit"]`));
  };
  const first = await createTask(async (form) => {
    check('a new task starts "普通"', (await page.locator(`${form} select[name="priority"]`).inputValue()) === 'normal');
    await page.fill(`${form} input[name="title"]`, '设计稿');
    await page.fill(`${form} textarea[name="acceptanceCriteria"]`, '评审通过');
    await page.fill(`${form} input[name="dueDay"]`, '2026-03-10');
  });
  check('the new task goes out "normal" and due at 18:00 local', first.status === 201 && first.sent.priority === 'normal' && first.sent.dueAt === '2026-03-10T18:00:00+08:00', JSON.stringify(first.sent));
  const designTask = first.answer.task;
  await card(designTask.id).waitFor();
  check('its card shows "普通"', (await card(designTask.id).locator('.priority').textContent()) === '普通');
  const second = await createTask(async (form) => {
    await page.fill(`${form} input[name="title"]`, '切图');
    await page.fill(`${form} textarea[name="acceptanceCriteria"]`, '像素一致');
    await page.selectOption(`${form} select[name="priority"]`, 'urgent');
    await page.selectOption(`${form} select[name="parent"]`, designTask.id);
  });
  check('a subtask, "urgent" as chosen, with no due day', second.status === 201 && second.sent.priority === 'urgent' && second.sent.parentTaskId === designTask.id && second.sent.dueAt === null, `${second.status} ${JSON.stringify(second.sent)}`);
  const cutTask = second.answer.task;
  await card(cutTask.id).waitFor();
  check('its card shows "紧急"', (await card(cutTask.id).locator('.priority').textContent()) === '紧急');
  const third = await createTask(async (form) => {
    await page.fill(`${form} input[name="title"]`, '上线');
    await page.fill(`${form} textarea[name="acceptanceCriteria"]`, '线上可用');
    await page.selectOption(`${form} select[name="parent"]`, designTask.id);
    await page.check(`${form} input[name="dependency"][value="${cutTask.id}"]`);
  });
  check('a second subtask that waits for the first', third.status === 201 && same(third.sent.dependencyTaskIds, [cutTask.id]), `${third.status} ${JSON.stringify(third.sent)} ${JSON.stringify(third.answer)}`);
  const launchTask = third.answer.task;
  await card(launchTask.id).locator('.open-dependencies').waitFor();
  check('its card counts one open dependency', (await card(launchTask.id).locator('.open-dependencies').textContent()).includes('1'));
  await page.waitForSelector(`${detail}[data-task-id="${launchTask.id}"] .task-dependencies[data-open-count="1"]`);
  check('the flow shows the root and its two subtasks', (await page.locator(`${detail} [data-flow-task]`).count()) === 3);

  // The board shows what the program holds once the hand-overs settled; then each action sends
  // the revision shown.
  const shownRevision = async (id) => Number(await card(id).getAttribute('data-revision'));
  const storedTask = async (id) => (await api('GET', `/api/conversations/${team.id}/team-tasks/${id}`)).json.task;
  const settled = async (id) => waitFor(`the board to show ${id} as stored`, async () => (await storedTask(id)).revision === (await shownRevision(id)));
  await settled(designTask.id);
  await card(designTask.id).click();
  await page.waitForSelector(`${detail}[data-task-id="${designTask.id}"]`);
  // A refusal the board cannot foresee (what the chairman typed) is shown as the program words it.
  const unexplained = await exchange('POST', `/api/conversations/${team.id}/team-tasks/${designTask.id}/block`, () => page.click(`${detail} button[data-action="block"]`));
  await page.locator(`${detail} [role="alert"]:has-text("标记受阻时必须填写阻塞原因和需要的帮助")`).waitFor();
  check('a refused action shows the program\'s reason', unexplained.status === 400, `${unexplained.status} ${JSON.stringify(unexplained.answer)}`);
  await page.fill(`${detail} textarea[name="note"]`, '等设计评审');
  const revision = await shownRevision(designTask.id);
  const blocked = await exchange('POST', `/api/conversations/${team.id}/team-tasks/${designTask.id}/block`, () => page.click(`${detail} button[data-action="block"]`));
  check('block sends the blocker and the shown revision', blocked.status === 200 && same(blocked.sent, { blocker: '等设计评审', expectedRevision: revision }), `${blocked.status} ${JSON.stringify(blocked.sent)}`);
  await page.waitForSelector(`${board} .board-column[data-column="blocked"] .board-card[data-task-id="${designTask.id}"]`);
  check('the blocked task moves to "受阻"', true);

  // A change made elsewhere reaches the board through its stream, without reading the board again.
  const boardReads = () => requests.filter((r) => r.method === 'GET' && r.path === `/api/conversations/${team.id}/team-tasks`).length;
  await settled(cutTask.id);
  const readsBefore = boardReads();
  const current = await storedTask(cutTask.id);
  const outside = await api('POST', `/api/company/team-tasks/${cutTask.id}/block`, { expectedRevision: current.revision, blocker: '缺素材' });
  check('a change through the API', outside.status === 200, outside.text);
  await page.waitForSelector(`${board} .board-column[data-column="blocked"] .board-card[data-task-id="${cutTask.id}"]`);
  check('the stream moved the card without a reload', boardReads() === readsBefore, `${boardReads() - readsBefore} reads`);

  // With the stream cut off, a change elsewhere leaves the board behind: the next action is refused
  // as out of date, and the board reads itself again.
  await page.click('.main-nav button:has-text("审批中心")');
  await page.route('**/api/team-tasks/events', (route) => route.abort());
  await page.click('.main-nav button:has-text("办公室")');
  const reread = page.waitForResponse((r) => r.request().method() === 'GET' && new URL(r.url()).pathname === `/api/conversations/${team.id}/team-tasks`);
  await page.click('button[aria-label="任务看板"]');
  await reread;
  await card(designTask.id).click();
  const stale = await storedTask(designTask.id);
  const renamed = await api('PATCH', `/api/conversations/${team.id}/team-tasks/${designTask.id}`, { expectedRevision: stale.revision, title: '设计稿（第二版）' });
  check('a rename through the API', renamed.status === 200, renamed.text);
  await page.fill(`${detail} textarea[name="note"]`, '方向变了');
  const readsBeforeConflict = boardReads();
  const reload = page.waitForResponse((r) => r.request().method() === 'GET' && new URL(r.url()).pathname === `/api/conversations/${team.id}/team-tasks`);
  const conflict = await exchange('POST', `/api/conversations/${team.id}/team-tasks/${designTask.id}/cancel`, () => page.click(`${detail} button[data-action="cancel"]`));
  check('the old revision is refused', conflict.status === 409 && conflict.sent.expectedRevision === stale.revision && conflict.answer?.error?.includes('刷新后重试'), `${conflict.status} ${JSON.stringify(conflict.sent)} ${JSON.stringify(conflict.answer)}`);
  await reload;
  check('the refusal reads the board again', boardReads() > readsBeforeConflict);
  await card(designTask.id).locator('.board-card-title:has-text("设计稿（第二版）")').waitFor();
  check('the board shows the task as stored', (await shownRevision(designTask.id)) === renamed.json.task.revision);
  await page.waitForSelector(`${detail}[data-revision="${renamed.json.task.revision}"]`);
  const cancelled = await exchange('POST', `/api/conversations/${team.id}/team-tasks/${designTask.id}/cancel`, () => page.click(`${detail} button[data-action="cancel"]`));
  check('cancelling again sends the new revision and the reason', cancelled.status === 200 && same(cancelled.sent, { reason: '方向变了', expectedRevision: renamed.json.task.revision }), `${cancelled.status} ${JSON.stringify(cancelled.sent)}`);
  await page.waitForSelector(`${board} .board-finished[data-column="cancelled"] .board-card[data-task-id="${designTask.id}"]`);
  check('a cancelled task shows under "已取消"', (await page.locator(`${board} .board-finished[data-column="cancelled"] h3`).textContent()) === '已取消');
  await page.unroute('**/api/team-tasks/events');

  // Filters go out as the query of the board's read.
  const filtered = page.waitForRequest((r) => new URL(r.url()).pathname === `/api/conversations/${team.id}/team-tasks` && new URL(r.url()).search === '?status=blocked');
  await page.selectOption(`${board} select[aria-label="状态筛选"]`, 'blocked');
  await filtered;
  await page.waitForFunction((sel) => document.querySelectorAll(`${sel} .board-card`).length === 1, board);
  check('the status filter shows the blocked task alone', (await page.locator(`${board} .board-card`).getAttribute('data-task-id')) === cutTask.id);

  // The company's board lists every team's tasks, and picks one team by its filter.
  await page.click(`${board} button:has-text("返回办公室")`);
  await page.click('button[aria-label="办公室导航"]');
  await page.click('.office-navigator button[data-office-target="company"]');
  await page.waitForSelector('section.office[data-office="company"]');
  const companyRead = page.waitForRequest((r) => r.method() === 'GET' && new URL(r.url()).pathname === '/api/company/team-tasks');
  await page.click('button[aria-label="任务看板"]');
  await companyRead;
  await card(cutTask.id).waitFor();
  const byTeam = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/company/team-tasks' && new URL(r.url()).searchParams.get('teamId') === team.teamId);
  await page.selectOption(`${board} select[aria-label="团队筛选"]`, team.teamId);
  await byTeam;
  check('the company board lists the team\'s tasks and filters by team', true);

  // Dismissing the colleague removes it from the team.
  await openProfile(colleague);
  await page.click(`${profile} button:has-text("开除员工")`);
  const dismissed = await exchange('DELETE', `/api/employees/${colleague.employeeId}`, () => page.click(`${profile} button:has-text("确认开除")`));
  check('the dismissal is sent', dismissed.status === 200, `${dismissed.status}`);
  await waitFor('the colleague to leave', async () => (await employee(colleague.employeeId))?.status === 'inactive');
  const roster = (await api('GET', `/api/conversations/${team.id}`)).json;
  const participants = (roster.conversation ?? roster).participants ?? [];
  check('the dismissed colleague left the team', !participants.some((p) => p.employeeId === colleague.employeeId), JSON.stringify(participants.map((p) => p.employeeId)));
} catch (e) {
  check('employee profile and task board', false, e.stack ?? String(e));
} finally {
  await browser?.close();
  model?.releaseStalls?.().catch(() => {});
  await stopProgram(velmar);
  model?.stop();
  rmSync(home, { recursive: true, force: true });
}
console.log(failures.length === 0 ? 'all passed' : `${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
