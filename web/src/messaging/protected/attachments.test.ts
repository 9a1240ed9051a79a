// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  checkDmAttachment, decryptDmAttachment, dmAttachmentFrameBody, encryptDmAttachment, getDmEncryptionAttachment,
  sanitizeDmAttachmentName, type DmAttachment,
} from './attachments';

const code = async (run: () => unknown) => {
  try {
    await run();
    return 'ok';
  } catch (e) {
    return (e as Error).message;
  }
};
const binding = { scope: '0b8c6a52-3f1e-4c2d-9a7b-5e6f7a8b9c0d', channelId: 7, groupId: '5d9f3a10-2b4c-4d6e-8f01-23456789abcd',
  frameId: '9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a' };

describe('attachment names and records', () => {
  it('sanitises names as they travel', () => {
    const cases: Array<[string, string]> = [
      ['report.pdf', 'report.pdf'],
      ['../etc/passwd', '.._etc_passwd'],
      ['a<b>c:d"e|f?g*h\\i', 'a_b_c_d_e_f_g_h_i'],
      ['evil\u202Efdp.exe', 'evil_fdp.exe'],
      ['tab\tname\u0000\u007f', 'tab_name__'],
      ['  spaced  ', 'spaced'],
      ['trailing dots...', 'trailing dots'],
      ['. . .', 'attachment'],
      ['', 'attachment'],
      ['x'.repeat(300), 'x'.repeat(255)],
      [`${'x'.repeat(254)}😀`, `${'x'.repeat(254)}_`],
      ['lone\uDC00half', 'lone_half'],
    ];
    for (const [name, want] of cases) expect(sanitizeDmAttachmentName(name), JSON.stringify(name)).toBe(want);
  });

  it('takes a record only when every field follows its rule', async () => {
    const good: DmAttachment = { name: 'a.txt', type: 'text/plain', size: 3, key: btoa('k'.repeat(32)), iv: btoa('i'.repeat(12)) };
    expect(checkDmAttachment(good)).toEqual(good);
    const bad: Array<Partial<DmAttachment> | Record<string, unknown>> = [
      { name: 'a/b.txt' }, { name: '' }, { name: 'trailing.' }, { type: 'x'.repeat(128) }, { type: 'text/plain\u00e9' },
      { size: 0 }, { size: 8_388_609 }, { size: 1.5 }, { key: btoa('k'.repeat(31)) }, { key: btoa('k'.repeat(32)).replace('=', '') },
      { iv: btoa('i'.repeat(13)) }, { iv: 'A'.repeat(15) + '-' },
    ];
    for (const change of bad)
      expect(await code(() => checkDmAttachment({ ...good, ...change })), JSON.stringify(change)).toBe('invalid_dm_attachment');
  });
});

describe('attachment encryption', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('round-trips a file under its binding and refuses another binding, a cut ciphertext or an edited record', async () => {
    const bytes = crypto.getRandomValues(new Uint8Array(60_000));
    const { record, ciphertext } = await encryptDmAttachment(new File([bytes], 'photo..', { type: 'image/png' }), binding);
    expect([record.name, record.type, record.size, ciphertext.length]).toEqual(['photo', 'image/png', 60_000, 60_016]);
    const file = await decryptDmAttachment(ciphertext, record, binding);
    expect([file.name, file.type]).toEqual(['photo', 'image/png']);
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(bytes);

    expect(await code(() => decryptDmAttachment(ciphertext, record, { ...binding, frameId: crypto.randomUUID() }))).toBe('invalid_dm_attachment');
    expect(await code(() => decryptDmAttachment(ciphertext, { ...record, name: 'other' }, binding))).toBe('invalid_dm_attachment');
    expect(await code(() => decryptDmAttachment(ciphertext.slice(1), record, binding))).toBe('invalid_dm_attachment_size');
    for (const size of [0, 8_388_609])
      expect(await code(() => encryptDmAttachment(new File([new Uint8Array(size)], 'f'), binding))).toBe('invalid_dm_attachment_size');
    // An unprintable type travels as the generic one.
    expect((await encryptDmAttachment(new File([bytes], 'f', { type: 'text/plaïn' }), binding)).record.type).toBe('application/octet-stream');
  });

  it('frames the binary body as length, JSON and ciphertext', () => {
    const body = dmAttachmentFrameBody({ a: 'é' }, Uint8Array.from([1, 2, 3]));
    const n = new DataView(body.buffer).getUint32(0);
    expect(new TextDecoder().decode(body.subarray(4, 4 + n))).toBe('{"a":"é"}');
    expect([...body.subarray(4 + n)]).toEqual([1, 2, 3]);
  });

  it('refuses an answer of another length or type, and reads an exact one', async () => {
    const answers: Array<[number, string, string]> = [
      [16 + 10, 'application/octet-stream', 'ok'],
      [16 + 9, 'application/octet-stream', 'invalid_dm_attachment_response'],
      [16 + 10, 'application/octet-stream; charset=binary', 'invalid_dm_attachment_response'],
      [16 + 10, 'text/html', 'invalid_dm_attachment_response'],
    ];
    for (const [length, type, want] of answers) {
      const cancel = vi.fn(async () => undefined);
      vi.stubGlobal('fetch', vi.fn(async (_url: string, init: RequestInit) => {
        expect([init.cache, init.redirect]).toEqual(['no-store', 'error']);
        const response = new Response(new Uint8Array(length), { headers: { 'content-type': type, 'content-length': String(length) } });
        if (want !== 'ok') Object.defineProperty(response, 'body', { value: { cancel } });
        return response;
      }));
      expect(await code(() => getDmEncryptionAttachment('channels', 7, binding.frameId, 10, new AbortController().signal)), `${length} ${type}`)
        .toBe(want);
      if (want !== 'ok') expect(cancel).toHaveBeenCalled();
    }
  });
});
