import { describe, expect, it } from 'vitest';
import { addPostFiles, checkPublicForm, commentSections, commentsKey, isAccessDenied, mergePosts, newestDirect, nextPublic, subscriberKey, toSubscription } from './publicRules';

describe('the form checks', () => {
  it.each([
    [{ title: '  ', slug: '', description: '' }, 'create', { error: 'app.titleRequired' }],
    [{ title: 'x'.repeat(256), slug: '', description: '' }, 'create', { error: 'app.titleTooLong' }],
    [{ title: 'x'.repeat(255), slug: '', description: '' }, 'create', { slug: 'x'.repeat(50) }],
    [{ title: 'T', slug: 'ok_name', description: 'd'.repeat(2001) }, 'create', { error: 'app.descriptionTooLong' }],
    [{ title: 'AB', slug: '', description: '' }, 'create', { error: 'app.linkTooShort' }],
    [{ title: 'Новости', slug: '', description: '' }, 'create', { slug: '' }],
    [{ title: 'AB', slug: '', description: '' }, 'edit', { slug: '' }],
    [{ title: 'AB', slug: 'ab', description: '' }, 'edit', { error: 'app.linkTooShort' }],
    [{ title: 'AB', slug: ' mine ', description: '' }, 'edit', { slug: 'mine' }],
  ] as const)('%j in %s → %j', (fields, mode, result) => expect(checkPublicForm(fields, mode)).toEqual(result));
});

describe('words and refusals', () => {
  it.each([
    [1, 'One'],
    [21, 'One'],
    [11, 'Many'],
    [22, 'Few'],
    [4, 'Few'],
    [12, 'Many'],
    [14, 'Many'],
    [0, 'Many'],
    [111, 'Many'],
  ] as const)('%d subscribers take the %s form in Russian', (n, form) => expect(subscriberKey(n, 'ru')).toBe(`app.subscriber${form}`));

  it('counted words follow the language: 21 comments in English and German, 0 comments in French', () => {
    expect([commentsKey(21, 'en'), commentsKey(21, 'de'), commentsKey(0, 'fr'), commentsKey(2, 'ja')]).toEqual([
      'app.commentsMany', 'app.commentsMany', 'app.commentsOne', 'app.commentsMany',
    ]);
  });

  it.each([
    ['Request failed: 403', true],
    ['Forbidden', true],
    ['Нет доступа к списку', true],
    ['You have no access to the subscribers of this public', true],
    ['Public not found', false],
  ])('"%s" reads as access denied: %s', (message, denied) => expect(isAccessDenied(message)).toBe(denied));
});

describe('files of a post', () => {
  const file = (mb: number) => ({ size: mb * 1024 * 1024 });
  it('drops the eleventh file with the limit text, keeps the ten', () => {
    const r = addPostFiles(Array.from({ length: 10 }, () => file(1)), [file(1)]);
    expect(r.files).toHaveLength(10);
    expect(r.error).toBe('Максимум 10 файлов в одном посте');
  });
  it('refuses a file over 100 MB before any upload and keeps the rest', () => {
    const r = addPostFiles([], [file(101), file(2)]);
    expect(r.files).toEqual([file(2)]);
    expect(r.error).toBe('File size exceeds maximum allowed size of 100MB');
    expect(addPostFiles([], [file(100)]).error).toBeNull();
  });
});

describe('comment sections and groups', () => {
  const at = (h: number, m: number, s = 0, day = 15) => new Date(2026, 11, day, h, m, s).toISOString();
  const now = new Date(2026, 11, 16, 12, 0);
  const c = (id: number, author: number, created_at: string) => ({ id, author_id: author, created_at });
  const shape = (list: ReturnType<typeof c>[], own: number | null = null) =>
    commentSections(list, own, now, 'en-US').map((s) => [s.label, s.groups.map((g) => g.comments.map((x) => x.id))]);

  it('4:59 apart is one group, 5:00 apart are two', () => {
    expect(shape([c(1, 7, at(10, 0)), c(2, 7, at(10, 4, 59)), c(3, 7, at(10, 9, 59))])).toEqual([['Вчера', [[1, 2], [3]]]]);
  });
  it('23:59 and 00:01 fall under two day labels and two groups; today reads "Сегодня" in English too', () => {
    expect(shape([c(1, 7, at(23, 59)), c(2, 7, at(0, 1, 0, 16))])).toEqual([
      ['Вчера', [[1]]],
      ['Сегодня', [[2]]],
    ]);
  });
  it('another author between two comments splits them; own comments are marked own', () => {
    const sections = commentSections([c(1, 7, at(10, 0)), c(2, 8, at(10, 1)), c(3, 7, at(10, 2))], 8, now, 'en-US');
    expect(sections[0]!.groups.map((g) => [g.authorId, g.own])).toEqual([
      [7, false],
      [8, true],
      [7, false],
    ]);
  });
  it('an older day shows day and month, another year the year', () => {
    expect(shape([c(1, 7, new Date(2026, 2, 3, 9).toISOString())])[0]![0]).toBe('March 3');
    expect(shape([c(1, 7, new Date(2025, 2, 3, 9).toISOString())])[0]![0]).toBe('March 3, 2025');
  });
});

describe('subscriptions and where to go after leaving', () => {
  const sub = (id: number, at: string | null) => toSubscription({ id, title: `P${id}`, last_message: at ? { content: 'x', created_at: at, user_id: 1 } : null })!;
  it('reduces entries to their fields and skips those without an id', () => {
    expect(toSubscription({ title: 'no id' })).toBeNull();
    expect(toSubscription({ id: 3, title: 'T', notifications_enabled: false, extra: 1 })).toEqual({
      id: 3,
      title: 'T',
      owner_id: 0,
      owner_display_name: null,
      owner_username: null,
      avatar_url: null,
      notifications_enabled: false,
      last_message: null,
    });
  });
  it('opens the public with the newest post, publics without one count as oldest, else nothing', () => {
    expect(nextPublic([sub(1, null), sub(2, '2026-12-01T00:00:00Z'), sub(3, '2026-12-02T00:00:00Z')], 3)).toBe(2);
    expect(nextPublic([sub(1, null), sub(3, null)], 3)).toBe(1);
    expect(nextPublic([sub(3, '2026-12-02T00:00:00Z')], 3)).toBeNull();
  });
  it('falls back to the direct chat with the newest message', () => {
    const directs = [
      { userId: 10, channelId: 100 },
      { userId: 11, channelId: 101 },
    ];
    expect(newestDirect(directs, { 100: { created_at: '2026-12-01T00:00:00Z' }, 101: { created_at: '2026-12-03T00:00:00Z' } })).toBe(11);
    expect(newestDirect([], {})).toBeNull();
  });
  it('merges a refreshed page by id, the newer copy winning', () => {
    expect(mergePosts([{ id: 1, v: 'a' }, { id: 3, v: 'a' }], [{ id: 3, v: 'b' }, { id: 4, v: 'b' }])).toEqual([
      { id: 1, v: 'a' },
      { id: 3, v: 'b' },
      { id: 4, v: 'b' },
    ]);
  });
});
