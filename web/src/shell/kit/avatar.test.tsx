import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CachedAvatarImg } from './CachedAvatarImg';
import { StatusAvatar } from './StatusAvatar';
import { registerAvatarImageSource, type AvatarImageSource } from './avatarImages';
import { splitAvatarFraming, statusCutoutMask } from './avatarFraming';
import { mountedRoot } from '../testing/mountedRoot';

describe('avatar framing', () => {
  it.each([
    ['https://h/a.png#ax=0.25&ay=0.75&az=2', 'https://h/a.png', { x: 0.25, y: 0.75 }, 2],
    ['https://h/a.png?size=64&_ax=0.1&_ay=0.2&ax=0.9&ay=0.9&az=3', 'https://h/a.png?size=64', { x: 0.1, y: 0.2 }, 3],
    ['https://h/a.png?ax=0.5&ay=0.5#ax=0.3', 'https://h/a.png', { x: 0.3, y: 0.5 }, 1],
    ['https://h/a.png#ax=0.25&ay=0.75&az=9', 'https://h/a.png', { x: 0.25, y: 0.75 }, 5],
    ['https://h/a.png#ax=0.25&ay=0.75&az=big', 'https://h/a.png', { x: 0.25, y: 0.75 }, 1],
    ['https://h/a.png#ax=0.25&az=2', 'https://h/a.png', null, 2],
    ['/api/files/7?v=2&ax=x&ay=1', '/api/files/7?v=2', null, 1],
    ['https://h/a.png?t=a%20b&az=0.5', 'https://h/a.png?t=a%20b', null, 1],
  ])('%s', (address, url, position, zoom) => {
    expect(splitAvatarFraming(address)).toEqual({ url, position, zoom });
  });

  it('cuts the status dot out of the avatar', () => {
    expect(statusCutoutMask('w-[35%] h-[35%]', false, null)).toBe(
      'radial-gradient(circle at 82.5% 82.5%, transparent 0 20.36%, #000 23.16%)',
    );
    expect(statusCutoutMask('w-[35%] h-[35%]', true, null)).toBe(
      'radial-gradient(circle at 82.5% 82.5%, transparent 0 17.57%, #000 17.57%)',
    );
    expect(statusCutoutMask('w-3 h-3', false, 40)).toBe('radial-gradient(circle 8px at 34px 34px, transparent 8px, #000 9px)');
    expect(statusCutoutMask('w-[12px]', false, 40)).toBe('radial-gradient(circle 8px at 34px 34px, transparent 8px, #000 9px)');
    expect(statusCutoutMask('w-3', false, null)).toBeNull();
    expect(statusCutoutMask('h-3', false, 40)).toBeNull();
  });
});

describe('avatars on screen', () => {
  let cache: { getOrFetch: ReturnType<typeof vi.fn> } & AvatarImageSource;

  beforeEach(() => {
    localStorage.clear();
    cache = { getOrFetch: vi.fn(async (address: string) => `blob:cached/${address}`) };
    registerAvatarImageSource(cache);
  });

  afterEach(() => {
    registerAvatarImageSource(null);
  });
  const mounted = mountedRoot();

  async function render(node: React.ReactNode) {
    await act(async () => mounted.root.render(node));
  }
  const img = () => mounted.container.querySelector('img')!;
  const fail = (element: HTMLImageElement) => act(() => element.dispatchEvent(new Event('error')));

  it('keeps its space hidden until the cache answers, then shows the cached copy framed', async () => {
    let answer: (value: string) => void = () => {};
    cache.getOrFetch.mockImplementation(() => new Promise<string>((resolve) => (answer = resolve)));
    await render(<CachedAvatarImg src="https://h/a.png#ax=0.25&ay=0.75&az=2" className="face" />);
    expect(cache.getOrFetch).toHaveBeenCalledWith('https://h/a.png', 128);
    expect(img().style.visibility).toBe('hidden');
    expect(img().getAttribute('src')).toBeNull();
    await act(async () => answer('blob:local'));
    expect(img().getAttribute('src')).toBe('blob:local');
    expect(img().getAttribute('loading')).toBe('eager');
    expect(img().style.objectPosition).toBe('25% 75%');
    expect(img().style.transform).toBe('scale(2)');
    expect(img().parentElement?.className).toBe('kit-avatar-zoom face');
  });

  it('falls back once from the cached copy to the address, then reports the failure', async () => {
    const onError = vi.fn();
    const onAttempt = vi.fn();
    await render(<CachedAvatarImg src="https://h/b.png" onError={onError} onImageAttemptError={onAttempt} loading="lazy" />);
    expect(img().getAttribute('src')).toBe('blob:cached/https://h/b.png');
    fail(img());
    expect(img().getAttribute('src')).toBe('https://h/b.png');
    expect(img().getAttribute('loading')).toBe('lazy');
    expect([onAttempt.mock.calls.length, onError.mock.calls.length]).toEqual([1, 0]);
    fail(img());
    expect([onAttempt.mock.calls.length, onError.mock.calls.length]).toEqual([2, 1]);
  });

  it('shows the address itself when the cache has nothing, and nothing for an empty address', async () => {
    cache.getOrFetch.mockResolvedValue(null);
    await render(<CachedAvatarImg src="  https://h/c.png  " />);
    expect(img().getAttribute('src')).toBe('https://h/c.png');
    await render(<CachedAvatarImg src="   " />);
    expect(mounted.container.querySelector('img')).toBeNull();
  });

  it('shows initials until the picture has loaded', async () => {
    await render(<StatusAvatar name="ab" status="online" />);
    expect(mounted.container.querySelector('.status-avatar__initials')?.textContent).toBe('AB');
    await render(<StatusAvatar />);
    expect(mounted.container.querySelector('.status-avatar__initials')?.textContent).toBe('??');

    await render(<StatusAvatar name="Vera" avatarUrl="https://h/v.png" />);
    const initials = () => mounted.container.querySelector<HTMLElement>('.status-avatar__initials')!;
    expect(initials().style.visibility).toBe('visible');
    act(() => img().dispatchEvent(new Event('load')));
    expect(initials().style.visibility).toBe('hidden');
    expect(img().style.opacity).toBe('1');
  });

  it('cuts the dot out and animates it only between two known statuses', async () => {
    await render(<StatusAvatar name="ab" />);
    const dot = () => mounted.container.querySelector<HTMLElement>('.status-avatar__dot');
    expect(dot()).toBeNull();
    await render(<StatusAvatar name="ab" status="online" />);
    expect(dot()?.className).toBe('status-avatar__dot');
    const body = mounted.container.querySelector<HTMLElement>('.status-avatar__body')!;
    expect(body.style.maskImage).toBe('radial-gradient(circle at 82.5% 82.5%, transparent 0 20.36%, #000 23.16%)');
    await render(<StatusAvatar name="ab" status="idle" />);
    expect(dot()?.className).toContain('animate-status-change');
    expect(mounted.container.querySelector('.status-avatar')?.getAttribute('style')).toContain('width: 40px');
  });
});
