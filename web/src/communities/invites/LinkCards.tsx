// The cards below a message for its invite codes, page names and links to a channel: what the
// code or page leads to with one button, and the linked channel with its guild, who is in a voice
// channel, or the linked message. Previews come through the invite preview cache.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { getApiUrl } from '../../shell/api/addresses';
import { api } from '../../shell/api/api';
import { useDictionaryText } from '../../shell/api/deps';
import { subscriberCount } from '../publics/publicRules';
import { withoutTrailingSlash } from '../../shell/api/hosts';
import { getToken } from '../../shell/api/requestCore';
import { sessionSet } from '../../shell/core/storage';
import { translate, useTranslation } from '../../shell/i18n';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import {
  ALREADY_MEMBER,
  getSharedChannelPreview,
  joinByInviteCode,
  joinGuild,
  openDmByAddress,
  type LinkPreview,
} from '../../shell/invite/communityApi';
import { PENDING_INVITE_CODE_KEY, PENDING_SLUG_KEY } from '../../shell/invite/pending';
import { SHARED_CHANNEL_EVENT, parseInviteCodeTarget, rememberPendingSharedChannel, shareLinkHashPath, shareLinkKey, type ShareLink } from '../../shell/links/shareLinks';
import { getKnownOtherHostGuilds, openSavedHostGuild, readSavedSharedChannel, type HostGuildItem } from '../../shell/otherHosts';
import { openDirectChat } from '../../messaging/chatCounts';
import type { MessageLinkCards } from '../../messaging/linkCards';
import { getGuildState, subscribeGuildState } from '../guildStore';
import { VOICE_ACTIVITY_EVENT } from '../voiceTracker';
import { cachedInvitePreview, cachedSlugPreview, getCachedInvitePreview, invitePreviewKey } from './inviteCache';
import { resolveUserAddress, USER_ADDRESS } from './userAddress';
import { CardFile } from './CardFile';
import { openJoinedGuild } from './InviteLayer';
import { membersCountKey } from './memberCount';
import './invites.css';
import { isRecord } from '../../shell/core/isRecord';

type Json = Record<string, unknown>;
type Id = number | string;

export const VOICE_REFRESH_MS = 15_000;
export const VOICE_AVATARS_SHOWN = 5;

const messageOf = (e: unknown) => (e instanceof Error ? e.message : '');
const statusOf = (e: unknown) => (e as { status?: number } | null)?.status;
const sameHost = (host: { hostname?: unknown; login?: unknown } | null | undefined, name: string) =>
  !!host && [host.hostname, host.login].some((n) => typeof n === 'string' && n.toLowerCase() === name.toLowerCase());
const sessionNow = () => `${getApiUrl()}|${getToken() ?? ''}`;
const goHome = () => {
  window.location.hash = '/';
};

function useGuildIds(): Id[] {
  const guilds = useSyncExternalStore(subscribeGuildState, () => getGuildState().guilds);
  return guilds.map((g) => g.id);
}

/** Whether the current host's manifest names this host; one read per host and session. */
const manifestChecks = new Map<string, Promise<boolean>>();
function currentHostNamed(host: string): Promise<boolean> {
  const key = `${sessionNow()}|${host.toLowerCase()}`;
  let check = manifestChecks.get(key);
  if (!check) {
    check = fetch(`${getApiUrl()}/federation/v1/manifest`)
      .then((r) => (r.ok ? r.json() : null))
      .then((m) => sameHost(m, host))
      .catch(() => false);
    manifestChecks.set(key, check);
  }
  return check;
}

function Avatar({ url, name, large }: { url?: unknown; name: string; large?: boolean }) {
  return <span className={`invites-avatar${large ? ' invites-avatar--large' : ''}`}>{typeof url === 'string' && url ? <img src={url} alt="" /> : name.charAt(0).toUpperCase()}</span>;
}

export function InviteCard({ kind, text, guildIds }: { kind: 'code' | 'slug'; text: string; guildIds: Id[] }) {
  const t = useDictionaryText();
  const key = invitePreviewKey(kind, text);
  const cached = getCachedInvitePreview<LinkPreview>(key);
  const [preview, setPreview] = useState<LinkPreview | null | undefined>(cached);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const signedIn = !!getToken();

  useEffect(() => {
    if (cached !== undefined && cached !== null) return;
    let live = true;
    const start = sessionNow();
    (async () => {
      let found: LinkPreview | null = kind === 'code' ? ((await cachedInvitePreview(text)) as LinkPreview | null) : await cachedSlugPreview(text);
      if (!found && kind === 'slug') found = await resolveUserAddress(text);
      if (live) setPreview(sessionNow() === start ? found : null);
    })();
    return () => {
      live = false;
    };
  }, [key]);

  if (preview === undefined) return <div className="invites-card invites-card--loading" aria-busy="true" />;
  const route = kind === 'code' ? `#/invite/${encodeURIComponent(text)}` : `#/${encodeURIComponent(text)}`;
  const userAddress = kind === 'slug' && USER_ADDRESS.test(text);

  const writeTo = async (address: string) => {
    setBusy(true);
    try {
      const { user } = await openDmByAddress(address);
      await openDirectChat(Number(user.id));
    } catch {
      setError(t('errors.failedToLoad'));
    } finally {
      setBusy(false);
    }
  };

  if (!preview) {
    return (
      <div className="invites-card" data-card={kind}>
        <a className="invites-card__link" href={route}>
          {text} · {t('app.enter')}
        </a>
        {userAddress && signedIn && (
          <button type="button" className="invites-secondary" disabled={busy} onClick={() => void writeTo(`@${text}`)}>
            {t('app.writeShort')}
          </button>
        )}
        {error && <span className="invites-error">{error}</span>}
      </div>
    );
  }

  const isGuild = preview.type === 'guild';
  const member = isGuild && !preview.host && guildIds.some((id) => String(id) === String(preview.id));
  const title =
    preview.type === 'user' ? preview.display_name || preview.username || t('app.userFallback') : preview.type === 'guild' ? String(preview.name ?? '') : String(preview.title ?? '');
  const server = preview.host?.login || preview.host?.hostname;
  const line =
    preview.type === 'guild'
      ? formatTranslation(t(membersCountKey(preview.member_count ?? 0)), { n: preview.member_count ?? 0 })
      : preview.type === 'public'
        ? subscriberCount(preview.subscriber_count ?? 0, t)
        : `@${preview.username ?? ''}${server ? `#${server}` : ''}`;
  const label = busy
    ? '...'
    : isGuild
      ? member
        ? t('guilds.goToServer')
        : signedIn
          ? t('app.joinAction')
          : t('app.enter')
      : preview.type === 'public'
        ? signedIn
          ? t('guilds.goToPublic')
          : t('app.enter')
        : signedIn
          ? t('app.writeShort')
          : t('app.enter');

  const act = async () => {
    if (busy) return;
    setError('');
    if (preview.type === 'user' && signedIn && preview.host && preview.username) {
      await writeTo(`@${preview.username}#${server}`);
      return;
    }
    if (kind === 'slug' && preview.host) {
      window.location.hash = route.slice(1);
      return;
    }
    if (member) {
      openJoinedGuild(preview.id);
      return;
    }
    // Parked for the client that signs in next, which acts on it once.
    const park = () => {
      if (kind === 'code') sessionSet(PENDING_INVITE_CODE_KEY, text);
      else sessionSet(PENDING_SLUG_KEY, JSON.stringify({ type: preview.type, id: preview.id, action: isGuild ? 'join' : preview.type === 'public' ? 'subscribe' : 'open' }));
    };
    // Read at the press: the session may have ended since the card was drawn.
    if (!getToken()) {
      park();
      goHome();
      return;
    }
    setBusy(true);
    try {
      if (isGuild) {
        const startBase = getApiUrl();
        let joined: Id = preview.id;
        try {
          joined = kind === 'code' ? (await joinByInviteCode(text)).guild_id : (await joinGuild(preview.id), preview.id);
        } catch (e) {
          if (!ALREADY_MEMBER.test(messageOf(e))) throw e;
        }
        if (getApiUrl() === startBase) openJoinedGuild(joined);
      } else if (preview.type === 'public') {
        goHome();
      } else {
        await openDirectChat(Number(preview.id));
      }
    } catch (e) {
      // The server ended the session (the client is signing out now): the join waits for the next sign-in.
      if (isGuild && isRecord(e) && e.status === 401) {
        park();
        goHome();
        return;
      }
      setError(messageOf(e) || t('errors.failedToLoad'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="invites-card" data-card={kind} data-preview={preview.type}>
      <Avatar url={preview.avatar_url} name={title} />
      <div className="invites-card__text">
        <strong className="invites-card__title">{title}</strong>
        <span className="invites-hint">{line}</span>
        {preview.type !== 'user' && preview.description && <span className="invites-card__description">{preview.description}</span>}
        {error && <span className="invites-error">{error}</span>}
      </div>
      <button type="button" className="invites-primary invites-card__action" disabled={busy} onClick={() => void act()}>
        {label}
      </button>
    </div>
  );
}

interface Participant {
  id?: Id;
  avatar_url?: string | null;
  username?: string;
  display_name?: string | null;
}

type MessageState = 'loading' | 'available' | 'error' | 'unavailable';

interface CardData {
  guild: { id: Id; name: string } | null;
  channel: { id: number; name: string; type: 'text' | 'voice'; participants: Participant[] } | null;
  summary: { name: string; type: 'text' | 'voice' } | null;
  remote: HostGuildItem | null;
  /** The channel was read through a session (local or the saved one of its host). */
  known: boolean;
  message: Json | null;
  messageState: MessageState | null;
  loading: boolean;
}

const empty = (): CardData => ({ guild: null, channel: null, summary: null, remote: null, known: false, message: null, messageState: null, loading: true });
const channelLoads = new Map<string, Promise<unknown>>();
/** One read of a channel per host, session and id, shared between the cards that show it. */
function sharedRead<T>(key: string, read: () => Promise<T>): Promise<T> {
  const full = `${sessionNow()}|${key}`;
  let load = channelLoads.get(full);
  if (!load) {
    load = read().finally(() => setTimeout(() => channelLoads.delete(full), 1000));
    channelLoads.set(full, load);
  }
  return load as Promise<T>;
}

const spoilerFree = (text: string) => text.replace(/\|\|[\s\S]*?\|\|/g, translate().app.cardSpoiler);
const participantsOf = (c: Json): Participant[] => (Array.isArray(c.voice_participants) ? c.voice_participants : Array.isArray(c.participants) ? c.participants : []) as Participant[];

export function SharedChannelCard({ link }: { link: ShareLink }) {
  const [data, setData] = useState<CardData>(empty);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [retry, setRetry] = useState(0);
  const guildIdRef = useRef<Id | null>(null);
  const key = shareLinkKey(link);
  const destination = `${key}/${link.channelId}/${link.messageId ?? ''}`;
  const channelId = link.channelId!;

  const localChannel = async (guildId: Id): Promise<CardData['channel']> => {
    const answer = await sharedRead(`channel:${channelId}`, () => api.getChannel<Json>(channelId));
    const c = isRecord(answer) && isRecord(answer.channel) ? answer.channel : answer;
    if (!isRecord(c) || Number(c.id) !== channelId || String(c.guild_id) !== String(guildId) || (c.type !== 'text' && c.type !== 'voice')) return null;
    let participants: Participant[] = [];
    if (c.type === 'voice') {
      const tracked = getGuildState().voice[Number(guildId)]?.[channelId];
      if (tracked) participants = tracked as Participant[];
      else {
        const list = await sharedRead(`channels:${guildId}`, () => api.getChannels<Json>(guildId, { requireFresh: true }));
        const entry = (Array.isArray(list?.channels) ? list.channels : Array.isArray(list) ? list : []).find((x: Json) => Number(x.id) === channelId);
        participants = entry ? participantsOf(entry) : [];
      }
    }
    return { id: channelId, name: String(c.name ?? ''), type: c.type, participants };
  };

  const localMessage = async (): Promise<{ message: Json | null; state: MessageState }> => {
    if (link.messageId === undefined) return { message: null, state: 'available' };
    try {
      const answer = await sharedRead(`message:${link.messageId}`, () => api.getMessage<Json>(link.messageId!));
      const m = isRecord(answer) && isRecord(answer.message) ? answer.message : answer;
      if (!isRecord(m) || m.is_deleted || Number(m.channel_id) !== channelId) return { message: null, state: 'unavailable' };
      if ((!Array.isArray(m.files) || !m.files.length) && Array.isArray(m.file_ids) && m.file_ids.length) {
        const files = await api.getMessageFiles<Json>(link.messageId!).catch(() => null);
        if (files) m.files = Array.isArray(files) ? files : files.files;
      }
      return { message: m, state: 'available' };
    } catch (e) {
      const status = statusOf(e);
      return { message: null, state: status === 403 || status === 404 ? 'unavailable' : 'error' };
    }
  };

  const load = async (isCurrent: () => boolean, quiet = false) => {
    if (!quiet) setData(empty());
    const start = sessionNow();
    const current = () => isCurrent() && sessionNow() === start;
    const others = getKnownOtherHostGuilds();
    let remote: HostGuildItem | null =
      link.type === 'slug' ? (others.find((i) => sameHost(i.host, link.host) && (i.guild.slug ?? '').toLowerCase() === (link.slug ?? '').toLowerCase()) ?? null) : null;
    let preview: LinkPreview | null = null;
    if (!remote) {
      preview = (link.type === 'code' ? ((await cachedInvitePreview(key, { cacheMissing: false })) as LinkPreview | null) : await cachedSlugPreview(key, { cacheMissing: false })) ?? null;
      if (!current()) return;
      // A preview naming another host than the link's is not this link's guild.
      if (preview?.host && !sameHost(preview.host, link.host)) {
        setData({ ...empty(), loading: false, guild: null });
        return;
      }
      if (preview && preview.type !== 'guild') preview = null;
      remote =
        others.find((i) => sameHost(i.host, link.host) && ((link.type === 'slug' && (i.guild.slug ?? '').toLowerCase() === (link.slug ?? '').toLowerCase()) || (!!preview && String(i.guild.id) === String(preview.id)))) ?? null;
    }
    if (remote) {
      const guild = { id: remote.guild.id, name: remote.guild.name };
      guildIdRef.current = guild.id;
      const read = await readSavedSharedChannel(
        remote,
        channelId,
        link.messageId,
        (c) => current() && setData((d) => ({ ...d, guild, remote, known: true, loading: false, channel: { id: channelId, name: String(c.name ?? ''), type: c.type as 'text' | 'voice', participants: participantsOf(c) } })),
      );
      if (!current()) return;
      if (read) {
        const c = read.channel;
        setData({
          ...empty(),
          loading: false,
          guild,
          remote,
          known: true,
          channel: { id: channelId, name: String(c.name ?? ''), type: c.type as 'text' | 'voice', participants: participantsOf(c) },
          message: read.message ? { ...read.message, files: read.files } : null,
          messageState: link.messageId === undefined ? null : read.message ? 'available' : read.messageError ? 'error' : 'unavailable',
        });
        return;
      }
    }
    const guild = preview ? { id: preview.id, name: String(preview.name ?? '') } : remote ? { id: remote.guild.id, name: remote.guild.name } : null;
    guildIdRef.current = guild?.id ?? null;
    if (preview && !preview.host && getToken() && (await currentHostNamed(link.host)) && current()) {
      try {
        const channel = await localChannel(preview.id);
        if (!current()) return;
        if (channel) {
          setData({ ...empty(), loading: false, guild, channel, known: true, messageState: link.messageId === undefined ? null : 'loading' });
          if (link.messageId !== undefined && channel.type === 'text') {
            const { message, state } = await localMessage();
            if (current()) setData((d) => ({ ...d, message, messageState: state }));
          }
          return;
        }
      } catch {
        // falls back to the channel summary
      }
    }
    const summary = await getSharedChannelPreview(link.type === 'code' ? 'invite' : 'slug', key, channelId);
    if (!current()) return;
    setData({ ...empty(), loading: false, guild, remote, summary: summary ? { name: summary.name, type: summary.type } : null, messageState: link.messageId === undefined ? null : 'unavailable' });
  };

  useEffect(() => {
    let live = true;
    void load(() => live);
    return () => {
      live = false;
    };
  }, [destination, getApiUrl(), getToken(), retry]);

  // A voice card follows who is in the channel.
  const isVoice = (data.channel?.type ?? data.summary?.type) === 'voice';
  useEffect(() => {
    if (!isVoice) return;
    let live = true;
    const base = withoutTrailingSlash(getApiUrl());
    const onActivity = (event: Event) => {
      const d = (event as CustomEvent<{ base?: string; guildId?: Id; channelId?: Id }>).detail ?? {};
      if (withoutTrailingSlash(String(d.base ?? '')) !== base || String(d.guildId) !== String(guildIdRef.current) || Number(d.channelId) !== channelId) return;
      void load(() => live, true);
    };
    window.addEventListener(VOICE_ACTIVITY_EVENT, onActivity);
    const timer = data.remote
      ? setInterval(() => {
          if (document.visibilityState === 'visible') void load(() => live, true);
        }, VOICE_REFRESH_MS)
      : null;
    return () => {
      live = false;
      window.removeEventListener(VOICE_ACTIVITY_EVENT, onActivity);
      if (timer) clearInterval(timer);
    };
  }, [isVoice, !!data.remote, destination]);

  const a = useTranslation().t.app;
  const act = async () => {
    if (busy) return;
    setError('');
    const known = data.known && data.guild;
    rememberPendingSharedChannel(known ? { ...link, guildId: Number(data.guild!.id), apiBase: withoutTrailingSlash(data.remote ? data.remote.host.api_base_url : getApiUrl()) } : link);
    if (known && data.remote) {
      setBusy(true);
      try {
        await openSavedHostGuild(data.remote);
      } catch {
        setError(a.cardOpenChannelFailed);
      } finally {
        setBusy(false);
      }
      return;
    }
    if (known) {
      window.dispatchEvent(new Event(SHARED_CHANNEL_EVENT));
      openJoinedGuild(data.guild!.id);
      goHome();
      return;
    }
    window.location.hash = shareLinkHashPath(link);
  };

  if (data.loading) return <div className="invites-card invites-card--channel" aria-busy="true">{a.cardLoading}</div>;
  const type = data.channel?.type ?? data.summary?.type ?? 'text';
  const name = data.channel?.name || data.summary?.name || formatTranslation(a.inviteChannelNumber, { id: channelId });
  const people = data.channel?.participants ?? [];
  const m = data.message;
  const author = m ? String(m.display_name || m.username || a.userFallback) : '';
  const file = m && Array.isArray(m.files) ? (m.files[0] as Json | undefined) : undefined;
  const action = link.messageId !== undefined ? a.cardOpenMessage : type === 'voice' ? a.cardJoinVoice : a.cardOpenChannel;
  return (
    <div className="invites-card invites-card--channel" data-card="channel" data-channel-type={type}>
      <span className="invites-card__icon" aria-hidden="true">
        {type === 'voice' ? '🔊' : '#'}
      </span>
      <div className="invites-card__text">
        <strong className="invites-card__title">{name}</strong>
        {data.guild && <span className="invites-hint">{data.guild.name}</span>}
        {type === 'voice' && (
          <span className="invites-card__people" data-count={people.length}>
            {people.slice(0, VOICE_AVATARS_SHOWN).map((p, i) => (
              <Avatar key={String(p.id ?? i)} url={p.avatar_url} name={String(p.display_name || p.username || '?')} />
            ))}
            {people.length > VOICE_AVATARS_SHOWN && <span className="invites-card__more">+</span>}
            <span className="invites-hint">{people.length}</span>
          </span>
        )}
        {link.messageId !== undefined && (
          <div className="invites-card__message">
            {data.messageState === 'loading' && <span className="invites-hint">{a.cardLoadingMessage}</span>}
            {data.messageState === 'error' && (
              <button type="button" className="invites-secondary invites-card__retry" onClick={() => setRetry((n) => n + 1)}>
                {a.cardRetry}
              </button>
            )}
            {data.messageState === 'unavailable' && <span className="invites-hint invites-card__unavailable">{a.cardMessageUnavailable}</span>}
            {m && (
              <>
                <strong>{author}</strong>
                <span className="invites-card__description">{spoilerFree(String(m.content ?? ''))}</span>
                {file && <CardFile file={file} />}
              </>
            )}
          </div>
        )}
        {error && <span className="invites-error">{error}</span>}
      </div>
      <button type="button" className="invites-primary invites-card__action" disabled={busy} onClick={() => void act()}>
        {action}
      </button>
    </div>
  );
}

/** The cards of one message, in the order of its links. */
export function MessageInviteCards({ cards }: { cards: MessageLinkCards }) {
  const guildIds = useGuildIds();
  return (
    <div className="invites-cards">
      {cards.pages.map((slug) => (
        <InviteCard key={`slug:${slug}`} kind="slug" text={slug} guildIds={guildIds} />
      ))}
      {cards.invites.map((code) => {
        const target = parseInviteCodeTarget(code);
        return target.link ? <SharedChannelCard key={`code:${code}`} link={target.link} /> : <InviteCard key={`code:${code}`} kind="code" text={code} guildIds={guildIds} />;
      })}
      {cards.channels.map((link) => (
        <SharedChannelCard key={`channel:${shareLinkHashPath(link)}`} link={link} />
      ))}
    </div>
  );
}
