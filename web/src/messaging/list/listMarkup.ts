// How the list reads its messages' markup: the names and roles that mentions resolve to, a
// mention's click, a message's own embedded emoji, and whether a message mentions the viewer
// (each read once per message object).
import { useCallback, useMemo } from 'react';
import type { useTranslation } from '../../shell/i18n';
import { openExpressionTarget } from '../expressions/packs';
import { lookupUserName, mentionsViewer } from '../markup';
import type { MessageRecord } from '../records';
import type { MarkupContext } from '../render/markupContext';
import type { MessageIndex } from './rows';

export type ChannelMember = { user_id?: number; id?: number; username?: string; display_name?: string | null; nickname?: string | null };
export type ChannelRole = { id: number | string; name: string; color?: string | null };

export interface ListMarkupInputs {
  messages: readonly MessageRecord[];
  encrypted: boolean | undefined;
  channelMembers: readonly ChannelMember[] | undefined;
  channelRoles: readonly ChannelRole[] | undefined;
  embeddedEmoji: ((message: MessageRecord, reference: string) => string | null) | undefined;
  currentUserId: number | null;
  currentUserEmail: string | null | undefined;
  currentUserRoleIds: readonly string[] | undefined;
  index: MessageIndex;
  t: ReturnType<typeof useTranslation>['t'];
  onUserClick(userId: number): void;
}

/** The markup context of each message, and whether it mentions the viewer. */
export function useListMarkup({ messages, encrypted, channelMembers, channelRoles, embeddedEmoji, currentUserId, currentUserEmail, currentUserRoleIds, index, t, onUserClick }: ListMarkupInputs): {
  contextOf(m: MessageRecord): MarkupContext;
  mentioned(m: MessageRecord): boolean;
  /** What a row's drawing reads of these: the same values while nothing here changed. */
  inputs: readonly unknown[];
} {
  const namesVersion = index.namesVersion;
  const markdownContext = useMemo<MarkupContext>(() => {
    if (encrypted) return { suppressRemoteResources: true, mentionsAsText: true };
    void namesVersion;
    const names = new Map(index.names);
    for (const member of channelMembers ?? []) {
      const id = String(member.user_id ?? member.id ?? '');
      const n = (member.display_name || member.nickname || member.username || '').trim();
      if (id && n && !names.has(id)) names.set(id, n);
      if (member.username && n) names.set(member.username.toLowerCase(), n);
    }
    const roles = channelRoles ?? [];
    return {
      resolveUserName: (key) => names.get(key) ?? names.get(key.toLowerCase()) ?? lookupUserName(key),
      resolveRole: roles.length ? (id) => roles.find((r) => String(r.id) === id) ?? null : undefined,
      onMentionClick: (key) => {
        const id = /^\d+$/.test(key) ? Number(key) : (messages ?? []).find((m) => m.username?.toLowerCase() === key.toLowerCase())?.user_id;
        if (typeof id === 'number') onUserClick(id);
      },
      copyCodeLabel: t.app?.copy,
      spoilerRevealLabel: t.app?.spoilerReveal,
      packLinkLabel: (t as unknown as { emoji?: { packs?: { openByLink?: string } } }).emoji?.packs?.openByLink,
      onOpenExpression: openExpressionTarget,
    };
  }, [encrypted, namesVersion, index, channelMembers, channelRoles, t, onUserClick]);

  // A message's own embedded emoji: a context per message object, so the items' memo holds.
  const contexts = useMemo(() => new WeakMap<MessageRecord, MarkupContext>(), [markdownContext, embeddedEmoji]);
  const contextOf = (m: MessageRecord): MarkupContext => {
    if (!embeddedEmoji) return markdownContext;
    let context = contexts.get(m);
    if (!context) contexts.set(m, (context = { ...markdownContext, resolveEmbeddedEmoji: (reference) => embeddedEmoji(m, reference) }));
    return context;
  };

  const viewerName = currentUserId === null ? null : (index.usernames.get(currentUserId) ?? null);
  const isMentioned = useCallback(
    (m: MessageRecord) => {
      const replyTo = m.reply_to ?? (m.reply_to_id ? index.get(m.reply_to_id) : null);
      if (replyTo && m.is_bot !== false && typeof replyTo.content === 'string' && /^\/\w/.test(replyTo.content.trim())) return false;
      if (currentUserEmail && m.user_id !== currentUserId && mentionsViewer(m.content, { email: currentUserEmail, userId: currentUserId, username: viewerName }))
        return true;
      if (replyTo && replyTo.user_id === currentUserId && m.user_id !== currentUserId) return true;
      const roles = currentUserRoleIds ?? [];
      return roles.some((r) => typeof m.content === 'string' && m.content.includes(`<@&${r}>`));
    },
    [index, currentUserEmail, currentUserId, currentUserRoleIds, viewerName],
  );
  // Read once per message object (and again when the reply it answers comes or goes), not over
  // every mounted message's text on every render.
  const mentionCache = useMemo(() => new WeakMap<MessageRecord, { replyTo: MessageRecord | undefined; value: boolean }>(), [isMentioned]);
  const mentioned = (m: MessageRecord): boolean => {
    const replyTo = m.reply_to_id ? index.get(m.reply_to_id) : undefined;
    const known = mentionCache.get(m);
    if (known && known.replyTo === replyTo) return known.value;
    const value = isMentioned(m);
    mentionCache.set(m, { replyTo, value });
    return value;
  };
  return { contextOf, mentioned, inputs: [mentionCache, contexts, embeddedEmoji, markdownContext] };
}
