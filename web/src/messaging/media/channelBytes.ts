// One piece of a byte channel as the shell sends it: an ArrayBuffer, base64 text or a number array.
import { base64Bytes } from '../../shell/core/base64';

export function pieceBytes(piece: unknown, fromJson: (value: unknown) => Uint8Array): Uint8Array<ArrayBuffer> {
  if (piece instanceof ArrayBuffer) return new Uint8Array(piece);
  if (typeof piece === 'string') return base64Bytes(piece);
  return Uint8Array.from(fromJson(piece));
}
