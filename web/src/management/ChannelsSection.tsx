// Remote office: the Weixin bot with its QR login and its owner (the sender waiting for the
// chairman's confirmation, or an ID he types), the defaults for chats that are not bound to a
// conversation yet, and this machine's binding to the cloud company that the phone app reaches.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { channelsApi, type ChannelConnection, type ChannelSettings, type NodeBinding } from '../api/channels';
import { useCompany, useConversations } from '../api/queries';
import { ErrorText } from '../ui/ErrorText';
import { SavedField } from '../ui/SavedField';
import { useAction } from '../ui/useAction';
import { useMergedSave } from '../ui/useMergedSave';
import { usePoll } from '../ui/usePoll';
import { bindingPollMs, WEIXIN_LOGIN_POLL_MS, weixinLoginPending, weixinOwnerView } from './polls';

const channelsKey = ['channels'] as const;
const channelSettingsKey = ['channels', 'settings'] as const;
const bindingKey = ['cloud', 'node-binding'] as const;

export function ChannelsSection() {
  return (
    <div className="settings-form">
      <WeixinChannel />
      <ChannelDefaults />
      <CloudBinding />
    </div>
  );
}

function WeixinChannel() {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: channelsKey, queryFn: ({ signal }) => channelsApi.channels(signal) });
  const weixin = query.data?.find((c) => c.id === 'weixin') ?? query.data?.[0];
  const [loginMessage, setLoginMessage] = useState('');
  const action = useAction();
  const stored = (channel: ChannelConnection | undefined) => {
    if (channel) queryClient.setQueryData<ChannelConnection[]>(channelsKey, (list) => [channel, ...(list ?? []).filter((c) => c.id !== channel.id)]);
  };

  usePoll(
    async () => {
      const polled = await action.run(() => channelsApi.pollWeixinLogin());
      if (!polled) return;
      stored(polled.channel);
      setLoginMessage(polled.status.message ?? '');
    },
    weixinLoginPending(weixin) ? WEIXIN_LOGIN_POLL_MS : null,
  );

  if (!weixin) return <ErrorText text={query.error?.message ?? ''} />;
  const connected = weixin.status === 'connected';
  return (
    <fieldset className="settings-group" aria-label="微信" data-channel-status={weixin.status}>
      <legend>{weixin.label || '微信'}</legend>
      <div className="setting-row" data-testid="weixin-detail">{weixin.detail}</div>
      {weixin.status === 'pending' && weixin.qrUrl && <img className="qr-code" src={weixin.qrUrl} alt="微信登录二维码" width={200} height={200} />}
      {loginMessage && <div className="muted">{loginMessage}</div>}
      {connected && <WeixinOwner />}
      <div className="button-row">
        {!connected && (
          <button
            type="button"
            className="secondary"
            disabled={action.busy}
            onClick={() => {
              setLoginMessage('');
              void action.run(() => channelsApi.connectWeixin()).then(stored);
            }}
          >
            {weixin.status === 'pending' ? '刷新二维码' : '连接微信'}
          </button>
        )}
        {weixin.status !== 'disconnected' && (
          <button type="button" className="secondary" disabled={action.busy} onClick={() => void action.run(() => channelsApi.disconnectWeixin()).then(stored)}>
            断开微信
          </button>
        )}
      </div>
      <ErrorText text={action.error} />
    </fieldset>
  );
}

// Only the owner's messages run; a login that named nobody waits for the chairman here.
function WeixinOwner() {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: channelSettingsKey, queryFn: ({ signal }) => channelsApi.settings(signal) });
  const action = useAction();
  const view = weixinOwnerView(query.data);
  usePoll(() => query.refetch(), view.pollMs);
  const name = (userId: string) => {
    if (!userId.trim()) return;
    void action.run(() => channelsApi.nameWeixinOwner(userId)).then((saved) => saved && queryClient.setQueryData(channelSettingsKey, saved));
  };
  if (!query.data) return <ErrorText text={query.error?.message ?? ''} />;
  return (
    <div data-testid="weixin-owner" data-waiting-sender={view.waiting}>
      <div className="setting-row" data-testid="weixin-owner-text">{view.text}</div>
      {view.waiting && (
        <div className="button-row">
          <button type="button" className="secondary" disabled={action.busy} onClick={() => name(view.waiting)}>
            确认是我本人
          </button>
        </div>
      )}
      <SavedField label="董事长的微信用户 ID" name="weixinOwner" stored={view.owner} onSave={name} />
      <ErrorText text={action.error} />
    </div>
  );
}

function ChannelDefaults() {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: channelSettingsKey, queryFn: ({ signal }) => channelsApi.settings(signal) });
  const conversations = useConversations().data ?? [];
  const action = useAction();
  const stored = query.data;
  const { save, current } = useMergedSave<ChannelSettings>(
    stored,
    (next) => action.run(() => channelsApi.saveSettings(next)),
    (saved) => queryClient.setQueryData(channelSettingsKey, saved),
  );
  if (!stored) return <ErrorText text={query.error?.message ?? ''} />;
  return (
    <fieldset className="settings-group" aria-label="新聊天的默认去处">
      <legend>新聊天的默认去处</legend>
      <SavedField label="默认工作目录" name="channelWorkspace" stored={stored.defaultWorkspacePath} onSave={(defaultWorkspacePath) => void save({ defaultWorkspacePath })} />
      <label>
        默认会话
        <select aria-label="默认会话" value={current?.defaultConversationId ?? ''} onChange={(e) => void save({ defaultConversationId: e.target.value })}>
          <option value="">不指定</option>
          {stored.defaultConversationId && !conversations.some((c) => c.id === stored.defaultConversationId) && (
            <option value={stored.defaultConversationId}>{stored.defaultConversationId}</option>
          )}
          {conversations.map((c) => (
            <option key={c.id} value={c.id}>
              {c.title}
            </option>
          ))}
        </select>
      </label>
      <SavedField label="默认员工" name="channelAgent" stored={stored.defaultAgentId} onSave={(defaultAgentId) => void save({ defaultAgentId })} />
      <ErrorText text={action.error} />
    </fieldset>
  );
}

function CloudBinding() {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: bindingKey, queryFn: ({ signal }) => channelsApi.binding(signal) });
  const company = useCompany().data;
  // A failed poll ends the polling; the chairman starts again.
  const [pollFailed, setPollFailed] = useState(false);
  const action = useAction();
  const binding = query.data;
  const stored = (next: NodeBinding | undefined) => {
    if (!next) return;
    setPollFailed(false);
    queryClient.setQueryData(bindingKey, next);
  };

  usePoll(
    async () => {
      const next = await action.run(() => channelsApi.pollBinding(), () => setPollFailed(true));
      if (next) queryClient.setQueryData(bindingKey, next);
    },
    binding?.status === 'pending' && !pollFailed ? bindingPollMs(binding) : null,
  );

  if (!binding) return <ErrorText text={query.error?.message ?? ''} />;
  const connected = binding.status === 'connected';
  return (
    <fieldset className="settings-group" aria-label="云端公司" data-binding-status={binding.status}>
      <legend>云端公司</legend>
      <div className="setting-row" data-testid="binding-message">{binding.message}</div>
      {connected && binding.company && <div className="setting-row">已连接：{binding.company.name}</div>}
      {binding.status === 'pending' && binding.qrUrl && <img className="qr-code" src={binding.qrUrl} alt="云端连接二维码" width={200} height={200} />}
      <div className="button-row">
        {!connected && (
          <button type="button" className="secondary" disabled={action.busy} onClick={() => void action.run(() => channelsApi.startBinding(company?.name ?? '')).then(stored)}>
            {binding.status === 'pending' ? '重新生成二维码' : '连接云端公司'}
          </button>
        )}
        {connected && (
          <button type="button" className="secondary" disabled={action.busy} onClick={() => void action.run(() => channelsApi.reconnectDevice()).then(stored)}>
            重新连接手机
          </button>
        )}
      </div>
      <ErrorText text={action.error} />
    </fieldset>
  );
}
