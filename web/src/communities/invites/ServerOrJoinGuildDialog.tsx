// The rail's add-server dialog: joining by link, slug or invite code (with a live check of what
// the text leads to), searching the public guilds of other hosts, and creating a server here or
// on another host the user is signed in to.
import { useEffect, useMemo, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { getApiUrl } from '../../shell/api/addresses';
import { api } from '../../shell/api/api';
import { useDictionaryText } from '../../shell/api/deps';
import { listHostSessions, withoutTrailingSlash, type HostRecord } from '../../shell/api/hosts';
import { sessionRemove, sessionSet } from '../../shell/core/storage';
import { getCurrentLanguage } from '../../shell/i18n';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import {
  ALREADY_MEMBER,
  checkSlugAvailability,
  discoverGuildsOnHost,
  getInvitePreview,
  getPreview,
  joinByInviteCode,
  joinGuild,
  joinRemoteGuild,
  type LinkPreview,
} from '../../shell/invite/communityApi';
import { ModalForm, ModalFormToggle } from '../../shell/kit/ModalForm';
import { PENDING_SHARED_CHANNEL_KEY, parseInviteCodeTarget, rememberPendingSharedChannel, shareLinkHashPath, type ShareLink } from '../../shell/links/shareLinks';
import { activateGuildHost } from '../../shell/otherHosts';
import { checkCreateFields, readInviteInput, readInviteLink } from './inviteInput';
import { forceSlug, slugFromName } from '../slugs';
import './invites.css';

type Json = Record<string, unknown>;
type Id = number | string;

export const JOIN_CHECK_MS = 400;
export const REMOTE_SEARCH_MS = 450;
export const REMOTE_HOSTS_ASKED = 12;
export const REMOTE_RESULTS_SHOWN = 24;

export interface CreateFields {
  name: string;
  slug?: string;
  searchable: boolean;
  language: string;
}

export interface ServerOrJoinGuildDialogProps {
  open: boolean;
  onClose: () => void;
  /** Creates the guild on the current host and opens it. */
  onCreate: (fields: CreateFields) => Promise<void>;
  onJoin: (guildId: Id) => void;
  /** An invite link was pasted: its code (with its host) goes to the invite dialog. */
  onInvitePasted?: (code: string) => void;
  guildIds: Id[];
  publicIds: Id[];
  onOpenPublic?: (publicId: Id) => void;
}

interface LiveMark {
  guildId?: Id;
  member?: boolean;
  publicId?: Id;
  following?: boolean;
}

export interface RemoteResult {
  host: { hostname: string; login?: string; display_name?: string; country?: string | null; api_base_url: string };
  guild: Json;
}

const has = (ids: Id[], id: unknown) => id !== undefined && id !== null && ids.some((x) => String(x) === String(id));
const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : '');

/** The guilds found on other hosts: the catalogue less the current host, 12 hosts, 24 results. */
export async function searchOtherHosts(text: string): Promise<RemoteResult[]> {
  const q = text.trim();
  if (q.length < 2) return [];
  const here = withoutTrailingSlash(getApiUrl());
  const catalogue = (await api.fetchHostCatalog())
    .filter((h) => typeof h.api_base_url === 'string' && withoutTrailingSlash(h.api_base_url as string) !== here)
    .slice(0, REMOTE_HOSTS_ASKED);
  const answers = await Promise.all(catalogue.map((h) => discoverGuildsOnHost(h.api_base_url as string, q)));
  const results: RemoteResult[] = [];
  answers.forEach((answer, i) => {
    const entry = catalogue[i]!;
    for (const guild of answer?.guilds ?? []) {
      results.push({
        host: {
          hostname: String(answer?.host.hostname ?? entry.hostname ?? ''),
          login: (answer?.host.login ?? entry.login) as string | undefined,
          display_name: (answer?.host.display_name ?? entry.display_name) as string | undefined,
          country: (answer?.host.country ?? entry.country ?? null) as string | null,
          api_base_url: withoutTrailingSlash(entry.api_base_url as string),
        },
        guild,
      });
    }
  });
  return results.slice(0, REMOTE_RESULTS_SHOWN);
}

/** Joins a guild of another host by its slug and switches the client there. */
export async function joinRemoteBySlug(host: { hostname?: string; login?: string }, slug: string): Promise<void> {
  const answer = await joinRemoteGuild(host.login || host.hostname || '', slug);
  if (!answer.token) throw new Error('no token');
  const remote = answer.host;
  const guildId = answer.guild?.id;
  if (guildId === undefined || !remote?.api_base_url) throw new Error('no token');
  activateGuildHost({ ...remote, display_name: remote.display_name || remote.hostname } as HostRecord, answer.token, guildId);
}

/** The hosts a guild can be created on: this one, then every other host with a stored session. */
function creationHosts(): { base: string; label: string }[] {
  const here = withoutTrailingSlash(getApiUrl());
  const others = listHostSessions()
    .map((s) => ({ base: withoutTrailingSlash(s.apiBaseUrl), label: s.hostname || s.apiBaseUrl }))
    .filter((h) => h.base !== here);
  let hereLabel = here;
  try {
    hereLabel = new URL(here).host;
  } catch {
    // the address as it is
  }
  return [{ base: here, label: hereLabel }, ...others.filter((h, i) => others.findIndex((o) => o.base === h.base) === i)];
}

export function ServerOrJoinGuildDialog(props: ServerOrJoinGuildDialogProps) {
  const t = useDictionaryText();
  const [tab, setTab] = useState<'join' | 'create'>('join');
  const [text, setText] = useState('');
  const [mark, setMark] = useState<LiveMark>({});
  const [checking, setChecking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [remoteText, setRemoteText] = useState('');
  const [remote, setRemote] = useState<RemoteResult[] | null>(null);
  const [searching, setSearching] = useState(false);
  const [name, setName] = useState('');
  const [slug, setSlug] = useState('');
  const [searchable, setSearchable] = useState(true);
  const hosts = useMemo(creationHosts, [props.open]);
  const [target, setTarget] = useState(hosts[0]!.base);
  const checkRun = useRef(0);
  const searchRun = useRef(0);

  const reset = () => {
    checkRun.current++;
    searchRun.current++;
    setTab('join');
    setText('');
    setMark({});
    setChecking(false);
    setBusy(false);
    setError('');
    setRemoteText('');
    setRemote(null);
    setSearching(false);
    setName('');
    setSlug('');
    setSearchable(true);
    setTarget(hosts[0]!.base);
  };
  const close = () => {
    reset();
    props.onClose();
  };

  // What the typed text leads to, 400 ms after it last changed.
  useEffect(() => {
    const run = ++checkRun.current;
    setMark({});
    const input = tab === 'join' ? readInviteInput(text) : null;
    if (!input) {
      setChecking(false);
      return;
    }
    setChecking(true);
    const timer = setTimeout(async () => {
      let next: LiveMark = {};
      try {
        if (input.kind === 'code') {
          const preview = await getInvitePreview(parseInviteCodeTarget(input.code).link ? input.code.split('/')[0]! : input.code);
          if (preview) next = { guildId: preview.id, member: !preview.host && has(props.guildIds, preview.id) };
        } else {
          const preview = await getPreview(input.slug.trim().toLowerCase());
          if (preview?.type === 'guild') next = { guildId: preview.id, member: !preview.host && has(props.guildIds, preview.id) };
          else if (preview?.type === 'public') next = { publicId: preview.id, following: !preview.host && has(props.publicIds, preview.id) };
        }
      } catch {
        next = {};
      }
      if (run !== checkRun.current) return;
      setMark(next);
      setChecking(false);
    }, JOIN_CHECK_MS);
    return () => clearTimeout(timer);
  }, [text, tab]);

  // Guilds of other hosts, 450 ms after the search text last changed.
  useEffect(() => {
    const run = ++searchRun.current;
    if (remoteText.trim().length < 2) {
      setRemote(null);
      setSearching(false);
      return;
    }
    const timer = setTimeout(() => {
      setSearching(true);
      searchOtherHosts(remoteText)
        .catch(() => [])
        .then((found) => {
          if (run !== searchRun.current) return;
          setRemote(found);
          setSearching(false);
        });
    }, REMOTE_SEARCH_MS);
    return () => clearTimeout(timer);
  }, [remoteText]);

  const hostChanged = (startBase: string) => withoutTrailingSlash(getApiUrl()) !== startBase;

  const submitJoin = async () => {
    const input = readInviteInput(text);
    const channelLink: ShareLink | undefined = input?.link?.channelId !== undefined ? input.link : undefined;
    if (mark.following && mark.publicId !== undefined) {
      props.onOpenPublic?.(mark.publicId);
      close();
      return;
    }
    if (mark.member && mark.guildId !== undefined && !channelLink) {
      props.onJoin(mark.guildId);
      close();
      return;
    }
    if (!input) {
      setError(t('errors.invalidInput'));
      return;
    }
    if (input.kind === 'slug' && channelLink) {
      rememberPendingSharedChannel(channelLink);
      close();
      window.location.hash = shareLinkHashPath(channelLink);
      return;
    }
    setBusy(true);
    setError('');
    const startBase = withoutTrailingSlash(getApiUrl());
    try {
      if (input.kind === 'code') {
        const typed = parseInviteCodeTarget(input.code);
        const link = channelLink ?? typed.link;
        if (link) rememberPendingSharedChannel(link);
        else sessionRemove(PENDING_SHARED_CHANNEL_KEY);
        await joinCode(typed.link ? typed.key! : input.code, startBase);
        return;
      }
      sessionRemove(PENDING_SHARED_CHANNEL_KEY);
      const preview: LinkPreview | null = await getPreview(input.slug);
      if (hostChanged(startBase)) return;
      if (preview?.type === 'guild' && preview.host) {
        await joinRemoteBySlug(preview.host, (preview.slug as string | undefined) || input.slug.split('#')[0]!);
        close();
        return;
      }
      if (preview?.type === 'guild') {
        try {
          await joinGuild(preview.id);
        } catch (e) {
          if (!ALREADY_MEMBER.test(messageOf(e))) throw e;
        }
        props.onJoin(preview.id);
        close();
        return;
      }
      if (preview) {
        setError(t('guilds.inviteNotGuild'));
        setBusy(false);
        return;
      }
      await joinCode(text.trim(), startBase);
    } catch (e) {
      setError(messageOf(e) || t('errors.connectionError'));
      setBusy(false);
    }
  };

  const joinCode = async (code: string, startBase: string) => {
    try {
      const answer = await joinByInviteCode(code);
      // A code of another host has switched the client there already.
      if (!hostChanged(startBase)) props.onJoin(answer.guild_id);
    } catch (e) {
      if (!ALREADY_MEMBER.test(messageOf(e)) || mark.guildId === undefined) throw e;
      props.onJoin(mark.guildId);
    }
    close();
  };

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    if (!props.onInvitePasted) return;
    const pasted = readInviteLink(event.clipboardData.getData('text'));
    if (!pasted) return;
    event.preventDefault();
    if (pasted.link.channelId !== undefined) sessionSet(PENDING_SHARED_CHANNEL_KEY, JSON.stringify(pasted.link));
    else sessionRemove(PENDING_SHARED_CHANNEL_KEY);
    const handler = props.onInvitePasted;
    close();
    handler(pasted.code);
  };

  const chooseRemote = async (result: RemoteResult) => {
    const remoteSlug = result.guild.slug;
    if (typeof remoteSlug !== 'string' || !remoteSlug || busy) return;
    setBusy(true);
    setError('');
    try {
      await joinRemoteBySlug(result.host, remoteSlug);
      close();
    } catch (e) {
      setError(messageOf(e) || t('errors.connectionError'));
      setBusy(false);
    }
  };

  const submitCreate = async () => {
    if (busy) return;
    const checked = checkCreateFields(name, slug);
    if (!checked.ok) {
      const e = checked.error;
      setError('text' in e ? e.text : e.min ? formatTranslation(t(e.key as 'errors.minLength'), { min: e.min }) : t(e.key as 'guilds.enterGuildName'));
      return;
    }
    setBusy(true);
    setError('');
    try {
      if (checked.slug) {
        let available: boolean;
        try {
          available = (await checkSlugAvailability(checked.slug, target)).available;
        } catch {
          setError(t('errors.connectionError'));
          setBusy(false);
          return;
        }
        if (!available) {
          setError(t('guilds.slugTaken'));
          setBusy(false);
          return;
        }
      }
      const fields: CreateFields = { name: checked.name, searchable, language: getCurrentLanguage() };
      if (checked.slug) fields.slug = checked.slug;
      if (target === hosts[0]!.base) {
        await props.onCreate(fields);
        close();
        return;
      }
      const answer = (await api.createGuildOnHost(target, fields)) as Json;
      const guild = (answer?.guild ?? answer) as Json;
      const chosen = hosts.find((h) => h.base === target)!;
      const token = listHostSessions().find((s) => withoutTrailingSlash(s.apiBaseUrl) === target)?.token;
      close();
      if (token && guild?.id !== undefined) activateGuildHost({ hostname: chosen.label, display_name: chosen.label, api_base_url: target } as HostRecord, token, guild.id as Id);
    } catch (e) {
      setError(messageOf(e) || t('errors.failedToCreateGuild'));
      setBusy(false);
    }
  };

  if (!props.open) return null;
  const enter = (run: () => void) => (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      run();
    }
  };
  const joinLabel = busy ? t('guilds.joining') : mark.following ? t('guilds.goToPublic') : mark.member ? t('guilds.goToServer') : t('guilds.join');
  const status = checking ? t('guilds.joinCheckingPreview') : mark.following ? t('guilds.alreadyInPublicHint') : mark.member ? t('guilds.alreadyOnServerHint') : t('guilds.joinServerHint');

  return (
    <ModalForm title={tab === 'join' ? t('guilds.joinGuild') : t('guilds.createGuild')} onClose={close}>
      <div className="invites-tabs" role="tablist">
        {(['join', 'create'] as const).map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={`invites-tab${tab === id ? ' is-active' : ''}`}
            onClick={() => {
              setTab(id);
              setError('');
            }}
          >
            {id === 'join' ? t('guilds.joinGuild') : t('guilds.createGuild')}
          </button>
        ))}
      </div>
      {tab === 'join' ? (
        <div className="invites-join">
          <input
            className="invites-input"
            data-testid="join-input"
            value={text}
            placeholder={t('guilds.joinServerPlaceholder')}
            onChange={(e) => {
              setText(e.target.value);
              setError('');
            }}
            onPaste={onPaste}
            onKeyDown={enter(() => !busy && text.trim() && void submitJoin())}
            autoFocus
          />
          <p className="invites-hint" data-testid="join-status">
            {status}
          </p>
          {error && (
            <p className="invites-error" role="alert">
              {error}
            </p>
          )}
          <button type="button" className="invites-primary" data-testid="join-submit" disabled={busy || !text.trim()} onClick={() => void submitJoin()}>
            {joinLabel}
          </button>
          <section className="invites-remote">
            <h3>{t('guilds.remoteServersTitle')}</h3>
            <p className="invites-hint">{t('guilds.remoteServersHint')}</p>
            <input className="invites-input" data-testid="remote-search" value={remoteText} placeholder={t('guilds.remoteServersPlaceholder')} onChange={(e) => setRemoteText(e.target.value)} />
            {searching && <span className="tuvimo-spinner" aria-label={t('common.loading')} />}
            {!searching && remote !== null && remote.length === 0 && <p className="invites-hint">{t('guilds.remoteServersEmpty')}</p>}
            {!searching && remote && remote.length > 0 && (
              <ul className="invites-remote-list">
                {remote.map((r) => {
                  const guildName = String(r.guild.name ?? '');
                  const choosable = typeof r.guild.slug === 'string' && !!r.guild.slug;
                  return (
                    <li key={`${r.host.api_base_url}|${String(r.guild.id)}`}>
                      <button type="button" className="invites-remote-item" data-slug={String(r.guild.slug ?? '')} disabled={!choosable || busy} onClick={() => void chooseRemote(r)}>
                        <span className="invites-avatar">
                          {typeof r.guild.avatar_url === 'string' && r.guild.avatar_url ? <img src={r.guild.avatar_url} alt="" /> : guildName.charAt(0).toUpperCase()}
                        </span>
                        <span className="invites-remote-name">{guildName}</span>
                        <span className="invites-badge" title={r.host.hostname}>
                          {r.host.display_name || r.host.login || r.host.hostname} · {r.host.hostname}
                        </span>
                        <span className="invites-hint">{formatTranslation(t('guilds.remoteMembersShort'), { n: Number(r.guild.member_count ?? 0) })}</span>
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
        </div>
      ) : (
        <div className="invites-create">
          <label className="invites-label">
            {t('guilds.guildName')}
            <input className="invites-input" data-testid="create-name" value={name} onChange={(e) => setName(e.target.value)} onKeyDown={enter(() => void submitCreate())} autoFocus />
          </label>
          <label className="invites-label">
            {t('app.slugLabelGuild')}
            <input className="invites-input" data-testid="create-slug" value={slug} placeholder={slugFromName(name) || 'my_server'} onChange={(e) => setSlug(forceSlug(e.target.value))} />
          </label>
          <p className="invites-hint">{t('app.slugHintEmptyGuild')}</p>
          <ModalFormToggle label={t('app.showInSearch')} checked={searchable} onChange={setSearchable} />
          {hosts.length > 1 && (
            <label className="invites-label">
              {t('app.hostLabel')}
              <select className="invites-input" data-testid="create-host" value={target} onChange={(e) => setTarget(e.target.value)}>
                {hosts.map((h) => (
                  <option key={h.base} value={h.base}>
                    {h.label}
                  </option>
                ))}
              </select>
            </label>
          )}
          {error && (
            <p className="invites-error" role="alert">
              {error}
            </p>
          )}
          <div className="invites-actions">
            <button type="button" className="invites-secondary" onClick={close}>
              {t('common.cancel')}
            </button>
            <button type="button" className="invites-primary" data-testid="create-submit" disabled={busy || !name.trim()} onClick={() => void submitCreate()}>
              {t('common.create')}
            </button>
          </div>
        </div>
      )}
    </ModalForm>
  );
}
