import { describe, expect, it } from 'vitest';
import { auditEntryMatches, botLoginInput, botLookupInput, generalProblem, generalSaveBody, imageProblem, joinedAgoText, timeLeftText, type GeneralCopy } from './guildSettings';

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

describe('times in the settings', () => {
  const NOW = Date.parse('2024-05-31T12:00:00Z');
  const ago = (ms: number) => new Date(NOW - ms).toISOString();
  const words = { 'app.justNow': 'just now', 'app.joinedAgoMin': '{n} min ago', 'app.joinedAgoHour': '{n} h ago', 'app.joinedAgoDay': '{n} d ago', 'app.joinedAgoWeek': '{n} wk ago' } as const;
  it.each([
    [ago(59_000), 'just now'],
    [ago(60_000), '1 min ago'],
    [ago(3 * 3_600_000 + 5), '3 h ago'],
    [ago(6 * 86_400_000), '6 d ago'],
    [ago(30 * 86_400_000), '4 wk ago'],
    [ago(31 * 86_400_000), new Date(NOW - 31 * 86_400_000).toLocaleDateString('en')],
    ['not a time', null],
  ])('a member who joined at %s reads "%s"', (joinedAt, want) => {
    expect(joinedAgoText(joinedAt, NOW, 'en', (k) => words[k])).toBe(want);
  });
});

describe('audit log', () => {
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
