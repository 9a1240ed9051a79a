import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDefaultSettings } from '../core/settings';
import { installFakeWindows, type FakeWindows } from '../extraWindows/testing/fakeWindows';
import { FLOATING_AUDIO_ACTION_EVENT, FLOATING_AUDIO_DATA_EVENT, FLOATING_AUDIO_LABEL, type FloatingAudioState } from './floatingAudioProtocol';
import { FloatingAudioWindow, mergeFloatingState, queueLine } from './FloatingAudioWindow';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function state(patch: Partial<FloatingAudioState> = {}): FloatingAudioState {
  const s = getDefaultSettings();
  return {
    session: 's1',
    title: 'Song',
    subtitle: 'Ann',
    artwork: 'data:image/png;base64,AA',
    isPlaying: true,
    isBuffering: false,
    isMuted: false,
    currentTime: 3,
    duration: 100,
    bufferedPercent: 50,
    volume: 1,
    disableTransparency: false,
    theme: { theme: s.theme, themeTint: s.themeTint, themeHighContrast: s.themeHighContrast, themeAccent: s.themeAccent, themeCustomColor: s.themeCustomColor },
    trackId: 1,
    messageId: 2,
    canPrevious: false,
    canNext: true,
    queue: [
      { id: 1, messageId: 2, title: 'Song', subtitle: 'Ann', createdAt: '2024-05-02T10:00:00Z', size: 1572864 },
      { id: 3, messageId: 4, title: 'Other', subtitle: '', createdAt: '', size: 0 },
    ],
    queueLoading: false,
    queueError: false,
    queueMore: false,
    ...patch,
  };
}

describe('state messages', () => {
  it('a message without a cover keeps the previous one; null removes it; the queue likewise', () => {
    const first = mergeFloatingState(null, state());
    const { artwork: _a, queue: _q, ...bare } = state({ isPlaying: false });
    const second = mergeFloatingState(first, bare);
    expect(second.artwork).toBe('data:image/png;base64,AA');
    expect(second.queue).toHaveLength(2);
    expect(second.isPlaying).toBe(false);
    expect(mergeFloatingState(second, { ...bare, artwork: null }).artwork).toBeNull();
  });

  it.each([
    ['ru', 'Ann · 02.05.2024 · 1,5 МБ'],
    ['en', 'Ann · 5/2/24 · 1.5 MB'],
    ['de', 'Ann · 02.05.24 · 1,5 MB'],
    ['ja', 'Ann · 2024/05/02 · 1.5 MB'],
  ])('a queue line in %s joins subtitle, date and size in mebibytes', (language, line) => {
    const [song, other] = state().queue ?? [];
    expect(queueLine(song!, language).replace(/\u00a0/g, ' ')).toBe(line);
    expect(queueLine(other!, language)).toBe('');
  });
});

describe('the floating player page', () => {
  let fake: FakeWindows;
  let host: HTMLDivElement;
  let root: Root;

  beforeEach(async () => {
    fake = installFakeWindows({ label: FLOATING_AUDIO_LABEL });
    fake.windows.set(FLOATING_AUDIO_LABEL, { visible: false, x: 0, y: 0, width: 600, height: 54 });
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(300);
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
    await act(async () => root.render(<FloatingAudioWindow />));
  });

  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
    fake.remove();
    vi.restoreAllMocks();
  });

  const actions = () => fake.sent.filter((s) => s.event === FLOATING_AUDIO_ACTION_EVENT).map((s) => s.payload as Record<string, unknown>);

  it('says "ready", sends nothing before a state, then "presented" once per detach and the actions of its controls', async () => {
    await vi.waitFor(() => expect(actions()).toEqual([{ type: 'ready' }]));
    await act(async () => fake.deliver(FLOATING_AUDIO_DATA_EVENT, { ...state(), session: '' }));
    expect(actions()).toHaveLength(1);
    await act(async () => fake.deliver(FLOATING_AUDIO_DATA_EVENT, state()));
    await act(async () => fake.deliver(FLOATING_AUDIO_DATA_EVENT, state({ currentTime: 9 })));
    await vi.waitFor(() => expect(actions()).toEqual([{ type: 'ready' }, { type: 'presented', session: 's1' }]));

    // Taller than 80 px: the queue shows (in the default Russian); a track sends "select".
    expect(document.body.textContent).toContain('Треки чата');
    const other = [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('Other')) as HTMLButtonElement;
    await act(async () => other.click());
    // The Russian window names its buttons in Russian.
    const reattach = document.querySelector('[aria-label="Вернуть плеер в приложение"]') as HTMLButtonElement;
    await act(async () => reattach.click());
    await vi.waitFor(() => expect(actions().slice(2)).toEqual([
      { type: 'select', session: 's1', value: 3, messageId: 4 },
      { type: 'reattach', session: 's1' },
    ]));
  });
});
