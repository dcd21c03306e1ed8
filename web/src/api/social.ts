// The online-social client: every call of the chairman's cloud account, friends, online groups and
// the business circle goes to the local social proxy under "/api/social", which adds the account's
// credentials; the page never talks to the cloud and never holds a token.
//
// Answers of the cloud pass through the proxy in the cloud's own form, so an error's text is its
// "error" when that is a string, else a "message" (the cloud also nests one inside "error"), else the
// one fixed text below; a body that is not JSON is never shown, as it may be a proxy's or a cloud's
// error page.
import { apiBase, type Fetch } from './request';

export const SOCIAL_PREFIX = '/api/social';
export const SOCIAL_UNAVAILABLE = '在线好友服务暂时不可用';

export function socialErrorMessage(body: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return SOCIAL_UNAVAILABLE;
  }
  if (!parsed || typeof parsed !== 'object') return SOCIAL_UNAVAILABLE;
  const { error, message } = parsed as { error?: unknown; message?: unknown };
  if (typeof error === 'string' && error.trim() !== '') return error;
  const nested = error && typeof error === 'object' ? (error as { message?: unknown }).message : undefined;
  if (typeof nested === 'string' && nested.trim() !== '') return nested;
  if (typeof message === 'string' && message.trim() !== '') return message;
  return SOCIAL_UNAVAILABLE;
}

// A refused social call, with the status it was answered with (0: no answer).
export class SocialError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

export async function socialRequest<T>(path: string, init: RequestInit = {}, fetchImpl: Fetch = fetch): Promise<T> {
  const headers = new Headers(init.headers);
  if (!(init.body instanceof FormData) && !headers.has('content-type')) headers.set('content-type', 'application/json');
  let response: Response;
  try {
    response = await fetchImpl(apiBase + SOCIAL_PREFIX + path, { ...init, headers, credentials: 'omit' });
  } catch {
    throw new SocialError(SOCIAL_UNAVAILABLE, 0);
  }
  const text = await response.text();
  if (!response.ok) throw new SocialError(socialErrorMessage(text), response.status);
  if (text.trim() === '') return undefined as T;
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new SocialError(SOCIAL_UNAVAILABLE, response.status);
  }
}

const send = (method: string, body?: unknown): RequestInit => ({ method, body: body === undefined ? undefined : JSON.stringify(body) });
const segment = (id: string) => encodeURIComponent(id);

// ---- What the page reads of the cloud's records. The cloud writes snake_case records; a member the
// page does not find reads as empty, so a record of a newer cloud never breaks the screen.

type Loose = Record<string, unknown>;
const obj = (v: unknown): Loose => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Loose) : {});
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const first = (...values: unknown[]): string => values.map(str).find((s) => s !== '') ?? '';
const data = (answer: unknown): Loose => obj(obj(answer).data);

export interface SocialProfile {
  userId: string;
  displayName: string;
  appearance: string;
  online: boolean;
}

// A person as the cloud names them: at the top of the record or inside its "profile".
export function readProfile(v: unknown): SocialProfile {
  const o = obj(v);
  const p = obj(o.profile);
  return {
    userId: first(o.user_id, p.user_id, o.friend_user_id, o.id),
    displayName: first(o.display_name, p.display_name, o.nickname, p.nickname, o.name, o.email),
    appearance: first(o.chairman_appearance, p.chairman_appearance),
    online: o.online === true || p.online === true,
  };
}

export interface AccountSession {
  loggedIn: boolean;
  userId: string;
  displayName: string;
  email: string;
}

export function readSession(answer: unknown): AccountSession {
  const d = data(answer);
  const user = obj(d.user);
  const profile = obj(d.profile);
  return {
    loggedIn: d.loggedIn === true,
    userId: str(user.id),
    displayName: first(profile.display_name, profile.nickname, user.display_name, user.email),
    email: str(user.email),
  };
}

export interface SocialRequestItem {
  id: string;
  from: SocialProfile;
  title: string;
}

export function readFriendRequests(answer: unknown): SocialRequestItem[] {
  const d = data(answer);
  return list(d.friend_requests ?? d.requests ?? d.items).map((item) => {
    const o = obj(item);
    return { id: str(o.id), from: readProfile(o.from ?? o.requester ?? o.sender ?? o.from_user ?? o), title: str(o.message) };
  }).filter((r) => r.id !== '');
}

export function readGroupInvitations(answer: unknown): SocialRequestItem[] {
  const d = data(answer);
  return list(d.invitations ?? d.group_invitations ?? d.items).map((item) => {
    const o = obj(item);
    const group = obj(o.group);
    return { id: str(o.id), from: readProfile(o.inviter ?? o.from ?? o.sender), title: first(group.name, o.group_name) };
  }).filter((r) => r.id !== '');
}

export interface SocialGroup {
  id: string;
  name: string;
  members: (SocialProfile & { role: string })[];
}

export function readGroup(v: unknown): SocialGroup {
  const o = obj(v);
  return {
    id: str(o.id),
    name: first(o.name, o.id),
    members: list(o.members).map((m) => ({ ...readProfile(m), role: str(obj(m).role) })),
  };
}

export interface SocialAttachment {
  id: string;
  kind: string;
  name: string;
  // The local content address, or '' when the record named another.
  contentURL: string;
}

export interface SocialMessage {
  id: string;
  direction: string;
  senderName: string;
  content: string;
  attachments: SocialAttachment[];
  status: string;
  createdAt: string;
}

// The only attachment address the page loads: the local content path of one attachment.
const ATTACHMENT_CONTENT_PATH = /^\/api\/social\/attachments\/[A-Za-z0-9_-][A-Za-z0-9._~-]*\/content$/;

export function readAttachment(v: unknown): SocialAttachment {
  const o = obj(v);
  const contentURL = str(o.content_url);
  return { id: str(o.id), kind: str(o.kind), name: str(o.name), contentURL: ATTACHMENT_CONTENT_PATH.test(contentURL) ? contentURL : '' };
}

export function readMessages(answer: unknown): SocialMessage[] {
  return list(data(answer).messages).map((m) => {
    const o = obj(m);
    return {
      id: str(o.id),
      direction: str(o.direction),
      senderName: str(o.sender_name),
      content: str(o.content),
      attachments: list(o.attachments).map(readAttachment).filter((a) => a.id !== ''),
      status: str(o.status),
      createdAt: str(o.created_at),
    };
  });
}

export interface CircleComment {
  id: string;
  author: string;
  content: string;
}

export interface CirclePost {
  id: string;
  author: string;
  content: string;
  createdAt: string;
  // Only addresses of the local proxy; the others were dropped.
  images: string[];
  likes: number;
  dislikes: number;
  myReaction: string;
  mine: boolean;
  comments: CircleComment[];
}

// An image address the page may load: exactly the local proxy's form for one circle image,
// "/api/social/business-circle/images/{id}/content", so nothing leaves this origin and no dot or
// escaped segment can lead the browser to another path of it.
const CIRCLE_IMAGE_PATH = /^\/api\/social\/business-circle\/images\/[A-Za-z0-9_-][A-Za-z0-9._~-]*\/content$/;

export function circleImageURL(v: unknown): string {
  const o = obj(v);
  const url = typeof v === 'string' ? v : first(o.url, o.content_url);
  return CIRCLE_IMAGE_PATH.test(url) ? url : '';
}

function author(v: Loose): string {
  const a = obj(v.author ?? v.agent ?? v.user);
  const company = obj(v.company ?? a.company);
  const name = first(a.display_name, a.name, v.author_name);
  const from = first(company.name, v.company_name);
  return from && name ? `${name} · ${from}` : name || from;
}

export function readPosts(answer: unknown): { posts: CirclePost[]; nextCursor: string } {
  const d = data(answer);
  const posts = list(d.posts ?? d.items).map((p) => {
    const o = obj(p);
    const reactions = obj(o.reactions);
    return {
      id: str(o.id),
      author: author(o),
      content: str(o.content),
      createdAt: str(o.created_at),
      images: list(o.images).map(circleImageURL).filter((u) => u !== ''),
      likes: num(o.like_count ?? reactions.like),
      dislikes: num(o.dislike_count ?? reactions.dislike),
      myReaction: first(o.my_reaction, o.viewer_reaction),
      mine: o.is_mine === true || o.mine === true,
      comments: list(o.comments).map((c) => {
        const co = obj(c);
        return { id: str(co.id), author: author(co), content: str(co.content) };
      }),
    };
  });
  return { posts: posts.filter((p) => p.id !== ''), nextCursor: str(d.next_cursor) };
}

// ---- The calls.

export interface LoginForm {
  email: string;
  password: string;
}

export interface RegisterForm extends LoginForm {
  displayName: string;
  appearance: string;
}

// The name under which this desktop signs in, so the chairman can tell the devices apart.
export const DEVICE_NAME = 'Velmar 桌面端';

export const socialApi = {
  session: (signal?: AbortSignal) => socialRequest<unknown>('/session', { signal }).then(readSession),
  login: (form: LoginForm) =>
    socialRequest<unknown>('/auth/login', send('POST', { email: form.email, password: form.password, device_name: DEVICE_NAME })),
  register: (form: RegisterForm) =>
    socialRequest<unknown>(
      '/auth/register',
      send('POST', {
        email: form.email,
        password: form.password,
        device_name: DEVICE_NAME,
        display_name: form.displayName,
        chairman_appearance: form.appearance,
      }),
    ),
  logout: () => socialRequest<void>('/auth/logout', { method: 'POST' }),

  friends: (signal?: AbortSignal) =>
    socialRequest<unknown>('/friends', { signal }).then((a) => list(data(a).friends ?? data(a).items).map(readProfile).filter((f) => f.userId !== '')),
  friendCandidates: (nickname: string) =>
    socialRequest<unknown>(`/friend-candidates?nickname=${encodeURIComponent(nickname)}`).then((a) =>
      list(data(a).candidates ?? data(a).users ?? data(a).items).map(readProfile).filter((f) => f.userId !== ''),
    ),
  friendRequests: (signal?: AbortSignal) => socialRequest<unknown>('/friend-requests', { signal }).then(readFriendRequests),
  requestFriend: (userId: string) => socialRequest<unknown>('/friend-requests', send('POST', { to_user_id: userId })),
  decideFriendRequest: (id: string, decision: 'accept' | 'reject') =>
    socialRequest<unknown>(`/friend-requests/${segment(id)}/${decision}`, send('POST', {})),
  removeFriend: (userId: string) => socialRequest<unknown>(`/friends/${segment(userId)}`, { method: 'DELETE' }),
  friendMessages: (userId: string, signal?: AbortSignal) =>
    socialRequest<unknown>(`/friends/${segment(userId)}/messages`, { signal }).then(readMessages),
  sendFriendMessage: (userId: string, content: string, attachmentIds: string[]) =>
    socialRequest<unknown>(`/friends/${segment(userId)}/messages`, send('POST', { id: crypto.randomUUID(), content, attachment_ids: attachmentIds })),
  // A file for a friend's or a group's next message: kept on this machine and handed to the cloud;
  // the message then names the record's ID.
  uploadAttachment: (targetType: 'friend' | 'group', targetId: string, file: File) => {
    const form = new FormData();
    form.append('id', crypto.randomUUID());
    form.append('target_type', targetType);
    form.append('target_id', targetId);
    form.append('file', file, file.name);
    return socialRequest<unknown>('/attachments', { method: 'POST', body: form }).then((a) => readAttachment(data(a).attachment));
  },

  groups: (signal?: AbortSignal) =>
    socialRequest<unknown>('/groups', { signal }).then((a) => list(data(a).groups ?? data(a).items).map(readGroup).filter((g) => g.id !== '')),
  group: (id: string, signal?: AbortSignal) => socialRequest<unknown>(`/groups/${segment(id)}`, { signal }).then((a) => readGroup(data(a).group)),
  createGroup: (name: string) => socialRequest<unknown>('/groups', send('POST', { name })),
  groupInvitations: (signal?: AbortSignal) => socialRequest<unknown>('/group-invitations', { signal }).then(readGroupInvitations),
  decideGroupInvitation: (id: string, decision: 'accept' | 'reject') =>
    socialRequest<unknown>(`/group-invitations/${segment(id)}/${decision}`, send('POST', {})),
  groupMessages: (id: string, signal?: AbortSignal) =>
    socialRequest<unknown>(`/groups/${segment(id)}/messages`, { signal }).then(readMessages),
  sendGroupMessage: (id: string, content: string, attachmentIds: string[]) =>
    socialRequest<unknown>(`/groups/${segment(id)}/messages`, send('POST', { id: crypto.randomUUID(), content, attachment_ids: attachmentIds })),

  circlePosts: (scope: 'all' | 'partners', signal?: AbortSignal) =>
    socialRequest<unknown>(`/business-circle/posts?scope=${scope}&sort=latest`, { signal }).then(readPosts),
  uploadCircleImage: (id: string, file: File) => {
    const form = new FormData();
    form.append('id', id);
    form.append('file', file, file.name);
    return socialRequest<unknown>('/business-circle/images', { method: 'POST', body: form });
  },
  publishPost: (content: string, imageIds: string[]) =>
    socialRequest<unknown>('/business-circle/posts', send('POST', { id: crypto.randomUUID(), content, image_ids: imageIds })),
  comment: (postId: string, content: string) =>
    socialRequest<unknown>(`/business-circle/posts/${segment(postId)}/comments`, send('POST', { id: crypto.randomUUID(), content })),
  react: (kind: 'post' | 'comment', id: string, reaction: 'like' | 'dislike' | 'none') =>
    reaction === 'none'
      ? socialRequest<unknown>(`/business-circle/reactions/${kind}/${segment(id)}`, { method: 'DELETE' })
      : socialRequest<unknown>(`/business-circle/reactions/${kind}/${segment(id)}`, send('PUT', { reaction })),
  deletePost: (id: string) => socialRequest<unknown>(`/business-circle/posts/${segment(id)}`, { method: 'DELETE' }),
};
