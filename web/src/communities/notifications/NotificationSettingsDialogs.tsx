// Where the user chooses how loudly a conversation notifies: a guild or one of its channels
// (kept on this device in the settings record) and a public (the subscription's switch on the
// server). A public's subscription holds only on or off, so "all" and "none" are its choices:
// a "mentions only" level would be stored as off and silently deliver nothing.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { api } from '../../shell/api/api';
import { useDictionaryText, type TextKey } from '../../shell/api/deps';
import {
  DEFAULT_CHANNEL_OVERRIDE,
  DEFAULT_GUILD_OVERRIDE,
  getChannelNotificationOverride,
  getGuildNotificationOverride,
  setChannelNotificationOverride,
  setGuildNotificationOverride,
  type ChannelNotificationOverride,
  type GuildNotificationOverride,
} from '../../shell/core/settings';
import { ModalForm, ModalFormSection } from '../../shell/kit/ModalForm';
import { useDelayedVisibility } from '../../shell/kit/confirm';
import { publicsApi } from '../publics/publicsApi';
import './notifications.css';

type Choice<T> = { value: T; label: TextKey; hint?: TextKey };

function Choices<T extends string | boolean>({ name, choices, value, onChange }: { name: string; choices: Choice<T>[]; value: T; onChange: (v: T) => void }) {
  const t = useDictionaryText();
  return (
    <div className="notification-settings-choices" role="radiogroup">
      {choices.map((c) => (
        <label key={String(c.value)} className="notification-settings-choice">
          <input type="radio" name={name} value={String(c.value)} checked={value === c.value} onChange={() => onChange(c.value)} />
          <span className="notification-settings-choice__text">
            <span>{t(c.label)}</span>
            {c.hint && <span className="notification-settings-choice__hint">{t(c.hint)}</span>}
          </span>
        </label>
      ))}
    </div>
  );
}

function Footer({ onCancel, onSave, busy = false, saveTestId }: { onCancel: () => void; onSave: () => void; busy?: boolean; saveTestId?: string }) {
  const t = useDictionaryText();
  return (
    <>
      <button type="button" className="guild-admin-button is-plain" onClick={onCancel}>
        {t('common.cancel')}
      </button>
      <button type="button" className="guild-admin-button" data-testid={saveTestId} disabled={busy} onClick={onSave}>
        {t('common.save')}
      </button>
    </>
  );
}

type Level = GuildNotificationOverride['level'];
const LEVELS: Choice<Level>[] = [
  { value: 'all', label: 'guilds.notificationAll' },
  { value: 'mentions', label: 'guilds.notificationMentions' },
  { value: 'none', label: 'guilds.notificationNone' },
];
const onOff = (on: boolean) => (on ? 'on' : 'off');
const SOUNDS: Choice<'on' | 'off'>[] = [
  { value: 'on', label: 'app.notificationSoundOn' },
  { value: 'off', label: 'app.notificationSoundOff' },
];

export interface GuildChannelNotificationSettingsDialogProps {
  mode: 'guild' | 'channel';
  guildId: number | string;
  guildName?: string;
  channelId?: number | string | null;
  channelName?: string;
  onClose: () => void;
}

/** Every way out fades the dialog for its exit time before the owner unmounts it. */
function useAnimatedClose(onClose: () => void) {
  const { isAnimating, closeWithAnimation } = useDelayedVisibility(true);
  const close = useCallback(() => closeWithAnimation(onClose), [closeWithAnimation, onClose]);
  return { isAnimating, close };
}

export function GuildChannelNotificationSettingsDialog({ mode, guildId, guildName, channelId, channelName, onClose }: GuildChannelNotificationSettingsDialogProps) {
  const t = useDictionaryText();
  const hasChannel = channelId !== undefined && channelId !== null;
  const [guild, setGuild] = useState<GuildNotificationOverride>(() => ({ ...DEFAULT_GUILD_OVERRIDE, ...(getGuildNotificationOverride(guildId) ?? {}) }));
  const [channel, setChannel] = useState<ChannelNotificationOverride>(() => ({ ...DEFAULT_CHANNEL_OVERRIDE, ...((hasChannel && getChannelNotificationOverride(channelId)) || {}) }));

  const { isAnimating, close } = useAnimatedClose(onClose);
  const save = () => {
    if (mode === 'guild') setGuildNotificationOverride(guildId, guild);
    else if (hasChannel) setChannelNotificationOverride(channelId, channel);
    close();
  };

  const useServer: Choice<'use_guild'> = { value: 'use_guild', label: 'app.notificationUseServer' };
  let body: ReactNode;
  if (mode === 'guild') {
    body = (
      <>
        <ModalFormSection title={t('guilds.notificationSettings')}>
          <Choices name="guild-level" choices={LEVELS} value={guild.level} onChange={(level) => setGuild((g) => ({ ...g, level }))} />
        </ModalFormSection>
        <ModalFormSection title={t('app.notificationSound')}>
          <Choices name="guild-sound" choices={SOUNDS} value={onOff(guild.sound)} onChange={(v) => setGuild((g) => ({ ...g, sound: v === 'on' }))} />
        </ModalFormSection>
      </>
    );
  } else {
    const sound = channel.sound === 'use_guild' ? 'use_guild' : onOff(channel.sound);
    body = (
      <>
        <ModalFormSection title={t('guilds.notificationSettings')}>
          <Choices<ChannelNotificationOverride['level']> name="channel-level" choices={[useServer, ...LEVELS]} value={channel.level} onChange={(level) => setChannel((c) => ({ ...c, level }))} />
        </ModalFormSection>
        <ModalFormSection title={t('app.notificationSound')}>
          <Choices<'use_guild' | 'on' | 'off'>
            name="channel-sound"
            choices={[useServer, ...SOUNDS]}
            value={sound}
            onChange={(v) => setChannel((c) => ({ ...c, sound: v === 'use_guild' ? 'use_guild' : v === 'on' }))}
          />
        </ModalFormSection>
      </>
    );
  }

  return (
    <ModalForm
      title={t(mode === 'guild' ? 'app.notificationSettingsForServer' : 'app.notificationSettingsForChannel')}
      subtitle={mode === 'guild' ? guildName : channelName ? `# ${channelName}` : undefined}
      icon="notifications"
      onClose={close}
      isAnimating={isAnimating}
      zIndex={1000}
      footer={<Footer onCancel={close} onSave={save} saveTestId="notification-settings-save" />}
    >
      <div data-testid={`notification-settings-${mode}`}>{body}</div>
    </ModalForm>
  );
}

type PublicChoice = 'all' | 'none';
const PUBLIC_CHOICES: Choice<PublicChoice>[] = [
  { value: 'all', label: 'app.allMessages', hint: 'app.notifyAllMessages' },
  { value: 'none', label: 'settings.off', hint: 'app.notifyNoneOption' },
];

const errorMessage = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

/** The public's switch as the server holds it: loaded on open, saved on demand. */
function usePublicChoice(publicId: number) {
  const t = useDictionaryText();
  const [choice, setChoice] = useState<PublicChoice>('all');
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    setLoading(true);
    setError('');
    api
      .getPublicSubscriptions<{ publics?: Array<{ id?: unknown; notifications_enabled?: unknown }> }>()
      .then((answer) => {
        if (!alive.current) return;
        const entry = (Array.isArray(answer?.publics) ? answer.publics : []).find((p) => p && String(p.id) === String(publicId));
        // A public not in the list leaves "all".
        setChoice(entry && entry.notifications_enabled === false ? 'none' : 'all');
      })
      .catch((e: unknown) => {
        console.error('Error loading notification settings:', e);
        if (alive.current) setError(errorMessage(e, t('common.error')));
      })
      .finally(() => {
        if (alive.current) setLoading(false);
      });
    return () => {
      alive.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [publicId]);

  /** Answers the saved flag, or null after a failure (shown, nothing else changes). */
  const save = async (): Promise<boolean | null> => {
    const enabled = choice === 'all';
    setSaving(true);
    setError('');
    try {
      await publicsApi.updatePublicSubscriptionNotifications(publicId, enabled);
      return enabled;
    } catch (e) {
      console.error('Error saving public notification settings:', e);
      if (alive.current) setError(errorMessage(e, t('common.error')));
      return null;
    } finally {
      if (alive.current) setSaving(false);
    }
  };
  /** Saves; on success tells `onSaved` and closes, on failure stays as it is. */
  const saveThen = async (onSaved: ((publicId: number, enabled: boolean) => void) | undefined, close: () => void) => {
    const enabled = await save();
    if (enabled === null) return;
    onSaved?.(publicId, enabled);
    close();
  };
  return { choice, setChoice, loading, saving, error, saveThen };
}

function PublicChoiceBody({ state }: { state: ReturnType<typeof usePublicChoice> }) {
  const t = useDictionaryText();
  return (
    <ModalFormSection title={t('app.notificationsOfThisPublic')}>
      {state.loading ? <p role="status">{t('common.loading')}</p> : <Choices name="public-notifications" choices={PUBLIC_CHOICES} value={state.choice} onChange={state.setChoice} />}
      {state.error && (
        <p className="notification-settings-error" role="alert">
          {state.error}
        </p>
      )}
    </ModalFormSection>
  );
}

export interface PublicNotificationSettingsDialogProps {
  publicId: number;
  publicName?: string;
  onClose: () => void;
  onSaved?: (publicId: number, enabled: boolean) => void;
}

export function PublicNotificationSettingsDialog({ publicId, publicName, onClose, onSaved }: PublicNotificationSettingsDialogProps) {
  const t = useDictionaryText();
  const state = usePublicChoice(publicId);
  const { isAnimating, close } = useAnimatedClose(onClose);
  const save = () => state.saveThen(onSaved, close);
  return (
    <ModalForm
      title={t('app.notificationSettingsTitle')}
      subtitle={publicName}
      icon="notifications"
      onClose={close}
      isAnimating={isAnimating}
      zIndex={1000}
      footer={<Footer onCancel={close} onSave={() => void save()} busy={state.loading || state.saving} saveTestId="public-notifications-save" />}
    >
      <div data-testid="public-notifications">
        <PublicChoiceBody state={state} />
      </div>
    </ModalForm>
  );
}

/** The same switch as a page of the main area; saving closes it. */
export function NotificationSettings({ publicId, onClose, onSaved }: { publicId: number; onClose: () => void; onSaved?: (publicId: number, enabled: boolean) => void }) {
  const t = useDictionaryText();
  const state = usePublicChoice(publicId);
  const save = () => state.saveThen(onSaved, onClose);
  return (
    <section className="notification-settings-page" aria-label={t('app.notificationSettingsTitle')} data-testid="public-notification-page">
      <h2>{t('app.notificationSettingsTitle')}</h2>
      <PublicChoiceBody state={state} />
      <div className="notification-settings-page__actions">
        <Footer onCancel={onClose} onSave={() => void save()} busy={state.loading || state.saving} />
      </div>
    </section>
  );
}
