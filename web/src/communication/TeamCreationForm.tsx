// A new team: a template (the company's default preselected), its workspace folder and an
// optional name, which the program otherwise chooses.
import { useState, type ReactNode } from 'react';
import { conversationsApi } from '../api/conversations';
import { useTeamSettings } from '../api/queries';
import type { Conversation } from '../api/types';
import { offeredTemplate } from '../management/teamTemplates';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { confirmedWorkspace, WorkspaceField } from '../ui/WorkspaceField';

export const TEAM_WORKSPACE_MISSING = '请选择团队的工作目录';

export function TeamCreationForm({ onCreated, extraAction }: { onCreated: (c: Conversation) => void; extraAction?: ReactNode }) {
  const teams = useTeamSettings();
  const templates = (teams.data?.items ?? []).filter(offeredTemplate);
  const [chosenId, setTemplateId] = useState('');
  // The company's default preselected, else the first offered.
  const offeredDefault = templates.some((t) => t.id === teams.data?.defaultTeamTemplateId) ? teams.data!.defaultTeamTemplateId : (templates[0]?.id ?? '');
  const templateId = chosenId || offeredDefault;
  const [workspacePath, setWorkspacePath] = useState('');
  const [title, setTitle] = useState('');
  const action = useAction();

  const create = async () => {
    const created = await action.run(async () =>
      conversationsApi.create({
        creation_mode: 'template',
        team_template_id: templateId,
        workspace_path: await confirmedWorkspace(workspacePath, TEAM_WORKSPACE_MISSING),
        workspace_roots: [],
        title,
      }),
    );
    if (created) {
      setTitle('');
      onCreated(created);
    }
  };

  return (
    <form
      className="team-form"
      aria-label="创建团队"
      onSubmit={(e) => {
        e.preventDefault();
        void create();
      }}
    >
      <label>
        团队模版
        <select aria-label="团队模版" value={templateId} onChange={(e) => setTemplateId(e.target.value)}>
          {templates.map((t) => (
            <option key={t.id} value={t.id}>
              {t.name}
            </option>
          ))}
        </select>
      </label>
      <WorkspaceField label="工作目录" name="workspacePath" value={workspacePath} onChange={setWorkspacePath} onError={action.setError} />
      <label>
        团队名称 <input name="teamTitle" value={title} placeholder="留空自动命名" onChange={(e) => setTitle(e.target.value)} />
      </label>
      <div className="form-actions">
        <button type="submit" disabled={action.busy}>
          创建团队
        </button>
        {extraAction}
      </div>
      <ErrorText text={action.error || (teams.error?.message ?? '')} />
    </form>
  );
}
