// One employee's profile: the model and reasoning effort it runs with, its toolbox (its own, or a
// request for its position's default), its name, portrait or a custom image, gender and
// personality, and its dismissal. Each change is saved at once as one edit carrying only that
// change; the program's refusal is shown beside the profile.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { employeesApi, type Employee, type EmployeeChange } from '../api/employees';
import { useEmployees, useModelSettings, useTools } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { toolboxHolds, toolboxWithToolToggled } from '../management/toolbox';
import { AppearancePicker } from '../ui/AppearancePicker';
import { ErrorText } from '../ui/ErrorText';
import { Portrait } from '../ui/Portrait';
import { useAction } from '../ui/useAction';
import { appearanceOptions, GENDERS, modelOptions, readAsDataURL, REASONING_EFFORTS } from './profileRules';

export function EmployeeProfile({ employeeId, onBack }: { employeeId: string; onBack: () => void }) {
  const list = useEmployees();
  const employee = list.data?.find((e) => e.id === employeeId);
  return (
    <section className="employee-profile" aria-label="员工档案" data-employee-id={employeeId}>
      <header className="workspace-header">
        <button type="button" className="secondary" onClick={onBack}>
          返回
        </button>
        <h2>员工档案</h2>
      </header>
      <ErrorText text={list.error?.message ?? ''} />
      {employee && <ProfileForm key={employee.id} employee={employee} onDismissed={onBack} />}
    </section>
  );
}

function ProfileForm({ employee, onDismissed }: { employee: Employee; onDismissed: () => void }) {
  const queryClient = useQueryClient();
  const models = useModelSettings().data;
  const tools = useTools().data ?? [];
  const action = useAction();
  // Typed fields are the chairman's until saved; a save shows what the program kept.
  const [name, setName] = useState(employee.name);
  const [personality, setPersonality] = useState(employee.personality);
  const [confirming, setConfirming] = useState(false);

  // A typed field is settled by Enter and again by the blur that follows, maybe before the first
  // save has answered: the text last sent is not sent twice.
  const sent = useRef<{ name?: string; personality?: string }>({});
  const save = (change: EmployeeChange) =>
    void action.run(
      async () => {
        const saved = await employeesApi.update(employee.id, change);
        queryClient.setQueryData<Employee[]>(queryKeys.employees, (old) => old?.map((e) => (e.id === saved.id ? saved : e)));
        if ('name' in change) setName(saved.name);
        if ('personality' in change) setPersonality(saved.personality);
        // Names and portraits show in the conversations too.
        await queryClient.invalidateQueries({ queryKey: queryKeys.conversations });
      },
      // A refused text may be sent again.
      () => {
        sent.current = {};
      },
    );
  const dismiss = () =>
    void action.run(async () => {
      await employeesApi.dismiss(employee.id);
      await queryClient.invalidateQueries({ queryKey: queryKeys.employees });
      await queryClient.invalidateQueries({ queryKey: queryKeys.conversations });
      onDismissed();
    });
  const commitName = () => {
    if (name === employee.name || name === sent.current.name) return;
    sent.current.name = name;
    save({ name });
  };
  const commitPersonality = () => {
    if (personality === employee.personality || personality === sent.current.personality) return;
    sent.current.personality = personality;
    save({ personality });
  };
  const pickImage = async (file: File | undefined) => {
    if (!file) return;
    try {
      save({ custom_appearance_image: await readAsDataURL(file) });
    } catch (e) {
      action.setError((e as Error).message);
    }
  };
  const toolbox = employee.toolboxOverride ?? employee.effectiveToolbox;
  const locked = new Set(employee.lockedToolNames ?? []);

  return (
    <div className="profile-form" data-status={employee.status}>
      <Portrait appearance={employee.appearance} customImage={employee.customAppearanceImage} label={employee.name} size={64} />
      <p className="muted">
        {employee.title} · {employee.teamName}
        {employee.status !== 'active' && ' · 已离职'}
      </p>
      <label>
        姓名
        <input
          name="name"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={commitName}
          onKeyDown={(e) => e.key === 'Enter' && commitName()}
        />
      </label>
      <label>
        模型
        <select
          name="model"
          value={employee.modelName}
          disabled={action.busy}
          onChange={(e) => save({ model_name: e.target.value, reasoning_effort: employee.reasoningEffort })}
        >
          <option value="">继承默认</option>
          {modelOptions(models, employee.modelName).map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))}
        </select>
      </label>
      <label>
        思考强度
        <select
          name="reasoningEffort"
          value={employee.reasoningEffort}
          disabled={action.busy}
          onChange={(e) => save({ model_name: employee.modelName, reasoning_effort: e.target.value })}
        >
          {REASONING_EFFORTS.map(([key, label]) => (
            <option key={key} value={key}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label>
        性别
        <select name="gender" value={employee.gender} disabled={action.busy} onChange={(e) => save({ gender: e.target.value })}>
          {!employee.gender && <option value="">未设置</option>}
          {GENDERS.map(([key, label]) => (
            <option key={key} value={key}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <AppearancePicker
        label="形象"
        options={[...appearanceOptions(employee.role, employee.gender)]}
        value={employee.customAppearanceImage ? '' : employee.appearance}
        onChange={(appearance) => save({ appearance, custom_appearance_image: '' })}
      />
      <label>
        自定义形象
        <input type="file" name="customAppearance" accept="image/png,image/jpeg,image/webp,image/gif" disabled={action.busy} onChange={(e) => void pickImage(e.target.files?.[0])} />
      </label>
      <label>
        性格
        <textarea name="personality" value={personality} onChange={(e) => setPersonality(e.target.value)} onBlur={commitPersonality} />
      </label>
      <fieldset className="toolbox" aria-label="工具箱">
        <legend>工具箱</legend>
        {tools.map((tool) => (
          <label key={tool.name} className="inline" title={tool.description}>
            <input
              type="checkbox"
              name={tool.name}
              disabled={action.busy || locked.has(tool.name)}
              checked={toolboxHolds(employee.effectiveToolbox, tool)}
              onChange={() => save({ toolbox_override: toolboxWithToolToggled(toolbox, tool) })}
            />
            {tool.displayName || tool.name}
            <span className="muted">{tool.groupName}</span>
          </label>
        ))}
        <button type="button" className="secondary" disabled={action.busy} onClick={() => save({ use_default_toolbox: true })}>
          恢复岗位默认工具箱
        </button>
      </fieldset>
      {employee.status === 'active' && (
        <div className="form-actions">
          {confirming ? (
            <>
              <button type="button" className="danger" disabled={action.busy} onClick={dismiss}>
                确认开除
              </button>
              <button type="button" className="secondary" onClick={() => setConfirming(false)}>
                再想想
              </button>
            </>
          ) : (
            <button type="button" className="danger" onClick={() => setConfirming(true)}>
              开除员工
            </button>
          )}
        </div>
      )}
      <ErrorText text={action.error} />
    </div>
  );
}
