// What a chat shows of the runs behind it, in chromium against the running velmar and the
// scriptable model server: a board hand-over reaches the agent as a message of the system, not of
// the chairman; a model that fails twice and then answers shows each retry with its attempt and
// wait, then the answer; a model that keeps failing ends in a Chinese headline with the provider's
// own message beneath it; and a run in the chat opens its trace in diagnostics.
//
// Runs under ctest as e2e.WebUIChatRuns.
//
// Usage: node webui_chat_runs.mjs VELMAR_BINARY OPENAI_SCRIPT_SERVER_BINARY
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

const home = mkdtempSync(join(tmpdir(), 'velmar-chat-runs-'));
const workspace = join(home, 'workspace');
mkdirSync(workspace);
// A model run fails for good after its five attempts, which wait up to 58 s between them in all.
const GIVE_UP_WAIT_MS = STATE_WAIT_MS + 60000;
const PROVIDER_ERROR = { status: 500, body: JSON.stringify({ error: { message: '上游服务繁忙', type: 'server_error' } }) };

let model = null;
let velmar = null;
let browser = null;
try {
  model = await startModelServer(modelServerBinary);
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  velmar = await startVelmar(velmarBinary, home, port, scriptedCompanyConfig(model.baseURL));
  const api = async (method, path, body) => {
    const r = await fetch(base + path, { method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    return r.json().catch(() => null);
  };

  const created = await api('POST', '/api/conversations', { creation_mode: 'template', team_template_id: 'dev', workspace_path: workspace, workspace_roots: [], title: '运行测试团队' });
  const team = created.conversation;
  const leader = team.defaultAgentId;
  const colleague = team.participants.find((p) => p.type !== 'chairman' && p.id !== leader && p.employeeId);

  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  await context.addInitScript(() => localStorage.setItem('velmar-first-team-creation-deferred', 'true'));
  const page = await context.newPage();
  await page.goto(`${base}/`);
  await page.waitForFunction((title) => document.querySelector('.conversation-header h1')?.textContent === title, team.title);
  const send = async (text) => {
    await page.fill('textarea[aria-label="消息"]', text);
    const [request] = await Promise.all([
      page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname.endsWith('/messages')),
      page.click('.composer button[type="submit"]'),
    ]);
    return (await (await request.response()).json()).run;
  };
  const timelineText = () => page.locator('.timeline').innerText();

  // A task handed to the colleague: the board's message is the system's.
  await model.queue({ text: '收到任务' });
  await api('POST', `/api/conversations/${team.id}/team-tasks`, { title: '登录页', acceptanceCriteria: '能登录', assigneeEmployeeId: colleague.employeeId, dependencyTaskIds: [] });
  const handOver = page.locator('.timeline .message.from-system');
  await handOver.first().waitFor();
  const handOverText = await handOver.first().innerText();
  check('a board hand-over shows as a message of the system', handOverText.includes('系统消息') && handOverText.includes('登录页') && !handOverText.includes('<system message>'), handOverText);
  const chairmanSays = await page.locator('.timeline .message.from-chairman').allInnerTexts();
  check('the chairman is not shown saying it', chairmanSays.every((t) => !t.includes('登录页')), JSON.stringify(chairmanSays));
  await page.locator('.timeline .message.from-agent', { hasText: '收到任务' }).waitFor();

  // Two failed attempts, then the answer.
  await model.queue(PROVIDER_ERROR);
  await model.queue(PROVIDER_ERROR);
  await model.queue({ text: '终于答上了' });
  const recovering = await send('你好');
  const retry = page.locator(`.timeline .run-retrying[data-run-id="${recovering.id}"]`);
  await retry.waitFor();
  const firstRetry = await retry.innerText();
  check('a retry shows its attempt, its wait and the provider\'s message', /模型请求失败，\d+ 秒后第 1\/4 次重试/.test(firstRetry) && firstRetry.includes('上游服务繁忙'), firstRetry);
  await page.locator(`.timeline .run-retrying[data-run-id="${recovering.id}"][data-attempt="2"]`).waitFor();
  check('the second retry replaces the first', (await page.locator('.timeline .run-retrying').count()) === 1);
  const answer = page.locator('.timeline .message.from-agent', { hasText: '终于答上了' });
  await answer.waitFor();
  await retry.waitFor({ state: 'detached' });
  check('the answer follows and the retry note goes', (await page.locator('.timeline .run-failed').count()) === 0);

  // The answer's run opens its trace in diagnostics.
  const trace = await waitForState('the run\'s trace', async () => (await api('GET', `/api/observability/traces?runId=${recovering.id}`))?.traces?.[0], STATE_WAIT_MS);
  const runList = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/observability/traces' && new URL(r.url()).searchParams.get('runId') === recovering.id);
  await answer.locator(`button.run-trace[data-run-id="${recovering.id}"]`).click();
  await runList;
  await page.locator(`.trace-view[data-trace-id="${trace.traceId}"]`).waitFor();
  check('a run in the chat opens its trace', true);
  // Back to the chat, which the page remembers as the one last opened.
  await page.goto(`${base}/`);
  await page.waitForFunction((title) => document.querySelector('.conversation-header h1')?.textContent === title, team.title);

  // A model that keeps failing: a Chinese headline, the provider's message beneath, no raw text.
  for (let i = 0; i < 5; i++) await model.queue(PROVIDER_ERROR);
  const failing = await send('再试一次');
  const failed = page.locator(`.timeline .run-failed[data-run-id="${failing.id}"]`);
  await failed.waitFor({ timeout: GIVE_UP_WAIT_MS });
  const title = await failed.locator('.run-note-title').innerText();
  const detail = await failed.locator('.run-note-detail').innerText();
  check('the failure reads in Chinese with the provider\'s message', title.includes('模型服务返回错误（HTTP 500）') && detail === '上游服务繁忙', `${title} | ${detail}`);
  check('no raw error text', !(await timelineText()).includes('request failed'), await timelineText());
  const status = await page.locator('.composer .run-status').count();
  check('the run no longer shows as working', status === 0);
} catch (e) {
  check('runs in the chat', false, e.stack ?? String(e));
} finally {
  await browser?.close();
  await stopProgram(velmar);
  model?.stop();
  rmSync(home, { recursive: true, force: true });
}
console.log(failures.length === 0 ? 'all passed' : `${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
