// The open chat's background in the chat view: gathers what decides it (the switch, the public,
// the channel's settings, the guild's default, the personal choice), fetches and blurs a custom
// image, marks the chat shell and draws the layer.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { api } from '../../shell/api/api';
import { getApiUrl } from '../../shell/api/addresses';
import { isAndroidShell } from '../../shell/bridge/platform';
import { getDmBackground, loadSettings, SETTINGS_CHANGED_EVENT } from '../../shell/core/settings';
import { getPublicState, subscribePublicState } from '../../communities/publics/publicStore';
import { CHANNEL_SETTINGS_EVENT, dispatchChannelSettings, type ChatBackdropProps } from '../../messaging/chatBackdrop';
import { urlImageCache } from '../../messaging/media/imageCaches';
import { blurBackgroundImage } from './blur';
import { ChatBackgroundLayer } from './ChatBackgroundLayer';
import { blurTargetSize } from './imageChecks';
import { chatBackgroundPattern, patternAddress } from './pattern';
import { scheduleBackgroundWarmUp } from './warmUp';
import { hasBackgroundClass, layerStyleFor, resolveChatBackground, waitingForSettings, type BackgroundInputs } from './records';
import './backgrounds.css';

type Json = Record<string, unknown>;

export const CHANNEL_BACKGROUND_EVENT = CHANNEL_SETTINGS_EVENT;

/** The settings record changes (the switch, the personal backgrounds): a counter to re-read on. */
function useSettingsRevision(): number {
  const [revision, setRevision] = useState(0);
  useEffect(() => {
    const bump = () => setRevision((n) => n + 1);
    window.addEventListener(SETTINGS_CHANGED_EVENT, bump);
    window.addEventListener('storage', bump);
    return () => {
      window.removeEventListener(SETTINGS_CHANGED_EVENT, bump);
      window.removeEventListener('storage', bump);
    };
  }, []);
  return revision;
}

const channelSettingsKnown = new Map<string, Json | null>();
const guildDefaults = new Map<string, unknown>();
const scope = () => getApiUrl();

/** The open channel's settings: undefined until read (a failed read counts as none). */
function useChannelSettings(channelId: number | null): Json | null | undefined {
  const key = channelId === null ? null : `${scope()}:${channelId}`;
  const [, setTick] = useState(0);
  useEffect(() => {
    if (channelId === null || key === null) return;
    let stop = false;
    api
      .getChannel<Json>(channelId)
      .then((answer) => {
        const settings = answer && typeof answer.settings === 'object' ? (answer.settings as Json | null) : null;
        channelSettingsKnown.set(key, settings ?? null);
      })
      .catch(() => {
        if (!channelSettingsKnown.has(key)) channelSettingsKnown.set(key, null);
      })
      .finally(() => {
        if (!stop) setTick((n) => n + 1);
      });
    const onUpdate = (event: Event) => {
      const detail = (event as CustomEvent<{ channelId: number; settings: Json | null }>).detail;
      if (!detail || !Number.isSafeInteger(detail.channelId)) return;
      const settings = detail.settings && typeof detail.settings === 'object' ? detail.settings : null;
      // Another channel's change is kept too, so reopening it shows the new background at once.
      channelSettingsKnown.set(`${scope()}:${detail.channelId}`, settings);
      if (detail.channelId === channelId) setTick((n) => n + 1);
    };
    window.addEventListener(CHANNEL_BACKGROUND_EVENT, onUpdate);
    return () => {
      stop = true;
      window.removeEventListener(CHANNEL_BACKGROUND_EVENT, onUpdate);
    };
  }, [channelId, key]);
  return key === null ? null : channelSettingsKnown.get(key);
}

/** A channel's settings became known elsewhere (a save re-read it): the layer follows. */
export function announceChannelSettings(channelId: number, settings: Json | null): void {
  channelSettingsKnown.set(`${scope()}:${channelId}`, settings);
  dispatchChannelSettings(channelId, settings);
}

/** The guild's default background: fetched once per host, user and guild; guild updates replace it. */
function useGuildDefault(guildId: number | null): unknown {
  const [, setTick] = useState(0);
  useEffect(() => {
    if (guildId === null) return;
    const key = `${scope()}:guild:${guildId}`;
    let stop = false;
    if (!guildDefaults.has(key)) {
      api
        .getGuild<Json>(guildId)
        .then((answer) => {
          const guild = (answer?.guild as Json | undefined) ?? answer;
          guildDefaults.set(key, guild?.default_chat_background ?? null);
          if (!stop) setTick((n) => n + 1);
        })
        .catch(() => {});
    }
    const onBackground = (event: Event) => {
      const detail = (event as CustomEvent<{ key?: string; background?: unknown }>).detail;
      if (typeof detail?.key === 'string' && detail.key.endsWith(`:guild:${guildId}`)) {
        guildDefaults.set(key, detail.background ?? null);
        setTick((n) => n + 1);
      }
    };
    window.addEventListener('tuvimo:chat-background', onBackground);
    return () => {
      stop = true;
      window.removeEventListener('tuvimo:chat-background', onBackground);
    };
  }, [guildId]);
  return guildId === null ? null : guildDefaults.get(`${scope()}:guild:${guildId}`);
}

function useWindowSize(active: boolean): { width: number; height: number } {
  const [size, setSize] = useState(() => ({ width: window.innerWidth, height: window.innerHeight }));
  useEffect(() => {
    if (!active) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onResize = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => setSize({ width: window.innerWidth, height: window.innerHeight }), 180);
    };
    window.addEventListener('resize', onResize);
    return () => {
      if (timer) clearTimeout(timer);
      window.removeEventListener('resize', onResize);
    };
  }, [active]);
  return size;
}

/** A relative image address is taken against the API base. */
export function absoluteImageUrl(url: string): string {
  if (/^(https?:|blob:|data:)/i.test(url)) return url;
  try {
    return new URL(url, getApiUrl() || window.location.href).toString();
  } catch {
    return url;
  }
}

export function ChatBackdrop({ channelId, publicId, dmMode, guildId }: ChatBackdropProps) {
  const revision = useSettingsRevision();
  const publics = useSyncExternalStore(subscribePublicState, getPublicState, getPublicState);
  const publicOpen = channelId === null && publicId !== null;
  const channelSettings = useChannelSettings(publicOpen ? null : channelId);
  const guildDefault = useGuildDefault(dmMode || publicOpen ? null : guildId);
  const settings = useMemo(() => loadSettings(), [revision]);

  const inputs: BackgroundInputs = useMemo(
    () => ({
      enabled: settings.chatBackgroundEnabled !== false,
      publicOpen,
      publicRecord: publicOpen && publics.detail && Number(publics.detail.id) === publicId ? publics.detail : null,
      dmMode,
      channelId,
      channelSettings: channelSettings as BackgroundInputs['channelSettings'],
      guildDefault,
      personal: dmMode && channelId !== null ? getDmBackground(channelId) : null,
    }),
    // The personal background is re-read with the settings revision.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [settings, publicOpen, publics.detail, publicId, dmMode, channelId, channelSettings, guildDefault, revision],
  );
  const background = resolveChatBackground(inputs);
  const custom = background?.type === 'custom' && background.imageUrl ? background : null;
  const blur = custom ? (isAndroidShell() && settings.disableWindowTransparency ? 0 : Math.max(0, custom.blur)) : 0;
  const size = useWindowSize(blur > 0);

  // The custom image through the URL-image cache, then its blurred copy.
  const [source, setSource] = useState<{ url: string; source: string | null } | null>(null);
  const [blurred, setBlurred] = useState<{ key: string; value: string | null } | null>(null);
  const imageUrl = custom?.imageUrl ? absoluteImageUrl(custom.imageUrl) : null;
  useEffect(() => {
    if (!imageUrl) return;
    let stop = false;
    urlImageCache()
      .getOrFetch(imageUrl, blur > 0 ? undefined : 1280)
      .then(
        (blob) => !stop && setSource({ url: imageUrl, source: blob }),
        () => !stop && setSource({ url: imageUrl, source: imageUrl }),
      );
    return () => {
      stop = true;
    };
  }, [imageUrl, blur]);
  const sourceNow = imageUrl && source?.url === imageUrl ? source.source : null;
  const target = blurTargetSize(size.width, size.height, blur);
  const blurKey = sourceNow && blur > 0 ? JSON.stringify([sourceNow, blur, target.width, target.height]) : null;
  useEffect(() => {
    if (!blurKey || !sourceNow) return;
    let stop = false;
    void blurBackgroundImage(sourceNow, blur, target).then((value) => !stop && setBlurred({ key: blurKey, value }));
    return () => {
      stop = true;
    };
    // The key holds the source, blur and size.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [blurKey]);
  const blurredNow = blurKey && blurred?.key === blurKey ? blurred : null;

  const seed = publicOpen ? publicId : channelId;
  const style = layerStyleFor(background, {
    source: sourceNow,
    blurred: blurredNow?.value ?? null,
    blur,
    pattern: chatBackgroundPattern(seed ?? 0),
    patternImage: patternAddress(seed ?? 0),
  });
  const pending = waitingForSettings(inputs) || (!!imageUrl && (!sourceNow || (blur > 0 && !blurredNow)));

  // In a guild, idle time prepares the last conversation's background.
  const inGuild = !dmMode && !publicOpen && guildId !== null && inputs.enabled;
  useEffect(() => {
    if (inGuild) scheduleBackgroundWarmUp();
  }, [inGuild, guildId]);

  // The chat shell carries the class while a background other than "none" is picked.
  const anchor = useRef<HTMLSpanElement>(null);
  const marked = hasBackgroundClass(background);
  useLayoutEffect(() => {
    const shell = anchor.current?.parentElement;
    if (!shell) return;
    shell.classList.toggle('app-shell-with-background', marked);
    return () => shell.classList.remove('app-shell-with-background');
  }, [marked]);

  return (
    <>
      <span ref={anchor} hidden />
      {inputs.enabled && <ChatBackgroundLayer style={style} pending={pending} />}
    </>
  );
}
