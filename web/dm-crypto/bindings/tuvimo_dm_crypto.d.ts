/* The direct-message encryption module's script interface. Byte arguments are a Uint8Array or an
   array of integers 0..255; every failure is thrown as a DmCryptoError naming its error code. */

export type ByteInput = Uint8Array | readonly number[];

/** A failure of the module; `code` (also the message, and the string form) is its error code. */
export class DmCryptoError extends Error {
  readonly code: string;
  constructor(code: string);
}

/** Loads and instantiates tuvimo_dm_crypto_bg.wasm (or the given bytes or address) once. */
export default function init(input?: URL | string | Uint8Array | ArrayBuffer): Promise<void>;

export class DmMlsSession {
  /** A pair session with fresh own MLS keys. */
  constructor(group_id: ByteInput, local_id: ByteInput, peer_id: ByteInput);
  /** A group session with fresh own MLS keys. */
  static new_group_session(group_id: ByteInput, local_id: ByteInput): DmMlsSession;
  key_package(): Uint8Array;
  signing_public_key(): Uint8Array;
  start(peer_package: ByteInput, peer_signing_key: ByteInput): Uint8Array;
  join(wire: ByteInput, peer_signing_key: ByteInput): void;
  start_group(offers: ByteInput): Uint8Array;
  join_group(wire: ByteInput, roster: ByteInput): void;
  encrypt(content: ByteInput): Uint8Array;
  decrypt(wire: ByteInput): Uint8Array;
  decrypt_from(wire: ByteInput, sender: ByteInput): Uint8Array;
  save_checkpoint(): Uint8Array;
  restore_checkpoint(encoded: ByteInput): void;
  restore_group_checkpoint(encoded: ByteInput, roster: ByteInput): void;
  verification_code(context: ByteInput): Uint8Array;
  free(): void;
}
