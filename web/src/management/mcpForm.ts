// The MCP section's form: one editable entry per server, and the list it saves. Arguments are
// typed one a line, names of passed-on variables as a list; an entry saves once it has a name.
import type { McpEnvItem, McpServer } from '../api/settings';
import { listFromText } from './textList';

export type McpTransport = 'stdio' | 'http' | 'sse';

export interface McpServerForm {
  key: number; // the entry's identity on the page, never sent
  name: string;
  transport: McpTransport;
  command: string;
  args: string;
  cwd: string;
  env: McpEnvItem[];
  passEnv: string;
  url: string;
  bearerTokenEnv: string;
  headers: McpEnvItem[];
  envHeaders: McpEnvItem[];
  enabled: boolean;
  noApproval: boolean;
}

let lastKey = 0;

// An address without a command is shown as an address server whatever its type says: shown as a
// program, its address would be hidden and lost with the next save of the list.
function transportOf(server: McpServer): McpTransport {
  if (server.command.trim()) return 'stdio';
  const type = server.type.trim().toLowerCase();
  if (type === 'sse' || type === 'eventsource') return 'sse';
  if (type === 'http' || type === 'streaming_http' || type === 'streamable_http' || server.url.trim()) return 'http';
  return 'stdio';
}

export function mcpFormOf(server: McpServer): McpServerForm {
  return {
    key: ++lastKey,
    name: server.name,
    transport: transportOf(server),
    command: server.command,
    args: (server.args ?? []).join('\n'),
    cwd: server.cwd,
    env: server.env ?? [],
    passEnv: (server.passEnv ?? []).join(', '),
    url: server.url,
    bearerTokenEnv: server.bearerTokenEnv,
    headers: server.headers ?? [],
    envHeaders: server.envHeaders ?? [],
    enabled: server.enabled,
    noApproval: server.permissionMode === 'none',
  };
}

export function emptyMcpForm(): McpServerForm {
  return mcpFormOf({
    name: '', type: 'stdio', command: '', url: '', args: [], env: [], passEnv: [], bearerTokenEnv: '',
    headers: [], envHeaders: [], cwd: '', enabled: true, permissionMode: 'ask',
  });
}

const namedItems = (items: McpEnvItem[]) => items.map((i) => ({ name: i.name.trim(), value: i.value })).filter((i) => i.name);

// The server the form stands for: only the fields of its transport are kept, so a server switched
// from a program to an address no longer starts the program.
export function mcpServerOf(form: McpServerForm): McpServer {
  const stdio = form.transport === 'stdio';
  return {
    name: form.name.trim(),
    type: form.transport,
    command: stdio ? form.command.trim() : '',
    url: stdio ? '' : form.url.trim(),
    args: stdio ? form.args.split('\n').map((a) => a.trim()).filter(Boolean) : [],
    env: stdio ? namedItems(form.env) : [],
    passEnv: stdio ? listFromText(form.passEnv) : [],
    bearerTokenEnv: stdio ? '' : form.bearerTokenEnv.trim(),
    headers: stdio ? [] : namedItems(form.headers),
    envHeaders: stdio ? [] : namedItems(form.envHeaders).map((i) => ({ ...i, value: i.value.trim() })),
    cwd: stdio ? form.cwd.trim() : '',
    enabled: form.enabled,
    permissionMode: form.noApproval ? 'none' : 'ask',
  };
}

// What a save sends: the named entries, in their order.
export function mcpSave(forms: McpServerForm[]): McpServer[] {
  return forms.map(mcpServerOf).filter((s) => s.name);
}
