// The module's script interface, appended to emscripten's factory: `init` loads the WebAssembly
// file beside this script once, and `DmMlsSession` wraps the C interface with the session's
// names. Inputs are copied into the module's heap and wiped there after each call; failures are
// thrown as a DmCryptoError whose `code` (and message) is the module's error code.

const OPS = {
  key_package: 1, signing_public_key: 2, start: 3, join: 4, start_group: 5, join_group: 6, encrypt: 7,
  decrypt: 8, decrypt_from: 9, save_checkpoint: 10, restore_checkpoint: 11, restore_group_checkpoint: 12,
  verification_code: 13,
};
// The largest input each argument may be, checked before it reaches the heap.
const LIMITS = {
  id: 128, group_id: 16, signing_key: 32, key_package: 8192, welcome: 524288, offers: 3345408,
  roster: 101376, content: 65536, message: 69632, checkpoint: 8388608, context: 1024,
};

/** A failure of the module: `code` names it; as a string it is the code alone. */
export class DmCryptoError extends Error {
  constructor(code) {
    super(code);
    this.name = 'DmCryptoError';
    this.code = code;
  }

  toString() {
    return this.code;
  }
}

let wasm = null;
let pending = null;
const FAILED = 'dm_crypto_module_unavailable';

function codeText(code) {
  const at = wasm._dm_error_code(code);
  const heap = wasm.HEAPU8;
  let end = at;
  while (heap[end] !== 0) end++;
  let text = '';
  for (let i = at; i < end; i++) text += String.fromCharCode(heap[i]);
  return text;
}

// A Uint8Array, or a plain array of integers 0..255; anything else is the argument's error.
function bytesOf(value, error, limit) {
  if (value instanceof Uint8Array) {
    if (value.length > limit + 1) throw new DmCryptoError(error);
    return value;
  }
  if (!Array.isArray(value) || value.length > limit + 1) throw new DmCryptoError(error);
  const out = new Uint8Array(value.length);
  for (let i = 0; i < value.length; i++) {
    const v = value[i];
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > 255) throw new DmCryptoError(error);
    out[i] = v;
  }
  return out;
}

// Copies each argument into the heap, runs call(pointers…) and wipes and frees the copies.
function withHeap(args, call) {
  const taken = [];
  try {
    const pointers = [];
    for (const bytes of args) {
      const at = wasm._malloc(Math.max(bytes.length, 1));
      if (!at) throw new DmCryptoError('encoding_failed');
      taken.push([at, bytes.length]);
      wasm.HEAPU8.set(bytes, at);
      pointers.push(at, bytes.length);
    }
    return call(...pointers);
  } finally {
    for (const [at, size] of taken) {
      wasm.HEAPU8.fill(0, at, at + size);
      wasm._free(at);
    }
  }
}

function requireModule() {
  if (!wasm) throw new DmCryptoError(FAILED);
  return wasm;
}

async function wasmBytes(input) {
  if (input instanceof Uint8Array || input instanceof ArrayBuffer) return input;
  const url = input ?? new URL('tuvimo_dm_crypto_bg.wasm', import.meta.url);
  const href = typeof url === 'string' ? url : url.href;
  if (href.startsWith('file:')) {
    const fs = await import(/* @vite-ignore */ 'node:fs/promises');
    return fs.readFile(new URL(href));
  }
  // The bytes first, then instantiate: the shell's custom scheme answers through a request shim
  // whose responses streaming instantiation may refuse.
  const response = await fetch(href);
  if (!response.ok) throw new DmCryptoError(FAILED);
  return new Uint8Array(await response.arrayBuffer());
}

function load(bytes) {
  return new Promise((resolve, reject) => {
    createTuvimoDmCryptoModule({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(bytes, imports).then((result) => done(result.instance, result.module), reject);
        return {};
      },
      onAbort: () => reject(new DmCryptoError(FAILED)),
    }).then(resolve, reject);
  });
}

/** Loads and instantiates the WebAssembly file (once; later calls share the first load; a failed
 * load is forgotten and thrown as "dm_crypto_module_unavailable"). */
export default async function init(input) {
  if (wasm) return;
  pending ??= wasmBytes(input).then(load);
  try {
    wasm = await pending;
  } catch {
    pending = null;
    throw new DmCryptoError(FAILED);
  }
}

const registry = typeof FinalizationRegistry === 'function'
  ? new FinalizationRegistry((handle) => { if (wasm) wasm._dm_session_free(handle); })
  : null;

export class DmMlsSession {
  constructor(group_id, local_id, peer_id) {
    this.__handle = 0;
    if (group_id === DmMlsSession.__group) return;
    this.__open([group_id, local_id, peer_id], 0, 'invalid_session_identity');
  }

  /** A group session with fresh own keys. */
  static new_group_session(group_id, local_id) {
    const session = new DmMlsSession(DmMlsSession.__group);
    session.__open([group_id, local_id, new Uint8Array(0)], 1, 'invalid_group_identity');
    return session;
  }

  __open(values, group, error) {
    const m = requireModule();
    const args = [
      bytesOf(values[0], error, LIMITS.group_id),
      bytesOf(values[1], error, LIMITS.id),
      bytesOf(values[2], error, LIMITS.id),
    ];
    const out = m._malloc(4);
    try {
      const code = withHeap(args, (g, gl, l, ll, p, pl) => m._dm_session_new(g, gl, l, ll, p, pl, group, out));
      if (code !== 0) throw new DmCryptoError(codeText(code));
      this.__handle = m.HEAPU32[out >> 2];
      registry?.register(this, this.__handle, this);
    } finally {
      m._free(out);
    }
  }

  __call(op, args, result) {
    const m = requireModule();
    if (!this.__handle) throw new DmCryptoError('session_freed');
    const [a, b] = [args[0] ?? new Uint8Array(0), args[1] ?? new Uint8Array(0)];
    const code = withHeap([a, b], (pa, la, pb, lb) => m._dm_session_call(this.__handle, op, pa, la, pb, lb));
    if (code !== 0) throw new DmCryptoError(codeText(code));
    if (!result) {
      m._dm_session_result_clear(this.__handle);
      return undefined;
    }
    const at = m._dm_session_result(this.__handle);
    const out = m.HEAPU8.slice(at, at + m._dm_session_result_size(this.__handle));
    m._dm_session_result_clear(this.__handle);
    return out;
  }

  key_package() { return this.__call(OPS.key_package, [], true); }
  signing_public_key() { return this.__call(OPS.signing_public_key, [], true); }
  start(peer_package, peer_signing_key) {
    return this.__call(OPS.start, [
      bytesOf(peer_package, 'invalid_key_package', LIMITS.key_package),
      bytesOf(peer_signing_key, 'unexpected_peer_credential', LIMITS.signing_key),
    ], true);
  }
  join(wire, peer_signing_key) {
    this.__call(OPS.join, [
      bytesOf(wire, 'invalid_welcome', LIMITS.welcome),
      bytesOf(peer_signing_key, 'unexpected_peer_credential', LIMITS.signing_key),
    ], false);
  }
  start_group(offers) {
    return this.__call(OPS.start_group, [bytesOf(offers, 'invalid_group_offers', LIMITS.offers)], true);
  }
  join_group(wire, roster) {
    this.__call(OPS.join_group, [
      bytesOf(wire, 'invalid_welcome', LIMITS.welcome),
      bytesOf(roster, 'invalid_group_roster', LIMITS.roster),
    ], false);
  }
  encrypt(content) {
    return this.__call(OPS.encrypt, [bytesOf(content, 'invalid_message_length', LIMITS.content)], true);
  }
  decrypt(wire) {
    return this.__call(OPS.decrypt, [bytesOf(wire, 'invalid_ciphertext', LIMITS.message)], true);
  }
  decrypt_from(wire, sender) {
    return this.__call(OPS.decrypt_from, [
      bytesOf(wire, 'invalid_ciphertext', LIMITS.message),
      bytesOf(sender, 'unexpected_group_sender', LIMITS.id),
    ], true);
  }
  save_checkpoint() { return this.__call(OPS.save_checkpoint, [], true); }
  restore_checkpoint(encoded) {
    this.__call(OPS.restore_checkpoint, [bytesOf(encoded, 'invalid_dm_checkpoint', LIMITS.checkpoint)], false);
  }
  restore_group_checkpoint(encoded, roster) {
    this.__call(OPS.restore_group_checkpoint, [
      bytesOf(encoded, 'invalid_dm_checkpoint', LIMITS.checkpoint),
      bytesOf(roster, 'invalid_group_roster', LIMITS.roster),
    ], false);
  }
  verification_code(context) {
    return this.__call(OPS.verification_code, [
      bytesOf(context, 'invalid_dm_verification_context', LIMITS.context),
    ], true);
  }

  /** Releases the session; later calls fail. */
  free() {
    if (!this.__handle) return;
    registry?.unregister(this);
    if (wasm) wasm._dm_session_free(this.__handle);
    this.__handle = 0;
  }
}
DmMlsSession.__group = Symbol('group');
// The module's memory size, for the tests that check it stays flat.
DmMlsSession.__heap_bytes = () => requireModule().HEAPU8.length;
