import { describe, expect, it } from 'vitest';
import { base64Bytes, base64UrlBytes } from './base64';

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
