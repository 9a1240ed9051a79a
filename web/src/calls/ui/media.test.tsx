import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { updateAudioSettings } from '../../shell/core/mediaSettings';
import type { CallManager } from '../CallManager';
import { useFollowAudioSettings } from './media';

function Follower({ active, m }: { active: boolean; m: CallManager | null }) {
  useFollowAudioSettings(active, m);
  return null;
}

describe('useFollowAudioSettings', () => {
  let host: HTMLDivElement;
  let root: Root;
  const m = { updateAudioSettings: vi.fn(async (_settings: unknown) => {}) };
  const render = (active: boolean, manager: CallManager | null = m as unknown as CallManager) =>
    act(() => root.render(<Follower active={active} m={manager} />));

  beforeEach(() => {
    localStorage.clear();
    m.updateAudioSettings.mockClear();
    host = document.createElement('div');
    root = createRoot(host);
  });
  afterEach(() => act(() => root.unmount()));

  it('hands each change to the call while active, and nothing before, after or without a manager', () => {
    render(false);
    updateAudioSettings({ input: { deviceId: 'before' } });
    render(true, null);
    updateAudioSettings({ input: { deviceId: 'no-manager' } });
    expect(m.updateAudioSettings).not.toHaveBeenCalled();

    render(true);
    updateAudioSettings({ input: { deviceId: 'mic-2' } });
    expect(m.updateAudioSettings).toHaveBeenCalledTimes(1);
    expect(m.updateAudioSettings.mock.calls[0]![0]).toMatchObject({ input: { deviceId: 'mic-2' } });

    render(false);
    updateAudioSettings({ input: { deviceId: 'after' } });
    expect(m.updateAudioSettings).toHaveBeenCalledTimes(1);
  });
});
