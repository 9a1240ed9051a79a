// The moderation part of a member's menu, for the user menu to place: nickname, roles, the
// timeout page with its durations and ticking time left, kick and ban (both asked first).
// A refusal shows the moderation notice for 6 s and changes nothing.
import { useEffect, useState, useSyncExternalStore, type ComponentType } from 'react';
import { dictionaryText, useDictionaryText } from '../../shell/api/deps';
import { appConfirm } from '../../shell/kit/confirm';
import { getChat } from '../../messaging/openChat';
import { guildApi } from '../api';
import { canChangeNickname } from '../permissions';
import { dropGuildMember, guildBitsFor, isGuildOwner, rightsFor } from '../guildMembers';
import { showGuildNotice } from '../guildNotices';
import { getGuildState, subscribeGuildState, updateGuildState } from '../guildStore';
import { openAdminDialog } from './adminLayerState';
import { timeLeftText, TIMEOUT_DURATIONS } from './guildSettings';

type Json = Record<string, unknown>;

export interface ModerationTarget {
  guildId: number;
  userId: number;
  name: string;
  nickname?: string | null;
}

/** A higher layer's part of the block, drawn first (the calls layer's voice buttons). */
export type ModerationRow = ComponentType<{ target: ModerationTarget; onDone: () => void }>;
const rows: ModerationRow[] = [];
export function registerModerationRow(row: ModerationRow): void {
  if (!rows.includes(row)) rows.push(row);
}

const moderationNotice = (titleKey: 'guilds.kick' | 'guilds.ban' | 'guilds.timeout' | 'guilds.timeoutLift', e: unknown) =>
  showGuildNotice(dictionaryText(titleKey), e instanceof Error && e.message ? e.message : dictionaryText('voice.moderationFailed'), 6000);

/** Asks the members tab's confirmation, then acts; a refusal shows the moderation notice. */
async function confirmThen(kind: 'kick' | 'ban', act: () => Promise<unknown>): Promise<boolean> {
  const ask =
    kind === 'kick'
      ? { title: dictionaryText('app.removeFromServer'), message: dictionaryText('app.removeFromServerConfirm'), confirmLabel: dictionaryText('common.delete') }
      : { title: dictionaryText('guilds.ban'), message: dictionaryText('app.banConfirm'), confirmLabel: dictionaryText('guilds.ban') };
  if (!(await appConfirm({ ...ask, variant: 'danger' }))) return false;
  try {
    await act();
    return true;
  } catch (e) {
    moderationNotice(kind === 'kick' ? 'guilds.kick' : 'guilds.ban', e);
    return false;
  }
}

const removedOnSuccess = (guildId: number, userId: number) => (ok: boolean) => {
  if (ok) dropGuildMember(guildId, userId);
  return ok;
};
export const kickWithConfirm = (guildId: number, userId: number) => confirmThen('kick', () => guildApi.kickMember(guildId, userId)).then(removedOnSuccess(guildId, userId));
export const banWithConfirm = (guildId: number, userId: number) => confirmThen('ban', () => guildApi.banMember(guildId, userId)).then(removedOnSuccess(guildId, userId));

/** The ticking time left of a member's timeout; null when none runs. */
export function useTimeLeft(guildId: number, userId: number): string | null {
  const [now, setNow] = useState(() => Date.now());
  const [expires, setExpires] = useState(() => getGuildState().timeouts[String(userId)] ?? null);
  useEffect(() => subscribeGuildState(() => setExpires(getGuildState().timeouts[String(userId)] ?? null)), [guildId, userId]);
  const text = timeLeftText(expires, now);
  useEffect(() => {
    if (!text) return;
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [text]);
  return text;
}

export function ModerationBlock({ target, onDone }: { target: ModerationTarget; onDone?: () => void }) {
  const t = useDictionaryText();
  const s = useSyncExternalStore(subscribeGuildState, getGuildState);
  const rights = rightsFor(target.guildId, s);
  const guild = s.guilds.find((g) => g.id === target.guildId);
  const me = getChat().userId;
  const own = me !== null && String(me) === String(target.userId);
  const isOwner = isGuildOwner(target.guildId, s);
  const targetIsOwner = !!guild && String(guild.owner_id) === String(target.userId);
  const [page, setPage] = useState<'main' | 'timeout'>('main');
  const left = useTimeLeft(target.guildId, target.userId);
  const done = () => onDone?.();
  const key = String(target.userId);

  const timeout = async (ms: number) => {
    const expires = new Date(Date.now() + ms).toISOString();
    try {
      await guildApi.timeoutMember(target.guildId, target.userId, expires);
      updateGuildState({ timeouts: { ...getGuildState().timeouts, [key]: expires } });
      setPage('main');
    } catch (e) {
      moderationNotice('guilds.timeout', e);
    }
  };
  const lift = async () => {
    try {
      await guildApi.liftMemberTimeout(target.guildId, target.userId);
      const next = { ...getGuildState().timeouts };
      delete next[key];
      updateGuildState({ timeouts: next });
    } catch (e) {
      moderationNotice('guilds.timeoutLift', e);
    }
  };
  const openRoles = async () => {
    try {
      const answer = await guildApi.getGuildMember<Json>(target.guildId, target.userId, { requireFresh: true });
      const member = (answer && typeof answer.member === 'object' ? answer.member : answer) as Json;
      const roles = Array.isArray(member?.roles) ? (member.roles as Json[]) : [];
      openAdminDialog({
        kind: 'assign-roles',
        props: {
          guildId: target.guildId,
          userId: target.userId,
          memberName: target.name,
          currentRoleIds: roles.map((r) => Number(r.id)).filter(Number.isFinite),
          currentUserId: me,
          currentUserMaxPriority: own && typeof member.max_role_priority === 'number' ? member.max_role_priority : null,
        },
      });
      done();
    } catch {
      // a failed read opens nothing
    }
  };

  if (page === 'timeout') {
    return (
      <div className="guild-admin-moderation" data-testid="timeout-page">
        <button type="button" className="guild-admin-link" onClick={() => setPage('main')}>
          ←
        </button>
        {left && <p className="guild-admin-hint" data-testid="timeout-left">{left}</p>}
        {TIMEOUT_DURATIONS.map((d) => (
          <button key={d.ms} type="button" className="guild-admin-link" onClick={() => void timeout(d.ms)}>
            {t(d.key)}
          </button>
        ))}
        {left && (
          <button type="button" className="guild-admin-link" onClick={() => void lift()}>
            {t('guilds.timeoutLift')}
          </button>
        )}
      </div>
    );
  }
  const actOn = !own && !targetIsOwner;
  return (
    <div className="guild-admin-moderation" data-testid="moderation-block">
      {rows.map((Row, i) => (
        <Row key={i} target={target} onDone={done} />
      ))}
      {canChangeNickname(isOwner, guildBitsFor(target.guildId, s), own) && (
        <button
          type="button"
          className="guild-admin-link"
          data-menu-id="change-nickname"
          onClick={() => {
            openAdminDialog({ kind: 'nickname', props: { guildId: target.guildId, userId: target.userId, currentNickname: target.nickname ?? null, userName: target.name } });
            done();
          }}
        >
          {t('guilds.changeNickname')}
        </button>
      )}
      {rights.manageRoles && (
        <button type="button" className="guild-admin-link" data-menu-id="assign-roles" onClick={() => void openRoles()}>
          {t('guilds.assignRoles')}
        </button>
      )}
      {rights.timeout && actOn && (
        <button type="button" className="guild-admin-link" data-menu-id="timeout" onClick={() => setPage('timeout')}>
          {t('guilds.timeout')}
          {left ? ` · ${left}` : ''}
        </button>
      )}
      {rights.kick && actOn && (
        <button type="button" className="guild-admin-link is-danger" data-menu-id="kick" onClick={() => {
            // The menu goes first: its outside-press guard would swallow the confirmation's first click.
            done();
            void kickWithConfirm(target.guildId, target.userId);
          }}>
          {t('guilds.kick')}
        </button>
      )}
      {rights.ban && actOn && (
        <button type="button" className="guild-admin-link is-danger" data-menu-id="ban" onClick={() => {
            done();
            void banWithConfirm(target.guildId, target.userId);
          }}>
          {t('guilds.ban')}
        </button>
      )}
    </div>
  );
}
