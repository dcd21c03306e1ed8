// What the page does with the updates of the social stream ("/api/social/events", event "update",
// each one cloud event {"type", "data"}): a friend's message counts as unread unless its chat is
// open and reloads that chat; group changes reload the groups; a burst of business-circle updates
// (a post with its images and reactions arrives as several) reloads the circle once, 180 ms after
// the first of them.
export const SOCIAL_EVENTS_PATH = '/api/social/events';
export const CIRCLE_RELOAD_DELAY_MS = 180;

export interface SocialUpdate {
  type: string;
  data: Record<string, unknown>;
}

export function parseSocialUpdate(text: string): SocialUpdate | null {
  try {
    const value: unknown = JSON.parse(text);
    if (!value || typeof value !== 'object') return null;
    const { type, data } = value as { type?: unknown; data?: unknown };
    if (typeof type !== 'string') return null;
    return { type, data: data && typeof data === 'object' && !Array.isArray(data) ? (data as Record<string, unknown>) : {} };
  } catch {
    return null;
  }
}

export interface SocialUpdateHandlers {
  reloadCircle: () => void;
  // A friend's message arrived (incoming) or one of the chairman's was delivered (friendUserId "").
  friendMessage: (friendUserId: string, incoming: boolean) => void;
  friendsChanged: () => void;
  // groupId "" when the update names none.
  groupChanged: (groupId: string) => void;
}

export interface Timers {
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

const textOf = (v: unknown) => (typeof v === 'string' ? v : '');

export class SocialUpdates {
  private circleTimer: unknown = null;

  constructor(
    private readonly handlers: SocialUpdateHandlers,
    private readonly timers: Timers = {
      setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
      clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
  ) {}

  receive(text: string): void {
    const update = parseSocialUpdate(text);
    if (!update) return;
    const { type, data } = update;
    if (type.startsWith('business_circle.')) {
      if (this.circleTimer !== null) return;
      this.circleTimer = this.timers.setTimeout(() => {
        this.circleTimer = null;
        this.handlers.reloadCircle();
      }, CIRCLE_RELOAD_DELAY_MS);
    } else if (type === 'friend_message.incoming') {
      const sender = data.sender && typeof data.sender === 'object' ? (data.sender as Record<string, unknown>) : {};
      this.handlers.friendMessage(textOf(sender.user_id), true);
    } else if (type === 'friend_message.delivered') {
      this.handlers.friendMessage('', false);
    } else if (type.startsWith('friend')) {
      this.handlers.friendsChanged();
    } else if (type.startsWith('social_group')) {
      this.handlers.groupChanged(textOf(data.group_id));
    }
  }

  close(): void {
    if (this.circleTimer !== null) this.timers.clearTimeout(this.circleTimer);
    this.circleTimer = null;
  }
}
