import { describe, expect, it } from 'vitest';
import { auditEntryMatches, botLoginInput, botLookupInput, formatDuration, generalProblem, generalSaveBody, imageProblem, slugInput, timeLeftText, type GeneralCopy } from './guildSettings';

const copy = (more: Partial<GeneralCopy> = {}): GeneralCopy => ({
  name: ' Guild ',
  slug: '',
  searchable: true,
  avatarUrl: '',
  bannerUrl: ' ',
  description: ' Hi ',
  background: { type: 'default' },
  level: 'all',
  levelTouched: false,
  welcomeChannelId: 4,
  detailRead: true,
  ...more,
});

describe('general tab', () => {
  it('a failed detail read sends no level unless touched, and no welcome channel', () => {
    const body = generalSaveBody(copy({ detailRead: false }));
    expect(body).not.toHaveProperty('notification_settings');
    expect(body).not.toHaveProperty('welcome_channel_id');
    expect(generalSaveBody(copy({ detailRead: false, levelTouched: true, level: 'none' })).notification_settings).toEqual({ level: 'none' });
    expect(generalSaveBody(copy())).toMatchObject({ name: 'Guild', slug: null, banner_url: null, description: 'Hi', welcome_channel_id: 4, notification_settings: { level: 'all' } });
    expect(generalSaveBody(copy()).default_chat_background).toEqual({ type: 'default', image_url: null });
  });

  it.each([
    ['My Server!', 'my_server_'],
    ['ABC_def-9', 'abc_def_9'],
    ['x'.repeat(60), 'x'.repeat(50)],
  ])('the link field turns %j into %j', (typed, shown) => expect(slugInput(typed)).toBe(shown));

  it.each([
    [{ name: '  ' }, 'guilds.enterGuildName'],
    [{ name: 'a' }, 'errors.minLength'],
    [{ slug: 'ab' }, 'app.linkTooShort'],
    [{ slug: '' }, null],
    [{ slug: 'abc' }, null],
  ])('%j is refused with %s', (more, problem) => expect(generalProblem(copy(more))).toBe(problem));

  it('refuses an avatar over 5 MiB or of another type before uploading', () => {
    expect(imageProblem({ type: 'image/png', size: 5 * 1024 * 1024 })).toBeNull();
    expect(imageProblem({ type: 'image/png', size: 5 * 1024 * 1024 + 1 })).toBe('size');
    expect(imageProblem({ type: 'application/pdf', size: 10 })).toBe('types');
    expect(imageProblem({ type: '', size: 10 })).toBeNull();
  });
});

describe('audit log', () => {
  it('writes durations in at most two units', () => {
    expect(formatDuration(90_061_000, 'en')).toBe('1 day 1 hr');
    expect(formatDuration(3_600_000, 'en')).toBe('1 hr');
    expect(formatDuration(3_660_000, 'en')).toBe('1 hr 1 min');
    expect([formatDuration(0), formatDuration(-5), formatDuration(Number.NaN), formatDuration('5')]).toEqual([null, null, null, null]);
  });

  it('puts a live entry atop only when it passes the filter and every word of the search', () => {
    const entry = { action_type: 'member_kick', actor_username: 'alice', actor_display_name: 'Alice A', actor_user_id: 3, target_type: 'member', target_id: 9, details: { target_username: 'bob', reason: 'Spam' } };
    expect(auditEntryMatches(entry, '', '')).toBe(true);
    expect(auditEntryMatches(entry, 'alice spam', '')).toBe(true);
    expect(auditEntryMatches(entry, 'BOB', 'member_kick')).toBe(true);
    expect(auditEntryMatches(entry, 'carol', '')).toBe(false);
    expect(auditEntryMatches(entry, '', 'member_ban')).toBe(false);
  });
});

describe('moderation clock and logins', () => {
  const now = Date.parse('2026-01-01T00:00:00Z');
  it.each([
    ['2026-01-02T02:03:04Z', '1 д 02:03:04'],
    ['2026-01-01T00:00:59Z', '0:59'],
    ['2026-01-01T01:00:00Z', '1:00:00'],
    ['2025-12-31T23:59:59Z', null],
    ['later', null],
  ])('time left until %s reads %j', (at, shown) => expect(timeLeftText(at, now)).toBe(shown));

  it('filters logins', () => {
    expect(botLoginInput('My-Bot 1')).toBe('mybot1');
    expect(botLookupInput('@My_Bot!')).toBe('@my_bot');
  });
});
