// One piece of a byte channel as the shell sends it: an ArrayBuffer, base64 text or a number array.

export function pieceBytes(piece: unknown, fromJson: (value: unknown) => Uint8Array): Uint8Array<ArrayBuffer> {
  if (piece instanceof ArrayBuffer) return new Uint8Array(piece);
  if (typeof piece === 'string') {
    const binary = atob(piece);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  return Uint8Array.from(fromJson(piece));
}
