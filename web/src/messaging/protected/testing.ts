// Test fixtures of the protected protocols: what a relay may serve that cannot be read, and
// stored checkpoints of the earlier form.
import { b64uDecode, b64uEncode } from '../dmEncryptionIdentity';
import { encodePlaintext } from './frames';
import type { ConversationStore, HistoryItemBase } from './store';

const json = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
const reportKey = b64uEncode(new Uint8Array(32));

/**
 * Decrypted contents of validly signed messages that are no readable message (null: the frame
 * cannot be decrypted at all). The frames carry a zero report tag, so a well-formed one fails it.
 */
export const UNREADABLE_PLAINTEXTS: Array<[string, Uint8Array | null]> = [
  ['a signed message that cannot be decrypted', null],
  ['decrypted bytes that are no message', new TextEncoder().encode('not json')],
  ['a message of an unknown version', json({ v: 9, content: 'x', report_key: reportKey })],
  ['a version-2 message without its file', json({ v: 2, content: '', report_key: reportKey })],
  ['a message whose report tag does not match', encodePlaintext({ v: 1, content: 'forged', report_key: reportKey })],
];

/** The payload the tests' stand-in module decrypts to `plain` (null: one it cannot decrypt). */
export const standInWire = (plain: Uint8Array | null) =>
  plain ? Uint8Array.from([7, ...crypto.getRandomValues(new Uint8Array(3)), ...plain]) : new Uint8Array([9]);

/** The zero report tag the fixtures' frames carry. */
export const ZERO_TAG = b64uEncode(new Uint8Array(32));

type CheckpointStore = ConversationStore<{ checkpoint: string }, HistoryItemBase>;

/** The version byte of the conversation's stored module checkpoint (after its 8-byte magic). */
export const checkpointVersion = async (store: CheckpointStore) => b64uDecode((await store.readSession())!.checkpoint)![8];

/** Marks the conversation's stored checkpoint as one of the earlier form. */
export async function storeLegacyCheckpoint(store: CheckpointStore): Promise<void> {
  const state = (await store.readSession())!;
  const bytes = b64uDecode(state.checkpoint)!;
  bytes[8] = 1;
  await store.write({ ...state, checkpoint: b64uEncode(bytes) });
}
