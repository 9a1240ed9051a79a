// The unit tests' page is offline: a request its test does not answer fails and reaches no server,
// though one listens on this machine; addresses that are no server's are still read.
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { expect, it } from 'vitest';

it('a request no test answers fails as offline and reaches no server; a data address is read', async () => {
  const seen: string[] = [];
  const server = createServer((request, response) => {
    seen.push(request.url ?? '');
    response.end('{}');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const { port } = server.address() as AddressInfo;
    await expect(fetch(`http://127.0.0.1:${port}/api/profile`)).rejects.toThrow(new TypeError('fetch failed'));
    expect(seen).toEqual([]);
  } finally {
    await new Promise((resolve) => server.close(resolve));
  }
  expect(await (await fetch('data:text/plain,kept')).text()).toBe('kept');
});
