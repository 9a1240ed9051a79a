import { describe, expect, it } from 'vitest';
import { base64Bytes, base64UrlBytes, bytesBase64, canonicalBase64Bytes } from './base64';

describe('base64 to bytes', () => {
  it.each([
    ['plain, padded', base64Bytes, '+/8A', [0xfb, 0xff, 0x00]],
    ['plain, one byte', base64Bytes, '/w==', [0xff]],
    ['url alphabet, unpadded', base64UrlBytes, '-_8', [0xfb, 0xff]],
    ['url alphabet, two bytes short', base64UrlBytes, '_w', [0xff]],
    ['url alphabet, already padded', base64UrlBytes, '_w==', [0xff]],
    ['empty', base64UrlBytes, '', []],
  ] as const)('%s', (_name, decode, text, bytes) => {
    expect([...decode(text)]).toEqual(bytes);
  });

  it.each([
    ['url letters in plain base64', base64Bytes, '-_8A'],
    ['a length no base64 text has', base64UrlBytes, 'abcde'],
    ['a letter outside both alphabets', base64UrlBytes, 'ab*d'],
  ] as const)('refuses %s', (_name, decode, text) => {
    expect(() => decode(text)).toThrow();
  });
});

describe('canonical base64', () => {
  it.each([
    ['three bytes', '+/8A', [0xfb, 0xff, 0x00]],
    ['one byte, padded', '/w==', [0xff]],
    ['empty', '', []],
  ] as const)('reads %s', (_name, text, bytes) => {
    expect([...(canonicalBase64Bytes(text) ?? [0xdead])]).toEqual(bytes);
  });

  it.each([
    ['unpadded', '/w'],
    ['padding bits set (another spelling of 0xff)', '/x=='],
    ['url letters', '-_8A'],
    ['white space', '+/8 A'],
    ['not a text', 42],
    ['null', null],
  ] as const)('refuses %s', (_name, text) => {
    expect(canonicalBase64Bytes(text)).toBeNull();
  });

  it('writes what it reads, also past the argument limit of one call', () => {
    const large = Uint8Array.from({ length: 200_000 }, (_, i) => (i * 7) & 0xff);
    const text = bytesBase64(large);
    expect(text).toBe(Buffer.from(large).toString('base64'));
    expect(canonicalBase64Bytes(text)).toEqual(large);
  });
});
