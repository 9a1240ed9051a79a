// The invite page: what an invite code leads to, and joining it (after sign-in when needed).
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { getToken } from '../api/requestCore';
import { ALREADY_MEMBER, getInvitePreview, getSharedChannelPreview, joinByInviteCode, type InvitePreview } from './communityApi';
import { decodeRouteParameter, parkInviteCode, pendingSharedChannelFor } from './pending';
import { normalizeMediaUrl } from './media';
import './invite.css';

export const INVALID_LINK = 'Некорректная ссылка приглашения.';
export const INVITE_EXPIRED = 'Приглашение недействительно или истекло';
export const INVITE_LOAD_FAILED = 'Не удалось загрузить приглашение';
export const INVITE_NOT_FOUND = 'Приглашение не найдено или ссылка устарела.';
export const GO_HOME = 'Перейти на главную';

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

export function InviteCodePage({ code: parameter }: { code: string }) {
  const navigate = useNavigate();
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
        if (!found) setError(INVITE_EXPIRED);
      })
      .catch(() => {
        if (!cancelled) setError(INVITE_LOAD_FAILED);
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
      {GO_HOME}
    </button>
  );

  if (!code) {
    return (
      <div className="invite-page">
        <div className="invite-card invite-card--message">
          <p>{INVALID_LINK}</p>
          {homeButton}
        </div>
      </div>
    );
  }

  if (loading) {
    return (
      <div className="invite-page">
        <div className="invite-card invite-card--message" aria-busy="true">
          <p>Загрузка...</p>
        </div>
      </div>
    );
  }

  if (!preview) {
    return (
      <div className="invite-page">
        <div className="invite-card invite-card--message">
          <p className="invite-card__error" role="alert">
            {error || INVITE_NOT_FOUND}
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
      setError(message || INVITE_EXPIRED);
      setBusy(false);
    }
  };

  const avatar = normalizeMediaUrl(preview.avatar_url);
  const name = preview.name ?? '';
  return (
    <div className="invite-page">
      <div className="invite-card" data-guild-id={String(preview.id)}>
        <div className="invite-card__label">Приглашение в сервер</div>
        <div className="invite-card__avatar">{avatar ? <img src={avatar} alt="" /> : <span>{name.charAt(0).toUpperCase()}</span>}</div>
        <div className="invite-card__lead">Вас приглашают в сервер</div>
        <h1 className="invite-card__name">{name}</h1>
        {sharedChannelId !== null && <div className="invite-card__channel">{channelName ?? `Канал №${sharedChannelId}`}</div>}
        <div className="invite-card__count">Участников: {preview.member_count ?? 0}</div>
        {preview.description && <p className="invite-card__description">{preview.description}</p>}
        {error && (
          <p className="invite-card__error" role="alert">
            {error}
          </p>
        )}
        <button type="button" className="invite-card__main" onClick={() => void join()} disabled={busy}>
          {busy ? 'Загрузка...' : signedIn ? 'Вступить' : 'Войти, чтобы вступить'}
        </button>
        {homeButton}
      </div>
    </div>
  );
}

export default InviteCodePage;
