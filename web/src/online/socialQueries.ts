// The social reads as queries: the account's session always, the rest only while signed in.
import { useQuery } from '@tanstack/react-query';
import { socialApi } from '../api/social';

export const socialKeys = {
  all: ['social'] as const,
  session: ['social', 'session'] as const,
  friends: ['social', 'friends'] as const,
  friendRequests: ['social', 'friend-requests'] as const,
  friendMessages: (userId: string) => ['social', 'friend-messages', userId] as const,
  groups: ['social', 'groups'] as const,
  group: (id: string) => ['social', 'group', id] as const,
  groupInvitations: ['social', 'group-invitations'] as const,
  groupMessages: (id: string) => ['social', 'group-messages', id] as const,
  circle: (scope: string) => ['social', 'circle', scope] as const,
};

export const useSocialSession = () => useQuery({ queryKey: socialKeys.session, queryFn: ({ signal }) => socialApi.session(signal) });

export const useFriends = (enabled: boolean) =>
  useQuery({ queryKey: socialKeys.friends, queryFn: ({ signal }) => socialApi.friends(signal), enabled });

export const useGroups = (enabled: boolean) =>
  useQuery({ queryKey: socialKeys.groups, queryFn: ({ signal }) => socialApi.groups(signal), enabled });

export const useFriendRequests = (enabled: boolean) =>
  useQuery({ queryKey: socialKeys.friendRequests, queryFn: ({ signal }) => socialApi.friendRequests(signal), enabled });

export const useGroupInvitations = (enabled: boolean) =>
  useQuery({ queryKey: socialKeys.groupInvitations, queryFn: ({ signal }) => socialApi.groupInvitations(signal), enabled });

export const useFriendMessages = (userId: string) =>
  useQuery({ queryKey: socialKeys.friendMessages(userId), queryFn: ({ signal }) => socialApi.friendMessages(userId, signal) });

export const useGroup = (id: string) => useQuery({ queryKey: socialKeys.group(id), queryFn: ({ signal }) => socialApi.group(id, signal) });

export const useGroupMessages = (id: string) =>
  useQuery({ queryKey: socialKeys.groupMessages(id), queryFn: ({ signal }) => socialApi.groupMessages(id, signal) });

export const useCirclePosts = (scope: 'all' | 'partners') =>
  useQuery({ queryKey: socialKeys.circle(scope), queryFn: ({ signal }) => socialApi.circlePosts(scope, signal) });
