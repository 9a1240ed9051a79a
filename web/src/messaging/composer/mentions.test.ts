import { describe, expect, it } from 'vitest';
import { buildCommandLine, commandQuery, insertMention, mentionCandidates, mentionQuery, missingRequiredOptions, rankCommands, type GuildCommand } from './mentions';

describe('mention detection', () => {
  it.each([
    ['mail@host', 9, null],
    ['hi @al', 6, { start: 3, query: 'al' }],
    ['@', 1, { start: 0, query: '' }],
    ['a.b@c @x y', 10, { start: 6, query: 'x y' }],
    ['hi there', 8, null],
  ])('%j at %i', (text, caret, out) => expect(mentionQuery(text, caret)).toEqual(out));

  it('picking replaces the query with the token and a blank', () => {
    const text = 'hi @al there';
    expect(insertMention(text, 3, 6, '<@42>')).toEqual({ text: 'hi <@42>  there', caret: 9 });
  });

  it('offers at most 10 members (never oneself) and every matching role', () => {
    const members = Array.from({ length: 16 }, (_, i) => ({ id: i + 1, username: `al${i}`, display_name: null, avatar_url: null, nickname: null }));
    const roles = [
      { id: 1, name: 'Alpha', color: '#f00' },
      { id: 2, name: 'all', color: '#0f0' },
      { id: 3, name: 'mods', color: '#00f' },
    ];
    const shown = mentionCandidates(members, roles, 'al', 1);
    expect(shown.members).toHaveLength(10);
    expect(shown.members.some((m) => m.id === 1)).toBe(false);
    expect(shown.roles.map((r) => r.id)).toEqual([1, 2]);
  });
});

describe('commands', () => {
  const cmds: GuildCommand[] = [
    { name: 'kick', description: 'ban a member' },
    { name: 'unban', description: '' },
    { name: 'ban', description: '' },
    { name: 'ping', bot_display_name: 'Banhammer' },
  ];
  it.each([
    ['/', ''],
    ['/ban', 'ban'],
    ['/ban x', null],
    ['a/ban', null],
    ['//', null],
  ])('%j opens with %j', (text, q) => expect(commandQuery(text)).toBe(q));

  it('ranks by name start, name, description, then bot or option names', () => {
    expect(rankCommands(cmds, 'ban').map((c) => c.name)).toEqual(['ban', 'unban', 'kick', 'ping']);
    expect(rankCommands(Array.from({ length: 20 }, (_, i) => ({ name: `c${i}` })), '')).toHaveLength(12);
  });

  const command: GuildCommand = {
    name: 'name',
    options: [
      { name: 'a', type: 'string', required: true },
      { name: 'b', type: 'boolean' },
      { name: 'c', type: 'string' },
    ],
  };
  it.each([
    [{ a: 'x' }, '/name x ""'],
    [{ a: 'two words', c: 'x' }, '/name "two words" "" x'],
    [{ a: 'say "hi" now' }, `/name "say 'hi' now" ""`],
    [{}, '/name "" ""'],
  ])('%j gives %s', (values, line) => expect(buildCommandLine(command, values)).toBe(line));

  it('names the blank required options', () => {
    expect(missingRequiredOptions(command, { a: '  ' }).map((o) => o.name)).toEqual(['a']);
    expect(missingRequiredOptions(command, { a: 'x' })).toEqual([]);
  });
});
