import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MICROPHONE_ASKED_KEY, askMicrophoneOnce, queryMicrophonePermission, requestMicrophoneAccess, watchMicrophonePermission } from './microphonePermission';
import { MicrophonePermissionCard } from './MicrophonePermissionCard';

class Status extends EventTarget {
  constructor(public state: string) {
    super();
  }
  set(next: string) {
    this.state = next;
    this.dispatchEvent(new Event('change'));
  }
}

let status: Status;
let getUserMedia: ReturnType<typeof vi.fn>;
const stop = vi.fn();

function stubMedia(failure?: string) {
  getUserMedia = vi.fn(async () => {
    if (failure) throw Object.assign(new Error(failure), { name: failure });
    if (status.state === 'prompt') status.state = 'granted';
    return { getTracks: () => [{ stop }] };
  });
  Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true });
}

beforeEach(() => {
  localStorage.clear();
  status = new Status('prompt');
  Object.defineProperty(navigator, 'permissions', { value: { query: vi.fn(async () => status) }, configurable: true });
  stubMedia();
  stop.mockClear();
});

afterEach(() => {
  Object.defineProperty(navigator, 'mediaDevices', { value: undefined, configurable: true });
  Object.defineProperty(navigator, 'permissions', { value: undefined, configurable: true });
});

describe('microphone permission', () => {
  it.each([
    ['NotAllowedError', 'denied', 'Доступ к микрофону запрещён. Разрешите его в настройках системы и попробуйте снова.'],
    ['NotFoundError', 'prompt', 'Микрофон не найден. Подключите микрофон и попробуйте снова.'],
    ['TrackStartError', 'prompt', 'Микрофон занят другим приложением. Закройте его и попробуйте снова.'],
    ['AbortError', 'prompt', 'Не удалось получить доступ к микрофону. Попробуйте снова.'],
  ])('a failed request with %s', async (name, state, error) => {
    stubMedia(name);
    expect(await requestMicrophoneAccess()).toEqual({ state, error });
  });

  it('a granted request stops its tracks; an unknown state then reads granted; no capture at all', async () => {
    status.state = 'weird';
    expect(await requestMicrophoneAccess()).toEqual({ state: 'granted', error: null });
    expect(stop).toHaveBeenCalled();
    expect(await queryMicrophonePermission()).toBe('unknown');
    Object.defineProperty(navigator, 'mediaDevices', { value: undefined, configurable: true });
    expect(await requestMicrophoneAccess()).toEqual({ state: 'unknown', error: 'Доступ к микрофону недоступен: приложение открыто не по HTTPS и не через localhost.' });
  });

  it('the watch follows changes until cancelled', async () => {
    const seen: string[] = [];
    const cancel = watchMicrophonePermission((s) => seen.push(s));
    await Promise.resolve();
    await Promise.resolve();
    status.set('granted');
    cancel();
    status.set('denied');
    expect(seen).toEqual(['granted']);
  });

  it('the one-time request runs once, and asks only while undecided', async () => {
    expect(await askMicrophoneOnce()).toBe('granted');
    expect(getUserMedia).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem(MICROPHONE_ASKED_KEY)).toBe('1');
    expect(await askMicrophoneOnce()).toBeNull();
    localStorage.clear();
    status.state = 'denied';
    expect(await askMicrophoneOnce()).toBe('denied');
    expect(getUserMedia).toHaveBeenCalledTimes(1);
  });
});

describe('the permission card', () => {
  let root: ReturnType<typeof createRoot> | null = null;
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
  });

  it('shows the state, asks on the button, shows the refusal, and clears it once granted', async () => {
    stubMedia('NotAllowedError');
    const el = document.createElement('div');
    root = createRoot(el);
    await act(async () => root!.render(<MicrophonePermissionCard />));
    expect(el.querySelector('.microphone-state')!.getAttribute('data-state')).toBe('prompt');
    expect(el.querySelector('.microphone-request')!.textContent).toBe('Разрешить микрофон');
    await act(async () => (el.querySelector('.microphone-request') as HTMLButtonElement).click());
    expect(el.querySelector('.microphone-state')!.getAttribute('data-state')).toBe('denied');
    expect(el.querySelector('.microphone-error')!.textContent).toContain('Доступ к микрофону запрещён');
    expect(el.querySelector('.microphone-request')!.textContent).toBe('Запросить снова');
    await act(async () => status.set('granted'));
    expect(el.querySelector('.microphone-error')).toBeNull();
    expect(el.querySelector('.microphone-request')).toBeNull();
  });
});
