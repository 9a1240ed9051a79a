import { describe, expect, it } from 'vitest';
import { forceSlug, slugFromName } from './slugs';

describe('link names', () => {
  it.each([
    ['My-Public!', 'my_public_'],
    ['ABC def', 'abc_def'],
    ['ABC_def-9', 'abc_def_9'],
    ['My Room-1!', 'my_room_1_'],
    ['Только кириллица', '________________'],
    ['x'.repeat(60), 'x'.repeat(50)],
  ])('typing %s shows %s', (typed, shown) => expect(forceSlug(typed)).toBe(shown));

  it.each([
    ['Daily  News, today!', 'daily_news_today'],
    ['__Hello__World__', 'hello_world'],
    ['  Мой  -- Server__Room  ', 'server_room'],
    ['a___b', 'a_b'],
    ['Новости', ''],
    // Cut after trimming, as the rule goes: the cut may end on "_".
    [`${'a'.repeat(49)} b`, `${'a'.repeat(49)}_`],
  ])('the name %s derives %s', (name, slug) => expect(slugFromName(name)).toBe(slug));
});
