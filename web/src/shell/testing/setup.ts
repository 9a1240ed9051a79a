// Runs before every web unit test: each test starts as a freshly loaded page would, reading the
// selected host from storage rather than from an earlier test's copy.
import { webcrypto } from 'node:crypto';
import { ReadableStream, TransformStream, WritableStream } from 'node:stream/web';
import { beforeEach } from 'vitest';
import { rereadSelectedHost } from '../api/hosts';
import { loadDictionaries } from '../i18n/useTranslation';

// A page has the Web Crypto digests and keys and the streams; a test's document context has only
// random values and no streams.
if (!globalThis.crypto?.subtle) Object.defineProperty(globalThis, 'crypto', { value: webcrypto, configurable: true });
for (const [name, value] of Object.entries({ ReadableStream, TransformStream, WritableStream }))
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });

// A unit test never leaves the machine: a request to a server that its test does not answer fails
// as it would offline, rather than reaching the host a page selects by default, the public one.
const pageFetch = globalThis.fetch;
globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
  const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
  return /^https?:/i.test(url) ? Promise.reject(new TypeError('fetch failed')) : pageFetch(input, init);
}) as typeof fetch;

// Pages load their dictionary before they draw; tests render at once, so both are at hand.
await Promise.all([loadDictionaries('ru'), loadDictionaries('en')]);

beforeEach(() => {
  rereadSelectedHost();
});
