// The search over everything the user can reach, on this host and, when asked, on every public
// host: one request at a time while the user types, results by kind, the last five queries, and
// opening what is picked, here through the callbacks or on another host through federation.
import { startTransition, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useDictionaryText, type TextKey } from '../../shell/api/deps';
import { formatTranslation } from '../../shell/i18n';
import { discoverGuildsOnHost } from '../../shell/invite/communityApi';
import { Icon } from '../../shell/kit';
import { HostBadge } from '../../shell/otherHosts/HostBadge';
import { ImageViewerModal } from '../../messaging/media/ImageViewerModal';
import type { GalleryImage } from '../../messaging/media/gallery';
import { subscriberKey } from '../publics/publicRules';
import { setWindowTitle } from '../friends/FriendsPage';
import { FileTile } from './FileTile';
import { openRemoteCommunity, openRemoteUser } from './remoteOpen';
import {
  EMPTY_RESULTS,
  GLOBAL_PAUSE_MS,
  SEARCH_KINDS,
  SEARCH_LIMIT,
  clip,
  isPhotoFile,
  isRemote,
  messageLine,
  messageTarget,
  fileAddressOf,
  readRecent,
  readResults,
  recentHeading,
  resultCount,
  searchApi,
  storeRecent,
  withRecent,
  type FileLink,
  type MessageTarget,
  type ResultHost,
  type SearchFile,
  type SearchGuild,
  type SearchHost,
  type SearchKind,
  type SearchMessage,
  type SearchPublic,
  type SearchResults,
  type SearchUser,
} from './searchModel';
import { getChat } from '../../messaging/openChat';
import { lookupUserName, markupToPlainText } from '../../messaging/markup';
import { getCurrentLanguage } from '../../shell/i18n';
import './search.css';

/** A message result's chat, as the chat state knows it: a channel, a direct or a group chat. */
function chatNameOf(m: SearchMessage): string | null {
  if (typeof m.channel_id !== 'number') return null;
  const s = getChat();
  const channel = s.guildChannels.find((c) => c.id === m.channel_id);
  if (channel) return `#${channel.name}`;
  return s.directs.find((d) => d.channelId === m.channel_id)?.userName ?? s.groups.find((g) => g.channelId === m.channel_id)?.title ?? null;
}

const lineSources = () => ({
  userName: (id: number) => lookupUserName(id),
  chatName: chatNameOf,
  plainText: (content: string) => markupToPlainText(content, { userName: lookupUserName }),
  language: getCurrentLanguage(),
});

const MESSAGE_CLIP = 180;

export interface GlobalSearchProps {
  isOpen: boolean;
  onClose(): void;
  variant?: 'modal' | 'panel' | 'inline';
  inlineQuery?: string;
  inlineTarget?: HTMLElement | null;
  titleBarOffset?: number;
  onSelectUser?(userId: number | string): void;
  onSelectPublic?(publicId: number | string): void;
  onSelectGuild?(guildId: number | string, slug?: string | null): void;
  onSelectChannel?(guildId: number, channelId: number): void;
  onSelectMessage?(target: MessageTarget): void;
  onSelectFile?(file: SearchFile, link: FileLink): void;
}

const KIND_LABELS: Record<SearchKind, TextKey | null> = {
  hosts: null,
  users: 'app.filterUsers',
  publics: 'app.filterPublics',
  guilds: 'app.filterGuilds',
  channels: 'app.filterChannels',
  messages: 'app.filterMessages',
  photos: 'app.filterPhotos',
  music: 'app.filterMusic',
};

function Avatar({ url, icon }: { url?: string | null; icon: string }) {
  return <span className="global-search__avatar">{url ? <img src={url} alt="" /> : <Icon name={icon} size={18} />}</span>;
}

function RemoteBadge({ host }: { host?: ResultHost }) {
  if (!host?.hostname) return null;
  return <HostBadge label={host.login || host.hostname} hostname={host.hostname} hideSameHost />;
}

export function GlobalSearch(props: GlobalSearchProps) {
  const t = useDictionaryText();
  const variant = props.variant ?? 'modal';
  const [ownQuery, setOwnQuery] = useState('');
  const query = variant === 'inline' ? (props.inlineQuery ?? '') : ownQuery;
  const [federation, setFederation] = useState(false);
  const [kinds, setKinds] = useState<SearchKind[]>([...SEARCH_KINDS]);
  const [results, setResults] = useState<SearchResults>(EMPTY_RESULTS);
  const [resultsQuery, setResultsQuery] = useState('');
  const [completed, setCompleted] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const [opening, setOpening] = useState(false);
  const [recent, setRecent] = useState<string[]>(readRecent);
  const [viewer, setViewer] = useState<{ items: GalleryImage[]; index: number } | null>(null);
  const request = useRef(0);
  const openingRef = useRef(false);
  const input = useRef<HTMLInputElement | null>(null);
  const trimmed = query.trim();

  // Each opening starts empty; the kinds and the federation flag stay. The query is emptied on
  // closing: emptied at the opening, the search below would first run once more for the old one.
  useEffect(() => {
    if (!props.isOpen || variant === 'inline') return;
    setRecent(readRecent());
    const timer = setTimeout(() => input.current?.focus(), 50);
    return () => {
      clearTimeout(timer);
      setOwnQuery('');
      setResults(EMPTY_RESULTS);
      setCompleted(false);
    };
  }, [props.isOpen]);

  useEffect(() => {
    if (!props.isOpen || variant === 'inline') return;
    const before = document.title;
    setWindowTitle(`${t('app.search')} - Tuvimo`);
    return () => setWindowTitle(before);
  }, [props.isOpen]);

  useEffect(() => {
    const run = ++request.current;
    setError('');
    if (!props.isOpen || !trimmed || kinds.length === 0) {
      setResults(EMPTY_RESULTS);
      setResultsQuery(trimmed);
      setCompleted(!!trimmed && kinds.length === 0);
      setLoading(false);
      return;
    }
    setLoading(true);
    const controller = new AbortController();
    const timer = setTimeout(() => {
      searchApi
        .search({ q: trimmed, federation, types: kinds.join(','), limit: SEARCH_LIMIT }, controller.signal)
        .then((answer) => {
          if (controller.signal.aborted || run !== request.current) return;
          const next = withRecent(readRecent(), trimmed);
          storeRecent(next);
          setRecent(next);
          startTransition(() => {
            setResults(readResults(answer));
            setResultsQuery(trimmed);
            setCompleted(true);
            setLoading(false);
          });
        })
        .catch((failure: unknown) => {
          if (controller.signal.aborted || run !== request.current) return;
          console.error('Search error:', failure);
          // Not completed: a search that did not happen must not read as "nothing found".
          setResults(EMPTY_RESULTS);
          setResultsQuery(trimmed);
          setCompleted(false);
          setLoading(false);
          setError((failure instanceof Error && failure.message) || 'Search unavailable');
        });
    }, GLOBAL_PAUSE_MS);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [props.isOpen, trimmed, kinds.join(','), federation]);

  const close = () => props.onClose();

  useEffect(() => {
    if (!props.isOpen || variant === 'inline') return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || viewer) return;
      e.preventDefault();
      close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props.isOpen, viewer]);

  const toggleKind = (kind: SearchKind) => setKinds((now) => (now.includes(kind) ? now.filter((k) => k !== kind) : [...now, kind]));
  const allSelected = kinds.length === SEARCH_KINDS.length;

  // A result on another host opens there, one at a time.
  const openRemote = async (action: () => Promise<void>) => {
    if (openingRef.current) return;
    openingRef.current = true;
    setOpening(true);
    setError('');
    try {
      await action();
    } catch (failure) {
      setError((failure instanceof Error && failure.message) || t('app.searchOpenFailed'));
    } finally {
      openingRef.current = false;
      setOpening(false);
    }
  };

  const pickUser = (u: SearchUser) => {
    if (openingRef.current) return;
    if (!isRemote(u)) {
      props.onSelectUser?.(u.id);
      close();
      return;
    }
    void openRemote(async () => {
      const id = await openRemoteUser(u);
      props.onSelectUser?.(id);
      close();
    });
  };
  const pickCommunity = (entry: SearchGuild | SearchPublic, kind: 'guild' | 'public') => {
    if (openingRef.current) return;
    if (!isRemote(entry)) {
      if (kind === 'public') props.onSelectPublic?.(entry.id);
      else props.onSelectGuild?.(entry.id, entry.slug);
      close();
      return;
    }
    void openRemote(() => openRemoteCommunity(entry, kind));
  };

  const hostGuilds = async (host: SearchHost) => {
    const run = ++request.current;
    setError('');
    const answer = host.api_base_url ? await discoverGuildsOnHost(host.api_base_url, '') : null;
    if (run !== request.current) return;
    if (!answer) {
      setError(t('app.searchHostServersFailed'));
      return;
    }
    const tag: ResultHost = {
      hostname: String(answer.host.hostname ?? host.hostname),
      login: (answer.host.login as string | undefined) ?? host.login ?? host.hostname,
      display_name: (answer.host.display_name as string | undefined) ?? host.display_name ?? null,
      api_base_url: host.api_base_url,
    };
    setResults({ ...EMPTY_RESULTS, hosts: [host], guilds: answer.guilds.map((g) => ({ ...(g as unknown as SearchGuild), host: tag })) });
    setCompleted(true);
  };

  const photos = results.files.filter(isPhotoFile);
  const showPhoto = (f: SearchFile) => {
    const items = photos.map((p, i) => ({ url: fileAddressOf(p), fileName: p.file_name ?? '', fileSize: 0, albumIndex: i, albumCount: photos.length }));
    setViewer({ items, index: Math.max(0, photos.indexOf(f)) });
  };

  const section = (key: string, label: string, count: number, body: ReactNode) =>
    count > 0 ? (
      <section className="global-search__section" data-section={key} key={key}>
        <h3 className="global-search__section-title">
          {label} ({count})
        </h3>
        {body}
      </section>
    ) : null;

  const listSection = <T,>(key: string, label: string, entries: T[], row: (entry: T) => ReactNode) =>
    section(key, label, entries.length, <ul className="global-search__list">{entries.map(row)}</ul>);

  const hosts = results.hosts ?? [];
  const unavailable = results.federation?.unavailable_hosts ?? [];
  const item = (key: string, onClick: () => void, children: ReactNode, extra: Record<string, string> = {}) => (
    <li key={key}>
      <button type="button" className="global-search__item" onClick={onClick} disabled={opening} {...extra}>
        {children}
      </button>
    </li>
  );

  const resultList = (
    <div className="global-search__results">
      {section(
        'hosts',
        t('app.searchPublicHosts'),
        hosts.length,
        <ul className="global-search__list">
          {hosts.map((h) => (
            <li key={`h${h.hostname}`} className="global-search__host" data-hostname={h.hostname}>
              <span className="global-search__name">
                {h.display_name || h.hostname}
                {h.verified && <span className="global-search__verified" aria-label={t('app.searchVerified')}>✓</span>}
              </span>
              <HostBadge label={h.login || h.hostname} hostname={h.hostname} />
              {h.country && <span className="global-search__muted">{h.country}</span>}
              <button type="button" className="global-search__host-guilds" onClick={() => void hostGuilds(h)}>
                {t('app.searchHostServers')}
              </button>
            </li>
          ))}
        </ul>,
      )}
      {listSection('users', t('app.filterUsers'), results.users, (u) =>
        item(`u${u.host?.hostname ?? ''}${u.id}`, () => pickUser(u), (
          <>
            <Avatar url={u.avatar_url} icon="profile" />
            <span className="global-search__name">{u.display_name || u.username || t('app.userFallback')}</span>
            <RemoteBadge host={u.host} />
            <span className="global-search__muted">@{u.username}</span>
          </>
        ))
      )}
      {listSection('publics', t('app.filterPublics'), results.publics, (p) =>
        item(`p${p.host?.hostname ?? ''}${p.id}`, () => pickCommunity(p, 'public'), (
          <>
            <Avatar url={p.avatar_url} icon="megaphone" />
            <span className="global-search__name">{p.title}</span>
            <RemoteBadge host={p.host} />
            <span className="global-search__muted">
              {p.subscriber_count ?? 0} {t(subscriberKey(p.subscriber_count ?? 0))}
            </span>
          </>
        ))
      )}
      {listSection('guilds', t('app.filterGuilds'), results.guilds, (g) =>
        item(`g${g.host?.hostname ?? ''}${g.id}`, () => pickCommunity(g, 'guild'), (
          <>
            <Avatar url={g.avatar_url} icon="people-roof" />
            <span className="global-search__name">{g.name}</span>
            <RemoteBadge host={g.host} />
            {g.slug && <span className="global-search__muted">/{g.slug}</span>}
          </>
        ), { 'data-slug': g.slug ?? '' })
      )}
      {listSection('channels', t('app.filterChannels'), results.channels, (c) =>
        item(`c${c.id}`, () => {
          props.onSelectChannel?.(c.guild_id, c.id);
          close();
        }, (
          <>
            <Icon name="hashtag" size={16} />
            <span className="global-search__name">#{c.name}</span>
            <span className="global-search__muted">{c.guild_name}</span>
          </>
        ))
      )}
      {listSection('messages', t('app.filterMessages'), results.messages, (m) =>
        item(`m${m.id}`, () => {
          const target = messageTarget(m);
          if (target) props.onSelectMessage?.(target);
          close();
        }, (
          <>
            <Icon name="messages" size={16} />
            <MessageResult line={messageLine(m, lineSources())} />
          </>
        ))
      )}
      {section(
        'files',
        t('app.filesSection'),
        results.files.length,
        <div className="global-search__files">
          {results.files.map((f) => (
            <FileTile
              key={`f${f.id}`}
              file={f}
              disabled={opening}
              onPhoto={showPhoto}
              onFile={(link) => {
                if (props.onSelectFile) props.onSelectFile(f, link);
                close();
              }}
              hasHandler={!!props.onSelectFile}
            />
          ))}
        </div>,
      )}
    </div>
  );

  let body: ReactNode;
  if (loading) body = <div className="global-search__spinner" role="status" aria-label={t('common.loading')} />;
  else if (!trimmed) {
    body = recent.length ? (
      <div className="global-search__recent">
        <h3 className="global-search__section-title">{recentHeading()}</h3>
        <ul className="global-search__list">
          {recent.map((r) => (
            <li key={r}>
              <button type="button" className="global-search__item global-search__recent-item" onClick={() => setOwnQuery(r)}>
                {r}
              </button>
            </li>
          ))}
        </ul>
      </div>
    ) : (
      <p className="global-search__hint">{t('app.searchEnterQuery')}</p>
    );
  } else if (!completed || resultsQuery !== trimmed) body = error ? null : <p className="global-search__hint">{t('app.searchEnterQuery')}</p>;
  else if (resultCount(results) === 0) body = <p className="global-search__hint">{t('app.nothingFound')}</p>;
  else body = resultList;

  const controls = (
    <>
      <label className="global-search__federation">
        <input type="checkbox" checked={federation} onChange={(e) => setFederation(e.target.checked)} data-testid="global-search-federation" />
        {t('app.searchAllPublicHosts')}
      </label>
      <div className="global-search__filters" role="group">
        <button type="button" className="global-search__filter" aria-pressed={allSelected} onClick={() => setKinds(allSelected ? [] : [...SEARCH_KINDS])}>
          {t('app.filterAll')}
        </button>
        {SEARCH_KINDS.map((kind) => (
          <button key={kind} type="button" className="global-search__filter" data-kind={kind} aria-pressed={kinds.includes(kind)} onClick={() => toggleKind(kind)}>
            {KIND_LABELS[kind] ? t(KIND_LABELS[kind]!) : t('app.searchHosts')}
          </button>
        ))}
      </div>
    </>
  );

  const notes = (
    <>
      {opening && <p className="global-search__hint" role="status">{t('app.searchOpening')}</p>}
      {unavailable.length > 0 && (
        <p className="global-search__unavailable" data-testid="global-search-unavailable">
          {formatTranslation(t('app.searchHostsUnavailable'), { hosts: unavailable.join(', ') })}
        </p>
      )}
      {error && (
        <p className="global-search__error" role="alert">
          {error}
        </p>
      )}
    </>
  );

  const viewerLayer = viewer && <ImageViewerModal items={viewer.items} startIndex={viewer.index} onClose={() => setViewer(null)} hideDownload />;

  if (variant === 'inline') {
    if (!props.isOpen || !props.inlineTarget || !trimmed) return null;
    const showAll = completed && resultsQuery === trimmed && (resultCount(results) > 0 || !allSelected);
    return createPortal(
      <div className="global-search global-search--inline">
        {loading && <p className="global-search__hint">{t('common.loading')}</p>}
        {notes}
        {showAll && (
          <>
            <h3 className="global-search__section-title">{t('app.search')}</h3>
            {controls}
            {resultList}
          </>
        )}
        {completed && resultsQuery === trimmed && resultCount(results) === 0 && <p className="global-search__hint">{t('app.nothingFound')}</p>}
        {viewerLayer}
      </div>,
      props.inlineTarget,
    );
  }

  if (!props.isOpen) return null;
  const surface = (
    <div className={`global-search global-search--${variant}`}>
      <div className="global-search__head">
        {variant === 'panel' && <h2 className="global-search__title">{t('app.search')}</h2>}
        <input
          ref={input}
          className="global-search__input"
          type="text"
          value={ownQuery}
          placeholder={t('app.searchPlaceholder')}
          aria-label={t('app.search')}
          data-testid="global-search-input"
          onChange={(e) => setOwnQuery(e.target.value)}
        />
        <button type="button" className="global-search__close" aria-label={t('common.close')} onClick={close}>
          ×
        </button>
      </div>
      {controls}
      {notes}
      <div className="global-search__body">{body}</div>
      {viewerLayer}
    </div>
  );
  if (variant === 'panel') return surface;
  return createPortal(
    <div
      className="global-search-overlay"
      data-tuvimo-modal="true"
      role="dialog"
      aria-modal="true"
      aria-label={t('app.search')}
      style={{ paddingTop: props.titleBarOffset ?? 0 }}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      {surface}
    </div>,
    document.body,
  );
}

function MessageResult({ line }: { line: ReturnType<typeof messageLine> }) {
  const about = [line.author, line.chat, line.day].filter(Boolean).join(' · ');
  return (
    <span className="global-search__message">
      {about && <span className="global-search__muted global-search__about">{about}</span>}
      <span className="global-search__text">{clip(line.text, MESSAGE_CLIP)}</span>
    </span>
  );
}
