// The first-run setup: name the company and the chairman, get the executive assistant and its
// office, then create the first team or put it off.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type CompanySettings } from '../api/settings';
import type { Conversation } from '../api/types';
import { TeamCreationForm } from '../communication/TeamCreationForm';
import { deferFirstTeam } from '../storage';
import { AppearancePicker } from '../ui/AppearancePicker';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { confirmedWorkspace, WorkspaceField } from '../ui/WorkspaceField';
import {
  ASSISTANT_APPEARANCES,
  CHAIRMAN_APPEARANCES,
  companyWithAssistantAppearance,
  companyWithOwner,
  missingName,
  type SetupStep,
} from './setupStep';

export const DEFAULT_MODEL_MISSING = '请先配置默认模型';
const OFFICE_WORKSPACE_MISSING = '请选择董事长办公室的工作路径';

// Hidden rather than closed while the chairman is sent to a management section, so that what was
// typed here is still there on the way back.
export function FirstRunSetup({
  hidden,
  step,
  company,
  onCreated,
  onNeedModel,
  onDeferred,
}: {
  hidden: boolean;
  step: SetupStep;
  company: CompanySettings;
  onCreated: (team: Conversation) => void;
  onNeedModel: () => void;
  onDeferred: () => void;
}) {
  const queryClient = useQueryClient();
  const onCompany = (saved: CompanySettings) => queryClient.setQueryData(queryKeys.company, saved);
  const [companyName, setCompanyName] = useState(company.name);
  const [ownerName, setOwnerName] = useState(company.owner.name);
  const [ownerLook, setOwnerLook] = useState(company.owner.appearance || CHAIRMAN_APPEARANCES[0]);
  const [assistantLook, setAssistantLook] = useState(company.assistant.appearance || ASSISTANT_APPEARANCES[0]);
  const [officePath, setOfficePath] = useState('');
  const action = useAction();

  const saveCompany = async () => {
    const missing = missingName(companyName, ownerName);
    if (missing) return action.setError(missing);
    const saved = await action.run(() => settingsApi.saveCompany(companyWithOwner(company, companyName, ownerName, ownerLook)));
    if (saved) onCompany(saved);
  };
  const generate = async () => {
    const generated = await action.run(async () => {
      const folder = await confirmedWorkspace(officePath, OFFICE_WORKSPACE_MISSING);
      await settingsApi.saveCompany(companyWithAssistantAppearance(company, assistantLook));
      return settingsApi.generateAssistant(folder);
    }, (message) => message === DEFAULT_MODEL_MISSING && onNeedModel());
    if (generated) {
      onCompany(generated.settings);
      await queryClient.invalidateQueries({ queryKey: queryKeys.conversations });
    }
  };

  return (
    <section className="setup" aria-label="首次设置" hidden={hidden}>
      <h1>欢迎来到 Velmar</h1>
      {step === 'company' && (
        <form
          className="settings-form"
          aria-label="公司与董事长"
          onSubmit={(e) => {
            e.preventDefault();
            void saveCompany();
          }}
        >
          <label>
            公司名称 <input name="companyName" value={companyName} onChange={(e) => setCompanyName(e.target.value)} />
          </label>
          <label>
            董事长姓名 <input name="ownerName" value={ownerName} onChange={(e) => setOwnerName(e.target.value)} />
          </label>
          <div className="setting-row">董事长形象</div>
          <AppearancePicker label="董事长形象" options={CHAIRMAN_APPEARANCES} value={ownerLook} onChange={setOwnerLook} />
          <button type="submit" disabled={action.busy}>
            下一步
          </button>
        </form>
      )}
      {step === 'assistant' && (
        <form
          className="settings-form"
          aria-label="董事长助理"
          onSubmit={(e) => {
            e.preventDefault();
            void generate();
          }}
        >
          <p>为你生成一位董事长助理，并在你选择的文件夹里开设办公室。</p>
          <div className="setting-row">助理形象</div>
          <AppearancePicker label="助理形象" options={ASSISTANT_APPEARANCES} value={assistantLook} onChange={setAssistantLook} />
          <WorkspaceField label="办公室路径" name="officePath" value={officePath} onChange={setOfficePath} onError={action.setError} />
          <button type="submit" disabled={action.busy}>
            {action.busy ? '正在生成…' : '生成助理'}
          </button>
        </form>
      )}
      {step === 'team' && (
        <div className="settings-form">
          <p>创建第一个项目团队。</p>
          <TeamCreationForm
            onCreated={onCreated}
            extraAction={
              <button
                type="button"
                className="secondary"
                onClick={() => {
                  deferFirstTeam(localStorage);
                  onDeferred();
                }}
              >
                稍后再说
              </button>
            }
          />
        </div>
      )}
      <ErrorText text={action.error} />
    </section>
  );
}
