// The guild menu's invites dialog: the guild's live invites with their uses and expiry, a new
// invite, copying its link and revoking it.
import { useEffect, useRef, useState } from 'react';
import { buildCodeInviteUrl } from '../../shell/api/api';
import { dictionaryText, useDictionaryText } from '../../shell/api/deps';
import { formatDateTime, formatTranslation, getCurrentLanguage } from '../../shell/i18n';
import { ModalForm } from '../../shell/kit/ModalForm';
import { guildApi } from '../api';
import './invites.css';

export interface InviteRecord {
  id?: number;
  code: string;
  max_uses: number | null;
  uses_count: number;
  expires_at: string | null;
  is_revoked?: boolean;
}

const COPIED_MS = 2000;
const messageOf = (e: unknown) => (e instanceof Error ? e.message : '');

function listOf(answer: unknown): InviteRecord[] {
  const list = Array.isArray(answer) ? answer : answer && typeof answer === 'object' ? (answer as { invites?: unknown }).invites : null;
  return (Array.isArray(list) ? list : []).filter((i): i is InviteRecord => !!i && typeof i === 'object' && typeof (i as InviteRecord).code === 'string');
}

/** The row's usage line: how often the invite was used, of its maximum when it has one. */
export const usesText = (invite: InviteRecord) =>
  invite.max_uses ? formatTranslation(dictionaryText('guilds.inviteUses'), { used: invite.uses_count ?? 0, max: invite.max_uses }) : formatTranslation(dictionaryText('guilds.inviteUsesUnlimited'), { used: invite.uses_count ?? 0 });

async function copyText(text: string): Promise<void> {
  if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
  await navigator.clipboard.writeText(text);
}

export function GuildInvitesDialog({ guildId, guildName, onClose }: { guildId: number; guildName: string; onClose: () => void }) {
  const t = useDictionaryText();
  const [invites, setInvites] = useState<InviteRecord[] | null>(null);
  const [error, setError] = useState('');
  const [copied, setCopied] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const fail = (e: unknown) => setError(messageOf(e) || t('errors.connectionError'));

  useEffect(() => {
    let live = true;
    guildApi
      .getInvites(guildId)
      .then((answer) => live && setInvites(listOf(answer).filter((i) => !i.is_revoked)))
      .catch((e) => {
        if (!live) return;
        setInvites([]);
        fail(e);
      });
    return () => {
      live = false;
      if (timer.current) clearTimeout(timer.current);
    };
  }, [guildId]);

  const create = async () => {
    setBusy(true);
    setError('');
    try {
      const answer = (await guildApi.createInvite(guildId)) as { invite?: InviteRecord } & InviteRecord;
      const made = answer?.invite ?? answer;
      if (made?.code) setInvites((list) => [made, ...(list ?? [])]);
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };

  const copy = async (code: string) => {
    let done = false;
    try {
      await copyText(buildCodeInviteUrl(code));
      done = true;
    } catch {
      try {
        await copyText(code);
        done = true;
      } catch {
        setError(t('errors.connectionError'));
      }
    }
    if (!done) return;
    setCopied(code);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(null), COPIED_MS);
  };

  const revoke = async (code: string) => {
    setError('');
    try {
      await guildApi.revokeInvite(guildId, code);
      setInvites((list) => (list ?? []).filter((i) => i.code !== code));
    } catch (e) {
      fail(e);
    }
  };

  return (
    <ModalForm title={`${t('guilds.createInvite')} — ${guildName}`} onClose={onClose}>
      <div className="invites-list" data-testid="guild-invites">
        <button type="button" className="invites-primary" data-testid="invite-create" disabled={busy} onClick={() => void create()}>
          {t('guilds.createInvite')}
        </button>
        {error && (
          <p className="invites-error" role="alert">
            {error}
          </p>
        )}
        {invites === null ? (
          <span className="tuvimo-spinner" aria-label={t('common.loading')} />
        ) : invites.length === 0 ? (
          <p className="invites-hint">{t('guilds.noInvites')}</p>
        ) : (
          <ul>
            {invites.map((invite) => (
              <li key={invite.code} className="invites-row" data-code={invite.code}>
                <code className="invites-code">{invite.code}</code>
                <span className="invites-hint">{usesText(invite)}</span>
                {invite.expires_at && (
                  <span className="invites-hint">
                    {t('guilds.inviteExpires')} {formatDateTime(invite.expires_at, getCurrentLanguage())}
                  </span>
                )}
                <button type="button" className="invites-secondary" onClick={() => void copy(invite.code)}>
                  {copied === invite.code ? t('guilds.inviteCopied') : t('guilds.copyInviteLink')}
                </button>
                <button type="button" className="invites-secondary is-danger" onClick={() => void revoke(invite.code)}>
                  {t('guilds.revokeInvite')}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </ModalForm>
  );
}
