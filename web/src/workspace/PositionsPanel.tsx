// The team's positions: how many of each the team may have, its description and working rules,
// the defaults of its template restored; and hiring a member from a drafted proposal. The form
// starts from the team as it was when opened and then shows what each save answered, so a change
// of the team elsewhere never resets what the chairman is typing.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { conversationsApi, type TeamAgentType } from '../api/conversations';
import { usePositions } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import type { Position } from '../api/settings';
import type { Conversation, Participant } from '../api/types';
import { agentAppearance } from '../appearance';
import { ErrorText } from '../ui/ErrorText';
import { Portrait } from '../ui/Portrait';
import { useAction } from '../ui/useAction';

interface Draft {
  name: string;
  gender: string;
  appearance: string;
  title: string;
  description: string;
  personality: unknown;
  runtimeConfig: unknown;
}

export function PositionsPanel({ team }: { team: Conversation }) {
  const queryClient = useQueryClient();
  const positions = usePositions().data ?? [];
  // A team's position is named by the company's position of that ID; one the company no longer
  // has keeps its ID.
  const positionName = (type: string) => positions.find((p) => p.id === type)?.name || type;
  const record = team.team ?? {};
  const [types, setTypes] = useState<TeamAgentType[]>(record.agentTypes ?? []);
  const [description, setDescription] = useState(record.description ?? '');
  const [protocol, setProtocol] = useState(record.collaborationProtocol ?? '');
  const action = useAction();
  const saved = () => queryClient.invalidateQueries({ queryKey: queryKeys.conversations });
  const save = (change: Parameters<typeof conversationsApi.updateTeam>[1]) =>
    void action.run(async () => {
      const answered = (await conversationsApi.updateTeam(team.id, change)).team ?? {};
      // Only what this save sent is taken from the answer: the chairman may be typing in the
      // other fields while it is under way.
      if ('agentTypes' in change) setTypes(answered.agentTypes ?? []);
      if ('description' in change) setDescription(answered.description ?? '');
      if ('collaborationProtocol' in change) setProtocol(answered.collaborationProtocol ?? '');
      await saved();
    });
  const setCount = (i: number, maxCount: number) => setTypes((t) => t.map((x, k) => (k === i ? { ...x, maxCount } : x)));

  return (
    <div className="positions-panel">
      <h3>岗位编制</h3>
      <table>
        <tbody>
          {types.map((t, i) => (
            <tr key={t.type} data-agent-type={t.type}>
              <td>{positionName(t.type)}</td>
              <td>
                <input type="number" min={0} aria-label={`${positionName(t.type)} 人数上限`} value={t.maxCount ?? 0} onChange={(e) => setCount(i, Number(e.target.value))} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="form-actions">
        <button type="button" onClick={() => save({ agentTypes: types })}>
          保存编制
        </button>
      </div>
      <label>
        团队说明 <textarea name="teamDescription" value={description} onChange={(e) => setDescription(e.target.value)} />
      </label>
      <label>
        协作规则 <textarea name="collaborationProtocol" value={protocol} onChange={(e) => setProtocol(e.target.value)} />
      </label>
      <div className="form-actions">
        <button type="button" onClick={() => save({ description, collaborationProtocol: protocol, agentTypes: types })}>
          保存团队设置
        </button>
        <button type="button" className="secondary" onClick={() => save({ restoreDefaults: true })}>
          恢复默认
        </button>
      </div>
      <ErrorText text={action.error} />
      <Hiring team={team} positions={positions} onHired={saved} />
    </div>
  );
}

function Hiring({ team, positions, onHired }: { team: Conversation; positions: Position[]; onHired: () => void }) {
  const [templateId, setTemplateId] = useState('');
  const [draft, setDraft] = useState<Draft | null>(null);
  const [hired, setHired] = useState<Participant | null>(null);
  const action = useAction();
  const loadDraft = async () => {
    setHired(null);
    const loaded = (await action.run(() => conversationsApi.employeeDraft(team.id, templateId))) as Draft | undefined;
    if (loaded) setDraft(loaded);
  };
  const hire = async () => {
    if (!draft) return;
    const answer = await action.run(() =>
      conversationsApi.hireEmployee(team.id, {
        source: templateId ? 'template' : 'custom',
        template_id: templateId,
        name: draft.name,
        gender: draft.gender,
        appearance: draft.appearance,
        title: draft.title,
        description: draft.description,
        personality: draft.personality,
        runtime_config: draft.runtimeConfig,
      }),
    );
    if (answer) {
      setDraft(null);
      setHired(answer.participant);
      onHired();
    }
  };
  const edit = (key: keyof Draft) => (e: { target: { value: string } }) => setDraft((d) => (d ? { ...d, [key]: e.target.value } : d));
  return (
    <div className="hiring">
      <h3>招聘</h3>
      <select aria-label="岗位模版" value={templateId} onChange={(e) => setTemplateId(e.target.value)}>
        <option value="">自定义员工</option>
        {positions.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
      <button type="button" className="secondary" onClick={() => void loadDraft()}>
        生成候选人
      </button>
      {draft && (
        <form
          aria-label="候选人"
          onSubmit={(e) => {
            e.preventDefault();
            void hire();
          }}
        >
          <Portrait appearance={draft.appearance} size={48} />
          <label>
            姓名 <input name="hireName" value={draft.name} onChange={edit('name')} />
          </label>
          <label>
            性别
            <select name="hireGender" value={draft.gender} onChange={edit('gender')}>
              <option value="female">女</option>
              <option value="male">男</option>
            </select>
          </label>
          <label>
            职位 <input name="hireTitle" value={draft.title} onChange={edit('title')} />
          </label>
          <button type="submit">录用</button>
        </form>
      )}
      {hired && (
        <p className="hire-result" role="status">
          <Portrait appearance={agentAppearance(hired, 0)} size={28} />
          已录用 {hired.name}（{hired.title}）
        </p>
      )}
      <ErrorText text={action.error} />
    </div>
  );
}
