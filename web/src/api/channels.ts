// Calls of remote office: the Weixin channel with its QR login, the defaults for chats not bound
// yet, and the binding of this machine to a cloud company.
import { jsonBody, request } from './request';

// The public form of the Weixin connection: never its token.
export interface ChannelConnection {
  id: string;
  label: string;
  status: 'disconnected' | 'pending' | 'connected' | 'error' | string;
  detail: string;
  qrUrl: string;
  qrPayload: string;
  updatedAt: string;
}

export interface LoginPollState {
  status: string;
  message?: string;
}

export interface ChannelSettings {
  defaultWorkspacePath: string;
  defaultConversationId: string;
  defaultAgentId: string;
}

// The settings as the server answers them: besides the defaults, who may drive agents from a chat.
// The owner and the waiting sender are read-only here; only nameWeixinOwner changes them.
export interface ChannelSettingsState extends ChannelSettings {
  allowedSenderIds?: string[] | null;
  ownerUserId?: string;
  // The first sender of a login that named no owner, until the chairman names one.
  waitingSenderId?: string;
}

export interface NodeBinding {
  status: 'disconnected' | 'pending' | 'expired' | 'connected' | string;
  online: boolean;
  serverUrl?: string;
  pairingPayload?: string;
  qrUrl?: string;
  expiresAt?: string;
  pollInterval?: number;
  company?: { id: string; name: string };
  node?: { id: string; displayName: string };
  message: string;
}

type Channel = { channel: ChannelConnection };

export const channelsApi = {
  channels: (signal?: AbortSignal) =>
    request<{ channels: ChannelConnection[] | null }>('/api/channels', { signal }).then((r) => r.channels ?? []),
  // An empty token asks for a QR login.
  connectWeixin: () => request<Channel>('/api/channels/weixin/connect', jsonBody('POST', { bot_token: '' })).then((r) => r.channel),
  disconnectWeixin: () => request<Channel>('/api/channels/weixin/disconnect', jsonBody('POST', {})).then((r) => r.channel),
  pollWeixinLogin: () =>
    request<{ channel: ChannelConnection; status: LoginPollState }>('/api/channels/weixin/poll-login', jsonBody('POST', {})),
  settings: (signal?: AbortSignal) => request<ChannelSettingsState>('/api/channels/settings', { signal }),
  saveSettings: (s: ChannelSettings) => request<ChannelSettingsState>('/api/channels/settings', jsonBody('PUT', s)),
  // The chairman confirms the waiting sender, or names the ID he typed.
  nameWeixinOwner: (userId: string) => request<ChannelSettingsState>('/api/channels/weixin/owner', jsonBody('POST', { userId })),

  binding: (signal?: AbortSignal) => request<NodeBinding>('/api/cloud/node-binding', { signal }),
  startBinding: (companyName: string) => request<NodeBinding>('/api/cloud/node-binding', jsonBody('POST', { companyName })),
  reconnectDevice: () => request<NodeBinding>('/api/cloud/node-binding/device-reconnect', jsonBody('POST', {})),
  pollBinding: () => request<NodeBinding>('/api/cloud/node-binding/poll', jsonBody('POST', {})),
};

export const desktopPetApi = {
  open: () => request<unknown>('/api/desktop-pet/open', jsonBody('POST', {})),
};
