// The chairman's cloud account: signed in, who it is and the sign-out; else the login, or the
// registration with a display name and the chairman's appearance. The password stays in its field
// and goes out only in the sign-in request.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { socialApi, type AccountSession } from '../api/social';
import { CHAIRMAN_APPEARANCES } from '../setup/setupStep';
import { AppearancePicker } from '../ui/AppearancePicker';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { socialKeys } from './socialQueries';

export function CloudAccount({ session }: { session: AccountSession }) {
  const queryClient = useQueryClient();
  const action = useAction();
  const [mode, setMode] = useState<'login' | 'register'>('login');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [displayName, setDisplayName] = useState('');
  const [appearance, setAppearance] = useState(CHAIRMAN_APPEARANCES[0]);
  // Whatever the account saw belongs to it alone: a sign-in or sign-out reads everything again.
  const changed = () => queryClient.resetQueries({ queryKey: socialKeys.all });

  if (session.loggedIn) {
    return (
      <div className="cloud-account" data-signed-in="true">
        <span className="account-name">{session.displayName || session.email || '在线账号'}</span>
        <button type="button" className="secondary" disabled={action.busy} onClick={() => void action.run(socialApi.logout).then(changed)}>
          退出登录
        </button>
        <ErrorText text={action.error} />
      </div>
    );
  }

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const done = await action.run(() =>
      mode === 'login' ? socialApi.login({ email, password }) : socialApi.register({ email, password, displayName, appearance }),
    );
    if (done !== undefined) {
      setPassword('');
      await changed();
    }
  };
  return (
    <form className="cloud-account" aria-label={mode === 'login' ? '登录在线账号' : '注册在线账号'} data-signed-in="false" onSubmit={submit}>
      <div className="account-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={mode === 'login'} onClick={() => setMode('login')}>
          登录
        </button>
        <button type="button" role="tab" aria-selected={mode === 'register'} onClick={() => setMode('register')}>
          注册
        </button>
      </div>
      <input name="email" type="email" placeholder="邮箱" autoComplete="username" value={email} onChange={(e) => setEmail(e.target.value)} required />
      <input
        name="password"
        type="password"
        placeholder="密码"
        autoComplete={mode === 'login' ? 'current-password' : 'new-password'}
        value={password}
        onChange={(e) => setPassword(e.target.value)}
        required
      />
      {mode === 'register' && (
        <>
          <input name="displayName" placeholder="显示名称" value={displayName} onChange={(e) => setDisplayName(e.target.value)} required />
          <AppearancePicker label="董事长形象" options={CHAIRMAN_APPEARANCES} value={appearance} onChange={setAppearance} />
        </>
      )}
      <button type="submit" disabled={action.busy}>
        {mode === 'login' ? '登录' : '注册'}
      </button>
      <ErrorText text={action.error} />
    </form>
  );
}
