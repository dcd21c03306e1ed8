// The company's look: the offices' decoration, the chat's font size (remembered by this browser)
// and the desktop pet, which can start with the program or be opened now.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { desktopPetApi } from '../api/channels';
import { useCompany } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type CompanySettings } from '../api/settings';
import { OFFICE_STYLES } from '../office/officeWorld';
import { chatFontSize, rememberChatFontSize } from '../storage';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { useMergedSave } from '../ui/useMergedSave';

const FONT_SIZES = [13, 14, 15, 16, 17, 18, 19, 20];

export function AppearanceSection() {
  const queryClient = useQueryClient();
  const companyQuery = useCompany();
  const company = companyQuery.data;
  const [fontSize, setFontSize] = useState(() => chatFontSize(localStorage));
  const [petOpened, setPetOpened] = useState(false);
  const action = useAction();
  const pet = useAction();
  // The whole section goes back with the change; the chairman's locked profile is sent as stored.
  const { save, current } = useMergedSave<CompanySettings>(
    company,
    (next) => action.run(() => settingsApi.saveCompany(next)),
    (saved) => queryClient.setQueryData(queryKeys.company, saved),
  );

  if (!company || !current) return <ErrorText text={companyQuery.error?.message ?? ''} />;
  const openPet = async () => {
    setPetOpened(false);
    if ((await pet.run(() => desktopPetApi.open())) !== undefined) setPetOpened(true);
  };
  const style = (label: string, key: 'chairmanOfficeStyle' | 'projectOfficeStyle') => (
    <label>
      {label}
      <select aria-label={label} value={String(current[key] ?? '')} onChange={(e) => void save({ [key]: e.target.value })}>
        {!OFFICE_STYLES.includes(String(company[key] ?? '')) && <option value={String(company[key] ?? '')}>{String(company[key] ?? '') || '默认'}</option>}
        {OFFICE_STYLES.map((s, i) => (
          <option key={s} value={s}>
            装修 {i + 1}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <div className="settings-form">
      {style('董事长办公室装修', 'chairmanOfficeStyle')}
      {style('项目办公室装修', 'projectOfficeStyle')}
      <label>
        聊天字号
        <select aria-label="聊天字号" value={fontSize} onChange={(e) => setFontSize(rememberChatFontSize(localStorage, Number(e.target.value), document.documentElement))}>
          {FONT_SIZES.map((size) => (
            <option key={size} value={size}>
              {size}px
            </option>
          ))}
        </select>
      </label>
      <label className="inline">
        <input
          type="checkbox"
          name="desktopPetAutoStart"
          checked={current.desktopPetAutoStart === true}
          onChange={(e) => void save({ desktopPetAutoStart: e.target.checked })}
        />
        启动时打开秘书桌宠
      </label>
      <button type="button" className="secondary" disabled={pet.busy} onClick={() => void openPet()}>
        打开秘书桌宠
      </button>
      {petOpened && <div className="notice-text" role="status">秘书桌宠已打开</div>}
      <ErrorText text={action.error || pet.error} />
    </div>
  );
}
