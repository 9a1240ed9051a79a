import { afterEach, describe, expect, it, vi } from 'vitest';
import * as bridge from './androidBridge';
import { handleBack, hasPriorityBackHandler, registerBackHandler } from './backNavigation';

afterEach(() => {
  delete window.TuvimoBridge;
  bridge.resetLightweightPreference();
});

describe('Android bridge wrappers', () => {
  it('answer their neutral values without the bridge', () => {
    expect(bridge.prefersLightweightAndroidEffects()).toBe(false);
    expect(bridge.getPushToken()).toBe('');
    expect(bridge.getPushTransport()).toBe('');
    expect(bridge.syncAuthTokenToAndroidBridge('t')).toBe(false);
    expect(bridge.syncApiBaseUrlToAndroidBridge('https://x')).toBe(false);
    expect(bridge.getAndroidVersionCode()).toBe(0);
    expect(bridge.getAndroidStoreUpdate()).toBeNull();
    expect(bridge.checkAndroidStoreUpdate()).toBe(false);
    expect(bridge.openAndroidExternalUrl('https://x')).toBe(false);
  });

  it('swallow a throwing method and fall back where the table says', () => {
    window.TuvimoBridge = {
      getPushToken: () => {
        throw new Error('boom');
      },
      getFcmToken: () => 'fcm-token',
      setAuthToken: vi.fn(),
    };
    expect(bridge.getPushToken()).toBe('fcm-token');
    expect(bridge.getPushTransport()).toBe('fcm');
    expect(bridge.syncAuthTokenToAndroidBridge('abc')).toBe(true);
    expect(bridge.syncAuthTokenToAndroidBridge(null)).toBe(false);
  });

  it.each([
    ['{"source":"rustore","state":"available","version":"2.0"}', { source: 'rustore', state: 'available', version: '2.0' }],
    ['{"source":"play","state":"available","version":"2.0"}', null],
    ['{"source":"appgallery","state":"installing","version":"2.0"}', null],
    ['not json', null],
  ])('store update %s', (raw, expected) => {
    window.TuvimoBridge = { getAndroidStoreUpdate: () => raw };
    expect(bridge.getAndroidStoreUpdate()).toEqual(expected);
  });
});

describe('back navigation', () => {
  it('closes the highest priority, then the last registered, and is cancelable by the event', () => {
    const closed: string[] = [];
    const offs = [
      registerBackHandler(() => closed.push('a')),
      registerBackHandler(() => closed.push('b')),
      registerBackHandler(() => closed.push('p1'), 1),
    ];
    expect(hasPriorityBackHandler()).toBe(true);
    expect(handleBack()).toBe(true);
    offs[2]();
    expect(handleBack()).toBe(true);
    expect(closed).toEqual(['p1', 'b']);
    const cancel = (e: Event) => e.preventDefault();
    window.addEventListener('tuvimo:back', cancel);
    expect(handleBack()).toBe(true);
    expect(closed).toEqual(['p1', 'b']);
    window.removeEventListener('tuvimo:back', cancel);
    offs[0]();
    offs[1]();
    expect(handleBack()).toBe(false);
  });
});
