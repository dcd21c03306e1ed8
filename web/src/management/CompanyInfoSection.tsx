// The company's name, its headcount, the chairman's look and the office's folder.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { conversationsApi } from '../api/conversations';
import { useCompany, useConversations } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type CompanySettings } from '../api/settings';
import type { Conversation } from '../api/types';
import { CHAIRMAN_APPEARANCES } from '../setup/setupStep';
import { AppearancePicker } from '../ui/AppearancePicker';
import { ErrorText } from '../ui/ErrorText';
import { WorkspaceField } from '../ui/WorkspaceField';
import { useAction } from '../ui/useAction';

// Everyone employed across the teams and the office, each counted once.
export function headcount(conversations: Conversation[]): number {
  const ids = new Set<string>();
  for (const c of conversations) for (const p of c.participants) if (p.employeeId) ids.add(p.employeeId);
  return ids.size;
}

export function CompanyInfoSection() {
  const queryClient = useQueryClient();
  const companyQuery = useCompany();
  const company = companyQuery.data;
  const conversations = useConversations().data ?? [];
  const [name, setName] = useState('');
  const office = conversations.find((c) => c.kind === 'company');
  const [officePath, setOfficePath] = useState(office?.workspacePath ?? '');
  const action = useAction();

  useEffect(() => setName(company?.name ?? ''), [company?.name]);
  useEffect(() => setOfficePath(office?.workspacePath ?? ''), [office?.workspacePath]);

  const changed = (c: CompanySettings | undefined) => {
    if (c) queryClient.setQueryData(queryKeys.company, c);
  };
  const saveName = async () => {
    if (!company || name === company.name) return;
    changed(await action.run(() => settingsApi.renameCompany(name)));
  };
  const saveOfficePath = async (path: string) => {
    if (!office || path === office.workspacePath) return;
    if (await action.run(() => conversationsApi.setWorkspace(office.id, path))) {
      await queryClient.invalidateQueries({ queryKey: queryKeys.conversations });
    }
  };

  if (!company) return <ErrorText text={companyQuery.error?.message ?? action.error} />;
  return (
    <div className="settings-form">
      <label>
        公司名称
        <input
          name="companyName"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={() => void saveName()}
          onKeyDown={(e) => e.key === 'Enter' && void saveName()}
        />
      </label>
      <div className="setting-row">
        员工人数 <strong>{headcount(conversations)}</strong>
      </div>
      <div className="setting-row">董事长形象</div>
      <AppearancePicker
        label="董事长形象"
        options={CHAIRMAN_APPEARANCES}
        value={company.owner.appearance}
        onChange={(appearance) => void action.run(() => settingsApi.setOwnerAppearance(appearance)).then(changed)}
      />
      {office && (
        <WorkspaceField
          label="办公室路径"
          name="officePath"
          value={officePath}
          onChange={setOfficePath}
          onError={action.setError}
          onCommit={(path) => void saveOfficePath(path)}
        />
      )}
      <ErrorText text={action.error} />
    </div>
  );
}
