import { describe, expect, it } from 'vitest';
import { botBitChecked, botBitKey, botInitials, botProfileChanges, commandOptionText, toggleBotBit } from './bots';

describe('bot permission texts', () => {
  it.each([
    ['0', '256', '256'],
    ['256', '256', '0'],
    ['abc', '256', '256'],
    ['+5', '1', '1'],
    ['4194304', '32768', '4227072'],
  ])('%s with %s flipped is %s', (text, bit, expected) => {
    expect(toggleBotBit(text, bit)).toBe(expected);
  });

  it('reads unreadable texts as no bits and names the known bits', () => {
    expect(botBitChecked(' 256', '256')).toBe(false);
    expect(botBitChecked('768', '256')).toBe(true);
    expect(botBitKey('16384')).toBe('guildBots.permission.viewChannels');
    expect(botBitKey('128')).toBe('guildBots.permission.timeoutMembers');
    expect(botBitKey('4194304')).toBeNull();
  });
});

describe('command options', () => {
  const copy = { required: 'required', optional: 'optional', choices: 'choices: {list}' };
  it.each([
    [{ name: 'city', required: true, type: 'string', description: 'Where' }, '<city> required Where'],
    [{ name: 'n', required: false, type: 'integer' }, '[n] optional · integer'],
    [{ name: 'unit', choices: ['c', 'f'] }, '[unit] optional choices: c, f'],
  ])('%o', (option, expected) => {
    expect(commandOptionText(option, copy)).toBe(expected);
  });
});

describe('bot profile', () => {
  it('keeps the login when it is emptied and clears emptied texts', () => {
    expect(botProfileChanges({ username: '  ', displayName: ' ', description: '', avatarUrl: null })).toEqual({ display_name: null, description: null, avatar_url: null });
    expect(botProfileChanges({ username: 'helper', displayName: ' Helper ', description: 'Does things ', avatarUrl: '/a.png' })).toEqual({
      username: 'helper',
      display_name: 'Helper',
      description: 'Does things',
      avatar_url: '/a.png',
    });
  });

  it('draws initials from the name, else the login, else "bot"', () => {
    expect(botInitials({ display_name: 'weather bot', username: 'w' })).toBe('WB');
    expect(botInitials({ username: 'helper' })).toBe('H');
    expect(botInitials({})).toBe('bot');
  });
});
