// A workspace folder: typed, taken from the folders the program knows, or chosen in the desktop's
// folder dialog where the program can show one (where it cannot, the dialog's refusal is shown and
// the chairman types the folder). A cancelled dialog leaves the field as it was.
import { useState } from 'react';
import { useWorkspaceOptions } from '../api/queries';
import { workspacesApi } from '../api/workspaces';

export function WorkspaceField({
  label,
  name,
  value,
  onChange,
  onError,
  onCommit,
}: {
  label: string;
  name: string;
  value: string;
  onChange: (path: string) => void;
  onError: (text: string) => void;
  // For a field saved as soon as it is settled: told when typing ends (blur, Enter) and when a
  // folder is chosen from the options or the dialog.
  onCommit?: (path: string) => void;
}) {
  const [picking, setPicking] = useState(false);
  // The known folders are a convenience: without them the field is typed as before.
  const options = useWorkspaceOptions().data ?? [];
  const pick = async () => {
    setPicking(true);
    try {
      const chosen = await workspacesApi.pick(value.trim());
      if (chosen) {
        onChange(chosen);
        onCommit?.(chosen);
      }
    } catch (e) {
      onError((e as Error).message);
    } finally {
      setPicking(false);
    }
  };
  return (
    <div className="workspace-field">
      <label>
        {label}{' '}
        <input
          name={name}
          value={value}
          onChange={(e) => onChange(e.target.value)}
          onBlur={() => onCommit?.(value)}
          onKeyDown={(e) => e.key === 'Enter' && onCommit?.(value)}
        />
      </label>
      {options.length > 0 && (
        <select aria-label={`${label}选项`} name={`${name}Option`} value="" onChange={(e) => {
            if (!e.target.value) return;
            onChange(e.target.value);
            onCommit?.(e.target.value);
          }}
        >
          <option value="">已有目录…</option>
          {options.map((o) => (
            <option key={o.path} value={o.path}>
              {o.label || o.path}
            </option>
          ))}
        </select>
      )}
      <button type="button" className="secondary" disabled={picking} onClick={() => void pick()}>
        选择文件夹
      </button>
    </div>
  );
}

// The typed folder, trimmed, once the program has confirmed that it is an existing folder; fails
// with blankText for a blank one and with the program's text for one that is not there.
export async function confirmedWorkspace(typed: string, blankText: string): Promise<string> {
  const path = typed.trim();
  if (path === '') throw new Error(blankText);
  await workspacesApi.check(path);
  return path;
}
