// The four voice buttons of a member's moderation block: server mute and deafen, move (with its
// list of the other voice channels) and disconnect. They send the request only; the server's
// broadcast updates the locks everyone sees.
import { useState, useSyncExternalStore } from 'react';
import { useTimeLeft, type ModerationTarget } from '../../communities/admin/ModerationBlock';
import type { Channel } from '../../communities/channelOrder';
import { rightsFor } from '../../communities/guildMembers';
import { getGuildState, subscribeGuildState } from '../../communities/guildStore';
import { useDictionaryText } from '../../shell/api/deps';
import { Icon } from '../../shell/kit/Icon';
import './calls.css';
import { moderate, voiceModeration } from '../voiceModeration';

export interface VoiceModerationInput {
  targetChannelId: number | null;
  voiceChannels: { id: number; name: string }[];
  muted: boolean;
  deafened: boolean;
  canMute: boolean;
  canMove: boolean;
  canDisconnect: boolean;
}

/** What of the row is enabled, from the member's place and the viewer's rights. */
export function voiceButtonsState(i: VoiceModerationInput) {
  const inChannel = i.targetChannelId !== null;
  const moveTargets = i.voiceChannels.filter((c) => c.id !== i.targetChannelId);
  return {
    moveTargets,
    mute: i.canMute && inChannel,
    deafen: i.canMute && inChannel,
    move: i.canMove && inChannel && moveTargets.length > 0,
    disconnect: i.canDisconnect && inChannel,
  };
}

/** The voice channel of the list whose participants hold the member. */
export function memberVoiceChannel(channels: Channel[], userId: number): number | null {
  return channels.find((c) => c.type === 'voice' && (c.voice_participants ?? []).some((p) => Number(p.id) === userId))?.id ?? null;
}

export function VoiceModerationRow({ target, onDone }: { target: ModerationTarget; onDone: () => void }) {
  const t = useDictionaryText();
  const s = useSyncExternalStore(subscribeGuildState, getGuildState);
  useSyncExternalStore((l) => voiceModeration.subscribe(l), () => voiceModeration.locksByUser());
  const [page, setPage] = useState<'root' | 'move'>('root');
  const left = useTimeLeft(target.guildId, target.userId);
  const rights = rightsFor(target.guildId, s);
  if (!rights.voiceModeration && !rights.timeout) return null;
  const channels = target.guildId === s.selectedGuildId ? s.channels : [];
  const input: VoiceModerationInput = {
    targetChannelId: memberVoiceChannel(channels, target.userId),
    voiceChannels: channels.filter((c) => c.type === 'voice').map((c) => ({ id: c.id, name: c.name })),
    muted: voiceModeration.muted.has(target.userId),
    deafened: voiceModeration.deafened.has(target.userId),
    canMute: rights.voiceModeration,
    canMove: rights.voiceModeration,
    canDisconnect: rights.voiceModeration,
  };
  const on = voiceButtonsState(input);
  const act = (action: Parameters<typeof moderate>[2], options: Parameters<typeof moderate>[3] = {}) => void moderate(target.guildId, target.userId, action, options);

  if (page === 'move') {
    return (
      <div className="voice-moderation is-move" data-testid="voice-move-list">
        <div className="voice-moderation__header">
          <div className="voice-moderation__title">{t('guilds.voiceMove')}</div>
          <div className="voice-moderation__name">{target.name || '—'}</div>
          {left && (
            <div className="voice-moderation__timeout">
              {t('guilds.timeoutActive')} · {left}
            </div>
          )}
        </div>
        <button type="button" className="voice-moderation__entry" data-menu-id="back" onClick={() => setPage('root')}>
          <Icon name="back" size={14} color="currentColor" /> {t('guilds.back')}
        </button>
        {on.moveTargets.length === 0 ? (
          <button type="button" className="voice-moderation__entry" disabled>
            <Icon name="info" size={14} color="currentColor" /> {t('guilds.voiceMoveNone')}
          </button>
        ) : (
          on.moveTargets.map((c) => (
            <button
              key={c.id}
              type="button"
              className="voice-moderation__entry"
              data-menu-id={`move-${c.id}`}
              onClick={() => {
                act('move', { channel_id: c.id });
                onDone();
              }}
            >
              <Icon name="volume" size={14} color="currentColor" /> {c.name}
            </button>
          ))
        )}
      </div>
    );
  }

  const button = (o: { id: string; label: string; icon: string; enabled: boolean; danger?: boolean; run: () => void }) => (
    <button
      key={o.id}
      type="button"
      className={`voice-moderation__button${o.danger ? ' is-danger' : ''}`}
      data-menu-id={o.id}
      title={o.label}
      aria-label={o.label}
      disabled={!o.enabled}
      onClick={o.run}
    >
      <Icon name={o.icon} size={16} color="currentColor" />
    </button>
  );
  return (
    <div className="voice-moderation" role="group" data-testid="voice-moderation">
      {button({
        id: 'voice-mute',
        label: input.muted ? t('guilds.serverUnmute') : t('guilds.serverMute'),
        icon: input.muted ? 'microphone' : 'microphone-slash',
        enabled: on.mute,
        danger: input.muted,
        run: () => act('server-mute', { muted: !input.muted }),
      })}
      {button({
        id: 'voice-deafen',
        label: input.deafened ? t('guilds.serverUndeafen') : t('guilds.serverDeafen'),
        icon: input.deafened ? 'volume' : 'volume-mute',
        enabled: on.deafen,
        danger: input.deafened,
        run: () => act('server-deafen', { deafened: !input.deafened }),
      })}
      {button({ id: 'voice-move', label: t('guilds.voiceMove'), icon: 'activity', enabled: on.move, run: () => setPage('move') })}
      {button({
        id: 'voice-disconnect',
        label: t('guilds.voiceDisconnect'),
        icon: 'phone-cross',
        enabled: on.disconnect,
        danger: true,
        run: () => {
          act('disconnect');
          onDone();
        },
      })}
    </div>
  );
}
