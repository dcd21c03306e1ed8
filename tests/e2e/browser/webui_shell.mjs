// Chromium against the web UI that the running velmar serves at "/": what loads, what the stored
// choices of the browser do, and how failed calls show.
//
// Usage: node webui_shell.mjs BASE_URL
// Prints one line "RESULT {...}" with what the browser saw; the calling test judges it.
import { launchChromium } from './chromium.mjs';

const [base] = process.argv.slice(2);
const browser = await launchChromium();
const requests = [];

// A fresh profile whose storage holds the given items before the page's scripts run; the chairman
// put off creating a first team, so that the page opens on the conversations.
async function openPage(stored = {}, session = {}) {
  const local = { 'velmar-first-team-creation-deferred': 'true', ...stored };
  const context = await browser.newContext();
  context.on('request', (request) => requests.push(`${request.method()} ${request.url()}`));
  await context.addInitScript(
    ([l, s]) => {
      if (sessionStorage.getItem('test-seeded')) return;
      sessionStorage.setItem('test-seeded', '1');
      for (const [k, v] of Object.entries(l)) localStorage.setItem(k, v);
      for (const [k, v] of Object.entries(s)) sessionStorage.setItem(k, v);
    },
    [local, session],
  );
  const page = await context.newPage();
  return { context, page };
}

async function loaded(page) {
  await page.waitForSelector('.conversation-list[data-loaded="true"]');
}

const result = {};
try {
  {
    const { context, page } = await openPage();
    const answer = await page.goto(`${base}/`);
    await loaded(page);
    result.root = {
      status: answer.status(),
      title: await page.title(),
      composer: await page.locator('textarea[aria-label="消息"]').count(),
      conversationList: await page.locator('ul[aria-label="会话列表"]').count(),
    };
    const deepLink = await page.goto(`${base}/team/123`);
    await loaded(page);
    result.deepLink = { status: deepLink.status(), composer: await page.locator('textarea[aria-label="消息"]').count() };
    await context.close();
  }

  result.fontSizes = {};
  for (const stored of ['30', '9', '18', 'abc', null]) {
    const { context, page } = await openPage(stored === null ? {} : { 'velmar-chat-font-size': stored });
    await page.goto(`${base}/`);
    await loaded(page);
    result.fontSizes[String(stored)] = await page.evaluate(() => ({
      variable: getComputedStyle(document.documentElement).getPropertyValue('--chat-font-size').trim(),
      composer: getComputedStyle(document.querySelector('textarea[aria-label="消息"]')).fontSize,
    }));
    await context.close();
  }

  result.permissionModes = {};
  for (const stored of ['x', 'default', 'full_access', null]) {
    const { context, page } = await openPage(stored === null ? {} : { 'velmar-tool-permission-mode': stored });
    await page.goto(`${base}/`);
    await loaded(page);
    result.permissionModes[String(stored)] = await page.locator('select[aria-label="工具权限"]').inputValue();
    await context.close();
  }
  {
    // A changed switch is remembered across a reload.
    const { context, page } = await openPage();
    await page.goto(`${base}/`);
    await loaded(page);
    await page.selectOption('select[aria-label="工具权限"]', 'default');
    const storedAfterChange = await page.evaluate(() => localStorage.getItem('velmar-tool-permission-mode'));
    await page.reload();
    await loaded(page);
    result.permissionSwitch = { storedAfterChange, afterReload: await page.locator('select[aria-label="工具权限"]').inputValue() };
    await context.close();
  }

  // Failed calls show the request function's message; the answers are injected.
  result.errors = {};
  for (const [name, answer] of Object.entries({
    json: { status: 400, contentType: 'application/json', body: '{"error":"x"}' },
    empty: { status: 502, body: '' },
    text: { status: 500, contentType: 'text/plain', body: 'upstream down' },
  })) {
    const { context, page } = await openPage();
    await page.route('**/api/conversations', (route) => route.fulfill(answer));
    await page.goto(`${base}/`);
    await loaded(page);
    result.errors[name] = (await page.locator('.conversation-list [role="alert"]').textContent()).trim();
    await context.close();
  }

  {
    // Sending without a conversation is refused in the composer, and asks nothing of the API.
    const { context, page } = await openPage();
    await page.goto(`${base}/`);
    await loaded(page);
    const before = requests.length;
    await page.fill('textarea[aria-label="消息"]', 'hello');
    await page.click('button[type="submit"]');
    result.sendWithoutConversation = {
      notice: (await page.locator('.composer [role="alert"]').textContent()).trim(),
      posts: requests.slice(before).filter((r) => r.startsWith('POST ')).length,
    };
    await context.close();
  }

  {
    // The composer's attachment rules hold before anything is sent.
    const { context, page } = await openPage();
    await page.goto(`${base}/`);
    await loaded(page);
    const png = (name, size) => ({ name, mimeType: 'image/png', buffer: Buffer.alloc(size, 1) });
    const input = page.locator('input[aria-label="添加图片"]');
    await input.setInputFiles([1, 2, 3, 4, 5, 6].map((i) => png(`${i}.png`, 64)));
    await page.waitForFunction(() => document.querySelectorAll('.attachment-list .file-chip').length === 6);
    await input.setInputFiles([png('7.png', 64)]);
    const notice = page.locator('.composer [role="alert"]');
    await notice.waitFor();
    result.seventhAttachment = { notice: (await notice.textContent()).trim(), chips: await page.locator('.attachment-list .file-chip').count() };
    for (let i = 0; i < 6; i++) await page.click('.attachment-list .file-chip button');
    await input.setInputFiles([png('large.png', 10 * 1024 * 1024)]);
    await page.waitForFunction(() => document.querySelector('.composer [role="alert"]')?.textContent?.includes('9MB'));
    result.largeImage = { notice: (await notice.textContent()).trim(), chips: await page.locator('.attachment-list .file-chip').count() };
    await context.close();
  }
} finally {
  await browser.close();
}
result.requests = [...new Set(requests)];
console.log(`RESULT ${JSON.stringify(result)}`);
