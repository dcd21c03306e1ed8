// Company communication's outside part in chromium against a running velmar whose cloud is a
// stand-in (the test that starts this script plays it and checks what reached it): signing in and
// registering, the friends, groups, requests and business circle forwarded through the social
// proxy, the errors as the cloud words them, the circle's images, and the friend and group chats
// whose first messages the stand-in's event stream brought. The second screen takes velmar's social
// stream, where the stand-in writes a burst of circle updates and a friend's message on the
// script's cue (the circle is read again once per burst, playwright's clock; the friend's unread
// counter), and plays the other social calls by the page's request interception: the session and
// the circle's answers counted and versioned, publishing to the circle, the side panels' widths
// across a reload, and a login that expires.
//
// Usage: node webui_online.mjs VELMAR_PORT CLOUD_URL PICTURE (the stand-in, asked by the script itself
// to write a burst of updates on velmar's event stream; a PNG file to send a friend)
// Prints "ok <case>" or "FAIL <case>: <detail>" per check, then "RESULT" with the failures and the
// IDs the page gave its chat messages; exits 1 when any check failed.
import { STATE_WAIT_MS, launchChromium } from './chromium.mjs';

const [port, cloud, picture] = process.argv.slice(2);
const base = `http://127.0.0.1:${port}`;
const failures = [];
// The IDs of the chat messages the page sent, for the test to find at the cloud.
const sent = {};
const check = (name, ok, detail = '') => {
  console.log(ok ? `ok ${name}` : `FAIL ${name}: ${detail}`);
  if (!ok) failures.push(name);
};

// What the stand-in cloud and the interception know; the test that starts this script uses the same.
const PASSWORD = 'pw-online-7731';
const HOSTILE_NAME = '<img src=x onerror="window.__pwned=1">林董';
const HOSTILE_GROUP = '<b onmouseover="window.__pwned=1">行业群</b>';
const HOSTILE_TEXT = '<script>window.__pwned=1</script><img src=y onerror="window.__pwned=1">';
const LOCAL_IMAGE = '/api/social/business-circle/images/img-1/content';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

const pathOf = (r) => new URL(r.url()).pathname;
const socialCalls = (requests, method, path) => requests.filter((r) => r.method === method && r.path === path);

async function newPage(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    if (!localStorage.getItem('velmar-first-team-creation-deferred')) localStorage.setItem('velmar-first-team-creation-deferred', 'true');
  });
  const requests = [];
  context.on('request', (r) => requests.push({ method: r.method(), url: r.url(), path: pathOf(r), body: r.postData() }));
  const page = await context.newPage();
  return { context, page, requests };
}

const alertIn = (page, scope) => page.locator(`${scope} [role="alert"]`).first();
const alertText = (page, scope) => alertIn(page, scope).innerText({ timeout: STATE_WAIT_MS }).catch(() => '');
async function showOutside(page) {
  await page.click('.communication-tabs button:has-text("公司外")');
  await page.waitForSelector('.online-list[data-loaded="true"]');
}
const pwned = (page) => page.evaluate(() => window.__pwned);
// Waits for a state that the interception keeps on this side.
async function until(what, condition) {
  for (const end = Date.now() + STATE_WAIT_MS; !condition(); await new Promise((resolve) => setTimeout(resolve, 20))) {
    if (Date.now() > end) throw new Error(`no ${what}`);
  }
}

// Waits until velmar lists a chat's messages (the stream's event stored), asked from the page.
async function storedOnVelmar(page, path) {
  await page.waitForFunction(
    (p) => fetch(p).then((r) => r.json()).then((b) => (b?.data?.messages?.length ?? 0) > 0),
    path,
    { timeout: STATE_WAIT_MS, polling: 50 },
  );
}

const browser = await launchChromium();
try {
  await realVelmar();
  await interceptedScreens();
} catch (e) {
  check('the script ran to its end', false, e.stack ?? String(e));
} finally {
  await browser.close();
}
console.log(`RESULT ${JSON.stringify({ failures, sent })}`);
process.exit(failures.length === 0 ? 0 : 1);

// ---- Against velmar and its stand-in cloud.
async function realVelmar() {
  const { page, requests } = await newPage(browser);
  const sentBody = (path) => JSON.parse(socialCalls(requests, 'POST', path)[0]?.body ?? 'null') ?? {};

  await page.goto(base);
  await showOutside(page);
  const form = 'form[aria-label="登录在线账号"]';
  await page.waitForSelector(form);
  check('signed out, the page asks for the login', (await page.locator('.cloud-account').getAttribute('data-signed-in')) === 'false');

  await page.fill(`${form} input[name="email"]`, 'chair@example.com');
  await page.fill(`${form} input[name="password"]`, PASSWORD);
  check('the password is typed into a password field', (await page.locator(`${form} input[name="password"]`).getAttribute('type')) === 'password');
  // The cloud's own error texts: "error", then (a page that is no JSON) the fixed one.
  for (const want of ['邮箱或密码错误', '在线好友服务暂时不可用']) {
    const answered = page.waitForResponse((r) => pathOf(r) === '/api/social/auth/login');
    await page.click(`${form} button[type="submit"]`);
    await answered;
    await page.waitForFunction(
      ([scope, text]) => document.querySelector(`${scope} [role="alert"]`)?.textContent === text,
      [form, want],
      { timeout: STATE_WAIT_MS },
    ).catch(() => {});
    const shown = await alertText(page, form);
    check(`a refused login shows ${JSON.stringify(want)}`, shown === want, shown);
  }

  await page.click('.account-tabs button:has-text("注册")');
  const registerForm = 'form[aria-label="注册在线账号"]';
  await page.fill(`${registerForm} input[name="displayName"]`, '王董');
  await page.click(`${registerForm} [role="radio"][aria-label="chairman-03"]`);
  const refused = page.waitForResponse((r) => pathOf(r) === '/api/social/auth/register');
  await page.click(`${registerForm} button[type="submit"]`);
  await refused;
  await page.waitForFunction((scope) => document.querySelector(`${scope} [role="alert"]`)?.textContent, registerForm).catch(() => {});
  const registerError = await alertText(page, registerForm);
  check('a refused registration shows the cloud\'s "message"', registerError === '该邮箱已注册', registerError);

  await page.click('.account-tabs button:has-text("登录")');
  await page.click(`${form} button[type="submit"]`);
  await page.waitForSelector('.cloud-account[data-signed-in="true"]');
  const name = await page.locator('.cloud-account .account-name').innerText();
  check('signed in, the account shows its display name', name === '王董', name);

  // Friends and groups forwarded from the cloud; their names are text.
  const friend = page.locator('li[data-friend-id="u-lin"] .title');
  await friend.waitFor();
  check('a friend\'s name is shown as text', (await friend.innerText()) === HOSTILE_NAME, await friend.innerText());
  const group = page.locator('li[data-group-id="g-1"] .title');
  await group.waitFor();
  check('a group\'s name is shown as text', (await group.innerText()) === HOSTILE_GROUP, await group.innerText());

  // A friend request from the cloud, accepted.
  await page.click('button.contacts-entry');
  const request = page.locator('li[data-request-id="fr-1"]');
  await request.waitFor();
  check('the friend request names its sender', (await request.innerText()).includes('吴董'), await request.innerText());
  const accepted = page.waitForResponse((r) => r.request().method() === 'POST' && pathOf(r) === '/api/social/friend-requests/fr-1/accept');
  await request.locator('button:has-text("接受")').click();
  check('accepting forwards the decision', (await accepted).status() === 200);

  // The business circle: images only from the local proxy's circle paths, which velmar fetches
  // from the cloud as the signed-in account.
  await page.click('button.circle-entry');
  await page.waitForSelector('.business-circle[data-loaded="true"] li[data-post-id="p-1"]');
  const post = page.locator('li[data-post-id="p-1"]');
  check('a post\'s text is shown as text', (await post.locator('p.content').innerText()) === HOSTILE_TEXT, await post.locator('p.content').innerText());
  const sources = await post.locator('img').evaluateAll((imgs) => imgs.map((i) => i.getAttribute('src')));
  check(
    'only the local circle images are in the post',
    JSON.stringify(sources) === JSON.stringify([LOCAL_IMAGE, '/api/social/business-circle/images/img-3/content']),
    JSON.stringify(sources),
  );
  await page.waitForFunction(() => document.querySelector('li[data-post-id="p-1"] img')?.naturalWidth > 0, null, { timeout: STATE_WAIT_MS }).catch(() => {});
  check('the circle image loads through velmar', (await post.locator('img').first().evaluate((i) => i.naturalWidth)) > 0);
  const comment = post.locator('.comments li').first();
  check('a comment\'s text is shown as text', (await comment.innerText()).includes('<i>好</i>'), await comment.innerText());

  // A friend's chat, once velmar has stored what the stream brought: the messages are text; a
  // message goes out with a fresh UUID.
  await storedOnVelmar(page, '/api/social/friends/u-lin/messages');
  await page.click('li[data-friend-id="u-lin"] button');
  await page.waitForSelector('.social-messages[data-loaded="true"] li');
  check('a friend\'s message is shown as text', (await page.locator('.social-message .content').first().innerText()) === HOSTILE_TEXT);
  await page.fill('.social-composer textarea', '  你好，林董  ');
  const friendSent = page.waitForResponse((r) => r.request().method() === 'POST' && pathOf(r) === '/api/social/friends/u-lin/messages');
  await page.press('.social-composer textarea', 'Enter');
  const friendStatus = (await friendSent).status();
  check('velmar takes the friend message', friendStatus === 202, String(friendStatus));
  const message = sentBody('/api/social/friends/u-lin/messages');
  sent.friend = message.id;
  check(
    'a friend message carries a UUID, the trimmed text and no attachments',
    UUID.test(message.id) && message.content === '你好，林董' && Array.isArray(message.attachment_ids) && message.attachment_ids.length === 0,
    JSON.stringify(message),
  );

  // A picture for the friend goes up to velmar first; the message then names the cloud's record,
  // and the chat shows the picture from velmar's copy.
  await page.setInputFiles('.social-composer input[aria-label="添加图片"]', picture);
  await page.fill('.social-composer textarea', '看看这张图');
  const uploaded = page.waitForResponse((r) => r.request().method() === 'POST' && pathOf(r) === '/api/social/attachments');
  const pictureSent = page.waitForResponse((r) => r.request().method() === 'POST' && pathOf(r) === '/api/social/friends/u-lin/messages');
  await page.click('.social-composer button[type="submit"]');
  const uploadStatus = (await uploaded).status();
  check('velmar takes the picture', uploadStatus === 201, `${uploadStatus} ${await (await uploaded).text()}`);
  check('velmar takes the message with the picture', (await pictureSent).status() === 202, String((await pictureSent).status()));
  const withPicture = JSON.parse(socialCalls(requests, 'POST', '/api/social/friends/u-lin/messages')[1]?.body ?? 'null') ?? {};
  check('the message names the uploaded picture', JSON.stringify(withPicture.attachment_ids) === '["att-pic"]' && withPicture.content === '看看这张图', JSON.stringify(withPicture));
  const shownPicture = page.locator('.social-message .social-attachments img[src="/api/social/attachments/att-pic/content"]');
  await shownPicture.waitFor();
  await page.waitForFunction((sel) => document.querySelector(sel)?.complete, '.social-message .social-attachments img');
  check('the sent picture shows', (await shownPicture.evaluate((i) => i.naturalWidth)) > 0);

  // A group's chat and members: text only; a message goes out with a UUID.
  await storedOnVelmar(page, '/api/social/groups/g-1/messages');
  await page.click('li[data-group-id="g-1"] button');
  await page.waitForSelector('.social-messages[data-loaded="true"] li');
  const groupMessage = page.locator('.social-message').first();
  check(
    'a group message and its sender are text',
    (await groupMessage.locator('.content').innerText()) === HOSTILE_TEXT && (await groupMessage.locator('.sender').innerText()) === HOSTILE_NAME,
    await groupMessage.innerText(),
  );
  const member = page.locator('ul[aria-label="群成员"] li').first();
  await member.waitFor();
  check('a member\'s name is text', (await member.innerText()).startsWith(HOSTILE_NAME), await member.innerText());
  await page.fill('.social-composer textarea', '各位好');
  const groupSent = page.waitForResponse((r) => r.request().method() === 'POST' && pathOf(r) === '/api/social/groups/g-1/messages');
  await page.click('.social-composer button[type="submit"]');
  const groupStatus = (await groupSent).status();
  check('velmar takes the group message', groupStatus === 201, String(groupStatus));
  const groupBody = sentBody('/api/social/groups/g-1/messages');
  sent.group = groupBody.id;
  check('a group message carries a UUID and its text', UUID.test(groupBody.id) && groupBody.content === '各位好', JSON.stringify(groupBody));
  check('no element came from cloud markup', (await page.locator('img[src="x"], img[src="y"], b[onmouseover]').count()) === 0);

  check('no cloud text ran as script', (await pwned(page)) === undefined);
  const leaked = [...requests.map((r) => r.url)].filter((u) => !u.startsWith(base));
  check('the page asked nothing of another origin', leaked.length === 0, leaked.join(' '));
  check('no request left the local API for the cloud\'s own paths', !requests.some((r) => r.path.startsWith('/v1/')), '');
  const kept = await page.evaluate(() => JSON.stringify(localStorage) + document.documentElement.outerHTML);
  check('the password is in no storage and no markup', !kept.includes(PASSWORD));

  // Sign-out, then a registration that the cloud takes.
  const loggedOut = page.waitForResponse((r) => pathOf(r) === '/api/social/auth/logout');
  await page.click('.cloud-account button:has-text("退出登录")');
  check('sign-out answers 204', (await loggedOut).status() === 204);
  await page.waitForSelector(form);
  await page.click('.account-tabs button:has-text("注册")');
  await page.fill(`${registerForm} input[name="email"]`, 'chair@example.com');
  await page.fill(`${registerForm} input[name="password"]`, PASSWORD);
  await page.fill(`${registerForm} input[name="displayName"]`, '王董');
  await page.click(`${registerForm} [role="radio"][aria-label="chairman-03"]`);
  await page.click(`${registerForm} button[type="submit"]`);
  await page.waitForSelector('.cloud-account[data-signed-in="true"]');
  check('a registration signs in', true);
  check('the sign-in calls went to the social proxy', socialCalls(requests, 'POST', '/api/social/auth/login').length === 3 && socialCalls(requests, 'POST', '/api/social/auth/register').length === 2,
    JSON.stringify(requests.filter((r) => r.path.startsWith('/api/social/auth/')).map((r) => r.path)));
  await page.context().close();
}

// ---- Every social call played by the page's interception.
async function interceptedScreens() {
  const { page, context, requests } = await newPage(browser);
  let postsAnswers = 0;
  let secondPosts;
  const circleReloaded = new Promise((resolve) => (secondPosts = resolve));
  const circleWrites = [];
  // Once set, the cloud no longer takes the login: the friends answer 401, and after that the
  // session reads as signed out, as velmar's proxy leaves it.
  let loginExpired = false;
  let expiryAnswered = false;
  const friends = [
    { user_id: 'u-lin', display_name: '林董', online: true },
    { user_id: 'u-zhao', display_name: '赵董' },
  ];
  await context.route('**/api/social/**', async (route) => {
    const r = route.request();
    const path = pathOf(r);
    const json = (body, status = 200) => route.fulfill({ status, json: body });
    if (path === '/api/social/session' && expiryAnswered) return json({ data: { loggedIn: false } });
    if (path === '/api/social/friends' && loginExpired) {
      expiryAnswered = true;
      return json({ error: '在线登录已过期，请重新登录' }, 401);
    }
    if (path === '/api/social/session') return json({ data: { loggedIn: true, user: { id: 'me', email: 'me@example.com' }, profile: { display_name: '我' } } });
    if (path === '/api/social/friends') return json({ data: { friends } });
    if (path === '/api/social/groups') return json({ data: { groups: [{ id: 'g-1', name: '行业群' }] } });
    if (path.endsWith('/messages')) return json({ data: { messages: [] } });
    if (path.startsWith('/api/social/business-circle/') && r.method() !== 'GET') {
      circleWrites.push({ method: r.method(), path, type: r.headers()['content-type'] ?? '', body: r.postData() ?? '' });
      return json({ data: {} }, r.method() === 'POST' ? 201 : 200);
    }
    if (path === '/api/social/business-circle/posts') {
      if (++postsAnswers === 2) secondPosts();
      return json({ data: { posts: [{ id: `p-${postsAnswers}`, content: `第 ${postsAnswers} 版`, author: { display_name: '林董' } }] } });
    }
    // Velmar's own stream, fed by the stand-in's.
    if (path === '/api/social/events') return route.fallback();
    return json({ data: {} });
  });

  await page.clock.install();
  const streaming = page.waitForResponse((r) => pathOf(r) === '/api/social/events');
  await page.goto(base);
  await showOutside(page);
  await page.click('button.circle-entry');
  await page.waitForSelector('li[data-post-id="p-1"]');

  // The burst arrives with the clock held: the circle is read again once, 180 ms later.
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 10);
  check('velmar\'s social stream is open', (await streaming).status() === 200);
  const cued = await fetch(`${cloud}/cue/update-burst`, { method: 'POST' });
  check('the stand-in takes the cue', cued.status === 204, String(cued.status));
  const badge = page.locator('li[data-friend-id="u-zhao"] .badge');
  await badge.waitFor();
  check('a friend\'s message while the chat is closed counts as unread', (await badge.innerText()) === '1', await badge.innerText());
  check('the burst has not reloaded the circle yet', postsAnswers === 1, String(postsAnswers));
  // A round trip through the page, so that a reload asked for before it has been answered by then.
  const roundTrip = () => page.evaluate(() => fetch('/api/social/session').then((r) => r.text()));
  await page.clock.runFor(179);
  await roundTrip();
  check('nor 179 ms later', postsAnswers === 1, String(postsAnswers));
  await page.clock.runFor(1);
  await circleReloaded;
  await page.clock.runFor(5000);
  await roundTrip();
  check('a burst of circle updates reloads the circle once, after 180 ms', postsAnswers === 2, String(postsAnswers));
  await page.clock.resume();
  await page.waitForSelector('li[data-post-id="p-2"]');

  // Publishing: each image is uploaded first under a fresh ID (form fields "id", then "file"), then
  // the post names those IDs; a comment and a like follow.
  await page.fill('.circle-composer textarea', '新品发布');
  await page.setInputFiles('.circle-composer input[type="file"]', { name: 'shot.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a', 'hex') });
  const answersBefore = postsAnswers;
  await page.click('.circle-composer button[type="submit"]');
  await until('publication', () => circleWrites.length >= 2);
  // The circle is read again after the publication; the list then holds the new version.
  await until('reload after the publication', () => postsAnswers > answersBefore);
  await page.waitForSelector(`li[data-post-id="p-${postsAnswers}"]`);
  const [upload, publish] = circleWrites;
  const imageId = /name="id"\r\n\r\n([^\r]+)\r\n/.exec(upload?.body ?? '')?.[1] ?? '';
  check(
    'an image goes up as form data "id" then "file"',
    upload?.path === '/api/social/business-circle/images' && upload.type.startsWith('multipart/form-data') && UUID.test(imageId) &&
      upload.body.indexOf('name="id"') < upload.body.indexOf('name="file"; filename="shot.png"'),
    JSON.stringify(upload),
  );
  const post = JSON.parse(publish?.body || 'null');
  check('the post names its images', UUID.test(post?.id) && post.content === '新品发布' && JSON.stringify(post.image_ids) === JSON.stringify([imageId]), publish?.body);
  const shown = page.locator('li.circle-post').first();
  await shown.locator('input[name="comment"]').fill('恭喜');
  await shown.locator('.comment-form button').click();
  await until('comment', () => circleWrites.length >= 3);
  await shown.locator('.post-actions button:has-text("赞")').click();
  await until('reaction', () => circleWrites.length >= 4);
  const comment = JSON.parse(circleWrites[2]?.body || 'null');
  const like = JSON.parse(circleWrites[3]?.body || 'null');
  check('a comment and a like go to their paths', /\/posts\/p-\d+\/comments$/.test(circleWrites[2].path) && circleWrites[3].method === 'PUT' && UUID.test(comment?.id) && comment.content === '恭喜' && like?.reaction === 'like', JSON.stringify(circleWrites.slice(2)));

  // The counter is kept in the browser under the friend's key, across a reload.
  const stored = await page.evaluate(() => localStorage.getItem('velmar-friend-unread:me:u-zhao'));
  check('the unread counter lives in its "velmar-friend-unread:" key', stored === '1', String(stored));
  await page.reload();
  const tabBadge = page.locator('.communication-tabs .badge');
  await tabBadge.waitFor();
  check('the outside tab shows the friends\' unread total while the company\'s chats are shown', (await tabBadge.innerText()) === '1', await tabBadge.innerText());
  await showOutside(page);
  await badge.waitFor();
  check('the unread counter survives a reload', (await badge.innerText()) === '1');
  await page.click('li[data-friend-id="u-zhao"] button');
  await badge.waitFor({ state: 'detached' });
  check('opening the chat clears the counter', (await page.evaluate(() => localStorage.getItem('velmar-friend-unread:me:u-zhao'))) === null);

  // The side panels: the sidebar and the details panel dragged wider; both come back after a reload.
  const drag = async (selector, dx) => {
    const box = await page.locator(selector).boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + dx / 2, y, { steps: 3 });
    await page.mouse.move(box.x + box.width / 2 + dx, y, { steps: 3 });
    await page.mouse.up();
  };
  const sidebarWidth = () => page.locator('nav.sidebar').evaluate((n) => Math.round(n.getBoundingClientRect().width));
  const detailsWidth = () => page.locator('aside.details-panel').evaluate((n) => Math.round(n.getBoundingClientRect().width));
  const before = { sidebar: await sidebarWidth(), details: await detailsWidth() };
  await drag('.app > .panel-resizer', 100);
  await drag('.online-view > .panel-resizer', -60);
  const after = { sidebar: await sidebarWidth(), details: await detailsWidth() };
  check('dragging widens the side panels', after.sidebar === before.sidebar + 100 && after.details === before.details + 60, JSON.stringify({ before, after }));
  const widths = await page.evaluate(() => JSON.parse(localStorage.getItem('velmar.companyCommunication.sidePanelWidths') ?? 'null'));
  check('the widths are kept in "velmar.companyCommunication.sidePanelWidths"', widths?.sidebar === after.sidebar && widths?.details === after.details, JSON.stringify(widths));
  await page.reload();
  await showOutside(page);
  await page.click('li[data-friend-id="u-lin"] button');
  await page.waitForSelector('aside.details-panel');
  const reloaded = { sidebar: await sidebarWidth(), details: await detailsWidth() };
  check('the side panels keep their widths across a reload', JSON.stringify(reloaded) === JSON.stringify(after), JSON.stringify(reloaded));

  check('no cloud text ran as script', (await pwned(page)) === undefined);

  // An expired login brings the login form back by itself.
  loginExpired = true;
  await page.reload();
  await showOutside(page);
  await page.waitForSelector('form[aria-label="登录在线账号"]');
  check('an expired login brings the login form back', expiryAnswered);
  await context.close();
}
