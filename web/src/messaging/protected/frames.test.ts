// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { b64uEncode, DM_ECDSA_KEY, exportDmPublicKey } from '../dmEncryptionIdentity';
import {
  dmBytes, isAcknowledgementOf, isDmContent, isDmSequence, decodePlaintext, encodePlaintext, signPairFrame,
  verifyPairFrame, type StoredDmFrame,
} from './frames';

const code = (run: () => unknown) => {
  try {
    run();
    return 'ok';
  } catch (e) {
    return (e as Error).message;
  }
};

describe('frame rules', () => {
  it('takes a b64u field only as the canonical text of at most the limit', () => {
    const cases: Array<[string, number, string]> = [
      [b64uEncode(new Uint8Array(32)), 32, 'ok'],
      [b64uEncode(new Uint8Array(33)), 32, 'invalid_dm_bytes'],
      ['QQ==', 4, 'invalid_dm_bytes'],
      ['Q+', 4, 'invalid_dm_bytes'],
      ['QR', 4, 'invalid_dm_bytes'],
      ['A', 4, 'invalid_dm_bytes'],
      ['A'.repeat(44), 32, 'invalid_dm_bytes'],
    ];
    for (const [text, limit, want] of cases) expect(code(() => dmBytes(text, limit)), text).toBe(want);
  });

  it('numbers sequences without a leading zero, 1 to 19 digits', () => {
    expect(['1', '42', '9'.repeat(19)].every(isDmSequence)).toBe(true);
    expect(['0', '01', '1'.repeat(20), '-1', '1.5', 7].some(isDmSequence)).toBe(false);
  });

  it('content is 1 to 4000 characters, not blank, without NUL or lone surrogates; empty only with an attachment', () => {
    const cases: Array<[string, boolean, boolean]> = [
      ['hi', false, true], ['я'.repeat(4000), false, true], ['😀', false, true],
      ['x'.repeat(4001), false, false], ['  \n', false, false], ['', false, false], ['', true, true], [' ', true, false],
      ['a\0b', false, false], ['a\uD83D', false, false], ['\uDE00b', false, false],
    ];
    for (const [text, attachment, want] of cases) expect(isDmContent(text, attachment), JSON.stringify(text)).toBe(want);
  });

  it('reads back only plaintexts of a known version with valid content and report key', () => {
    const key = b64uEncode(new Uint8Array(32).fill(1));
    expect(decodePlaintext(encodePlaintext({ v: 1, content: 'hello', report_key: key }), 'bad').content).toBe('hello');
    for (const bad of [{ v: 4, content: 'x', report_key: key }, { v: 1, content: '', report_key: key },
      { v: 1, content: 'x', report_key: 'short' }, { v: 1, content: 'x', report_key: key, attachment: {} }])
      expect(code(() => decodePlaintext(encodePlaintext(bad as never), 'bad'))).toBe('bad');
    expect(code(() => decodePlaintext(Uint8Array.from([0x7b, 0xff]), 'bad'))).toBe('bad');
  });

  it('checks a received frame and its acknowledgement field by field', async () => {
    const device = (await crypto.subtle.generateKey(DM_ECDSA_KEY, false, ['sign', 'verify'])) as CryptoKeyPair;
    const context = { scope: crypto.randomUUID(), channelId: 5, senderUserId: 1, recipientUserId: 2 };
    const [groupId, sender, recipient] = [crypto.randomUUID(), crypto.randomUUID(), crypto.randomUUID()];
    const frame = await signPairFrame(device.privateKey, context, {
      frame_id: crypto.randomUUID(), group_id: groupId, kind: 'message', sender_device_id: sender,
      recipient_device_id: recipient, mls_signing_key: null, report_tag: b64uEncode(new Uint8Array(32)),
      payload: b64uEncode(new Uint8Array(100)),
    });
    const stored: StoredDmFrame = { ...frame, sender_user_id: 1, sequence: '3', created_at: '2026-01-01T00:00:00Z' };
    const expected = { kind: 'message' as const, groupId, senderUserId: 1, senderDeviceId: sender,
      senderKey: await exportDmPublicKey(device.publicKey), recipientDeviceId: recipient, context };
    await expect(verifyPairFrame(stored, expected)).resolves.toBeUndefined();
    const refused = async (change: Partial<StoredDmFrame>, extra = {}) =>
      verifyPairFrame({ ...stored, ...change }, { ...expected, ...extra }).then(() => 'ok', (e: Error) => e.message);
    expect(await refused({ group_id: crypto.randomUUID() })).toBe('unexpected_dm_frame');
    expect(await refused({ sender_user_id: 2 })).toBe('unexpected_dm_frame');
    expect(await refused({ payload: 'A'.repeat(93_001) })).toBe('unexpected_dm_frame');
    expect(await refused({ payload: b64uEncode(new Uint8Array(101)) })).toBe('invalid_dm_frame_signature');
    expect(await refused({}, { context: { ...context, channelId: 6 } })).toBe('invalid_dm_frame_signature');

    expect(isAcknowledgementOf(stored, frame, 1)).toBe(true);
    for (const change of [{ payload: 'AAAA' }, { sequence: '03' }, { sender_user_id: 2 }, { report_tag: null }])
      expect(isAcknowledgementOf({ ...stored, ...change }, frame, 1), JSON.stringify(change)).toBe(false);
  });
});
