// Chromium against the local API, as a web page sees it: a page of another site posting to the API
// without asking (a no-cors fetch and a form, both text/plain) and making it read (images whose
// address is an API route, a no-cors fetch), a page of the same site on another port doing the
// same, a page served under a name that was re-pointed at 127.0.0.1 (DNS rebinding), and the API's
// own page reading and posting JSON.
//
// Usage: node local_api_safety.mjs API_PORT OTHER_PAGE_PORT WORKSPACE
// Prints one line "RESULT {...}" with what the browser saw; the calling test judges it together with
// what the API's handler saw.
import { launchChromium } from './chromium.mjs';

const [apiPort, pagePort, workspace] = process.argv.slice(2);
const api = `http://127.0.0.1:${apiPort}`;
const projectStatus = `/api/project-status?workspace_path=${encodeURIComponent(workspace)}`;

// Whether each address loads as an image (it never does: the answers are JSON or refusals).
const loadImages = (page, sources) =>
  page.evaluate(
    (list) =>
      Promise.all(
        list.map(
          (src) =>
            new Promise((resolve) => {
              const img = new Image();
              img.onload = () => resolve('loaded');
              img.onerror = () => resolve('error');
              img.src = src;
            }),
        ),
      ),
    sources,
  );

const browser = await launchChromium(['--host-resolver-rules=MAP rebind.test 127.0.0.1']);

const result = {};
try {
  const page = await browser.newPage();

  await page.goto(`http://localhost:${pagePort}/`);
  result.crossSiteFetch = await page.evaluate(async (url) => {
    const response = await fetch(url, {
      method: 'POST',
      mode: 'no-cors',
      headers: { 'Content-Type': 'text/plain' },
      body: '{"from":"fetch"}',
    });
    return response.type;
  }, `${api}/api/test/calls`);

  result.crossSiteImages = await loadImages(page, [`${api}${projectStatus}`, `${api}/api/test/reads`]);
  result.crossSiteRead = await page.evaluate(async (url) => {
    const response = await fetch(url, { mode: 'no-cors' });
    return response.type;
  }, `${api}/api/conversations`);

  const [formAnswer] = await Promise.all([
    page.waitForNavigation(),
    page.evaluate((url) => {
      const form = document.createElement('form');
      form.method = 'POST';
      form.action = url;
      form.enctype = 'text/plain';
      const field = document.createElement('input');
      field.name = '{"from":"form","pad":"';
      field.value = '"}';
      form.appendChild(field);
      document.body.appendChild(form);
      form.submit();
    }, `${api}/api/test/calls`),
  ]);
  result.crossSiteForm = { status: formAnswer.status(), body: await formAnswer.text() };

  await page.goto(`http://127.0.0.1:${pagePort}/`);
  result.sameSiteImages = await loadImages(page, [`${api}/api/test/reads`]);

  const rebound = await page.goto(`http://rebind.test:${apiPort}/`);
  result.reboundPage = { status: rebound.status(), body: await rebound.text() };
  result.reboundPost = await page.evaluate(async () => {
    const response = await fetch('/api/test/calls', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"from":"rebound"}',
    });
    return response.status;
  });

  await page.goto(`${api}/`);
  result.ownPage = await page.evaluate(async () => {
    const response = await fetch('/api/test/calls', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"from":"own page"}',
    });
    return { status: response.status, body: await response.json() };
  });
  result.ownReads = await page.evaluate(async (status) => {
    const git = await fetch(status);
    const reads = await fetch('/api/test/reads');
    return { status: git.status, git: (await git.json()).git, reads: reads.status };
  }, projectStatus);
} finally {
  await browser.close();
}
console.log(`RESULT ${JSON.stringify(result)}`);
