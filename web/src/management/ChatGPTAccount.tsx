// The ChatGPT account: its sign-in (in the browser or with a device code), followed once a second
// until it settles; a completed sign-in brings the account's models into the model settings.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { modelCatalogApi, type CodexLogin, type CodexLoginMethod } from '../api/modelCatalog';
import { queryKeys } from '../api/queryKeys';
import { settingsApi } from '../api/settings';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { usePoll } from '../ui/usePoll';
import { modelCatalogKeys } from './modelCatalogKeys';
import { codexSave } from './modelForm';
import { CODEX_LOGIN_POLL_MS, codexLoginOutcome } from './polls';

export function ChatGPTAccount() {
  const queryClient = useQueryClient();
  const status = useQuery({ queryKey: modelCatalogKeys.codexStatus, queryFn: ({ signal }) => modelCatalogApi.codexStatus(signal) });
  const [login, setLogin] = useState<CodexLogin | null>(null);
  const [notice, setNotice] = useState('');
  const action = useAction();

  const settle = async (done: CodexLogin) => {
    const outcome = codexLoginOutcome(done);
    if (!outcome) return;
    setLogin(null);
    if (!outcome.ok) return action.setError(outcome.text);
    const saved = await action.run(async () => {
      const models = await modelCatalogApi.codexModels();
      const current = await settingsApi.model();
      return settingsApi.saveModel(codexSave(models.map((m) => m.id), current));
    });
    await queryClient.invalidateQueries({ queryKey: modelCatalogKeys.codexStatus });
    if (!saved) return;
    queryClient.setQueryData(queryKeys.model, saved);
    await queryClient.invalidateQueries({ queryKey: modelCatalogKeys.options });
    setNotice(outcome.text);
  };

  usePoll(
    async () => {
      if (!login) return;
      try {
        const next = await modelCatalogApi.codexLoginState(login.id);
        if (next.state === 'pending') setLogin(next);
        else await settle(next);
      } catch (e) {
        setLogin(null);
        action.setError((e as Error).message);
      }
    },
    login?.state === 'pending' ? CODEX_LOGIN_POLL_MS : null,
  );

  const start = async (method: CodexLoginMethod) => {
    setNotice('');
    const started = await action.run(() => modelCatalogApi.codexLogin(method));
    if (!started) return;
    const page = started.authorizationUrl || started.verificationUrl;
    if (page) window.open(page, '_blank', 'noopener');
    if (started.state === 'pending') setLogin(started);
    else await settle(started);
  };
  const logout = async () => {
    setNotice('');
    const next = await action.run(() => modelCatalogApi.codexLogout());
    if (next) queryClient.setQueryData(modelCatalogKeys.codexStatus, next);
  };

  const s = status.data;
  return (
    <div className="chatgpt-account" aria-label="ChatGPT 账号">
      <div className="setting-row" data-testid="chatgpt-state">
        ChatGPT 账号：{s?.authenticated ? `已登录${s.accountIdHint ? `（${s.accountIdHint}）` : ''}` : '未登录'}
      </div>
      {login && (
        <div className="setting-row" data-testid="chatgpt-login">
          {login.userCode ? (
            <>
              在 <a href={login.verificationUrl} target="_blank" rel="noreferrer">{login.verificationUrl}</a> 输入设备码{' '}
              <strong data-testid="chatgpt-user-code">{login.userCode}</strong>
            </>
          ) : (
            '请在打开的浏览器窗口中完成登录'
          )}
        </div>
      )}
      <div className="button-row">
        <button type="button" className="secondary" disabled={action.busy || !!login} onClick={() => void start('browser')}>
          浏览器登录
        </button>
        <button type="button" className="secondary" disabled={action.busy || !!login} onClick={() => void start('device_code')}>
          设备码登录
        </button>
        {s?.authenticated && (
          <button type="button" className="secondary" disabled={action.busy} onClick={() => void logout()}>
            退出登录
          </button>
        )}
      </div>
      {notice && <div className="notice-text" role="status">{notice}</div>}
      <ErrorText text={action.error} />
    </div>
  );
}
