// The settings dialog's microphone card: the permission's state and hint, the last request's
// error, a request button unless granted, and the system settings where the shell can open them.
import { useEffect, useState } from 'react';
import { useTranslation } from '../shell/i18n';
import {
  canOpenMicrophoneSystemSettings,
  openMicrophoneSystemSettings,
  queryMicrophonePermission,
  requestMicrophoneAccess,
  watchMicrophonePermission,
  type MicrophonePermissionState,
} from './microphonePermission';

const DOT: Record<MicrophonePermissionState, string> = {
  granted: 'var(--status-online, #3ba55d)',
  denied: 'var(--status-dnd, #ed4245)',
  prompt: 'var(--status-idle, #faa81a)',
  unknown: 'var(--text-muted, #8e9297)',
};

const cap = (s: MicrophonePermissionState) => (s.charAt(0).toUpperCase() + s.slice(1)) as 'Granted' | 'Denied' | 'Prompt' | 'Unknown';

export function MicrophonePermissionCard() {
  const { t } = useTranslation();
  const texts = t.microphone;
  const [state, setState] = useState<MicrophonePermissionState>('unknown');
  const [error, setError] = useState<string | null>(null);
  const [requesting, setRequesting] = useState(false);

  useEffect(() => {
    let live = true;
    void queryMicrophonePermission().then((s) => live && setState(s));
    const stop = watchMicrophonePermission((s) => {
      setState(s);
      if (s === 'granted') setError(null);
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  const request = async () => {
    setError(null);
    setRequesting(true);
    try {
      const result = await requestMicrophoneAccess();
      setState(result.state);
      setError(result.error);
    } finally {
      setRequesting(false);
    }
  };

  return (
    <section className="settings-card" data-section-id="media-audio-permission">
      <h3>{texts.title}</h3>
      <p>{texts.description}</p>
      <div className="microphone-state" data-state={state} style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <span style={{ width: 8, height: 8, borderRadius: 4, background: DOT[state], flexShrink: 0 }} />
        <span>{texts[`state${cap(state)}`]}</span>
      </div>
      <p className="microphone-hint">{texts[`hint${cap(state)}`]}</p>
      {error ? (
        <div className="microphone-error" role="alert" style={{ color: 'var(--status-dnd, #ed4245)', border: '1px solid currentColor', borderRadius: 6, padding: '6px 10px' }}>
          {error}
        </div>
      ) : null}
      {state !== 'granted' ? (
        <button type="button" className="microphone-request" disabled={requesting} onClick={() => void request()}>
          {requesting ? texts.requesting : state === 'denied' ? texts.retry : texts.request}
        </button>
      ) : null}
      {state === 'denied' && canOpenMicrophoneSystemSettings() ? (
        <button type="button" className="microphone-open-settings" onClick={() => void openMicrophoneSystemSettings()}>
          {texts.openSystemSettings}
        </button>
      ) : null}
    </section>
  );
}
