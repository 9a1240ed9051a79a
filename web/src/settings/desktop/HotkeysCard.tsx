// The desktop section's hotkeys card: the input mode, the push-to-talk release delay, and one row
// per action with its combination, a record button and a clear button. Every change saves at once.
import { useEffect, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { isInsideShell } from '../../shell/bridge/platform';
import { SettingsCard, SettingsDropdown } from '../frame/controls';
import type { SettingsPartProps } from '../tabs';
import {
  captureHotkey,
  formatKeyCombo,
  globalHotkeysActive,
  HOTKEY_ACTIONS,
  HOTKEYS_CHANGED_EVENT,
  loadHotkeySettings,
  onGlobalHotkeysActiveChange,
  PTT_RELEASE_DELAYS,
  saveHotkeySettings,
  type HotkeyActionId,
  type HotkeySettings,
} from './hotkeys';
import './hotkeys.css';

const sameKeys = (a: readonly number[], b: readonly number[]) =>
  a.length === b.length && [...a].sort((x, y) => x - y).every((k, i) => k === [...b].sort((x, y) => x - y)[i]);

export function HotkeysCard({ highlightTargetId }: Pick<SettingsPartProps, 'highlightTargetId'>) {
  const text = useDictionaryText();
  const [settings, setSettings] = useState<HotkeySettings>(loadHotkeySettings);
  const [global, setGlobal] = useState(globalHotkeysActive);
  const [recording, setRecording] = useState<HotkeyActionId | null>(null);
  const [live, setLive] = useState<number[]>([]);
  const abortRef = useRef<AbortController | null>(null);

  useEffect(() => {
    const reload = () => setSettings(loadHotkeySettings());
    window.addEventListener(HOTKEYS_CHANGED_EVENT, reload);
    const stop = onGlobalHotkeysActiveChange(setGlobal);
    return () => {
      window.removeEventListener(HOTKEYS_CHANGED_EVENT, reload);
      stop();
      abortRef.current?.abort();
    };
  }, []);

  const save = (next: HotkeySettings) => {
    setSettings(next);
    saveHotkeySettings(next);
  };
  const mouseLabel = (n: number) => text('desktop.mouseButton').replace('{n}', String(n));

  const record = (id: HotkeyActionId) => {
    abortRef.current?.abort();
    if (recording === id) return;
    const controller = new AbortController();
    abortRef.current = controller;
    setRecording(id);
    setLive([]);
    void captureHotkey(setLive, controller.signal).then((keys) => {
      if (abortRef.current === controller) abortRef.current = null;
      setRecording((current) => (current === id ? null : current));
      setLive([]);
      if (!keys) return;
      const stored = loadHotkeySettings();
      const bindings = { ...stored.bindings };
      for (const { id: other } of HOTKEY_ACTIONS) {
        const keysOfOther = bindings[other];
        if (other !== id && keysOfOther && sameKeys(keysOfOther, keys)) delete bindings[other];
      }
      bindings[id] = keys;
      save({ ...stored, bindings });
    });
  };

  const clear = (id: HotkeyActionId) => {
    const stored = loadHotkeySettings();
    const bindings = { ...stored.bindings };
    delete bindings[id];
    save({ ...stored, bindings });
  };

  const delays = PTT_RELEASE_DELAYS.map((ms) => ({ value: String(ms), label: text('desktop.milliseconds').replace('{n}', String(ms)) }));
  const description = isInsideShell() && global ? text('desktop.hotkeysDescription') : text('desktop.hotkeysWindowOnly');
  return (
    <SettingsCard id="desktop-hotkeys" title={text('desktop.hotkeysTitle')} description={description} highlighted={highlightTargetId === 'desktop-hotkeys'}>
      <SettingsDropdown
        label={text('desktop.inputMode')}
        value={settings.inputMode}
        options={[
          { value: 'voice', label: text('desktop.inputModeVoice') },
          { value: 'ptt', label: text('desktop.inputModePtt') },
        ]}
        onChange={(value) => save({ ...settings, inputMode: value === 'ptt' ? 'ptt' : 'voice' })}
      />
      {settings.inputMode === 'ptt' && (
        <SettingsDropdown
          label={text('desktop.pttReleaseDelay')}
          value={String(settings.pttReleaseDelayMs)}
          options={delays}
          onChange={(value) => save({ ...settings, pttReleaseDelayMs: Number(value) })}
        />
      )}
      {settings.inputMode === 'ptt' && !settings.bindings['push-to-talk'] && (
        <p className="settings-hotkeys__warning" role="status">
          {text('desktop.pttNoKey')}
        </p>
      )}
      <div className="settings-hotkeys__rows">
        {HOTKEY_ACTIONS.map(({ id, labelKey }) => {
          const keys = settings.bindings[id];
          const isRecording = recording === id;
          const shown = isRecording
            ? live.length
              ? formatKeyCombo(live, mouseLabel)
              : text('desktop.recording')
            : keys
              ? formatKeyCombo(keys, mouseLabel)
              : text('desktop.notSet');
          return (
            <div key={id} className="settings-hotkeys__row" data-action={id}>
              <span className="settings-hotkeys__label">{text(labelKey)}</span>
              <span className={`settings-hotkeys__keys${isRecording ? ' is-recording' : ''}${keys ? '' : ' is-empty'}`}>{shown}</span>
              <button type="button" className="settings-hotkeys__record" onClick={() => record(id)}>
                {isRecording ? text('desktop.recording') : text('desktop.record')}
              </button>
              <button type="button" className="settings-hotkeys__clear" disabled={!keys || isRecording} onClick={() => clear(id)}>
                {text('desktop.clear')}
              </button>
            </div>
          );
        })}
      </div>
    </SettingsCard>
  );
}
