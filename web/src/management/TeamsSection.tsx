// The team templates: which one new teams start from, and each template's description.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useTeamSettings } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type TeamSettings, type TeamTemplate } from '../api/settings';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { userVisibleTemplate } from './teamTemplates';

function TemplateDescription({ template, onSave }: { template: TeamTemplate; onSave: (description: string) => void }) {
  const [text, setText] = useState(template.description);
  useEffect(() => setText(template.description), [template.description]);
  return (
    <textarea
      aria-label={`${template.name} 说明`}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => text !== template.description && onSave(text)}
    />
  );
}

export function TeamsSection() {
  const queryClient = useQueryClient();
  const query = useTeamSettings();
  const teams = query.data;
  const action = useAction();

  const save = async (next: TeamSettings) => {
    const stored = await action.run(() => settingsApi.saveTeams(next));
    if (stored) queryClient.setQueryData(queryKeys.teams, stored);
  };
  if (!teams) return <ErrorText text={query.error?.message ?? ''} />;
  const shown = teams.items.filter(userVisibleTemplate);
  const change = (id: string, edit: Partial<TeamTemplate>) =>
    void save({ ...teams, items: teams.items.map((t) => (t.id === id ? { ...t, ...edit } : t)) });

  return (
    <div className="settings-form">
      <label>
        默认团队模版
        <select
          aria-label="默认团队模版"
          value={teams.defaultTeamTemplateId}
          onChange={(e) => void save({ ...teams, defaultTeamTemplateId: e.target.value })}
        >
          {shown.map((t) => (
            <option key={t.id} value={t.id}>
              {t.name}
            </option>
          ))}
        </select>
      </label>
      <ul className="template-list">
        {shown.map((t) => (
          <li key={t.id}>
            <label className="inline">
              <input type="checkbox" checked={t.enabled} onChange={(e) => change(t.id, { enabled: e.target.checked })} />
              {t.name}
            </label>
            <TemplateDescription template={t} onSave={(description) => change(t.id, { description })} />
          </li>
        ))}
      </ul>
      <ErrorText text={action.error} />
    </div>
  );
}
