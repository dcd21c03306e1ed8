// The positions: what each one is for and which tools its toolbox adds.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { usePositions, useTools } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type Position } from '../api/settings';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { toolboxHolds, withToolToggled } from './toolbox';

export function AgentsSection() {
  const queryClient = useQueryClient();
  const positionsQuery = usePositions();
  const toolsQuery = useTools();
  const positions = positionsQuery.data ?? [];
  const tools = (toolsQuery.data ?? []).filter((tool) => !tool.systemManaged);
  const [chosenId, setSelectedId] = useState('');
  const selectedId = chosenId || positions[0]?.id || '';
  const action = useAction();

  const save = async (next: Position[]) => {
    const stored = await action.run(() => settingsApi.savePositions(next));
    if (stored) queryClient.setQueryData(queryKeys.positions, stored);
  };
  const selected = positions.find((p) => p.id === selectedId);
  const loadError = positionsQuery.error?.message ?? toolsQuery.error?.message ?? '';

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
      <ErrorText text={action.error || loadError} />
    </div>
  );
}
