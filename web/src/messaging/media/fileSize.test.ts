import { describe, expect, it } from 'vitest';
import { formatFileSize } from './fileSize';

describe('formatFileSize', () => {
  it.each([
    [0, '0 Bytes'],
    [1, '1 Bytes'],
    [1023, '1023 Bytes'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [524_288_000, '500 MB'],
    [5 * 1024 ** 3, '5 GB'],
    // Past GB the count stays in GB.
    [3 * 1024 ** 4, '3072 GB'],
    // A size that is not a positive number (an unread header, a broken record) reads as nothing.
    [Number.NaN, '0 Bytes'],
    [-1, '0 Bytes'],
    [Number.POSITIVE_INFINITY, '0 Bytes'],
  ])('%d bytes read %s', (n, text) => expect(formatFileSize(n)).toBe(text));
});
