import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clampPanelWidth, rememberSidePanelWidths, SIDE_PANEL_WIDTHS_KEY, sidePanelWidths } from '../communication/sidePanelWidths';
import { clearFriendUnread, countFriendMessage, friendUnread, friendUnreadKey } from './friendUnread';
import { CIRCLE_RELOAD_DELAY_MS, SocialUpdates } from './socialStream';

function memoryStore(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
  };
}

describe('SocialUpdates', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const handlers = () => ({ reloadCircle: vi.fn(), friendMessage: vi.fn(), friendsChanged: vi.fn(), groupChanged: vi.fn() });
  const event = (type: string, data: unknown = {}) => JSON.stringify({ type, data });

  it('reloads the circle once for a burst, 180 ms after its first update', () => {
    const h = handlers();
    const updates = new SocialUpdates(h);
    for (const type of ['business_circle.post_created', 'business_circle.reaction_changed', 'business_circle.comment_created']) updates.receive(event(type));
    vi.advanceTimersByTime(CIRCLE_RELOAD_DELAY_MS - 1);
    expect(h.reloadCircle).not.toHaveBeenCalled();
    updates.receive(event('business_circle.post_deleted'));
    vi.advanceTimersByTime(1);
    expect(h.reloadCircle).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10 * CIRCLE_RELOAD_DELAY_MS);
    expect(h.reloadCircle).toHaveBeenCalledTimes(1);
    // A later update is a new burst.
    updates.receive(event('business_circle.post_created'));
    vi.advanceTimersByTime(CIRCLE_RELOAD_DELAY_MS);
    expect(h.reloadCircle).toHaveBeenCalledTimes(2);
  });

  it('a closed stream reloads nothing more', () => {
    const h = handlers();
    const updates = new SocialUpdates(h);
    updates.receive(event('business_circle.post_created'));
    updates.close();
    vi.advanceTimersByTime(CIRCLE_RELOAD_DELAY_MS * 2);
    expect(h.reloadCircle).not.toHaveBeenCalled();
  });

  it.each([
    [event('friend_message.incoming', { id: 'm1', sender: { user_id: 'u2' } }), 'friendMessage', ['u2', true]],
    [event('friend_message.delivered', { id: 'm1' }), 'friendMessage', ['', false]],
    [event('friend_request.created', {}), 'friendsChanged', []],
    [event('social_group.message_incoming', { group_id: 'g1' }), 'groupChanged', ['g1']],
    [event('social_group.updated', { group_id: 'g2' }), 'groupChanged', ['g2']],
  ] as const)('%s', (payload, handler, args) => {
    const h = handlers();
    new SocialUpdates(h).receive(payload);
    expect(h[handler]).toHaveBeenCalledWith(...args);
    const others = Object.entries(h).filter(([name]) => name !== handler);
    for (const [, fn] of others) expect(fn).not.toHaveBeenCalled();
  });

  it.each(['not json', '[]', '{"data":{}}', event('social_attachment.updated', { attachment_id: 'a' })])('ignores %j', (payload) => {
    const h = handlers();
    new SocialUpdates(h).receive(payload);
    vi.advanceTimersByTime(CIRCLE_RELOAD_DELAY_MS);
    for (const fn of Object.values(h)) expect(fn).not.toHaveBeenCalled();
  });
});

describe('side panel widths', () => {
  it.each([
    [undefined, { sidebar: 260, details: 280 }],
    ['not json', { sidebar: 260, details: 280 }],
    ['[300]', { sidebar: 260, details: 280 }],
    ['{"sidebar":333}', { sidebar: 333, details: 280 }],
    ['{"sidebar":10,"details":9999}', { sidebar: 200, details: 480 }],
    ['{"sidebar":"300","details":301.6}', { sidebar: 260, details: 302 }],
  ])('stored %j reads %j', (stored, want) => {
    const store = memoryStore(stored === undefined ? {} : { [SIDE_PANEL_WIDTHS_KEY]: stored });
    expect(sidePanelWidths(store)).toEqual(want);
  });

  it('keeps both panels in one JSON value', () => {
    const store = memoryStore();
    rememberSidePanelWidths(store, { sidebar: 300, details: 250 });
    expect(JSON.parse(store.items.get(SIDE_PANEL_WIDTHS_KEY)!)).toEqual({ sidebar: 300, details: 250 });
    expect(sidePanelWidths(store)).toEqual({ sidebar: 300, details: 250 });
    expect(clampPanelWidth('sidebar', Number.NaN)).toBe(260);
  });
});

describe('friend unread counters', () => {
  it('count per account and friend under their own keys, and clear', () => {
    const store = memoryStore();
    expect(countFriendMessage(store, 'me', 'u2')).toBe(1);
    expect(countFriendMessage(store, 'me', 'u2')).toBe(2);
    countFriendMessage(store, 'other', 'u2');
    expect(store.items.get('velmar-friend-unread:me:u2')).toBe('2');
    expect(friendUnreadKey('me', 'u2')).toBe('velmar-friend-unread:me:u2');
    expect(friendUnread(store, 'other', 'u2')).toBe(1);
    clearFriendUnread(store, 'me', 'u2');
    expect(friendUnread(store, 'me', 'u2')).toBe(0);
    expect(friendUnread(store, 'other', 'u2')).toBe(1);
  });

  it.each(['-3', 'x', '1.5', ''])('a stored %j counts none', (value) => {
    expect(friendUnread(memoryStore({ 'velmar-friend-unread:me:u2': value }), 'me', 'u2')).toBe(0);
  });
});
