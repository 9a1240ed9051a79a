// The guest preview of a guild, public channel or user by its slug (or share key).
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { getApiUrl } from '../api/addresses';
import { type HostRecord } from '../api/hosts';
import { guildMethods } from '../api/methods/guilds';
import { profileMethods } from '../api/methods/profiles';
import { ApiError, getToken } from '../api/requestCore';
import { getCachedProfile } from '../api/snapshotCache';
import { formatNumber, formatTranslation, useTranslation } from '../i18n';
import { SHARED_CHANNEL_EVENT } from '../links/shareLinks';
import { HostBadge } from '../otherHosts/HostBadge';
import { activateGuildHost, getKnownOtherHostGuilds, openSavedHostGuild, type HostGuildItem } from '../otherHosts/otherHosts';
import {
  ALREADY_MEMBER,
  getPreview,
  getSharedChannelPreview,
  joinGuild,
  joinRemoteGuild,
  openDmByAddress,
  parseSlugKey,
  type LinkPreview,
} from './communityApi';
import { normalizeMediaUrl } from './media';
import { decodeRouteParameter, parkSlug, pendingSharedChannelFor, stampPendingSharedChannel } from './pending';
import './invite.css';

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

function currentBase(): string {
  return getApiUrl().replace(/\/+$/, '');
}

/** A guild of another host that the user already holds a session for. */
function findSavedGuild(parameter: string, preview: LinkPreview | null): HostGuildItem | null {
  const key = parseSlugKey(parameter);
  if (!key) return null;
  const slug = key.code.toLowerCase();
  const host = key.host.toLowerCase();
  return (
    getKnownOtherHostGuilds().find((item) => {
      if ((item.guild.slug ?? '').toLowerCase() !== slug) return false;
      if (item.host.hostname.toLowerCase() !== host && item.host.login.toLowerCase() !== host) return false;
      if (!preview) return true;
      return preview.type === 'guild' && !!preview.host && String(preview.id) === String(item.guild.id);
    }) ?? null
  );
}

function recordFromSaved(item: HostGuildItem): LinkPreview {
  return {
    type: 'guild',
    id: item.guild.id,
    name: item.guild.name,
    slug: item.guild.slug ?? null,
    avatar_url: typeof item.guild.avatar_url === 'string' ? item.guild.avatar_url : null,
    description: null,
    member_count: 0,
    host: item.host,
  };
}

export function PreviewPage({ slug: raw }: { slug: string }) {
  const navigate = useNavigate();
  const { t, language } = useTranslation();
  const parameter = decodeRouteParameter(raw);
  const [loading, setLoading] = useState(true);
  const [record, setRecord] = useState<LinkPreview | null>(null);
  const [saved, setSaved] = useState<HostGuildItem | null>(null);
  const [channelName, setChannelName] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [sharedVersion, setSharedVersion] = useState(0);
  const autoOpened = useRef<string | null>(null);
  const shared = pendingSharedChannelFor('slug', parameter);
  const sharedKey = shared ? `${shared.channelId}:${shared.messageId ?? ''}:${shared.guildId ?? ''}` : '';

  useEffect(() => {
    const onShared = () => setSharedVersion((v) => v + 1);
    window.addEventListener(SHARED_CHANNEL_EVENT, onShared);
    return () => window.removeEventListener(SHARED_CHANNEL_EVENT, onShared);
  }, []);

  // The main button's action; also run by the auto-open of a shared channel.
  const act = async (shown: LinkPreview, match: HostGuildItem | null): Promise<void> => {
    const signedIn = !!getToken();
    if (!signedIn) {
      const action = shown.type === 'guild' ? 'join' : shown.type === 'public' ? 'subscribe' : 'open';
      parkSlug({ slug: parameter, type: shown.type, id: shown.id, action });
      navigate('/');
      return;
    }
    setBusy(true);
    setError('');
    try {
      const host = shown.host;
      if (shown.type === 'user' && host && shown.username) {
        const answer = await openDmByAddress(`@${shown.username}#${host.login || host.hostname}`);
        navigate('/', { replace: true, state: { slugType: 'user', slugId: answer.user.id } });
      } else if (shown.type === 'guild' && match) {
        stampPendingSharedChannel('slug', parameter, match.guild.id, match.host.api_base_url);
        await openSavedHostGuild(match);
      } else if (shown.type === 'guild' && host) {
        const answer = await joinRemoteGuild(String(host.login || host.hostname), shown.slug || parameter.split('#')[0]);
        if (!answer?.token) throw new ApiError('no token');
        const guildId = answer.guild?.id ?? shown.id;
        stampPendingSharedChannel('slug', parameter, guildId, String(answer.host?.api_base_url ?? ''));
        const target = { ...answer.host, display_name: answer.host?.display_name || answer.host?.hostname } as HostRecord;
        activateGuildHost(target, answer.token, guildId);
      } else if (shown.type === 'guild') {
        try {
          await joinGuild(shown.id);
        } catch (caught) {
          if (!ALREADY_MEMBER.test(errorMessage(caught))) throw caught;
        }
        stampPendingSharedChannel('slug', parameter, shown.id, currentBase());
        navigate('/', { replace: true, state: { slugType: 'guild', slugId: shown.id } });
      } else if (shown.type === 'public' && host) {
        const answer = await joinRemoteGuild(String(host.login || host.hostname), shown.slug || parameter.split('#')[0], 'public');
        if (!answer?.public) throw new ApiError('Community not found');
        activateGuildHost({ ...answer.host, display_name: answer.host?.display_name || answer.host?.hostname } as HostRecord, answer.token, answer.public.id, 'public');
      } else {
        navigate('/', { replace: true, state: { slugType: shown.type, slugId: shown.id } });
      }
    } catch (caught) {
      setError(errorMessage(caught) || t.app.inviteJoinFailed);
      setBusy(false);
      setLoading(false);
    }
  };

  useEffect(() => {
    let cancelled = false;
    setLoading(true);
    setError('');
    setBusy(false);
    setChannelName(null);
    (async () => {
      const signedIn = !!getToken();
      const preview = await getPreview(parameter);
      const pending = pendingSharedChannelFor('slug', parameter);
      // The saved guilds of other hosts are matched against the signed-in account's profile.
      if ((!preview || pending || parseSlugKey(parameter)) && signedIn && !getCachedProfile()) {
        await profileMethods.getProfile().catch(() => undefined);
      }
      if (cancelled) return;
      const match = signedIn ? findSavedGuild(parameter, preview) : null;
      const shown = preview ?? (match ? recordFromSaved(match) : null);
      setRecord(shown);
      setSaved(match);
      if (!shown) {
        setLoading(false);
        return;
      }
      if (shown.type === 'guild' && pending && !shown.host) {
        getSharedChannelPreview('slug', parameter, pending.channelId as number).then((channel) => {
          if (!cancelled && channel) setChannelName(channel.name);
        });
      }
      if (shown.type === 'guild' && pending && signedIn && autoOpened.current !== parameter) {
        autoOpened.current = parameter;
        if (match) {
          await act(shown, match);
          return;
        }
        if (!shown.host) {
          try {
            const list = await guildMethods.getGuilds<{ guilds?: { id: unknown }[] }>();
            if (cancelled) return;
            if ((list?.guilds ?? []).some((g) => String(g.id) === String(shown.id))) {
              stampPendingSharedChannel('slug', parameter, shown.id, currentBase());
              navigate('/', { replace: true, state: { slugType: 'guild', slugId: shown.id } });
              return;
            }
          } catch {
            // show the card
          }
        }
      }
      if (!cancelled) setLoading(false);
    })().catch(() => {
      if (!cancelled) setLoading(false);
    });
    return () => {
      cancelled = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [parameter, sharedKey, sharedVersion]);

  const homeButton = (
    <button type="button" className="invite-card__home" onClick={() => navigate('/')}>
      {t.app.inviteGoToMain}
    </button>
  );

  if (loading) {
    return (
      <div className="invite-page">
        <div className="invite-card invite-card--message" aria-busy="true">
          <p>{t.common.loading}</p>
        </div>
      </div>
    );
  }

  if (!record) {
    return (
      <div className="invite-page">
        <div className="invite-card invite-card--message">
          <p>{t.app.inviteNotFoundOrExpired}</p>
          <button type="button" className="invite-card__home" onClick={() => navigate('/')}>
            {t.app.goHome}
          </button>
        </div>
      </div>
    );
  }

  const signedIn = !!getToken();
  const name =
    record.type === 'user'
      ? record.display_name || record.username || t.app.userFallback
      : record.type === 'public'
        ? (record.title ?? '')
        : (record.name ?? '');
  const lead =
    record.type === 'guild' ? t.app.inviteInvitedToServer : record.type === 'public' ? t.app.inviteToSubscribe : t.app.inviteToWrite;
  const banner = record.type !== 'user' ? normalizeMediaUrl(record.banner_url) : null;
  const avatar = normalizeMediaUrl(record.avatar_url);
  const hostLabel = record.host ? String(record.host.login || record.host.hostname || '') : '';
  const countLine =
    record.type === 'guild'
      ? formatTranslation(t.app.inviteMembers, { n: formatNumber(record.member_count ?? 0, language) })
      : record.type === 'public'
        ? formatTranslation(t.app.inviteSubscribers, { n: formatNumber(record.subscriber_count ?? 0, language) })
        : `@${record.username ?? ''}${record.host ? `#${hostLabel}` : ''}`;
  const mainLabel = busy
    ? t.common.loading
    : record.type === 'guild'
      ? signedIn
        ? t.app.joinAction
        : t.app.inviteSignInToJoin
      : record.type === 'public'
        ? signedIn
          ? t.guilds.goToPublic
          : t.app.inviteSignInToOpenCommunity
        : signedIn
          ? t.app.writeShort
          : t.app.enter;

  return (
    <div className="invite-page">
      <div className="invite-card" data-preview-type={record.type} data-preview-id={String(record.id)}>
        <div className="invite-card__label">{t.app.inviteLabel}</div>
        {banner && <img className="invite-card__banner" src={banner} alt="" />}
        <div className="invite-card__avatar">{avatar ? <img src={avatar} alt="" /> : <span>{name.charAt(0).toUpperCase()}</span>}</div>
        <div className="invite-card__lead">{lead}</div>
        <h1 className="invite-card__name">
          {name}
          {record.host && hostLabel && (
            <>
              {' '}
              <HostBadge label={hostLabel} hostname={record.host.hostname} />
            </>
          )}
        </h1>
        {record.type === 'guild' && shared && (
          <div className="invite-card__channel">
            {channelName ?? formatTranslation(t.app.inviteChannelNumber, { id: shared.channelId })}
            {shared.messageId !== undefined && ` ${formatTranslation(t.app.inviteMessageNumber, { id: shared.messageId })}`}
          </div>
        )}
        <div className="invite-card__count">{countLine}</div>
        {record.type !== 'user' && record.description && <p className="invite-card__description">{record.description}</p>}
        {error && (
          <p className="invite-card__error" role="alert">
            {error}
          </p>
        )}
        <button type="button" className="invite-card__main" onClick={() => void act(record, saved)} disabled={busy}>
          {mainLabel}
        </button>
        {homeButton}
      </div>
    </div>
  );
}

export default PreviewPage;
