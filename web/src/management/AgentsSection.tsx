// The positions: what each one is for and which tools its toolbox adds.
import { useEffect, useState } from 'react';
import { settingsApi, type Position, type ToolOption } from '../api/settings';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { toolboxHolds, withToolToggled } from './toolbox';

export function AgentsSection() {
  const [positions, setPositions] = useState<Position[]>([]);
  const [tools, setTools] = useState<ToolOption[]>([]);
  const [selectedId, setSelectedId] = useState('');
  const action = useAction();

  useEffect(() => {
    void action.run(async () => {
      const [p, t] = await Promise.all([settingsApi.positions(), settingsApi.tools()]);
      setPositions(p);
      setTools(t.filter((tool) => !tool.systemManaged));
      setSelectedId((id) => id || p[0]?.id || '');
    });
  }, [action.run]);

  const save = async (next: Position[]) => {
    const stored = await action.run(() => settingsApi.savePositions(next));
    if (stored) setPositions(stored);
  };
  const selected = positions.find((p) => p.id === selectedId);

  return (
    <div className="settings-form">
      <label>
        岗位
        <select aria-label="岗位" value={selectedId} onChange={(e) => setSelectedId(e.target.value)}>
          {positions.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      </label>
      {selected && (
        <>
          <p className="muted">{selected.description}</p>
          <fieldset className="toolbox" aria-label="工具箱">
            <legend>工具箱</legend>
            {tools.map((tool) => (
              <label key={tool.name} className="inline" title={tool.description}>
                <input
                  type="checkbox"
                  name={tool.name}
                  disabled={action.busy}
                  checked={toolboxHolds(selected.toolbox, tool)}
                  onChange={() => void save(positions.map((p) => (p.id === selected.id ? withToolToggled(p, tool) : p)))}
                />
                {tool.displayName || tool.name}
                <span className="muted">{tool.groupName}</span>
              </label>
            ))}
          </fieldset>
        </>
      )}
      <ErrorText text={action.error} />
    </div>
  );
}
