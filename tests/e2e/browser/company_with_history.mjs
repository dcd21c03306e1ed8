// A company as it looks after some days of work, for the browser tests and benches that measure
// what the page costs: the chairman's office (made by the first-run assistant generation) and one
// team, each with turns of history whose answers are about two kilobytes long; and a page opened on
// one of its conversations.
//
// The model server must be the scripted one (velmar_fixture.mjs); its fallback answer is set to
// that text, so that every model call of the program (the assistant's profile too) gets it.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { scriptedCompanyConfig, sleep } from './velmar_fixture.mjs';

const ANSWER = '好的，我已经把这件事记下来，并安排到本周的计划里。'.repeat(24);

// Config lines of a company past its set-up whose default model is the model server's; its
// assistant is made by the first-run generation.
export function companyConfig(modelBaseURL) {
  return scriptedCompanyConfig(modelBaseURL, [], { assistantGenerated: false });
}

async function call(base, method, path, body) {
  const r = await fetch(base + path, { method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await r.text();
  if (!r.ok) throw new Error(`${method} ${path} answered ${r.status}: ${text}`);
  return JSON.parse(text);
}

// Sends count messages to the agent one after another, each once the last turn has finished.
async function talk(base, conversationId, agentId, count) {
  for (let i = 0; i < count; i++) {
    await call(base, 'POST', `/api/conversations/${conversationId}/messages`, {
      content: `第 ${i + 1} 件事`, agent_id: agentId, reasoning_effort: '', tool_permission_mode: 'full_access', plugin_mentions: [], diagnostics: { capture: 'summary' }, attachments: [],
    });
    for (;;) {
      const page = await call(base, 'GET', `/api/conversations/${conversationId}?turnLimit=1`);
      const newest = page.turns[page.turns.length - 1];
      if (newest && ['completed', 'failed', 'cancelled'].includes(newest.status)) break;
      await sleep(20);
    }
  }
}

const talker = (c) => c.defaultAgentId || c.participants.find((p) => p.type !== 'chairman').id;

// Makes the office and the team and their history; returns {office, team} (conversation records).
export async function setUpCompanyWithHistory(base, modelBaseURL, home, { officeTurns = 10, teamTurns = 10 } = {}) {
  const root = modelBaseURL.replace(/\/v1$/, '');
  const fallback = await fetch(`${root}/control/fallback`, { method: 'POST', body: JSON.stringify({ text: ANSWER }) });
  if (!fallback.ok) throw new Error(`the model server refused the fallback: ${fallback.status}`);
  const officeFolder = join(home, 'office');
  const teamFolder = join(home, 'workspace');
  mkdirSync(officeFolder, { recursive: true });
  mkdirSync(teamFolder, { recursive: true });
  const office = (await call(base, 'POST', '/api/settings/company/assistant/generate', { workspace_path: officeFolder })).conversation;
  const team = (await call(base, 'POST', '/api/conversations', {
    creation_mode: 'template', team_template_id: 'dev', workspace_path: teamFolder, workspace_roots: [], title: '空闲团队',
  })).conversation;
  await talk(base, office.id, talker(office), officeTurns);
  await talk(base, team.id, talker(team), teamTurns);
  return { office, team };
}

// A page in a fresh profile that opens on the conversation (the chairman put off creating a first
// team), with chromium's network events on: {context, page, cdp}.
export async function pageOnConversation(browser, conversationId) {
  const context = await browser.newContext();
  await context.addInitScript((id) => {
    localStorage.setItem('velmar-first-team-creation-deferred', 'true');
    localStorage.setItem('activeConversationId', id);
  }, conversationId);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  return { context, page, cdp };
}
