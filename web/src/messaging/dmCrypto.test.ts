import { describe, expect, it, vi } from 'vitest';
import { createDmCryptoLoader, DM_CRYPTO_UNAVAILABLE, type DmCryptoModule } from './dmCrypto';

function fakeModule(init: () => Promise<void>): DmCryptoModule {
  return { default: init, DmMlsSession: class {} as unknown as DmCryptoModule['DmMlsSession'] };
}

describe('the encryption module loader', () => {
  it('loads once from the page address, concurrent first calls sharing the load', async () => {
    const init = vi.fn(() => Promise.resolve());
    const importer = vi.fn((_url: string) => Promise.resolve(fakeModule(init)));
    const load = createDmCryptoLoader(importer, () => 'tuvimo://app/chat/12?x=1');
    const [a, b] = await Promise.all([load(), load()]);
    expect(a).toBe(b);
    expect(await load()).toBe(a);
    expect(importer).toHaveBeenCalledTimes(1);
    expect(importer).toHaveBeenCalledWith('tuvimo://app/dm-crypto/tuvimo_dm_crypto.js');
    expect(init).toHaveBeenCalledTimes(1);
  });

  it('forgets a failed import or initialisation, and the next call loads', async () => {
    const module = fakeModule(() => Promise.resolve());
    const failingInit = fakeModule(() => Promise.reject(new Error('compile error')));
    const importer = vi
      .fn<(url: string) => Promise<DmCryptoModule>>()
      .mockRejectedValueOnce(new TypeError('Failed to fetch dynamically imported module'))
      .mockResolvedValueOnce(failingInit)
      .mockResolvedValue(module);
    const load = createDmCryptoLoader(importer, () => 'http://127.0.0.1:5173/');
    const first = await Promise.allSettled([load(), load()]);
    expect(first.map((r) => r.status === 'rejected' && (r.reason as Error).message)).toEqual([
      DM_CRYPTO_UNAVAILABLE,
      DM_CRYPTO_UNAVAILABLE,
    ]);
    expect(importer).toHaveBeenCalledTimes(1);
    await expect(load()).rejects.toThrow(DM_CRYPTO_UNAVAILABLE);
    expect(await load()).toBe(module);
    expect(importer).toHaveBeenCalledTimes(3);
  });
});
