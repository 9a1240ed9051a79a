// The invite page: what an invite code leads to, and joining it (after sign-in when needed).
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { getToken } from '../api/requestCore';
import { ALREADY_MEMBER, getInvitePreview, getSharedChannelPreview, joinByInviteCode, type InvitePreview } from './communityApi';
import { decodeRouteParameter, parkInviteCode, pendingSharedChannelFor } from './pending';
import { formatNumber, formatTranslation, useTranslation } from '../i18n';
import { normalizeMediaUrl } from './media';
import './invite.css';


function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

export function InviteCodePage({ code: parameter }: { code: string }) {
  const navigate = useNavigate();
  const { t, language } = useTranslation();
  const a = t.app;
  const code = decodeRouteParameter(parameter);
  const [loading, setLoading] = useState(code !== '');
  const [preview, setPreview] = useState<InvitePreview | null>(null);
  const [channelName, setChannelName] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const shared = pendingSharedChannelFor('code', code);
  const sharedChannelId = shared?.channelId ?? null;

  useEffect(() => {
    if (!code) return;
    let cancelled = false;
    setLoading(true);
    setError('');
    setPreview(null);
    getInvitePreview(code)
      .then((found) => {
        if (cancelled) return;
        setPreview(found);
        if (!found) setError(a.inviteExpired);
      })
      .catch(() => {
        if (!cancelled) setError(a.inviteLoadFailed);
      })
      .finally(() => {
        if (!cancelled) setLoading(false);
      });
    return () => {
      cancelled = true;
    };
  }, [code]);

  useEffect(() => {
    if (!code || sharedChannelId === null) return;
    let cancelled = false;
    getSharedChannelPreview('invite', code, sharedChannelId).then((channel) => {
      if (!cancelled && channel) setChannelName(channel.name);
    });
    return () => {
      cancelled = true;
    };
  }, [code, sharedChannelId]);

  const goHome = () => navigate('/');
  const homeButton = (
    <button type="button" className="invite-card__home" onClick={goHome}>
      {a.inviteGoToMain}
    </button>
  );

  if (!code) {
    return (
      <div className="invite-page">
        <div className="invite-card invite-card--message">
          <p>{a.inviteInvalidLink}</p>
          {homeButton}
        </div>
      </div>
    );
  }

  if (loading) {
    return (
      <div className="invite-page">
        <div className="invite-card invite-card--message" aria-busy="true">
          <p>{t.common.loading}</p>
        </div>
      </div>
    );
  }

  if (!preview) {
    return (
      <div className="invite-page">
        <div className="invite-card invite-card--message">
          <p className="invite-card__error" role="alert">
            {error || a.inviteNotFoundOrExpired}
          </p>
          {homeButton}
        </div>
      </div>
    );
  }

  const signedIn = !!getToken();
  const join = async () => {
    if (!signedIn) {
      parkInviteCode(code);
      navigate('/');
      return;
    }
    setBusy(true);
    setError('');
    try {
      const answer = await joinByInviteCode(code);
      navigate('/', { replace: true, state: { slugType: 'guild', slugId: answer.guild_id } });
    } catch (caught) {
      const message = errorMessage(caught);
      if (ALREADY_MEMBER.test(message) && preview.id !== undefined) {
        navigate('/', { replace: true, state: { slugType: 'guild', slugId: preview.id } });
        return;
      }
      setError(message || a.inviteExpired);
      setBusy(false);
    }
  };

  const avatar = normalizeMediaUrl(preview.avatar_url);
  const name = preview.name ?? '';
  return (
    <div className="invite-page">
      <div className="invite-card" data-guild-id={String(preview.id)}>
        <div className="invite-card__label">{a.inviteToServer}</div>
        <div className="invite-card__avatar">{avatar ? <img src={avatar} alt="" /> : <span>{name.charAt(0).toUpperCase()}</span>}</div>
        <div className="invite-card__lead">{a.inviteInvitedToServer}</div>
        <h1 className="invite-card__name">{name}</h1>
        {sharedChannelId !== null && <div className="invite-card__channel">{channelName ?? formatTranslation(a.inviteChannelNumber, { id: sharedChannelId })}</div>}
        <div className="invite-card__count">{formatTranslation(a.inviteMembers, { n: formatNumber(preview.member_count ?? 0, language) })}</div>
        {preview.description && <p className="invite-card__description">{preview.description}</p>}
        {error && (
          <p className="invite-card__error" role="alert">
            {error}
          </p>
        )}
        <button type="button" className="invite-card__main" onClick={() => void join()} disabled={busy}>
          {busy ? t.common.loading : signedIn ? a.joinAction : a.inviteSignInToJoin}
        </button>
        {homeButton}
      </div>
    </div>
  );
}

export default InviteCodePage;
