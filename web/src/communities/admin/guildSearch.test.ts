import { describe, expect, it, vi } from 'vitest';
import { guildSearchEntries, searchGuildSettings } from './guildSearch';

const t = (key: string) => ({ 'guilds.serverSettings': 'Server settings', 'app.general': 'General', 'guilds.guildName': 'Server Name', 'app.rolePermKickMembers': 'Kick members' })[key] ?? key;
const entries = guildSearchEntries(t as never);

describe('server settings search', () => {
  it('builds a breadcrumb per field and finds permission labels under the roles tab', () => {
    expect(entries.find((e) => e.id === 'guild-name')?.breadcrumb).toBe('Server settings → General → Server Name');
    expect(searchGuildSettings(entries, 'kick').map((e) => e.tab)).toContain('roles');
    expect(searchGuildSettings(entries, 'обои')[0]?.elementId).toBe('guild-background');
    expect(searchGuildSettings(entries, 'Фон  ОБОИ')[0]?.elementId).toBe('guild-background');
    expect(searchGuildSettings(entries, 'zzzz')).toEqual([]);
  });

  it('ranks with the registered matcher and never lists everything for an empty query', async () => {
    // A registered matcher stays for the page's life: this case registers it in a module of its
    // own, so the other case still meets the search's own matching.
    vi.resetModules();
    const { registerGuildSettingsMatcher, searchGuildSettings } = await import('./guildSearch');
    registerGuildSettingsMatcher((list) => [...list].reverse());
    expect(searchGuildSettings(entries, 'x')[0]?.id).toBe('guild-welcome');
    expect(searchGuildSettings(entries, '  ')).toEqual([]);
  });
});
