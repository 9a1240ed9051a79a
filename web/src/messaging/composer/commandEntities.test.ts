import { describe, expect, it } from 'vitest';
import { matchEntities, optionEntities, type EntitySources } from './commandEntities';
import { heightForKey, listHeight, offsetLimit } from './commandPanelPlace';

const texts = { member: (id: number) => `Участник #${id}`, role: 'роль', voiceChannel: 'голосовой канал', textChannel: 'текстовый канал' };
const sources: EntitySources = {
  users: [
    { id: 1, username: 'ann', display_name: 'Ann Lee', avatar_url: null, nickname: null },
    { id: 2, username: 'bob', display_name: null, avatar_url: '/a.png', nickname: null },
    { id: 3, username: '', display_name: null, avatar_url: null, nickname: null },
    { id: 4, username: 'joe', display_name: 'Joe', avatar_url: null, nickname: 'Boss' },
  ],
  channels: [
    { id: 10, name: 'general', voice: false },
    { id: 11, name: 'lounge', voice: true },
  ],
  roles: [{ id: 20, name: 'Mods', color: '#ff0000' }],
};

describe('entities of command options', () => {
  it('gives each kind its token, label and hint', () => {
    const shown = (kind: 'user' | 'channel' | 'role') => optionEntities(kind, sources, texts).map((e) => [e.token, e.label, e.hint]);
    expect(shown('user')).toEqual([
      ['<@1>', 'Ann Lee', '@ann'],
      ['<@2>', 'bob', null],
      ['<@3>', 'Участник #3', null],
      ['<@4>', 'Boss', '@joe'],
    ]);
    expect(shown('channel')).toEqual([
      ['<#10>', 'general', 'текстовый канал'],
      ['<#11>', 'lounge', 'голосовой канал'],
    ]);
    expect(shown('role')).toEqual([['<@&20>', 'Mods', 'роль']]);
  });

  it.each([
    ['a blank query: the first ones', 'user', '  ', ['<@1>', '<@2>', '<@3>', '<@4>']],
    ['labels that start with it come first', 'user', 'bo', ['<@2>', '<@4>']],
    ['the user name after "@"', 'user', '@jo', ['<@4>']],
    ['the kind words', 'channel', 'голос', ['<#11>']],
    ['any case', 'role', 'MOD', ['<@&20>']],
    ['nothing', 'role', 'admins', []],
  ] as const)('matches %s', (_, kind, query, tokens) => {
    expect(matchEntities(optionEntities(kind, sources, texts), query).map((e) => e.token)).toEqual(tokens);
  });

  it('shows at most eight, those starting with the query before those containing it', () => {
    const many = Array.from({ length: 12 }, (_, i) => ({ id: i + 1, username: i < 10 ? `xa${i}` : `ax${i}`, display_name: null, avatar_url: null, nickname: null }));
    const found = matchEntities(optionEntities('user', { ...sources, users: many }, texts), 'ax');
    expect(found.map((e) => e.label)).toEqual(['ax10', 'ax11']);
    expect(matchEntities(optionEntities('user', { ...sources, users: many }, texts), 'a')).toHaveLength(8);
  });
});

describe('the command panel size and place', () => {
  it.each([
    [320, 1000, 320],
    [100, 1000, 160],
    [900, 2000, 700],
    [500, 600, 360],
    [500, 200, 160],
  ])('a wanted list height of %i in a window %i high is %i', (wanted, windowHeight, height) => {
    expect(listHeight(wanted, windowHeight)).toBe(height);
  });

  it.each([
    ['ArrowUp', false, 336],
    ['ArrowDown', true, 256],
    ['Home', false, 700],
    ['End', false, 160],
    ['a', false, null],
  ])('the handle key %s (Shift %s) asks for %s', (key, shift, height) => {
    expect(heightForKey(320, key, shift)).toBe(height);
  });

  it('moves sideways within half the free width less 8, at most 900, never a negative limit', () => {
    expect([offsetLimit(1000, 560), offsetLimit(4000, 560), offsetLimit(500, 560)]).toEqual([212, 900, 0]);
  });
});
