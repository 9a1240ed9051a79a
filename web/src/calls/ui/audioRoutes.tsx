// The mobile shell's audio output tools: the toolbar button and the routes sheet (the bridge's
// routes, Bluetooth, picture in picture, the own share's sound), and the one-time earpiece hint.
// Nothing here shows without the mobile call bridge.
import { useEffect, useState } from 'react';
import { createPortal, flushSync } from 'react-dom';
import { useDictionaryText } from '../../shell/api/deps';
import { translate } from '../../shell/i18n';
import { Icon } from '../../shell/kit/Icon';
import { registerBackHandler } from '../../shell/mobile/backNavigation';
import type { TuvimoAndroidBridge } from '../../shell/bridge/shellGlobals';

export const OPEN_AUDIO_ROUTES_EVENT = 'tuvimo:open-audio-routes';
export const AUDIO_ROUTES_EVENT = 'tuvimo:audio-routes';
export const ROUTE_HINT_SEEN_KEY = 'tuvimo_audio_route_hint_seen';
const SHEET_BACK_PRIORITY = 2147483646;

export interface AudioRoute {
  id: string;
  name: string;
  selected: boolean;
}

/** What the sheet needs of the call manager: the own share's sound. */
export interface ShareAudioControl {
  getLocalScreenAudioTrack(): MediaStreamTrack | undefined;
  setScreenShareAudioMuted(muted: boolean): void;
}

const texts = {
  title: () => translate().call.audioOutput,
  close: () => translate().common.close,
  failed: () => translate().call.deviceSwitchFailed,
  bluetooth: () => translate().call.bluetoothHeadphones,
  pip: () => translate().call.pictureInPicture,
  muteShare: () => translate().call.muteShareSound,
  unmuteShare: () => translate().call.unmuteShareSound,
};

export function mobileCallBridge(): TuvimoAndroidBridge | null {
  return typeof window !== 'undefined' ? (window.TuvimoCalls ?? null) : null;
}

/** The bridge's routes; null when its answer is not a readable list (the old list stays). */
export function readAudioRoutes(answer: unknown): AudioRoute[] | null {
  let list: unknown;
  try {
    list = typeof answer === 'string' ? JSON.parse(answer) : answer;
  } catch {
    return null;
  }
  if (!Array.isArray(list)) return null;
  const routes: AudioRoute[] = [];
  for (const item of list) {
    if (!item || typeof item !== 'object') continue;
    const { id, name, selected } = item as Record<string, unknown>;
    if ((typeof id !== 'string' && typeof id !== 'number') || typeof name !== 'string') continue;
    routes.push({ id: String(id), name, selected: selected === true });
  }
  return routes;
}

function callBridge(name: string, ...args: unknown[]): unknown {
  const bridge = mobileCallBridge();
  const fn = bridge?.[name];
  if (typeof fn !== 'function') return undefined;
  try {
    return fn.apply(bridge, args);
  } catch {
    return undefined;
  }
}

export function AudioRoutesSheet({ onClose, share }: { onClose: () => void; share?: ShareAudioControl | null }) {
  const [routes, setRoutes] = useState<AudioRoute[]>([]);
  const [failed, setFailed] = useState(false);
  const [, rerender] = useState(0);

  useEffect(() => {
    const read = () => {
      const next = readAudioRoutes(callBridge('getAudioRoutes'));
      if (next) setRoutes(next);
    };
    read();
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener(AUDIO_ROUTES_EVENT, read);
    window.addEventListener('keydown', onKey);
    const unregister = registerBackHandler(onClose, SHEET_BACK_PRIORITY);
    return () => {
      window.removeEventListener(AUDIO_ROUTES_EVENT, read);
      window.removeEventListener('keydown', onKey);
      unregister();
    };
  }, [onClose]);

  const choose = (route: AudioRoute) => {
    if (callBridge('selectAudioRoute', route.id) === true) onClose();
    else setFailed(true);
  };
  const shareAudio = share?.getLocalScreenAudioTrack();

  const sheet = (
    <div className="call-audio-routes" role="presentation" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="call-audio-routes__sheet" role="dialog" aria-modal="true" aria-label={texts.title()}>
        <div className="call-audio-routes__header">
          <span className="call-audio-routes__title">{texts.title()}</span>
          <button type="button" className="call-audio-routes__close" aria-label={texts.close()} onClick={onClose}>
            ×
          </button>
        </div>
        {routes.map((r) => (
          <button key={r.id} type="button" className="call-audio-routes__route" aria-pressed={r.selected} data-route-id={r.id} onClick={() => choose(r)}>
            {r.selected ? `${r.name} ✓` : r.name}
          </button>
        ))}
        {failed && (
          <div className="call-audio-routes__error" role="alert">
            {texts.failed()}
          </div>
        )}
        <button type="button" className="call-audio-routes__action" data-action="bluetooth" onClick={() => callBridge('requestBluetooth')}>
          {texts.bluetooth()}
        </button>
        <button
          type="button"
          className="call-audio-routes__action"
          data-action="pip"
          onClick={() => {
            // Gone before the system's picture-in-picture window takes the page's picture.
            flushSync(onClose);
            callBridge('enterPip');
          }}
        >
          {texts.pip()}
        </button>
        {shareAudio && (
          <button
            type="button"
            className="call-audio-routes__action"
            data-action="share-audio"
            onClick={() => {
              share!.setScreenShareAudioMuted(shareAudio.enabled);
              rerender((n) => n + 1);
            }}
          >
            {shareAudio.enabled ? texts.muteShare() : texts.unmuteShare()}
          </button>
        )}
      </div>
    </div>
  );
  return createPortal(sheet, document.fullscreenElement ?? document.body);
}

/** The toolbar's "Вывод звука" button with its sheet; also opened by the window event. */
export function MobileAudioTools({ share }: { share?: ShareAudioControl | null }) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const show = () => setOpen(true);
    window.addEventListener(OPEN_AUDIO_ROUTES_EVENT, show);
    return () => window.removeEventListener(OPEN_AUDIO_ROUTES_EVENT, show);
  }, []);
  const [close] = useState(() => () => setOpen(false));
  if (!mobileCallBridge()) return null;
  return (
    <>
      <button
        type="button"
        className={`call-controls__btn is-audio-tools${open ? ' is-on' : ''}`}
        aria-label={texts.title()}
        title={texts.title()}
        aria-pressed={open}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="menu-dots" size={18} color="currentColor" />
      </button>
      {open && <AudioRoutesSheet onClose={close} share={share} />}
    </>
  );
}

let hintShownThisLoad = false;

function hintSeen(): boolean {
  try {
    return localStorage.getItem(ROUTE_HINT_SEEN_KEY) === '1';
  } catch {
    return false;
  }
}

/** The earpiece hint under a call view's content: at most once per page load, until dismissed. */
export function AudioRouteHint() {
  const text = useDictionaryText();
  const hint = text('app.androidAudioRouteHint');
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    if (!mobileCallBridge() || hintShownThisLoad || hintSeen() || !hint || hint === 'app.androidAudioRouteHint') return;
    hintShownThisLoad = true;
    setVisible(true);
  }, []);
  if (!visible) return null;
  const dismiss = () => {
    try {
      localStorage.setItem(ROUTE_HINT_SEEN_KEY, '1');
    } catch {
      // Not stored: it shows again on the next load.
    }
    setVisible(false);
  };
  return (
    <div className="call-audio-hint">
      <Icon name="menu-dots" size={16} color="currentColor" />
      <button
        type="button"
        className="call-audio-hint__text"
        onClick={() => {
          dismiss();
          window.dispatchEvent(new Event(OPEN_AUDIO_ROUTES_EVENT));
        }}
      >
        {hint}
      </button>
      <button type="button" className="call-audio-hint__close" aria-label={text('common.close')} onClick={dismiss}>
        ×
      </button>
    </div>
  );
}

/** Tests: the hint may show again. */
export function resetAudioRouteHintForTests(): void {
  hintShownThisLoad = false;
}
