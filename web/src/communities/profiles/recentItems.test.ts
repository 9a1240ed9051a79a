import { describe, expect, it } from 'vitest';
import { loadRemoteTranslations } from '../../shell/i18n';
import { allRolesAssignedText, readRoles, rolesToAdd } from './ProfileRoles';
import { callText, messageText, readActivityAnswer, recentTexts, splitRecent, type RecentItem } from './recentItems';

const msg = (id: number, extra: Record<string, unknown> = {}) => ({ id, user_id: 1, created_at: `2026-01-01T00:${String(id).padStart(2, '0')}:00Z`, content: `m${id}`, ...extra });

describe('recent messages and calls', () => {
  it('keeps five of each from a store, newest first, without deleted ones', () => {
    const raw = [
      ...Array.from({ length: 8 }, (_, i) => msg(i + 1)),
      msg(20, { message_subtype: 'call_missed' }),
      msg(21, { message_subtype: 'call_ended' }),
      msg(22, { message_subtype: 'call_no_answer', is_deleted: true }),
      msg(23, { is_deleted: true }),
      msg(24, { message_subtype: 'call_declined' }),
      { nonsense: true },
    ];
    const { messages, calls } = splitRecent(raw);
    expect(messages.map((m) => m.id)).toEqual([8, 7, 6, 5, 4]);
    expect(calls.map((m) => m.id)).toEqual([24, 21, 20]);
    expect(readActivityAnswer({ messages: raw.slice(0, 7), calls: 'x' })).toMatchObject({ calls: [] });
    expect(readActivityAnswer(null)).toEqual({ messages: [], calls: [] });
  });

  it('names calls by who wrote them and shows messages in plain form', () => {
    const ru = recentTexts('ru');
    const call = (message_subtype: string, user_id: number) => ({ id: 1, user_id, created_at: '', content: '', message_subtype, has_attachments: false }) as RecentItem;
    expect(
      [call('call_ended', 1), call('call_missed', 1), call('call_missed', 2), call('call_no_answer', 1), call('call_no_answer', 2)].map((c) => callText(c, 1, ru)),
    ).toEqual(['Звонок завершён', 'Пропущенный звонок', 'Собеседник не ответил', 'Собеседник не ответил', 'Пропущенный звонок']);
    const item = (content: string, has_attachments: boolean) => ({ id: 1, user_id: 1, created_at: '', content, message_subtype: null, has_attachments }) as RecentItem;
    expect(messageText(item('**hi**', false), ru)).toBe('hi');
    expect(messageText(item('', true), ru)).toBe('Вложение');
    expect(messageText(item('', false), recentTexts('en'))).toBe('Message');
  });
});

describe('roles of the profile window', () => {
  const roles = readRoles([
    { id: 1, name: 'Low', priority: 1 },
    { id: 2, name: 'High', priority: 9, color: '#ff0000' },
    { id: 3, name: 'Mid', priority: 5 },
    { id: 4, name: '@everyone', priority: 0, is_default: true },
    { name: 'no id' },
  ]);

  it('offers the missing roles highest first, those above the own rank disabled in the own window', () => {
    expect(roles.map((r) => r.id)).toEqual([1, 2, 3]);
    expect(rolesToAdd(roles, [roles[0]], null).map((r) => [r.name, r.disabled])).toEqual([
      ['High', false],
      ['Mid', false],
    ]);
    expect(rolesToAdd(roles, [], 5).map((r) => [r.name, r.disabled])).toEqual([
      ['High', true],
      ['Mid', false],
      ['Low', false],
    ]);
    expect(rolesToAdd(roles, roles, null)).toEqual([]);
  });

  it('says every role is assigned in each language, English otherwise', async () => {
    await loadRemoteTranslations('de');
    expect([allRolesAssignedText('ru'), allRolesAssignedText('de'), allRolesAssignedText('pt')]).toEqual(['Все роли назначены', 'Alle Rollen zugewiesen', 'All roles assigned']);
  });
});
