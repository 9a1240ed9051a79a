import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api/api';
import { writeSessionSecret } from '../api/sessionStore';
import AuthenticatedApp, { resetSignedInPageForTests } from './AuthenticatedApp';
import { registerSignedInFeatures, resetSignedInFeaturesForTests, type SignedInFeatures } from './features';
import { collectRecentMedia, distinctAddresses, MAX_WARM_AVATARS } from './warmCaches';
import { mountedRoot } from '../testing/mountedRoot';

let online = true;

function ChatView() {
  return <div id="chat-view">chat</div>;
}

function features(extra: Partial<SignedInFeatures> = {}) {
  const calls: string[] = [];
  const part: Partial<SignedInFeatures> = {
    chatView: async () => ({ default: ChatView }),
    hydrateChatsCache: async () => void calls.push('chats'),
    prefetchPersonalChats: async () => void calls.push('prefetch'),
    pruneChatStore: async () => void calls.push('prune'),
    startCallControls: () => void calls.push('call-controls'),
    startDesktopIntegration: () => void calls.push('desktop'),
    restoreCachedImage: async (address) => void calls.push(`image ${address}`),
    ...extra,
  };
  registerSignedInFeatures(part);
  return calls;
}

async function step(ms: number) {
  for (let left = ms; left > 0; left -= 100) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(Math.min(100, left));
    });
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  sessionStorage.clear();
  online = true;
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
  vi.spyOn(api, 'getProfile').mockResolvedValue({ user: { id: 1 }, profile: { locale: 'en' } });
  writeSessionSecret('auth_token', 'token-a');
  resetSignedInFeaturesForTests();
  resetSignedInPageForTests();
});

afterEach(() => {
  writeSessionSecret('auth_token', null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});
const mounted = mountedRoot();

describe('signed-in shell', () => {
  it('shows the start-up screen until the stored state is back, then the chat view; prunes 1500 ms later', async () => {
    let finishHydration: () => void = () => {};
    const calls = features({ hydratePublicsCache: () => new Promise<void>((resolve) => (finishHydration = resolve)) });
    mounted.render(<AuthenticatedApp />);
    await step(100);
    expect(mounted.container.querySelector('.tuvimo-startup')).not.toBeNull();
    await act(async () => finishHydration());
    await step(100);
    expect(mounted.container.querySelector('#chat-view')).not.toBeNull();
    expect(calls).not.toContain('prune');
    await step(1500);
    expect(calls).toContain('prune');
    // The language the profile carries becomes the interface language.
    expect(JSON.parse(localStorage.getItem('tuvimo_settings') ?? '{}').language).toBe('en');
  });

  it('is ready without pruning or warming when a restore step fails', async () => {
    const calls = features({ hydrateChatsCache: async () => Promise.reject(new Error('store broken')) });
    mounted.render(<AuthenticatedApp />);
    await step(5000);
    expect(mounted.container.querySelector('#chat-view')).not.toBeNull();
    expect(calls).not.toContain('prune');
  });

  it('signed in while offline: prefetches only once the navigator is online again', async () => {
    online = false;
    const calls = features();
    mounted.render(<AuthenticatedApp />);
    await step(5000);
    expect(mounted.container.querySelector('#chat-view')).not.toBeNull();
    expect(calls).not.toContain('prefetch');
    online = true;
    act(() => window.dispatchEvent(new Event('online')));
    await step(1300);
    expect(calls.filter((c) => c === 'prefetch')).toHaveLength(1);
  });

  it('drops the prefetch scheduled under a token that changed before idle time', async () => {
    const calls = features();
    mounted.render(<AuthenticatedApp />);
    await step(100);
    writeSessionSecret('auth_token', 'token-b');
    await step(2000);
    expect(calls).not.toContain('prefetch');
  });

  it('starts the call controls and desktop integration once per page, whatever the sign-ins', async () => {
    const calls = features();
    mounted.render(<AuthenticatedApp />);
    await step(100);
    mounted.render(<div />);
    mounted.render(<AuthenticatedApp key="again" />);
    await step(100);
    expect(calls.filter((c) => c === 'call-controls' || c === 'desktop')).toEqual(['call-controls', 'desktop']);
  });
});

describe('warming', () => {
  it('keeps the first 300 distinct avatars in order', () => {
    const many = Array.from({ length: 400 }, (_, i) => `https://h/a${i % 350}.png#ax=0.5&ay=0.5`);
    const kept = distinctAddresses(['', null, ...many], (a) => a.split('#')[0], MAX_WARM_AVATARS);
    expect(kept).toHaveLength(300);
    expect(kept[0]).toBe('https://h/a0.png');
    expect(kept[299]).toBe('https://h/a299.png');
  });

  it('takes the 20 newest distinct expression images and 12 image files, skipping deleted messages', () => {
    const messages = Array.from({ length: 30 }, (_, i) => ({
      id: i,
      content: `hi <:smile${i}:${1000 + i}> and <a:dance:${1000 + i}>`,
      attachments: [{ file_id: i, mime_type: i % 2 ? 'image/png' : 'application/pdf' }],
    }));
    messages.push({ id: 99, content: 'https://x.test/api/expressions/sticker/5/image?size=2 <:gone:7>', deleted: true } as never);
    const { expressions, fileIds } = collectRecentMedia(messages, 'https://api.test');
    expect(expressions).toHaveLength(20);
    expect(expressions[0]).toBe('https://api.test/api/expressions/emoji/1029/image');
    expect(expressions[19]).toBe('https://api.test/api/expressions/emoji/1010/image');
    expect(fileIds).toEqual([29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7]);
    expect(collectRecentMedia([{ content: 'see https://x.test/api/expressions/sticker/5/image?size=2' }], 'b').expressions).toEqual([
      'https://x.test/api/expressions/sticker/5/image?size=2',
    ]);
  });
});
