// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  b64uDecode, b64uEncode, DM_ECDSA_KEY, dmHandoffBytes, dmRecoveryCertificateBytes, dmSign, dmTransferFingerprint,
  encodeDmTransferInvitation, exportDmPublicKey, importDmPublicKey, parseDmTransferInvitation, signDmRoster,
  validDmRecoveryCertificate, verifyDmHandoffChain, type DmHandoff, type DmIdentityEntry, type DmRecoveryCertificate,
  type DmRoster,
} from './dmEncryptionIdentity';

const scope = '0b8c6a52-3f1e-4c2d-9a7b-5e6f7a8b9c0d';
const userId = 7;
type Keys = { pair: CryptoKeyPair; text: string };
async function keys(): Promise<Keys> {
  const pair = (await crypto.subtle.generateKey(DM_ECDSA_KEY, false, ['sign', 'verify'])) as CryptoKeyPair;
  return { pair, text: await exportDmPublicKey(pair.publicKey) };
}
async function roster(root: Keys, revision: number): Promise<DmRoster> {
  const device = await keys();
  return signDmRoster(root.pair.privateKey, scope, userId, {
    revision, root_public_key: root.text, devices: [{ id: crypto.randomUUID(), public_key: device.text }],
  });
}
async function handoff(signer: Keys, previous: DmRoster, replacement: DmRoster,
  recovery?: DmRecoveryCertificate): Promise<DmHandoff> {
  const body = { previous_root: previous.root_public_key, previous_revision: previous.revision, replacement, recovery };
  return { ...body, authorization: await dmSign(signer.pair.privateKey, dmHandoffBytes(scope, userId, body)) };
}
const entry = (identity: DmRoster): DmIdentityEntry => ({ scope, user_id: userId, identity });

describe('b64u and public key texts', () => {
  it('round-trips bytes and refuses padding, the other alphabet and non-canonical texts', () => {
    const bytes = Uint8Array.from([251, 255, 0, 1, 62, 63]);
    expect(b64uEncode(bytes)).toBe('-_8AAT4_');
    expect(b64uDecode('-_8AAT4_')).toEqual(bytes);
    for (const bad of ['+/8AAT4/', '-_8AAT4_=', 'QQ==', 'QR', 'A', 'a b']) expect(b64uDecode(bad), bad).toBeNull();
    expect(b64uDecode('QQ')).toEqual(Uint8Array.from([65]));
  });

  it('imports only an 87-character uncompressed point', async () => {
    const { text } = await keys();
    await expect(importDmPublicKey(text)).resolves.toBeTruthy();
    const compressed = b64uEncode(Uint8Array.from([2, ...b64uDecode(text)!.slice(1)]));
    for (const bad of [text.slice(1), `${text}A`, compressed, text.replace(/^./, '+')])
      await expect(importDmPublicKey(bad)).rejects.toThrow('invalid_dm_public_key');
  });
});

describe('handoff chains', () => {
  it('accepts two handoffs in order, refuses them reversed, with a gap, or with a root seen before', async () => {
    const [r0, r1, r2] = await Promise.all([keys(), keys(), keys()]);
    const [a, b, c] = await Promise.all([roster(r0, 1), roster(r1, 2), roster(r2, 3)]);
    const h1 = await handoff(r0, a, b);
    const h2 = await handoff(r1, b, c);
    expect(await verifyDmHandoffChain(entry(a), entry(c), [h1, h2])).toBe(true);
    expect(await verifyDmHandoffChain(entry(a), entry(c), [h2, h1])).toBe(false);
    expect(await verifyDmHandoffChain(entry(a), entry(c), [h2])).toBe(false);
    expect(await verifyDmHandoffChain(entry(a), entry(c), [])).toBe(false);
    // Back to the first root: a root the chain saw already.
    const back = await roster(r0, 4);
    expect(await verifyDmHandoffChain(entry(a), entry(back), [h1, h2, await handoff(r2, c, back)])).toBe(false);
    // Signed by the wrong root, or ending at another device than the chain's last.
    expect(await verifyDmHandoffChain(entry(a), entry(b), [await handoff(r1, a, b)])).toBe(false);
    expect(await verifyDmHandoffChain(entry(a), entry(await roster(r1, 2)), [h1])).toBe(false);
  });

  it('accepts a recovery authorised by a certificate of the current root, refuses generation 0 and the root as recovery key', async () => {
    const [r0, r1, recovery] = await Promise.all([keys(), keys(), keys()]);
    const [a, b] = await Promise.all([roster(r0, 1), roster(r1, 2)]);
    const certificate = async (generation: number, key: string): Promise<DmRecoveryCertificate> => {
      const c = { root_public_key: r0.text, revision: 1, generation, recovery_public_key: key };
      return { ...c, signature: await dmSign(r0.pair.privateKey, dmRecoveryCertificateBytes(scope, userId, c)) };
    };
    const good = await certificate(1, recovery.text);
    expect(await verifyDmHandoffChain(entry(a), entry(b), [await handoff(recovery, a, b, good)])).toBe(true);
    expect(await validDmRecoveryCertificate(scope, userId, r0.text, 1, await certificate(0, recovery.text))).toBe(false);
    expect(await validDmRecoveryCertificate(scope, userId, r0.text, 1, await certificate(1, r0.text))).toBe(false);
    expect(await validDmRecoveryCertificate(scope, userId, r0.text, 2, good)).toBe(false);
  });
});

describe('transfer invitations', () => {
  it('accepts one with blanks around it, refuses a long, a "+" or a bad UTF-8 one, another account and a stale revision', async () => {
    const [r0, r1] = await Promise.all([keys(), keys()]);
    const [current, replacement] = await Promise.all([roster(r0, 1), roster(r1, 2)]);
    const invitation = { scope, user_id: userId, previous_root: r0.text, previous_revision: 1, replacement };
    const code = encodeDmTransferInvitation(invitation);
    await expect(parseDmTransferInvitation(`  ${code}\n`, entry(current))).resolves.toEqual(invitation);
    expect(await dmTransferFingerprint(` ${code} `)).toMatch(/^[0-9a-f]{4}( [0-9a-f]{4}){3}$/);
    expect(await dmTransferFingerprint(` ${code} `)).toBe(await dmTransferFingerprint(code));

    const badUtf8 = `tuvimo-device-v1.${b64uEncode(Uint8Array.from([0x7b, 0x22, 0xff, 0x22, 0x7d]))}`;
    for (const bad of [code.padEnd(2049, 'A'), code.replace(/.$/, '+'), badUtf8, code.replace('v1.', 'v2.')])
      await expect(parseDmTransferInvitation(bad, entry(current))).rejects.toThrow('invalid_dm_handoff');
    const other = encodeDmTransferInvitation({ ...invitation, user_id: 8 });
    await expect(parseDmTransferInvitation(other, entry(current))).rejects.toThrow('dm_handoff_wrong_account');
    const advanced = await roster(r0, 2);
    await expect(parseDmTransferInvitation(code, entry(advanced))).rejects.toThrow('dm_identity_revision_conflict');
    const sameRoot = encodeDmTransferInvitation({ ...invitation, replacement: await roster(r0, 2) });
    await expect(parseDmTransferInvitation(sameRoot, entry(current))).rejects.toThrow('invalid_dm_handoff');
  });
});
