import { describe, expect, it, vi } from 'vitest';

// The texts as the English dictionary holds them.
vi.mock('../../shell/api/deps', async (original) => {
  const en = (await import('../../locales/en.json')).default as Record<string, unknown>;
  return { ...(await original<object>()), dictionaryText: (key: string) => key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)?.[part], en) };
});
const { cutToLimit, statusLine } = await import('./surfaceTexts');
const { CHECKING_VIEW } = await import('./pair');

const view = (change: Record<string, unknown>) => ({ ...CHECKING_VIEW, mode: 'protected' as const, ...change });
const strictUnverified = { trust: { strict: true, verified: false, code: '0000 1111' } };

describe('the protected chat\'s status line', () => {
  it('takes the first matching row', () => {
    const cases: Array<[Record<string, unknown>, string | null, string | null]> = [
      [{ mode: 'checking' }, null, 'Checking chat protection…'],
      [{ mode: 'legacy', error: 'dm_peer_device_unavailable' }, null, 'Encryption is unavailable in this chat.'],
      [{ error: 'dm_encryption_session_changed', ...strictUnverified }, null, 'Device keys changed. Sending is paused.'],
      [{ error: 'dm_device_not_authorized', pending: true }, null, 'Device keys changed. Sending is paused.'],
      [{ error: 'dm_peer_device_unavailable' }, null, 'Waiting for your contact to open this chat in the updated client.'],
      [{ error: 'dm_group_membership_changed' }, null, 'Group membership changed. Connecting the current devices.'],
      [{ pending: true, ...strictUnverified }, null, null],
      [{ pending: true, error: 'dm_frame_acknowledgement_invalid' }, null, 'Queued. It will be sent when the connection returns.'],
      [{ error: 'invalid_dm_checkpoint' }, null, 'The protected session on this device cannot be read. Sending is paused.'],
      [{ error: 'dm_device_approval_required' }, null, 'This device is not yet approved for protected chats. Transfer the protection from your old device.'],
      [{ error: 'decryption_failed' }, null, 'Could not continue the protected session.'],
      [{ error: 'dm_protection_unavailable' }, null, 'Could not continue the protected session.'],
      [{ ready: true }, 'dm_encryption_send_pending', 'Could not continue the protected session.'],
      [{}, null, 'Waiting for the protected chat to connect…'],
      [{ ready: true }, null, null],
    ];
    for (const [change, sendError, want] of cases)
      expect(statusLine(view(change), sendError), JSON.stringify(change)).toBe(want);
  });

  it('cuts the draft at 4000 characters, never through a surrogate pair or a custom emoji', () => {
    const x = (n: number) => 'x'.repeat(n);
    const cases: Array<[string, string]> = [
      [x(4001), x(4000)],
      [`${x(3999)}😀`, x(3999)],
      ['short', 'short'],
      // A picked custom emoji that would pass the limit is left out whole, with its blank.
      [`${x(3990)} <:party_cat:42> `, x(3990)],
      [`${x(3980)} <:cat:7> ${x(20)}`, `${x(3980)} <:cat:7> ${x(10)}`],
    ];
    for (const [typed, kept] of cases) expect(cutToLimit(typed), typed.slice(3975)).toBe(kept);
  });
});
