import { describe, expect, it } from 'vitest';
import { GUILD_PERMISSIONS as P } from '../permissions';
import { applyAssignment, assignmentPlan, checkedFromStored, friendlyError, nicknameToSave, OFFERED_BITS, permissionsToSave, readLevel, toggleOffered } from './roles';

describe('role editor', () => {
  it('keeps bits it does not offer and strips nothing else', () => {
    // MANAGE_BOTS alone, renamed and saved unchanged.
    expect(permissionsToSave('4194304', checkedFromStored('4194304'))).toBe('4194304');
    // VIEW_CHANNELS alone stays too: the editor only rewrites what it shows.
    expect(permissionsToSave('16384', checkedFromStored('16384'))).toBe('16384');
    const stored = (P.MANAGE_BOTS | P.KICK_MEMBERS).toString();
    expect(permissionsToSave(stored, toggleOffered(checkedFromStored(stored), 'KICK_MEMBERS'))).toBe(P.MANAGE_BOTS.toString());
  });

  it('ADMINISTRATOR on checks every offered bit, off clears them, the unoffered ones stay', () => {
    const stored = (P.MANAGE_BOTS | P.BAN_MEMBERS).toString();
    const on = toggleOffered(checkedFromStored(stored), 'ADMINISTRATOR');
    expect(on).toBe(OFFERED_BITS);
    const off = toggleOffered(on, 'ADMINISTRATOR');
    expect(off).toBe(0n);
    expect(permissionsToSave(stored, off)).toBe(P.MANAGE_BOTS.toString());
  });

  it.each([
    ['1234567', 999999],
    ['-1234567', -999999],
    ['abc', 0],
    ['', 0],
    ['42', 42],
    [12.7, 12],
  ])('reads the level %j as %d', (input, expected) => expect(readLevel(input)).toBe(expected));

  it('reads unreadable permission texts as none', () => {
    expect(checkedFromStored('abc')).toBe(0n);
    expect(checkedFromStored(null)).toBe(0n);
  });
});

describe('role assignment', () => {
  const roles = [
    { id: 1, priority: 5 },
    { id: 2, priority: 10 },
    { id: 3, priority: 20 },
    { id: 4, priority: 20 },
  ];

  it('plans additions within the self-assignment limit and removals of held roles above it', () => {
    expect(assignmentPlan(roles, [4], new Set([1, 2, 3]), 10)).toEqual({ add: [1, 2], remove: [4] });
    expect(assignmentPlan(roles, [4], new Set([1, 3, 4]), null)).toEqual({ add: [1, 3], remove: [] });
    // an unknown role is not held back by the limit
    expect(assignmentPlan(roles, [], new Set([99]), 10)).toEqual({ add: [99], remove: [] });
  });

  it('settles every assignment before the first removal starts', async () => {
    const log: string[] = [];
    const pending: (() => void)[] = [];
    const call = (what: string) => () =>
      new Promise<void>((resolve) => {
        log.push(`start ${what}`);
        pending.push(() => {
          log.push(`done ${what}`);
          resolve();
        });
      });
    const done = applyAssignment(
      { add: [1, 2], remove: [3] },
      { assign: (id) => call(`assign ${id}`)(), remove: (id) => call(`remove ${id}`)() },
    );
    await Promise.resolve();
    expect(log).toEqual(['start assign 1', 'start assign 2']);
    pending.splice(0).reverse().forEach((finish) => finish());
    await new Promise((r) => setTimeout(r, 0));
    expect(log.slice(2)).toEqual(['done assign 2', 'done assign 1', 'start remove 3']);
    pending.splice(0).forEach((finish) => finish());
    await done;
  });

  it('stops before the removals when an assignment fails', async () => {
    const removed: number[] = [];
    await expect(
      applyAssignment({ add: [1], remove: [2] }, { assign: () => Promise.reject(new Error('Role not found')), remove: async (id) => void removed.push(id) }),
    ).rejects.toThrow('Role not found');
    expect(removed).toEqual([]);
  });
});

describe('error texts', () => {
  it.each([
    [new Error('You cannot manage a role that is not below your highest role'), 'You cannot manage a role that is not below your highest role'],
    [new TypeError('Failed to fetch'), 'Ошибка подключения'],
    [new TypeError("Cannot read properties of undefined (reading 'id')"), 'Ошибка подключения'],
    [new Error('x is not a function'), 'Ошибка подключения'],
    [new Error('NetworkError when attempting to fetch resource.'), 'Ошибка подключения'],
    [new SyntaxError('Unexpected token < in JSON'), 'Ошибка подключения'],
    [new Error(''), 'Ошибка подключения'],
    [null, 'Ошибка подключения'],
  ])('%s shows %j', (error, shown) => expect(friendlyError(error, 'Ошибка подключения')).toBe(shown));

  it('saves a blank nickname as none', () => {
    expect(nicknameToSave('   ')).toBeNull();
    expect(nicknameToSave('  Neo ')).toBe('Neo');
  });
});
