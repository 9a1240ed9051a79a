import { describe, expect, it } from 'vitest';
import { channelSaveBody, chooseMode, pingLabel, setRoleRule, setThreshold, showThresholds, validChannelName, webhookRequestText, workingCopyFrom } from './channelSettings';

const text = { id: 5, name: 'news', type: 'text', topic: ' ', description: 'About' };
const voice = { id: 6, name: 'talk', type: 'voice', user_limit: 0, voice_bitrate: 300 };

describe('channel save bodies', () => {
  it('a legacy read-only channel opens as announcements and saves an explicit access without read_only', () => {
    const copy = workingCopyFrom(text, { permissions: { read_only: true, slow_mode: 5 } });
    expect(copy.access.mode).toBe('announcements');
    const body = channelSaveBody(copy);
    expect(body.permissions).toEqual({ slow_mode: 5, access: copy.access });
    expect(body.permissions).not.toHaveProperty('read_only');
    expect(body).toMatchObject({ name: 'news', topic: null, description: 'About', user_limit: null, voice_bitrate: null });
  });

  it.each([
    ['a stored "mentions"', { notification_settings: { level: 'mentions' } }, 'mentions'],
    ['a stored "none"', { notification_settings: { level: 'none' } }, 'none'],
    ['no stored level', {}, 'all'],
    ['an unknown level', { notification_settings: { level: 'loud' } }, 'all'],
    ['a failed settings read', null, 'all'],
  ])('the dialog opens with the channel level of %s', (_case, settings, level) => {
    expect(workingCopyFrom(text, settings).level).toBe(level);
  });

  it('sends the level only when it was changed in the dialog', () => {
    const copy = workingCopyFrom(text, { notification_settings: { level: 'mentions' } });
    expect(channelSaveBody({ ...copy, name: 'renamed' })).not.toHaveProperty('notification_settings');
    expect(channelSaveBody({ ...copy, level: 'none', levelChanged: true }).notification_settings).toEqual({ level: 'none' });
  });

  it('a voice limit of 0 is none; the bit rate is clamped; the voice server only when several and changed', () => {
    const copy = workingCopyFrom(voice, {});
    expect(copy.bitrate).toBe(128);
    expect(channelSaveBody(copy)).toMatchObject({ user_limit: null, voice_bitrate: 128 });
    expect(channelSaveBody({ ...copy, userLimit: 10 }).user_limit).toBe(10);
    expect(channelSaveBody({ ...copy, voiceNode: { multi: true, chosen: '', changed: false } })).not.toHaveProperty('voice_media_node');
    expect(channelSaveBody({ ...copy, voiceNode: { multi: true, chosen: '', changed: true } }).voice_media_node).toBeNull();
    expect(channelSaveBody({ ...copy, voiceNode: { multi: true, chosen: 'eu', changed: true } }).voice_media_node).toBe('eu');
  });

  it('a public link sends only its name', () => {
    expect(channelSaveBody(workingCopyFrom({ name: ' Pub ', type: 'public_link' }, {}))).toEqual({ name: 'Pub' });
  });

  it('sends the background only when it may be edited', () => {
    const copy = workingCopyFrom(text, { chat_background: { type: 'custom', image_url: 'https://x/a.png', blur: 8 } });
    expect(copy.background).toEqual({ type: 'custom', image_url: 'https://x/a.png', blur: true });
    expect(channelSaveBody(copy)).not.toHaveProperty('chat_background');
    expect(channelSaveBody({ ...copy, mayEditBackground: true }).chat_background).toEqual({ type: 'custom', image_url: 'https://x/a.png', blur: 8 });
    expect(channelSaveBody({ ...copy, mayEditBackground: true, background: { type: 'custom', image_url: '', blur: false } }).chat_background).toEqual({ type: 'default', image_url: null });
  });
});

describe('access editor', () => {
  const open = workingCopyFrom(text, {}).access;
  it.each([
    ['1500000', 999999],
    ['-1500000', -999999],
    ['', -999999],
    ['2.6', 3],
    ['abc', -999999],
  ])('a typed threshold %j stores %d and turns the mode custom', (typed, stored) => {
    const next = setThreshold(open, 'send', typed);
    expect(next.thresholds.send).toBe(stored);
    expect(next.mode).toBe('custom');
  });

  it('a preset replaces the thresholds; custom keeps them; the fields show when off-preset', () => {
    const custom = setThreshold(open, 'view', '5');
    expect(chooseMode(custom, 'custom').thresholds.view).toBe(5);
    const restricted = chooseMode(custom, 'restricted');
    expect(restricted.thresholds.view).toBe(1);
    expect(showThresholds(restricted, ['view', 'send', 'files'])).toBe(false);
    expect(showThresholds({ ...restricted, thresholds: { ...restricted.thresholds, send: 7 } }, ['view', 'send', 'files'])).toBe(true);
  });

  it('clearing the last rule of a role removes the role', () => {
    const one = setRoleRule(open, 3, 'send', 'deny');
    expect(one.role_overrides).toEqual({ '3': { send: 'deny' } });
    expect(setRoleRule(one, 3, 'send', null).role_overrides).toEqual({});
  });
});

describe('dialog texts', () => {
  it.each([
    ['', 'channels.enterChannelName'],
    ['  ', 'channels.enterChannelName'],
    [' a ', 'errors.minLength'],
    ['ab', null],
  ])('the name %j gives %s', (name, problem) => expect(validChannelName(name)).toBe(problem));

  it('builds the webhook request text and the ping labels', () => {
    expect(webhookRequestText('http://127.0.0.1:8080/', '/api/webhooks/1/messages', 'tok')).toBe(
      'POST http://127.0.0.1:8080/api/webhooks/1/messages\nAuthorization: Bearer tok\nContent-Type: application/json',
    );
    expect([pingLabel({ healthy: false }, 10), pingLabel({}, undefined), pingLabel({}, null), pingLabel({}, 12.4)]).toEqual(['недоступен', 'измеряем пинг…', 'нет связи', '12 ms']);
  });
});
