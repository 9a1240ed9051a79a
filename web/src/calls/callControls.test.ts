// The call-controls bridge on a fake shell: what it sends with sync_call_controls and how it
// carries out the shell's actions.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const invoked: Array<{ cmd: string; args: unknown }> = [];
let shellHandler: ((event: { payload: unknown }) => void) | null = null;
let listens = 0;

// The shell's script interface object, as the page finds it.
function fakeInternals() {
  const callbacks = new Map<number, (payload: unknown) => void>();
  let next = 1;
  return {
    invoke(cmd: string, args: unknown) {
      if (cmd === 'plugin:event|listen') {
        listens += 1;
        const cb = callbacks.get((args as { handler: number }).handler)!;
        shellHandler = (event) => cb(event);
        return Promise.resolve(1);
      }
      invoked.push({ cmd, args });
      return Promise.resolve(null);
    },
    transformCallback(fn: (payload: unknown) => void) {
      callbacks.set(next, fn);
      return next++;
    },
    unregisterCallback(id: number) {
      callbacks.delete(id);
    },
  };
}
vi.mock('../communities/presence/presenceRoot', () => ({ ownUserId: () => 7, STATUS_UPDATED_EVENT: 'statusUpdated' }));

import { getCurrentUserStatus, setCurrentUserStatus } from '../communities/presence/ownStatus';
import { loadAudioSettings } from '../shell/core/mediaSettings';
import { updateSettings } from '../shell/core/settings';
import { notifyLanguageChange } from '../shell/i18n';
import {
  CALL_CONTROL_EVENT,
  bindCallControls,
  handleCallControlAction,
  registerCallControlHandlers,
  resetCallControlsForTests,
  setCallControlsState,
  startCallControls,
  type CallControlsState,
} from './callControls';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const syncs = () => invoked.filter((c) => c.cmd === 'sync_call_controls').map((c) => (c.args as { state: CallControlsState }).state);
const lastSync = () => syncs().at(-1)!;
const inShell = (on: boolean) => {
  if (on) (window as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__ = fakeInternals();
  else delete (window as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__;
};
const call = { inCall: true, micMuted: false, deafened: false, cameraOn: false };

// The bridge loads its listener's module on first use; loaded here once, so that under load no
// test's listener arrives late inside the next one.
beforeAll(async () => {
  await import('../shell/native/event');
});
beforeEach(() => {
  invoked.length = 0;
  shellHandler = null;
  listens = 0;
  localStorage.clear();
  resetCallControlsForTests();
  setCurrentUserStatus(null);
  inShell(true);
});
afterEach(async () => {
  await flush();
  inShell(false);
});

describe('call-controls bridge', () => {
  it('outside the shell invokes and listens to nothing but keeps registrations', async () => {
    inShell(false);
    const toggled: string[] = [];
    registerCallControlHandlers({ 'toggle-mute': () => toggled.push('mute') }, 'voice');
    await setCallControlsState({ ...call, micMuted: true }, 'voice');
    await startCallControls();
    await flush();
    expect(invoked).toEqual([]);
    expect(listens).toBe(0);
    handleCallControlAction('toggle-mute');
    expect(toggled).toEqual(['mute']);
    // Inside the shell later, the kept state is what goes out.
    inShell(true);
    await startCallControls();
    expect(lastSync()).toMatchObject({ inCall: true, micMuted: true });
  });

  it('shows the last view to publish in a call, and falls back when it leaves', async () => {
    await setCallControlsState({ ...call, micMuted: true }, 'a');
    await setCallControlsState({ ...call, deafened: true }, 'b');
    expect(lastSync()).toMatchObject({ inCall: true, micMuted: false, deafened: true });
    await setCallControlsState({ ...call, cameraOn: true, micMuted: true }, 'a');
    expect(lastSync()).toMatchObject({ micMuted: true, cameraOn: true, deafened: false });
    await setCallControlsState({ ...call, inCall: false }, 'a');
    expect(lastSync()).toMatchObject({ inCall: true, deafened: true, micMuted: false });
    await setCallControlsState({ ...call, inCall: false }, 'b');
    expect(lastSync()).toMatchObject({ inCall: false, micMuted: false, deafened: false, cameraOn: false });
  });

  it('sends labels of the current language, presence and the audio selections', async () => {
    setCurrentUserStatus('dnd');
    await startCallControls();
    const first = lastSync();
    expect(first.labels.mute).toBe('Выключить микрофон');
    expect(first.labels.defaultDevice).toBe('Как в системе');
    expect(Object.keys(first.labels)).toHaveLength(19);
    expect(first.presence).toBe('dnd');
    expect(first.selectedInput).toBe('');

    const before = syncs().length;
    updateSettings({ language: 'en' });
    notifyLanguageChange();
    await flush();
    expect(syncs().length).toBeGreaterThan(before);
    expect(lastSync().labels.mute).toBe('Mute microphone');
    expect(lastSync().labels.outputDevice).toBe('Output device');
  });

  it('takes the own status only from the own user', async () => {
    await startCallControls();
    setCurrentUserStatus('online');
    window.dispatchEvent(new CustomEvent('wsStatusUpdated', { detail: { user_id: 8, status: 'dnd' } }));
    await flush();
    expect(getCurrentUserStatus()).toBe('online');
    window.dispatchEvent(new CustomEvent('wsStatusUpdated', { detail: { user_id: 7, status: 'idle' } }));
    await flush();
    expect(getCurrentUserStatus()).toBe('idle');
    expect(lastSync().presence).toBe('idle');
  });

  it('carries out the shell actions', async () => {
    const calls: string[] = [];
    const opened = vi.fn();
    const statuses: unknown[] = [];
    window.addEventListener('tuvimoOpenSettings', opened);
    const onStatus = (e: Event) => statuses.push((e as CustomEvent).detail);
    window.addEventListener('tuvimoSetStatus', onStatus);
    registerCallControlHandlers({ 'toggle-mute': () => calls.push('first') }, 'one');
    registerCallControlHandlers({ 'toggle-mute': () => calls.push('second'), 'leave-call': () => calls.push('leave') }, 'two');
    await startCallControls();
    await flush();
    expect(listens).toBe(1);
    const send = (action: unknown) => shellHandler!({ payload: action });

    send('toggle-mute');
    send('leave-call');
    send('toggle-camera');
    send(42);
    expect(calls).toEqual(['first', 'leave']);
    send('open-settings');
    expect(opened).toHaveBeenCalledTimes(1);
    send('set-status-dnd');
    expect(statuses).toEqual([{ status: 'dnd' }]);

    send('select-input-device:mic-2');
    expect(loadAudioSettings().input.deviceId).toBe('mic-2');
    await flush();
    expect(lastSync().selectedInput).toBe('mic-2');
    send('select-output-device:out\nline');
    expect(loadAudioSettings().output.deviceId).toBe('out\nline');
    send('select-output-device:');
    expect(loadAudioSettings().output.deviceId).toBeNull();
    window.removeEventListener('tuvimoOpenSettings', opened);
    window.removeEventListener('tuvimoSetStatus', onStatus);
    expect(CALL_CONTROL_EVENT).toBe('tuvimo://call-control');
  });

  it('a bound view calls its current handlers, publishes only changed flags and leaves cleanly', async () => {
    const seen: string[] = [];
    const binding = bindCallControls('call-panel', call, { 'toggle-mute': () => seen.push('old') });
    await flush();
    const sent = syncs().length;
    binding.update(call, { 'toggle-mute': () => seen.push('new') });
    await flush();
    expect(syncs().length).toBe(sent);
    handleCallControlAction('toggle-mute');
    expect(seen).toEqual(['new']);
    binding.update({ ...call, micMuted: true }, {});
    await flush();
    expect(lastSync().micMuted).toBe(true);
    binding.unbind();
    await flush();
    expect(lastSync().inCall).toBe(false);
    handleCallControlAction('toggle-mute');
    expect(seen).toEqual(['new']);
  });
});
