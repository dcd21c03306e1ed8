// The chairman's main road through the web UI, in chromium against the running velmar and the
// scriptable model server: sending a message and watching the answer stream in, queued input while
// the agent works, the composer's commands, an image attachment, approving a tool, stopping a run,
// a stream cut mid-answer, and the diagnostics' capture of the next message.
//
// Runs under ctest through e2e_browser_test (webui_test.cpp).
//
// Usage: node webui_main_road.mjs VELMAR_BINARY OPENAI_SCRIPT_SERVER_BINARY
// Prints "ok <case>" or "FAIL <case>: <detail>" per check and exits 1 when any check failed.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { STATE_WAIT_MS, launchChromium } from './chromium.mjs';
import { freePort, sleep, startModelServer, startVelmar, stopProgram } from './velmar_fixture.mjs';

const [velmarBinary, modelServerBinary] = process.argv.slice(2);
const failures = [];
const check = (name, ok, detail = '') => {
  console.log(ok ? `ok ${name}` : `FAIL ${name}: ${detail}`);
  if (!ok) failures.push(name);
};
// A loopback forwarder in front of velmar that can cut the conversation streams passing through it
// and records the Last-Event-ID of each stream request.
async function startForwarder(targetPort) {
  const streams = new Set();
  const streamRequests = [];
  const server = net.createServer((client) => {
    const upstream = net.connect(targetPort, '127.0.0.1');
    // Every request on the connection, not only its first: the browser may reopen a stream on a
    // kept-alive connection that served other requests before.
    client.on('data', (chunk) => {
      const head = chunk.toString('latin1');
      if (/^GET \/api\/conversations\/[^ ]+\/events/.test(head)) {
        if (!streams.has(client)) client.once('close', () => streams.delete(client));
        streams.add(client);
        const id = /\r\nlast-event-id:\s*([^\r]*)/i.exec(head);
        streamRequests.push({ lastEventId: id ? id[1] : null });
      }
    });
    client.pipe(upstream).pipe(client);
    const end = () => {
      client.destroy();
      upstream.destroy();
    };
    client.on('error', end);
    upstream.on('error', end);
    client.on('close', end);
    upstream.on('close', end);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    streamRequests,
    cutStreams: () => streams.forEach((socket) => socket.destroy()),
    close: () => server.close(),
  };
}

const home = mkdtempSync(join(tmpdir(), 'velmar-webui-'));
const workspace = join(home, 'workspace');
const outside = join(home, 'outside');
mkdirSync(workspace);
mkdirSync(outside);
const ui = {
  textarea: 'textarea[aria-label="消息"]',
  submit: '.composer button[type="submit"]',
  stop: '.composer button:has-text("停止")',
  notice: '.composer [role="alert"]',
  target: 'select[aria-label="发送对象"]',
  mode: 'select[aria-label="工具权限"]',
  image: 'input[aria-label="添加图片"]',
};
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

async function openUI(origin = base) {
  const context = await browser.newContext();
  // The chairman put off creating a first team.
  await context.addInitScript(() => localStorage.setItem('velmar-first-team-creation-deferred', 'true'));
  const page = await context.newPage();
  // The page follows the conversation only once it has read its turns, and what streamed before
  // that is not replayed: a message sent earlier could lose its answer's first words.
  const following = page.waitForResponse((r) => /^\/api\/conversations\/[^/]+\/events$/.test(new URL(r.url()).pathname));
  await page.goto(`${origin}/`);
  await page.waitForFunction((title) => document.querySelector('.conversation-header h1')?.textContent === title, conversation.title);
  await following;
  return { context, page };
}

// Types text, sends it and returns the POST it made to a path ending in suffix, once the page has
// had the answer.
async function send(page, text, suffix) {
  await page.fill(ui.textarea, text);
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname.endsWith(suffix)),
    page.click(ui.submit),
  ]);
  const response = await request.response();
  if (!response?.ok()) throw new Error(`${suffix} answered ${response?.status()}: ${await response?.text()}`);
  await page.waitForTimeout(100);
  return request;
}

const idle = (page) =>
  page.waitForFunction(
    () => document.querySelector('.composer button[type="submit"]')?.textContent === '发送' && !document.querySelector('.message.streaming .tag'),
    null,
    { timeout: STATE_WAIT_MS },
  );

async function noticeOf(page, text) {
  await page.fill(ui.textarea, text);
  await page.click(ui.submit);
  return (await page.locator(ui.notice).textContent()).trim();
}

const countMessages = (page, text) =>
  page.evaluate((t) => [...document.querySelectorAll('.timeline .message')].filter((m) => m.textContent.includes(t)).length, text);

let model = null;
let velmar = null;
let forwarder = null;
let browser = null;
let base = '';
let conversation = null;
let leader = '';
try {
  model = await startModelServer(modelServerBinary);
  const port = await freePort();
  velmar = await startVelmar(velmarBinary, home, port, [
    // A company past its first-run setup, so that "/" opens on the conversations.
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
  ]);
  base = `http://127.0.0.1:${port}`;
  forwarder = await startForwarder(port);
  browser = await launchChromium();
  const created = await fetch(`${base}/api/conversations`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ creation_mode: 'template', team_template_id: 'dev', workspace_path: workspace, workspace_roots: [], title: '界面测试团队' }),
  });
  if (!created.ok) throw new Error(`POST /api/conversations answered ${created.status}: ${await created.text()}`);
  conversation = (await created.json()).conversation;
  leader = conversation.defaultAgentId;

  const { page } = await openUI();

  // A message, its slow answer streaming in, Markdown with a table and a task list, raw HTML as text.
  await model.queue({
    steps: [
      { text: '第一段' },
      { pauseMs: 1500 },
      { text: '，第二段\n\n| 列 | 值 |\n|---|---|\n| a | 1 |\n\n- [x] 完成项\n- [ ] 待办项\n\n<script>window.__ran = 1</script>' },
      { finish: 'stop' },
      { done: true },
    ],
  });
  const hello = await send(page, 'hello', '/messages');
  const body = hello.postDataJSON();
  check('message body: agent_id', body.agent_id === leader, JSON.stringify(body));
  check('message body: tool_permission_mode', body.tool_permission_mode === 'full_access', JSON.stringify(body));
  check('message body: diagnostics', JSON.stringify(body.diagnostics) === '{"capture":"summary"}', JSON.stringify(body));
  await page.waitForFunction(() => document.querySelector('.message.streaming')?.textContent.includes('第一段'));
  const partial = await page.locator('.message.streaming').textContent();
  check('partial text before the end', !partial.includes('待办项'), partial);
  await idle(page);
  const answer = page.locator('.timeline .message.from-agent').last();
  check('GFM table', (await answer.locator('table td').count()) === 2);
  check('task list', (await answer.locator('input[type="checkbox"]').count()) === 2);
  check('<script> as text', (await answer.textContent()).includes('<script>') && (await page.evaluate(() => window.__ran)) === undefined);
  check('answer once', (await countMessages(page, '第一段')) === 1);

  // Queued input while the agent works.
  await model.queue({ steps: [{ text: '处理中' }, { pauseMs: 5000 }, { text: '，完成' }, { finish: 'stop' }, { done: true }] });
  await model.queue({ text: '收到补充' });
  await send(page, '开始任务', '/messages');
  await page.waitForFunction(() => document.querySelector('.composer button[type="submit"]')?.textContent === '加入发送队列');
  check('button reads 加入发送队列', true);
  // Input queued once the model is answering is taken in after that answer, with the second reply;
  // input queued before the run starts would join the first call and leave that reply unused.
  await page.waitForFunction(() => document.querySelector('.message.streaming')?.textContent.includes('处理中'), null, { timeout: STATE_WAIT_MS });
  const queued = await send(page, '补充说明', '/pending-inputs');
  check('queued input goes to pending-inputs', queued.postDataJSON().content === '补充说明');

  // Commands refused while the agent works.
  check('/compress while working', (await noticeOf(page, '/compress')) === '该员工正在工作，请稍后再试');
  check('/self-review while working', (await noticeOf(page, '/self-review x')) === '请等待当前员工完成后再自审');
  await idle(page);

  // Commands refused by the composer.
  check('/compress with arguments', (await noticeOf(page, '/compress x')) === '/compress 不支持参数，请直接输入 /compress');
  await page.setInputFiles(ui.image, [{ name: 'dot.png', mimeType: 'image/png', buffer: PNG }]);
  check('/compress with an attachment', (await noticeOf(page, '/compress')) === '/compress 不支持附件，请移除附件后重试');
  await page.click('.attachment-list .file-chip button');
  await page.selectOption(ui.target, 'group');
  check('/compress for the group', (await noticeOf(page, '/compress')) === '群聊不能直接压缩上下文，请先选择一名员工');
  await page.selectOption(ui.target, leader);

  // Compression and self-review. A history of so few model calls is kept as it is: the compression
  // asks the model nothing.
  const compress = await send(page, '/compress', '/compress');
  check('/compress posts the agent', compress.postDataJSON().agent_id === leader, compress.postData());
  const card = page.locator('.compression-card');
  await card.waitFor();
  const cardText = await card.textContent();
  check('compression card', cardText.includes('上下文压缩') && cardText.includes('原始聊天记录保持不变'), cardText);
  await idle(page);
  await model.queue({ text: '自审结论：工具齐全。' });
  const review = await send(page, '/self-review  look at tools', '/self-review');
  check('/self-review prompt', review.postDataJSON().prompt === 'look at tools', review.postData());
  await page.waitForFunction(() => document.querySelector('.self-review-card')?.textContent.includes('自审结论'), null, { timeout: STATE_WAIT_MS });
  check('self-review card filled', true);
  await idle(page);

  // An image attachment as the API takes it.
  await model.queue({ text: '看到了图片' });
  await page.setInputFiles(ui.image, [{ name: 'dot.png', mimeType: 'image/png', buffer: PNG }]);
  const withImage = (await send(page, 'see image', '/messages')).postDataJSON();
  const attachment = withImage.attachments?.[0] ?? {};
  check(
    'image attachment',
    JSON.stringify(Object.keys(attachment).sort()) === JSON.stringify(['dataUrl', 'mimeType', 'name', 'sizeBytes', 'type']) &&
      attachment.type === 'image' && attachment.mimeType === 'image/png' && attachment.name === 'dot.png' &&
      attachment.sizeBytes === PNG.length && attachment.dataUrl === `data:image/png;base64,${PNG.toString('base64')}`,
    JSON.stringify(attachment).slice(0, 200),
  );
  // The run's answer first: a composer showing no run may only mean that it has not started, and
  // what the next step sends would then be queued for the working agent.
  await page.waitForFunction(
    () => [...document.querySelectorAll('.timeline .message.from-agent:not(.streaming)')].some((m) => m.textContent.includes('看到了图片')),
    null,
    { timeout: STATE_WAIT_MS },
  );
  await idle(page);

  // A tool that needs approval in "default" mode, approved once.
  const target = join(outside, 'note.txt');
  await page.selectOption(ui.mode, 'default');
  await model.queue({
    steps: [
      { toolCall: { index: 0, id: 'call_w1', name: 'write', arguments: JSON.stringify({ file_path: target, content: 'hi' }) } },
      { finish: 'tool_calls' },
      { done: true },
    ],
  });
  await model.queue({ text: '已写入' });
  const defaultMode = (await send(page, 'write a note', '/messages')).postDataJSON();
  check('default mode sent', defaultMode.tool_permission_mode === 'default');
  await page.locator('.composer .approval-prompt').waitFor({ timeout: STATE_WAIT_MS });
  const [approve] = await Promise.all([
    page.waitForRequest((r) => r.method() === 'POST' && /\/api\/permissions\/[^/]+\/approve$/.test(new URL(r.url()).pathname)),
    page.click('.approval-prompt button:has-text("仅本次")'),
  ]);
  check('approve once', JSON.stringify(approve.postDataJSON()) === '{"scope":"once"}', approve.postData());
  await page.locator('.tool-card[data-tool="write"].status-done').waitFor({ timeout: STATE_WAIT_MS });
  check('tool card after approval', existsSync(target));
  await idle(page);

  // Steering input while the agent waits for an approval: it stays in the conversation over a
  // reload, queued until the agent takes it in and then as a message of the chat.
  await model.queue({
    steps: [
      { toolCall: { index: 0, id: 'call_w2', name: 'write', arguments: JSON.stringify({ file_path: join(outside, 'steer.txt'), content: 'hi' }) } },
      { finish: 'tool_calls' },
      { done: true },
    ],
  });
  // The agent takes the input in with the tool's result, before it asks the model again.
  await model.queue({ text: '已写入第二份' });
  await send(page, 'write another note', '/messages');
  await page.locator('.composer .approval-prompt').waitFor({ timeout: STATE_WAIT_MS });
  await page.locator('.composer button[type="submit"]:text-is("加入发送队列")').waitFor();
  await send(page, '换个文件名', '/pending-inputs');
  const steering = (p) => p.locator('.timeline .message.from-chairman', { hasText: '换个文件名' });
  const reloaded = await page.context().newPage();
  await reloaded.goto(`${base}/`);
  await steering(reloaded).waitFor({ timeout: STATE_WAIT_MS });
  check('queued input kept over a reload', (await steering(reloaded).locator('.tag').innerText()) === '已加入发送队列');
  await page.click('.approval-prompt button:has-text("仅本次")');
  await steering(page).locator('.tag').waitFor({ state: 'detached', timeout: STATE_WAIT_MS });
  check('queued tag goes once taken in', (await steering(page).count()) === 1);
  await idle(page);
  await reloaded.reload();
  await steering(reloaded).waitFor({ timeout: STATE_WAIT_MS });
  check('taken-in input kept over a reload', (await steering(reloaded).count()) === 1 && (await steering(reloaded).locator('.tag').count()) === 0);
  await reloaded.close();
  await page.selectOption(ui.mode, 'full_access');

  // Stopping a run.
  await model.queue({ steps: [{ text: '开始' }, { stall: true }] });
  await send(page, 'long task', '/messages');
  await page.locator(ui.stop).waitFor();
  // Stopped only once the model is answering: a stop before the model is asked would leave the
  // stalled answer queued for the next message.
  await page.waitForFunction(() => document.querySelector('.message.streaming')?.textContent.includes('开始'), null, { timeout: STATE_WAIT_MS });
  const [cancel] = await Promise.all([
    page.waitForRequest((r) => r.method() === 'POST' && /^\/api\/runs\/[^/]+\/cancel$/.test(new URL(r.url()).pathname)),
    page.click(ui.stop),
  ]);
  check('stop posts cancel', Boolean(cancel));
  await idle(page);
  check('run.cancelled ends the running state', (await page.locator(ui.stop).count()) === 0);
  await model.releaseStalls();

  // The diagnostics' request for detail is used by the next message only.
  await page.evaluate(() => sessionStorage.setItem('velmar.observability.capture-next-detail', '1'));
  await model.queue({ text: '一' });
  await model.queue({ text: '二' });
  const detail = (await send(page, 'first', '/messages')).postDataJSON();
  check('next message captures detail', detail.diagnostics?.capture === 'detail', JSON.stringify(detail.diagnostics));
  check('detail key gone', (await page.evaluate(() => sessionStorage.getItem('velmar.observability.capture-next-detail'))) === null);
  await idle(page);
  const after = (await send(page, 'second', '/messages')).postDataJSON();
  check('the one after captures summary', after.diagnostics?.capture === 'summary', JSON.stringify(after.diagnostics));
  await idle(page);

  // The stream cut mid-answer: the browser reconnects with Last-Event-ID and nothing shows twice.
  const cut = await openUI(`http://127.0.0.1:${forwarder.port}`);
  await model.queue({ steps: [{ text: 'A段' }, { pauseMs: 1500 }, { text: 'B段' }, { pauseMs: 5000 }, { text: 'C段' }, { finish: 'stop' }, { done: true }] });
  await send(cut.page, 'reconnect test', '/messages');
  await cut.page.waitForFunction(() => document.querySelector('.message.streaming')?.textContent.includes('A段'));
  const before = forwarder.streamRequests.length;
  forwarder.cutStreams();
  await cut.page.waitForFunction(
    () => [...document.querySelectorAll('.timeline .message.from-agent')].some((m) => m.textContent.includes('A段B段C段')),
    null,
    { timeout: STATE_WAIT_MS },
  );
  const resumed = forwarder.streamRequests.slice(before);
  check('reconnects with Last-Event-ID', resumed.some((r) => r.lastEventId && /^\d+$/.test(r.lastEventId)), JSON.stringify(resumed));
  check('question once', (await countMessages(cut.page, 'reconnect test')) === 1);
  check('answer once', (await countMessages(cut.page, 'A段')) === 1);
  await cut.page.reload();
  await cut.page.waitForFunction(() => [...document.querySelectorAll('.timeline .message')].some((m) => m.textContent.includes('A段B段C段')));
  check('reload shows the same', (await countMessages(cut.page, 'reconnect test')) === 1 && (await countMessages(cut.page, 'A段')) === 1);
} catch (e) {
  check('main road', false, e.stack ?? String(e));
} finally {
  await browser?.close();
  forwarder?.close();
  model?.stop();
  await stopProgram(velmar);
  rmSync(home, { recursive: true, force: true });
}
console.log(`${failures.length === 0 ? 'all passed' : `${failures.length} failed`}`);
process.exit(failures.length === 0 ? 0 : 1);
