// Loads the direct-message encryption module once per page, on first need. Every caller shares
// the one pending load; a failed load is forgotten, so the next call tries again.

/** Bytes as the module takes them: a typed byte array or a plain array of numbers 0..255. */
export type DmBytes = Uint8Array | readonly number[];

/** A failure of the module: an Error whose `code` (and message) is the module's error code. */
export type DmCryptoError = Error & { code: string };

/** One MLS session of the module; every method throws a `DmCryptoError` on failure. */
export interface DmMlsSession {
  key_package(): Uint8Array;
  signing_public_key(): Uint8Array;
  start(peer_package: DmBytes, peer_signing_key: DmBytes): Uint8Array;
  join(wire: DmBytes, peer_signing_key: DmBytes): void;
  start_group(offers: DmBytes): Uint8Array;
  join_group(wire: DmBytes, roster: DmBytes): void;
  encrypt(content: DmBytes): Uint8Array;
  decrypt(wire: DmBytes): Uint8Array;
  decrypt_from(wire: DmBytes, sender: DmBytes): Uint8Array;
  save_checkpoint(): Uint8Array;
  restore_checkpoint(encoded: DmBytes): void;
  restore_group_checkpoint(encoded: DmBytes, roster: DmBytes): void;
  verification_code(context: DmBytes): Uint8Array;
  free(): void;
}

export interface DmMlsSessionClass {
  new (group_id: DmBytes, local_id: DmBytes, peer_id: DmBytes): DmMlsSession;
  new_group_session(group_id: DmBytes, local_id: DmBytes): DmMlsSession;
}

/** The module's script interface (dm-crypto/tuvimo_dm_crypto.js). */
export interface DmCryptoModule {
  default: (input?: URL | string | Uint8Array | ArrayBuffer) => Promise<void>;
  DmMlsSession: DmMlsSessionClass;
}

export const DM_CRYPTO_MODULE_PATH = '/dm-crypto/tuvimo_dm_crypto.js';
export const DM_CRYPTO_UNAVAILABLE = 'dm_crypto_module_unavailable';

export type DmCryptoImporter = (url: string) => Promise<DmCryptoModule>;

const importModule: DmCryptoImporter = (url) => import(/* @vite-ignore */ url) as Promise<DmCryptoModule>;

/** A loader of its own (tests); the page uses `loadDmCrypto`. */
export function createDmCryptoLoader(
  importer: DmCryptoImporter = importModule,
  pageAddress: () => string = () => window.location.href,
): () => Promise<DmCryptoModule> {
  let pending: Promise<DmCryptoModule> | null = null;
  return () => {
    pending ??= (async () => {
      const module = await importer(new URL(DM_CRYPTO_MODULE_PATH, pageAddress()).href);
      // The module fetches the WebAssembly bytes itself and instantiates from them: the shell's
      // custom scheme answers fetch() through a request shim that streaming compilation refuses.
      await module.default();
      return module;
    })().catch(() => {
      pending = null;
      throw new Error(DM_CRYPTO_UNAVAILABLE);
    });
    return pending;
  };
}

/** The page's one load of the module. */
export const loadDmCrypto = createDmCryptoLoader();
