// Protected direct conversations between two browsers (one profile per device) through the
// reference server: the handshake, messages both ways, equal verification codes, history after
// reloading both, an 8 MiB file, the protected draft kept in memory only, and a server that stores
// no text. The identity's handoff and the history backup are in protected-dm-devices.test.mjs.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { chat, code, messages, openProtected, ready, send, shows, storedText } from './protected-steps.mjs';
import { freshUser, signedInWithHooks } from './sign-in-steps.mjs';

/** Where the protected chat's parts are drawn, and whether anything covers the input's centre or corners. */
const layout = (page) =>
  page.evaluate(() => {
    const box = (sel) => document.querySelector(`[data-testid="protected-chat"] ${sel}`).getBoundingClientRect();
    const input = box('.protected-chat__input');
    const points = [[input.left + 4, input.top + 4], [input.right - 4, input.bottom - 4], [input.left + input.width / 2, input.top + input.height / 2]];
    const list = document.querySelector('[data-testid="protected-messages"] .message-list');
    return {
      window: innerHeight,
      pageScroll: document.scrollingElement.scrollTop,
      headerTop: Math.round(box('.protected-chat__header').top),
      composerBottom: Math.round(box('.protected-chat__composer').bottom),
      inputCovered: points.filter(([x, y]) => !document.elementFromPoint(x, y)?.closest('.protected-chat__input')).map((p) => p.map(Math.round)),
      listScrolls: list.scrollHeight > list.clientHeight,
    };
  });

describe('protected direct conversations', () => {
  let server;
  let clientA;
  let clientB;
  let a;
  let b;
  let dir;
  const ann = freshUser('pann');
  const bob = freshUser('pbob');
  const marker = `marker-${process.pid}-${Date.now()}`;
  const long = `${marker}-long-`.padEnd(4000, 'ж');
  const MiB8 = 8 * 1024 * 1024;
  const big = randomBytes(MiB8);

  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'tuvimo-protected-'));
    [server, clientA, clientB] = await Promise.all([
      startReferenceServer({ quiet: true, db: join(dir, 'server.db') }), startClient(), startClient(),
    ]);
    const seeded = await server.control.seedMessaging({ users: [ann, bob] });
    await server.control.seedMessaging({ chats: [{ user_ids: seeded.users }] });
    [a, b] = await Promise.all([signedInWithHooks(clientA, server, ann), signedInWithHooks(clientB, server, bob)]);
  });

  after(async () => {
    await Promise.all([clientA?.close(), clientB?.close(), server?.stop()]);
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  it('connects both devices; messages go both ways, 4,000 characters too, and the codes are equal', async () => {
    await Promise.all([openProtected(a, bob), openProtected(b, ann)]);
    await Promise.all([ready(a), ready(b)]);
    // Empty, the chat fills the main area down to its composer, and nothing lies over the input.
    const empty = await layout(a);
    assert.ok(empty.composerBottom >= empty.window - 24, `the composer ends at ${empty.composerBottom} of ${empty.window}`);
    assert.deepEqual(empty.inputCovered, []);
    await a.locator('.protected-chat__input').click();
    assert.equal(await a.evaluate(() => document.activeElement?.classList.contains('protected-chat__input')), true);
    await send(a, `${marker} привет`);
    await shows(b, `${marker} привет`);
    await send(b, long);
    await shows(a, `${marker}-long-`);
    assert.equal((await messages(a).last().textContent()).length, 4000);
    // The messages scroll inside the list; the page and both headers stay where they were.
    const full = await layout(a);
    assert.ok(full.listScrolls, 'the list holds more than it shows');
    assert.deepEqual({ page: full.pageScroll, header: full.headerTop, composer: full.composerBottom },
      { page: 0, header: empty.headerTop, composer: empty.composerBottom });
    const [codeA, codeB] = [await code(a), await code(b)];
    assert.match(codeA, /^[0-9a-f]{4}( [0-9a-f]{4}){7}$/);
    assert.equal(codeA, codeB);
  });

  it('after reloading both, the history shows and sending goes on', async () => {
    await Promise.all([a.reload(), b.reload()]);
    await Promise.all([openProtected(a, bob), openProtected(b, ann)]);
    await shows(a, `${marker}-long-`);
    await shows(b, `${marker} привет`);
    await send(a, `${marker} после перезагрузки`);
    await shows(b, `${marker} после перезагрузки`);
    await send(b, `${marker} ответ`);
    await shows(a, `${marker} ответ`);
    assert.equal(await messages(a).count(), 4);
    // A received message can be reported with its disclosure; an own one only copied.
    await messages(a).filter({ hasText: `${marker} ответ` }).click({ button: 'right' });
    await a.locator('.protected-chat__menu').getByText('Пожаловаться на сообщение').click();
    const dialog = a.locator('.report-dialog');
    await dialog.waitFor();
    await dialog.locator('.modal-form-close').click();
    await messages(a).filter({ hasText: `${marker} после перезагрузки` }).click({ button: 'right' });
    assert.deepEqual(await a.locator('.protected-chat__menu button').allTextContents(), ['Копировать текст']);
    await a.keyboard.press('Escape');
  });

  it('sends an 8 MiB file that arrives bit-identical; refuses two files or one byte more, and a cut answer', async () => {
    const input = a.locator('.protected-chat__composer .message-composer__file-input');
    const chosen = a.locator('[data-testid="protected-file"]');
    const refusal = 'Выберите один непустой файл до 8 МиБ.';
    await input.setInputFiles([{ name: 'a.txt', mimeType: 'text/plain', buffer: Buffer.from('a') },
      { name: 'b.txt', mimeType: 'text/plain', buffer: Buffer.from('b') }]);
    await chosen.getByText(refusal).waitFor();
    await input.setInputFiles({ name: 'over.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(MiB8 + 1) });
    await chosen.getByText(refusal).waitFor();
    // A pasted file of any kind is taken as the message's file.
    await a.locator('.protected-chat__input').evaluate((field) => {
      const data = new DataTransfer();
      data.items.add(new File(['notes'], 'pasted.txt', { type: 'text/plain' }));
      field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await chosen.getByText('pasted.txt').waitFor();
    await input.setInputFiles({ name: 'big.bin', mimeType: 'application/octet-stream', buffer: big });
    await chosen.getByText('big.bin').waitFor();
    await ready(a);
    await a.locator('.protected-chat__composer .message-composer__send').click();
    await chosen.waitFor({ state: 'detached' });

    const button = b.locator('[data-testid="protected-download"]', { hasText: 'big.bin' });
    await button.waitFor({ timeout: 60_000 });
    const [download] = await Promise.all([b.waitForEvent('download', { timeout: 60_000 }), button.click()]);
    assert.equal(download.suggestedFilename(), 'big.bin');
    assert.ok((await readFile(await download.path())).equals(big));

    // An answer one byte short of its length is refused before decryption.
    const route = '**/frames/*/attachment';
    await b.route(route, async (r) => {
      const answer = await r.fetch();
      await r.fulfill({ status: 200, headers: { 'content-type': 'application/octet-stream' }, body: (await answer.body()).subarray(1) });
    });
    await button.click();
    await b.locator('.protected-chat__problem[data-code="invalid_dm_attachment_response"]').waitFor();
    await b.unroute(route);
  });

  it('keeps the protected draft in memory only, apart from the ordinary chat', async () => {
    const draft = `${marker} черновик`;
    await a.locator('.protected-chat__input').fill(draft);
    await a.locator('[data-testid="protected-toggle"]').click();
    await chat(a).waitFor({ state: 'detached' });
    assert.equal((await a.locator('.chat-open').textContent()).includes(draft), false);
    assert.equal((await storedText(a)).includes(draft), false);
    await a.locator('[data-testid="protected-toggle"]').click();
    assert.equal(await a.locator('.protected-chat__input').textContent(), draft);
  });

  it('the server\'s database file and its log hold no message text and no slice of the file', async () => {
    const files = await Promise.all(['server.db', 'server.db-wal'].map((f) => readFile(join(dir, f)).catch(() => Buffer.alloc(0))));
    const all = Buffer.concat(files);
    assert.ok(all.length > 0);
    assert.equal(all.includes(Buffer.from(marker)), false);
    assert.equal(all.includes(Buffer.from('ж'.repeat(50))), false);
    for (const at of [0, 4096, big.length - 64]) assert.equal(all.includes(big.subarray(at, at + 64)), false);
  });
  it('the shared composer: a picked emoji goes into the field; on a phone Enter breaks the line and the button sends', async () => {
    const composer = a.locator('.protected-chat__composer');
    const input = a.locator('.protected-chat__input');
    await input.fill('');
    await composer.getByRole('button', { name: 'Эмодзи', exact: true }).first().click();
    const picker = a.locator('.expression-popover--composer');
    await picker.locator('.expression-picker__search').fill('heart');
    await picker.locator('[data-value="❤️"]').click();
    await input.filter({ hasText: '❤️' }).waitFor();
    await a.keyboard.press('Escape');
    const size = a.viewportSize();
    await a.setViewportSize({ width: 390, height: 844 });
    try {
      await composer.locator('.message-composer[data-mobile]').waitFor();
      await input.fill(`${marker} строка1`);
      await input.press('End');
      await input.press('Enter');
      await input.pressSequentially('строка2');
      await ready(a);
      await composer.locator('.message-composer__send').click();
      await shows(b, 'строка2');
      // One message of two lines (the list draws each line as its own block).
      const lines = (await messages(b).last().innerText()).split('\n').filter((line) => line.trim() !== '');
      assert.deepEqual(lines, [`${marker} строка1`, 'строка2']);
    } finally {
      await a.setViewportSize(size);
    }
  });
});
