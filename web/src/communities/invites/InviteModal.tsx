// The signed-in invite dialog on the "/invite/…" route: the guild behind a code and joining it.
// With a pending link to one of its channels and a membership already there, it opens the guild
// at once without showing itself.
import { useEffect, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { withoutTrailingSlash } from '../../shell/api/hosts';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { ALREADY_MEMBER, getSharedChannelPreview, joinByInviteCode, type InvitePreview } from '../../shell/invite/communityApi';
import { pendingSharedChannelFor, stampPendingSharedChannel } from '../../shell/invite/pending';
import { DialogOverlay, DialogSurface } from '../../shell/kit/Dialog';
import { getKnownOtherHostGuilds, openSavedHostGuild, type HostGuildItem } from '../../shell/otherHosts';
import { guildApi } from '../api';
import { cachedInvitePreview } from './inviteCache';
import { membersCountKey } from './memberCount';
import './invites.css';

type Id = number | string;
const messageOf = (e: unknown) => (e instanceof Error ? e.message : '');
const sameHost = (host: { hostname?: string; login?: string } | undefined, name: string) =>
  !!host && [host.hostname, host.login].some((n) => typeof n === 'string' && n.toLowerCase() === name.toLowerCase());

export interface InviteModalProps {
  code: string;
  onClose: () => void;
  onJoined: (guildId: Id) => void;
  guildIds: Id[];
}

export function InviteModal({ code, onClose, onJoined, guildIds }: InviteModalProps) {
  const t = useDictionaryText();
  const pending = pendingSharedChannelFor('code', code);
  const channelId = pending?.channelId ?? null;
  const [preview, setPreview] = useState<InvitePreview | null | undefined>(undefined);
  const [listed, setListed] = useState<Id[] | null>(null);
  const [channelName, setChannelName] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const ranSilently = useRef(false);

  useEffect(() => {
    let live = true;
    cachedInvitePreview(code, { cacheMissing: false }).then((found) => live && setPreview(found));
    if (channelId !== null) getSharedChannelPreview('invite', code, channelId).then((c) => live && c && setChannelName(c.name));
    return () => {
      live = false;
    };
  }, [code, channelId]);

  // A local guild with a pending channel: the list tells whether the user is in it already.
  useEffect(() => {
    if (!preview || preview.host || !pending) return;
    let live = true;
    guildApi
      .getGuilds<{ guilds?: { id: Id }[] }>()
      .then((answer) => live && setListed((answer?.guilds ?? []).map((g) => g.id)))
      .catch(() => live && setListed([]));
    return () => {
      live = false;
    };
  }, [preview]);

  const remoteItem: HostGuildItem | null =
    preview?.host && pending && sameHost(preview.host, pending.host)
      ? (getKnownOtherHostGuilds().find((i) => String(i.guild.id) === String(preview.id) && sameHost(i.host, pending.host)) ?? null)
      : null;
  const member = !!preview && (remoteItem !== null || (!preview.host && [...guildIds, ...(listed ?? [])].some((id) => String(id) === String(preview.id))));
  const checkingMembership = !!preview && !preview.host && !!pending && listed === null;

  const join = async () => {
    if (!preview || busy) return;
    setBusy(true);
    setError('');
    try {
      if (remoteItem) {
        stampPendingSharedChannel('code', code, remoteItem.guild.id, withoutTrailingSlash(remoteItem.host.api_base_url));
        await openSavedHostGuild(remoteItem);
        return;
      }
      const answer = await joinByInviteCode(code);
      onJoined(answer.guild_id);
      onClose();
    } catch (e) {
      const message = messageOf(e);
      if (ALREADY_MEMBER.test(message)) {
        onJoined(preview.id);
        onClose();
        return;
      }
      setError(message || t('app.inviteNotFoundOrExpired'));
      setBusy(false);
    }
  };

  // The silent step: already a member and a channel to open.
  const silent = member && !!pending;
  useEffect(() => {
    if (silent && !checkingMembership && !ranSilently.current) {
      ranSilently.current = true;
      void join();
    }
  }, [silent, checkingMembership]);

  if ((silent && !error) || checkingMembership) return null;
  const name = preview?.name ?? '';
  return (
    <DialogOverlay className="invites-overlay" ariaLabel={t('app.inviteLabel')} isAnimating onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <DialogSurface className="invites-modal">
        {preview === undefined ? (
          <div className="invites-modal__body" aria-busy="true">
            <span className="tuvimo-spinner" />
            <p>{t('app.loading')}</p>
          </div>
        ) : preview === null ? (
          <div className="invites-modal__body">
            <p className="invites-error" role="alert">
              {t('app.inviteNotFoundOrExpired')}
            </p>
            <button type="button" className="invites-primary" onClick={onClose}>
              {t('app.goHome')}
            </button>
          </div>
        ) : (
          <div className="invites-modal__body" data-guild-id={String(preview.id)}>
            <div className="invites-label">{t('app.inviteLabel')}</div>
            <div className="invites-avatar invites-avatar--large">{preview.avatar_url ? <img src={String(preview.avatar_url)} alt="" /> : name.charAt(0).toUpperCase()}</div>
            <div className="invites-hint">{t('app.inviteInvitedToServer')}</div>
            <h2 className="invites-modal__name">{name}</h2>
            {channelId !== null && <div className="invites-modal__channel">{channelName ?? formatTranslation(t('app.inviteChannelNumber'), { id: channelId })}</div>}
            <div className="invites-hint">{formatTranslation(t(membersCountKey(preview.member_count ?? 0)), { n: preview.member_count ?? 0 })}</div>
            {preview.description && <p className="invites-modal__description">{preview.description}</p>}
            {error && (
              <p className="invites-error" role="alert">
                {error}
              </p>
            )}
            <button type="button" className="invites-primary" data-testid="invite-join" disabled={busy} onClick={() => void join()}>
              {busy ? t('app.loading') : member ? t('guilds.goToServer') : t('app.joinAction')}
            </button>
            <button type="button" className="invites-secondary" onClick={onClose}>
              {t('app.inviteGoToMain')}
            </button>
          </div>
        )}
      </DialogSurface>
    </DialogOverlay>
  );
}
