// The plugin center: the installed plugins, the official ones that can be installed, and a signed
// package uploaded from the chairman's disk. Each change takes effect for the next run at once.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useRef } from 'react';
import { extensionsApi, type PluginInstallation } from '../api/extensions';
import { queryKeys } from '../api/queryKeys';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';

function Installed({ plugin, onRemove, busy }: { plugin: PluginInstallation; onRemove: () => void; busy: boolean }) {
  return (
    <li className="plugin" data-plugin-id={plugin.id}>
      <div>
        <strong>{plugin.name}</strong> <span className="hint">{plugin.version}</span>
        {plugin.signatureVerified ? <span className="badge-ok">已验证签名</span> : <span className="error-text">未验证签名</span>}
      </div>
      <p>{plugin.description}</p>
      {(plugin.permissions ?? []).length > 0 && <p className="hint">权限：{plugin.permissions!.join('、')}</p>}
      <p className="hint">
        {(plugin.skills ?? []).length} 个技能 · {(plugin.mcpServers ?? []).length} 个工具服务
      </p>
      <button type="button" disabled={busy} onClick={onRemove}>
        卸载
      </button>
    </li>
  );
}

export function PluginsSection() {
  const queryClient = useQueryClient();
  const plugins = useQuery({ queryKey: queryKeys.plugins, queryFn: ({ signal }) => extensionsApi.plugins(signal) });
  const action = useAction();
  const fileInput = useRef<HTMLInputElement>(null);
  // The composer's mentions and the toolboxes' tool list change with the plugins.
  const changed = () => {
    void queryClient.invalidateQueries({ queryKey: queryKeys.plugins });
    void queryClient.invalidateQueries({ queryKey: queryKeys.tools });
  };
  const act = async (call: () => Promise<unknown>) => {
    if ((await action.run(call)) !== undefined) changed();
  };

  if (!plugins.data) return <ErrorText text={plugins.error?.message ?? ''} />;
  const { installed, official } = plugins.data;
  const installedIds = new Set(installed.map((p) => p.id));
  const available = official.filter((p) => !installedIds.has(p.id));
  return (
    <div className="settings-form plugins">
      <h3>已安装</h3>
      {installed.length === 0 && <p className="hint">还没有安装插件。</p>}
      <ul className="plugin-list installed-plugins">
        {installed.map((p) => (
          <Installed key={p.id} plugin={p} busy={action.busy} onRemove={() => void act(() => extensionsApi.uninstall(p.id))} />
        ))}
      </ul>
      {available.length > 0 && (
        <>
          <h3>官方插件</h3>
          <ul className="plugin-list official-plugins">
            {available.map((p) => (
              <li key={p.id} className="plugin" data-plugin-id={p.id}>
                <strong>{p.name}</strong> <span className="hint">{p.version}</span>
                <p>{p.description}</p>
                <button type="button" disabled={action.busy || !p.supported} onClick={() => void act(() => extensionsApi.installOfficial(p.id))}>
                  {p.supported ? '安装' : '本机不支持'}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
      <label>
        导入插件包（ZIP）
        <input
          ref={fileInput}
          type="file"
          name="pluginPackage"
          accept=".zip,application/zip"
          disabled={action.busy}
          onChange={(e) => {
            const file = e.target.files?.[0];
            if (!file) return;
            void act(() => extensionsApi.importPlugin(file)).finally(() => {
              if (fileInput.current) fileInput.current.value = '';
            });
          }}
        />
      </label>
      <ErrorText text={action.error} />
    </div>
  );
}
