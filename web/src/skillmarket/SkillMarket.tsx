// The skill market: the ClawHub registry searched by a query (the trending skills without one), a
// skill taken over into the company or into one workspace, a skill package imported from the
// chairman's disk, and the skills the chosen workspace already has.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { extensionsApi, type MarketSkill, type SkillOption, type SkillScope } from '../api/extensions';
import { queryKeys } from '../api/queryKeys';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { WorkspaceField } from '../ui/WorkspaceField';

const SCOPES: { value: SkillScope; label: string }[] = [
  { value: 'company', label: '全公司' },
  { value: 'project', label: '指定工作区' },
];

// Skills whose folder the chairman owns can be removed; built-in and plugin skills cannot.
const REMOVABLE_SOURCES = new Set(['user', 'project']);

function MarketItem({ skill, busy, onPurchase }: { skill: MarketSkill; busy: boolean; onPurchase: () => void }) {
  return (
    <li className="market-skill" data-slug={skill.slug}>
      <div>
        <strong>{skill.displayName || skill.slug}</strong> <span className="hint">{skill.slug}</span>
        {skill.version && <span className="hint"> v{skill.version}</span>}
        {skill.owner && <span className="hint"> · {skill.owner}</span>}
      </div>
      <p>{skill.summary}</p>
      <p className="hint">
        {skill.downloads !== undefined && `${skill.downloads} 次下载 `}
        {skill.installs !== undefined && `${skill.installs} 次安装 `}
        {skill.stars !== undefined && `${skill.stars} 星`}
        {skill.security?.hasWarnings && <span className="error-text">安全检查有警告</span>}
      </p>
      <button type="button" className="purchase" disabled={busy} onClick={onPurchase}>
        采购
      </button>
    </li>
  );
}

function InstalledSkill({ skill, busy, onDelete }: { skill: SkillOption; busy: boolean; onDelete: () => void }) {
  return (
    <li data-skill={skill.name} data-source={skill.source}>
      <strong>{skill.label || skill.name}</strong> <span className="hint">{skill.sourceLabel}</span>
      <p>{skill.description}</p>
      {REMOVABLE_SOURCES.has(skill.source) && (
        <button type="button" disabled={busy} onClick={onDelete}>
          删除
        </button>
      )}
    </li>
  );
}

export function SkillMarket() {
  const queryClient = useQueryClient();
  const [typed, setTyped] = useState('');
  const [query, setQuery] = useState('');
  const [scope, setScope] = useState<SkillScope>('company');
  const [workspace, setWorkspace] = useState('');
  // The workspace whose skills are listed: the one last settled in the field.
  const [listed, setListed] = useState('');
  const [notice, setNotice] = useState('');
  const action = useAction();
  const fileInput = useRef<HTMLInputElement>(null);

  const market = useQuery({ queryKey: queryKeys.skillMarket(query), queryFn: ({ signal }) => extensionsApi.market(query, signal) });
  const skills = useQuery({ queryKey: queryKeys.skills(listed), queryFn: ({ signal }) => extensionsApi.skills(listed, signal) });

  const target = scope === 'project' ? workspace.trim() : listed;
  // Every change answers with the workspace's skills as they now are.
  const took = (answer: { skills: SkillOption[] | null } | undefined, text: string) => {
    if (!answer) return;
    queryClient.setQueryData(queryKeys.skills(target), answer.skills ?? []);
    void queryClient.invalidateQueries({ queryKey: ['skills'] });
    setNotice(text);
  };
  const purchase = async (skill: MarketSkill) => {
    setNotice('');
    took(await action.run(() => extensionsApi.purchase(skill.slug, scope, target)), `已采购 ${skill.displayName || skill.slug}`);
  };
  const importFile = async (file: File) => {
    setNotice('');
    const answer = await action.run(() => extensionsApi.importSkill(file, scope, target));
    took(answer, answer ? `已导入 ${answer.name}` : '');
    if (fileInput.current) fileInput.current.value = '';
  };
  const remove = async (skill: SkillOption) => {
    setNotice('');
    const left = await action.run(() => extensionsApi.deleteSkill(skill.name, skill.source, listed));
    if (left) {
      queryClient.setQueryData(queryKeys.skills(listed), left);
      setNotice(`已删除 ${skill.label || skill.name}`);
    }
  };

  return (
    <div className="skill-market">
      <div className="settings-form">
        <label>
          采购范围
          <select name="scope" value={scope} onChange={(e) => setScope(e.target.value as SkillScope)}>
            {SCOPES.map((s) => (
              <option key={s.value} value={s.value}>
                {s.label}
              </option>
            ))}
          </select>
        </label>
        <WorkspaceField
          label="工作区"
          name="skillWorkspace"
          value={workspace}
          onChange={setWorkspace}
          onError={action.setError}
          onCommit={(path) => setListed(path.trim())}
        />
        <label>
          导入技能包（ZIP）
          <input
            ref={fileInput}
            type="file"
            name="skillPackage"
            accept=".zip,application/zip"
            disabled={action.busy}
            onChange={(e) => {
              const file = e.target.files?.[0];
              if (file) void importFile(file);
            }}
          />
        </label>
        {notice && (
          <p className="notice" role="status">
            {notice}
          </p>
        )}
        <ErrorText text={action.error} />
      </div>
      <form
        className="market-search"
        aria-label="搜索技能市场"
        onSubmit={(e) => {
          e.preventDefault();
          setQuery(typed.trim());
        }}
      >
        <input name="query" placeholder="搜索 ClawHub 技能" value={typed} onChange={(e) => setTyped(e.target.value)} />
        <button type="submit">搜索</button>
      </form>
      <ErrorText text={market.error?.message ?? ''} />
      <ul className="market-skills" data-loaded={market.isSuccess} data-query={query}>
        {market.isSuccess && market.data.length === 0 && <li className="hint">没有找到技能。</li>}
        {(market.data ?? []).map((s) => (
          <MarketItem key={s.slug} skill={s} busy={action.busy} onPurchase={() => void purchase(s)} />
        ))}
      </ul>
      <h3>已有技能</h3>
      <ErrorText text={skills.error?.message ?? ''} />
      <ul className="installed-skills" data-workspace={listed}>
        {(skills.data ?? []).map((s) => (
          <InstalledSkill key={`${s.source}:${s.name}`} skill={s} busy={action.busy} onDelete={() => void remove(s)} />
        ))}
      </ul>
    </div>
  );
}
