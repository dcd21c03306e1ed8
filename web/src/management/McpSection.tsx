// The MCP servers whose tools every agent is offered: a program started on this machine (stdio)
// or an address (HTTP, SSE). Saved as soon as a field is left or a switch is flipped; a saved
// server is connected at once. Values of variables and headers are typed into password fields.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useMcpServers } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type McpEnvItem } from '../api/settings';
import { ErrorText } from '../ui/ErrorText';
import { saveChain } from '../ui/saveChain';
import { useAction } from '../ui/useAction';
import { emptyMcpForm, mcpFormOf, mcpSave, type McpServerForm, type McpTransport } from './mcpForm';

const TRANSPORTS: { value: McpTransport; label: string }[] = [
  { value: 'stdio', label: '本机程序（stdio）' },
  { value: 'http', label: 'HTTP' },
  { value: 'sse', label: 'SSE' },
];

function PairList({
  label,
  items,
  valueLabel,
  secret,
  onChange,
  onDone,
}: {
  label: string;
  items: McpEnvItem[];
  valueLabel: string;
  secret: boolean;
  onChange: (items: McpEnvItem[]) => void;
  onDone: (items: McpEnvItem[]) => void;
}) {
  const edit = (i: number, change: Partial<McpEnvItem>) => onChange(items.map((item, j) => (j === i ? { ...item, ...change } : item)));
  return (
    <fieldset className="pair-list" aria-label={label}>
      <legend>{label}</legend>
      {items.map((item, i) => (
        <div key={i} className="pair">
          <input aria-label={`${label} 名称`} value={item.name} onChange={(e) => edit(i, { name: e.target.value })} onBlur={() => onDone(items)} />
          <input
            aria-label={`${label} ${valueLabel}`}
            type={secret ? 'password' : 'text'}
            autoComplete="off"
            value={item.value}
            onChange={(e) => edit(i, { value: e.target.value })}
            onBlur={() => onDone(items)}
          />
          <button type="button" onClick={() => onDone(items.filter((_, j) => j !== i))}>
            移除
          </button>
        </div>
      ))}
      <button type="button" onClick={() => onChange([...items, { name: '', value: '' }])}>
        添加
      </button>
    </fieldset>
  );
}

function ServerEntry({
  form,
  onChange,
  onSave,
  onRemove,
}: {
  form: McpServerForm;
  onChange: (form: McpServerForm) => void;
  onSave: (form: McpServerForm) => void;
  onRemove: () => void;
}) {
  const text = (key: 'name' | 'command' | 'args' | 'cwd' | 'passEnv' | 'url' | 'bearerTokenEnv', label: string, multiline = false) => {
    const props = {
      'aria-label': label,
      value: form[key],
      onChange: (e: { target: { value: string } }) => onChange({ ...form, [key]: e.target.value }),
      onBlur: () => onSave(form),
    };
    return (
      <label>
        {label} {multiline ? <textarea {...props} /> : <input {...props} />}
      </label>
    );
  };
  const pairs = (key: 'env' | 'headers' | 'envHeaders', label: string, valueLabel: string, secret: boolean) => (
    <PairList
      label={label}
      items={form[key]}
      valueLabel={valueLabel}
      secret={secret}
      onChange={(items) => onChange({ ...form, [key]: items })}
      onDone={(items) => onSave({ ...form, [key]: items })}
    />
  );
  return (
    <li className="mcp-server" data-mcp-server={form.name}>
      {text('name', '服务名称')}
      <label>
        连接方式
        <select aria-label="连接方式" value={form.transport} onChange={(e) => onSave({ ...form, transport: e.target.value as McpTransport })}>
          {TRANSPORTS.map((t) => (
            <option key={t.value} value={t.value}>
              {t.label}
            </option>
          ))}
        </select>
      </label>
      {form.transport === 'stdio' ? (
        <>
          {text('command', '启动命令')}
          {text('args', '命令参数（每行一个）', true)}
          {text('cwd', '工作目录')}
          {pairs('env', '环境变量', '值', true)}
          {text('passEnv', '沿用本机变量')}
        </>
      ) : (
        <>
          {text('url', '服务地址')}
          {pairs('headers', '请求头', '值', true)}
          {pairs('envHeaders', '取自环境变量的请求头', '变量名', false)}
          {text('bearerTokenEnv', 'Bearer 令牌变量')}
        </>
      )}
      <label className="inline">
        <input type="checkbox" aria-label="启用" checked={form.enabled} onChange={(e) => onSave({ ...form, enabled: e.target.checked })} />
        启用
      </label>
      <label className="inline">
        <input type="checkbox" aria-label="调用无需审批" checked={form.noApproval} onChange={(e) => onSave({ ...form, noApproval: e.target.checked })} />
        调用无需审批
      </label>
      <button type="button" onClick={onRemove}>
        删除服务
      </button>
    </li>
  );
}

export function McpSection() {
  const queryClient = useQueryClient();
  const query = useMcpServers();
  const [forms, setForms] = useState<McpServerForm[] | null>(null);
  const saved = useRef('');
  const action = useAction();
  // Each field left sends the whole list: in order, or an earlier list could land last.
  const [chain] = useState(saveChain);

  // The entries start from the answer read on opening (not an older one in the cache) and then keep
  // what is typed.
  useEffect(() => {
    if (!query.data || !query.isFetchedAfterMount || forms) return;
    const loaded = query.data.map(mcpFormOf);
    saved.current = JSON.stringify(mcpSave(loaded));
    setForms(loaded);
  }, [query.data, query.isFetchedAfterMount, forms]);

  if (!forms) return <ErrorText text={query.error?.message ?? ''} />;
  const save = (next: McpServerForm[]) => {
    setForms(next);
    const servers = mcpSave(next);
    const body = JSON.stringify(servers);
    return chain(async () => {
      // Compared when its turn comes: the saves before it may have stored this very list.
      if (body === saved.current) return;
      const stored = await action.run(() => settingsApi.saveMcp(servers));
      // The fields keep what was typed meanwhile; only the stored list moves on.
      if (stored) {
        saved.current = body;
        queryClient.setQueryData(queryKeys.mcp, stored);
      }
    });
  };
  const replace = (key: number, form: McpServerForm) => forms.map((f) => (f.key === key ? form : f));

  return (
    <div className="settings-form">
      <p className="hint">保存后立即连接；任何一个已启用的服务连接失败时，本次所有 MCP 工具都不会提供给员工。</p>
      <ul className="mcp-servers">
        {forms.map((f) => (
          <ServerEntry
            key={f.key}
            form={f}
            onChange={(form) => setForms(replace(f.key, form))}
            onSave={(form) => void save(replace(f.key, form))}
            onRemove={() => void save(forms.filter((g) => g.key !== f.key))}
          />
        ))}
      </ul>
      <button type="button" onClick={() => setForms([...forms, emptyMcpForm()])}>
        添加 MCP 服务
      </button>
      <ErrorText text={action.error} />
    </div>
  );
}
