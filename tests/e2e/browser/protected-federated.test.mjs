// A protected pair across two reference servers (one browser profile per device): Ann's home host
// passes her reads and frames on to Bob's host, which keeps the conversation and relays it. The
// handshake, messages both ways, equal codes, a file bit for bit, and history after reloading both;
// neither server keeps a message's text, and Ann's host keeps no frame at all. Then each hands its
// identity to a new device: the peer's chat reads the handoff chain from the host keeping it
// (Bob's host calls Ann's back; Ann's host asks Bob's), and the pair goes on both ways.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { code, handOff, messages, openProtected, ready, send, shows, status } from './protected-steps.mjs';
import { apiCall, freshUser, hostLabel, signedInWithHooks } from './sign-in-steps.mjs';

/** Every file of a server's database (the WAL and shared memory too), as one buffer. */
async function databaseBytes(path) {
  const parts = await Promise.all(['', '-wal', '-shm'].map((end) => readFile(`${path}${end}`).catch(() => Buffer.alloc(0))));
  return Buffer.concat(parts);
}

describe('protected pairs across hosts', () => {
  let home;
  let relay;
  let clientA;
  let clientB;
  let clientA2;
  let clientB2;
  let a;
  let b;
  let dir;
  const ann = freshUser('fann');
  const bob = freshUser('fbob');
  const marker = `fed-${process.pid}-${Date.now()}`;
  const file = randomBytes(500_000);

  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'tuvimo-protected-federated-'));
    [home, relay, clientA, clientB] = await Promise.all([
      startReferenceServer({ quiet: true, db: join(dir, 'home.db') }), startReferenceServer({ quiet: true, db: join(dir, 'relay.db') }),
      startClient(), startClient(),
    ]);
    await Promise.all([home.control.seedMessaging({ users: [ann] }), relay.control.seedMessaging({ users: [bob] })]);
    const { token } = await home.control.signIn(ann.email);
    await apiCall(home, 'POST', '/api/federation/open-dm', { token, body: { address: `@${bob.username}#${hostLabel(relay)}` } });
    [a, b] = await Promise.all([signedInWithHooks(clientA, home, ann), signedInWithHooks(clientB, relay, bob)]);
  });

  after(async () => {
    await Promise.all([clientA?.close(), clientB?.close(), clientA2?.close(), clientB2?.close(), home?.stop(), relay?.stop()]);
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  it('both join the relayed group; messages go both ways, a file arrives bit for bit, and the codes are equal', async () => {
    await Promise.all([openProtected(a, bob), openProtected(b, ann)]);
    await Promise.all([ready(a), ready(b)]);
    await send(a, `${marker} привет с другого хоста`);
    await shows(b, `${marker} привет с другого хоста`);
    await send(b, `${marker} ответ`);
    await shows(a, `${marker} ответ`);
    const [codeA, codeB] = [await code(a), await code(b)];
    assert.match(codeA, /^[0-9a-f]{4}( [0-9a-f]{4}){7}$/);
    assert.equal(codeA, codeB);
    // Relayed as a group of two, it is still a direct conversation with one contact.
    assert.equal(await a.locator('.protected-chat__title').textContent(), 'Зашифрованный чат');
    await a.locator('[data-testid="protected-verify"]').getByText('Сверьте код с собеседником по доверенному каналу.').waitFor();

    await a.locator('.protected-chat__composer .message-composer__file-input').setInputFiles({ name: 'far.bin', mimeType: 'application/octet-stream', buffer: file });
    await send(a, `${marker} файл`);
    await shows(b, `${marker} файл`);
    const [got] = await Promise.all([
      b.waitForEvent('download'),
      b.locator('[data-testid="protected-messages"] [data-testid="protected-download"]', { hasText: 'far.bin' }).click(),
    ]);
    assert.ok((await readFile(await got.path())).equals(file));
  });

  it('after reloading both, the history shows and sending goes on; no server keeps the text', async () => {
    await Promise.all([a.reload(), b.reload()]);
    await Promise.all([openProtected(a, bob), openProtected(b, ann)]);
    await shows(a, `${marker} ответ`);
    await shows(b, `${marker} привет с другого хоста`);
    await send(b, `${marker} после перезагрузки`);
    await shows(a, `${marker} после перезагрузки`);
    await send(a, `${marker} снова`);
    await shows(b, `${marker} снова`);
    assert.equal(await messages(a).count(), 5);

    const [homeBytes, relayBytes] = await Promise.all([databaseBytes(join(dir, 'home.db')), databaseBytes(join(dir, 'relay.db'))]);
    for (const bytes of [homeBytes, relayBytes]) {
      assert.equal(bytes.includes(Buffer.from(marker)), false);
      assert.equal(bytes.includes(file.subarray(1000, 1064)), false);
    }
    // The frames live on Bob's host only.
    assert.equal(homeBytes.includes(Buffer.from('"kind":"key_package"')), false);
    assert.equal(relayBytes.includes(Buffer.from('"kind":"key_package"')), true);
  });

  // Sending from an old device stops once its identity moved on.
  const stopped = async (page) => {
    await status(page).filter({ hasText: /Ключи устройств изменились\. Отправка приостановлена\.|На этом устройстве нет ключей сеанса группы\./ })
      .waitFor({ timeout: 60_000 });
    assert.equal(await page.locator('.protected-chat__composer .message-composer__send').isDisabled(), true);
  };

  let a2;
  it('Ann moves to a new device: Bob, under strict trust, accepts her chain read back from her host and verifies again', async () => {
    const verified = await code(b);
    await b.getByLabel('Требовать подтверждения устройств').click();
    await b.getByLabel('Код собеседника').fill(verified);
    await b.getByRole('button', { name: 'Подтвердить' }).click();
    await b.getByRole('button', { name: 'Устройства проверены' }).waitFor({ timeout: 30_000 });

    clientA2 = await startClient();
    a2 = await signedInWithHooks(clientA2, home, ann);
    await handOff(a, a2);
    await openProtected(a2, bob);
    await ready(a2);
    // A chain Bob's chat could not read would stop it at "device keys changed" instead.
    await status(b).filter({ hasText: 'Подтвердите устройства для отправки.' }).waitFor({ timeout: 90_000 });
    const moved = await code(b);
    assert.notEqual(moved, verified);
    assert.equal(await code(a2), moved);
    await b.getByLabel('Код собеседника').fill(moved);
    await b.getByRole('button', { name: 'Подтвердить' }).click();

    await send(a2, `${marker} с нового устройства`);
    await shows(b, `${marker} с нового устройства`);
    await send(b, `${marker} новому устройству`);
    await shows(a2, `${marker} новому устройству`);
    await stopped(a);
  });

  it("Bob moves to a new device: Ann's chat reads his chain through her home host and the pair goes on", async () => {
    clientB2 = await startClient();
    const b2 = await signedInWithHooks(clientB2, relay, bob);
    await handOff(b, b2);
    await openProtected(b2, ann);
    await Promise.all([ready(b2), ready(a2)]);
    // Ann's chat was ready before Bob moved and learns of his new device only as it goes on, which
    // a loaded machine can make slow: the messages wait for that, and the codes are read after.
    await send(b2, `${marker} от нового Бори`);
    await shows(a2, `${marker} от нового Бори`);
    await send(a2, `${marker} новому Боре`);
    await shows(b2, `${marker} новому Боре`);
    assert.equal(await code(a2), await code(b2));
    await stopped(b);
  });
});
