import { beforeEach, describe, expect, it } from 'vitest';
import { isCustomEmojiUrl } from './EmojiValue';
import { DEFAULT_REACTIONS, LAST_REACTIONS_KEY, readRecentReactions, rememberReaction } from './reactions';

beforeEach(() => localStorage.clear());

describe('recent reactions', () => {
  it.each([
    ['nothing stored', null, [...DEFAULT_REACTIONS]],
    ['unreadable', '{nope', [...DEFAULT_REACTIONS]],
    ['not a list', '{"a":1}', [...DEFAULT_REACTIONS]],
    ['a list with an empty text', '["👍",""]', [...DEFAULT_REACTIONS]],
    ['a list with a number', '["👍",3]', [...DEFAULT_REACTIONS]],
    ['nine entries: the first seven', JSON.stringify(['1', '2', '3', '4', '5', '6', '7', '8', '9']), ['1', '2', '3', '4', '5', '6', '7']],
    ['a short list as it is', '["🎉"]', ['🎉']],
  ])('%s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(LAST_REACTIONS_KEY, stored);
    expect(readRecentReactions()).toEqual(expected);
  });

  it('remembering moves the emoji to the front once and keeps seven', () => {
    localStorage.setItem(LAST_REACTIONS_KEY, JSON.stringify(['a', 'b', 'c', 'd', 'e', 'f', 'g']));
    rememberReaction('d');
    expect(readRecentReactions()).toEqual(['d', 'a', 'b', 'c', 'e', 'f', 'g']);
    rememberReaction('z');
    expect(readRecentReactions()).toEqual(['z', 'd', 'a', 'b', 'c', 'e', 'f']);
    rememberReaction('');
    rememberReaction(5);
    expect(readRecentReactions()[0]).toBe('z');
  });
});

describe('isCustomEmojiUrl', () => {
  it.each([
    ['https://chat.example/api/expressions/emoji/42/image', true],
    ['  http://10.0.0.2:8787/api/expressions/emoji/7/image  ', true],
    ['HTTPS://Host.Example/api/expressions/emoji/1/image', true],
    ['https://chat.example/api/expressions/emoji/42/image?size=64', false],
    ['https://chat.example/api/expressions/emoji/42/image#x', false],
    ['https://chat.example/api/expressions/emoji/4a/image', false],
    ['https://chat.example/api/expressions/emoji//image', false],
    ['/api/expressions/emoji/42/image', false],
    ['ftp://chat.example/api/expressions/emoji/42/image', false],
    ['🔥', false],
  ])('%s → %s', (value, expected) => {
    expect(isCustomEmojiUrl(value)).toBe(expected);
  });
});
