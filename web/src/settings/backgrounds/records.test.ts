// The background records: which background the open chat shows, the shapes writers send, and
// the layer style of each kind.
import { describe, expect, it } from 'vitest';
import { chatBackgroundBody, layerStyleFor, resolveChatBackground, waitingForSettings, type BackgroundInputs } from './records';

const SHARED_IMAGE = { chat_background: { type: 'custom', image_url: 'https://cdn.test/shared.png', blur: 8 } };
const base: BackgroundInputs = { enabled: true, publicOpen: false, dmMode: false, channelId: 5, channelSettings: null, guildDefault: null, personal: null };

describe('picking the background', () => {
  it.each<[string, Partial<BackgroundInputs>, unknown]>([
    ['backgrounds off', { enabled: false, channelSettings: SHARED_IMAGE }, null],
    ['a public: its own default', { publicOpen: true, publicRecord: { default_chat_background: { type: 'none', image_url: null } } }, { type: 'none' }],
    ['a public without one', { publicOpen: true, publicRecord: {} }, { type: 'default' }],
    ['conversation: personal "none" hides the shared image', { dmMode: true, personal: { type: 'none' }, channelSettings: SHARED_IMAGE }, { type: 'none' }],
    ['conversation: personal "default" lets the shared image show', { dmMode: true, personal: { type: 'default' }, channelSettings: SHARED_IMAGE }, { type: 'custom', imageUrl: 'https://cdn.test/shared.png', blur: 8 }],
    ['conversation: a personal image wins', { dmMode: true, personal: { type: 'custom', imageUrl: 'blob:mine', blur: 0 }, channelSettings: SHARED_IMAGE }, { type: 'custom', imageUrl: 'blob:mine', blur: 0 }],
    ['conversation: nothing set', { dmMode: true }, { type: 'default' }],
    ['conversation: a personal record of a wrong type counts as none', { dmMode: true, personal: { type: 'weird' } as never, channelSettings: SHARED_IMAGE }, { type: 'custom', imageUrl: 'https://cdn.test/shared.png', blur: 8 }],
    ['channel: its own over the guild', { channelSettings: { chat_background: { type: 'none', image_url: null } }, guildDefault: { type: 'custom', image_url: 'x', blur: 0 } }, { type: 'none' }],
    ['channel: the guild default', { guildDefault: { type: 'custom', image_url: 'https://cdn.test/g.png', blur: 0 } }, { type: 'custom', imageUrl: 'https://cdn.test/g.png', blur: 0 }],
    ['channel: a guild default that does not parse', { guildDefault: { type: 'mystery' } }, { type: 'default' }],
  ])('%s', (_, inputs, expected) => {
    expect(resolveChatBackground({ ...base, ...inputs })).toEqual(expected);
  });

  it('waits for a channel whose settings are unknown, unless a personal background decides', () => {
    expect(waitingForSettings({ ...base, channelSettings: undefined })).toBe(true);
    expect(waitingForSettings({ ...base, channelSettings: undefined, dmMode: true, personal: { type: 'none' } })).toBe(false);
    expect(waitingForSettings({ ...base, channelSettings: undefined, dmMode: true, personal: { type: 'default' } })).toBe(true);
    expect(waitingForSettings({ ...base, channelSettings: undefined, publicOpen: true })).toBe(false);
  });
});

describe('writing and drawing', () => {
  it.each([
    [{ type: 'none', imageUrl: 'x', blur: true }, { type: 'none', image_url: null }],
    [{ type: 'default', imageUrl: '', blur: false }, { type: 'default', image_url: null }],
    [{ type: 'custom', imageUrl: '', blur: true }, { type: 'default', image_url: null }],
    [{ type: 'custom', imageUrl: 'https://cdn.test/a.png', blur: true }, { type: 'custom', image_url: 'https://cdn.test/a.png', blur: 8 }],
    [{ type: 'custom', imageUrl: 'https://cdn.test/a.png', blur: false }, { type: 'custom', image_url: 'https://cdn.test/a.png', blur: 0 }],
  ] as const)('%j goes out as %j', (choice, body) => {
    expect(chatBackgroundBody(choice)).toEqual(body);
  });

  it('a blurred image without its copy is enlarged and blurred with CSS; the copy replaces the filter', () => {
    const custom = { type: 'custom', imageUrl: 'https://cdn.test/a.png', blur: 8 } as const;
    const options = { source: 'blob:src', blurred: null, blur: 8, pattern: 'url("p")', patternImage: 'p' };
    const css = layerStyleFor(custom, options)!;
    expect(css.style).toMatchObject({ backgroundImage: 'url("blob:src")', inset: '-16px', filter: 'blur(8px)', opacity: 0.18 });
    expect(css.cssBlur).toBe(true);
    const copy = layerStyleFor(custom, { ...options, blurred: 'data:image/webp;base64,AA' })!;
    expect(copy.style.filter).toBeUndefined();
    expect(copy.style.backgroundImage).toBe('url("data:image/webp;base64,AA")');
    // Without an address the pattern is drawn; "none" draws nothing.
    expect(layerStyleFor({ type: 'custom', imageUrl: null, blur: 0 }, options)).toMatchObject({ masked: true, image: 'p', style: { opacity: 0.24, maskImage: 'url("p")' } });
    expect(layerStyleFor({ type: 'none' }, options)).toBeNull();
  });
});
