// The composer end to end: drafts with their files survive a reload, uploads reach the server as
// the composer prepared them (compressed JPEG with clear pixels white, or the very bytes), the
// server's refusals show, and the ten-file limit holds for drops.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, signedInWithHooks, waitSignedIn } from './sign-in-steps.mjs';

const input = (page) => page.locator('.chat-composer__input');
const chips = (page) => page.locator('.attachment-chip');

/** Files made in the page (canvas images included) put on the composer's file input. */
async function chooseFiles(page, specs) {
  await page.evaluate(async (list) => {
    const files = [];
    for (const s of list) {
      if (s.canvas) {
        const c = document.createElement('canvas');
        c.width = s.canvas.width;
        c.height = s.canvas.height;
        const g = c.getContext('2d');
        if (!s.canvas.clear) {
          g.fillStyle = '#336699';
          g.fillRect(0, 0, c.width, c.height);
        } else {
          g.fillStyle = '#000000';
          g.fillRect(0, 0, 10, 10);
        }
        const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
        files.push(new File([blob], s.name, { type: 'image/png' }));
      } else files.push(new File([s.text ?? 'x'], s.name, { type: s.type }));
    }
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(f);
    const el = document.querySelector('.message-composer__file-input');
    el.files = dt.files;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, specs);
}

/** Sends what the composer holds and answers the stored records and bytes of its files. */
async function sendAndRead(page, server) {
  const before = await page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0).length);
  await input(page).press('Enter');
  const message = await eventually(
    async () => page.evaluate((n) => {
      const sent = window.__tuvimoChat.state().messages.filter((m) => m.id > 0);
      return sent.length > n && sent.at(-1);
    }, before),
    { timeout: 30000, message: 'the sent message' },
  );
  return Promise.all(
    message.file_ids.map(async (id) => {
      const res = await fetch(`${server.baseUrl}/__test/files/${id}`);
      return { record: JSON.parse(decodeURIComponent(res.headers.get('x-file-record'))), bytes: Buffer.from(await res.arrayBuffer()) };
    }),
  );
}

function jpegSize(bytes) {
  for (let i = 2; i < bytes.length; ) {
    const marker = bytes[i + 1];
    const length = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    i += 2 + length;
  }
  return null;
}

/** The file names of every draft the draft store holds for this page's origin. */
const storedDraftFiles = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const open = indexedDB.open('tuvimo-message-drafts');
        // Never create the database here: the client's own first open must make its store.
        open.onupgradeneeded = () => open.transaction.abort();
        open.onerror = () => resolve([]);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains('attachments')) return db.close(), resolve([]);
          const all = db.transaction('attachments').objectStore('attachments').getAll();
          all.onsuccess = () => (db.close(), resolve(all.result.map((r) => (r.files ?? []).map((f) => f.name).join())));
          all.onerror = () => (db.close(), resolve([]));
        };
      }),
  );

describe('composer', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  let ids;

  const openChat = async () => {
    // After a reload the chat view's module (and its test hook) comes a moment after the signed-in frame.
    await page.waitForFunction(() => !!window.__tuvimoChat);
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
    await input(page).waitFor();
  };

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    ids = (await server.control.seedMessaging({ users: [ann, bob] })).users;
    page = await signedInWithHooks(client, server, ann);
    await openChat();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('keeps text and two files across a reload; a send stores them with names, types and bytes and empties the draft', async () => {
    await input(page).fill('draft words');
    await chooseFiles(page, [
      { name: 'one.txt', type: 'text/plain', text: 'first file' },
      { name: 'two.csv', type: 'text/csv', text: 'a,b\n1,2' },
    ]);
    await eventually(async () => (await chips(page).count()) === 2, { message: 'two chips' });
    // The files are written to the draft store in the background; reload once they are in.
    await eventually(async () => (await storedDraftFiles(page)).includes('one.txt,two.csv'), { message: 'both files in the draft store' });
    await page.reload();
    await waitSignedIn(page);
    await openChat();
    await eventually(async () => (await input(page).textContent()) === 'draft words', { message: 'the text back' });
    await eventually(async () => (await chips(page).count()) === 2, { message: 'the files back' });
    assert.deepEqual(await chips(page).evaluateAll((els) => els.map((e) => e.dataset.fileName)), ['one.txt', 'two.csv']);
    const stored = await sendAndRead(page, server);
    assert.deepEqual(
      stored.map((s) => [s.record.file_name, s.record.mime_type, s.bytes.toString()]),
      [
        ['one.txt', 'text/plain', 'first file'],
        ['two.csv', 'text/csv', 'a,b\n1,2'],
      ],
    );
    await eventually(async () => (await chips(page).count()) === 0 && (await input(page).textContent()) === '', { message: 'the draft emptied' });
  });

  it('compresses a big PNG to a 1920-wide JPEG, white where it was clear; compression off sends the bytes', async () => {
    await chooseFiles(page, [{ name: 'shot.png', canvas: { width: 3000, height: 1500 } }]);
    await chips(page).first().waitFor();
    const [shot] = await sendAndRead(page, server);
    assert.equal(shot.record.file_name, 'shot.jpg');
    assert.equal(shot.record.mime_type, 'image/jpeg');
    assert.equal(shot.record.display_inline, true);
    assert.deepEqual(jpegSize(shot.bytes), { width: 1920, height: 960 });

    await chooseFiles(page, [{ name: 'clear.png', canvas: { width: 40, height: 40, clear: true } }]);
    await chips(page).first().waitFor();
    const [clear] = await sendAndRead(page, server);
    const corner = await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = c.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      return [Array.from(g.getImageData(35, 35, 1, 1).data), Array.from(g.getImageData(2, 2, 1, 1).data)];
    }, clear.bytes.toString('base64'));
    assert.ok(corner[0].slice(0, 3).every((v) => v > 240), `clear pixels are white (${corner[0]})`);
    assert.ok(corner[1].slice(0, 3).every((v) => v < 30), `drawn pixels stay dark (${corner[1]})`);

    await chooseFiles(page, [{ name: 'raw.png', canvas: { width: 30, height: 20 } }]);
    await page.getByLabel(/Сжимать фотографии|Compress/).uncheck();
    const [raw] = await sendAndRead(page, server);
    assert.equal(raw.record.file_name, 'raw.png');
    assert.equal(raw.record.mime_type, 'image/png');
    assert.equal(raw.record.display_inline, false);
    assert.equal(raw.bytes.subarray(1, 4).toString(), 'PNG');
    await page.getByLabel(/Сжимать фотографии|Compress/).check().catch(() => {});
  });

  it('text typed while a send uploads its file survives the send; the file leaves the draft', async () => {
    const rule = await server.control.breakRoute({ path: '/api/files/upload', delayMs: 5000, times: 1 });
    await input(page).fill('sent words');
    await chooseFiles(page, [{ name: 'slow.txt', type: 'text/plain', text: 'slow' }]);
    await chips(page).first().waitFor();
    const before = await page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0).length);
    await input(page).press('Enter');
    await page.locator('.chat-composer__upload').waitFor();
    await input(page).press('End');
    await input(page).pressSequentially(' and more');
    const sent = await eventually(
      () => page.evaluate((n) => {
        const list = window.__tuvimoChat.state().messages.filter((m) => m.id > 0);
        return list.length > n && list.at(-1);
      }, before),
      { timeout: 30000, message: 'the message with its file' },
    );
    assert.equal(sent.content, 'sent words');
    assert.equal(sent.file_ids.length, 1);
    await eventually(async () => (await chips(page).count()) === 0, { message: 'the file gone from the draft' });
    assert.equal(await input(page).textContent(), 'sent words and more');
    await server.control.removeBreak(rule.id).catch(() => {});
    await input(page).fill('');
  });

  it('an input-method composition: Enter inside it does not send; send pressed mid-composition leaves the commit out', async () => {
    const cdp = await page.context().newCDPSession(page);
    const sentCount = () => page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0).length);
    const start = await sentCount();
    await input(page).click();
    await cdp.send('Input.imeSetComposition', { text: 'にほ', selectionStart: 2, selectionEnd: 2 });
    // Enter as the input method passes it on while composing.
    for (const type of ['rawKeyDown', 'keyUp']) await cdp.send('Input.dispatchKeyEvent', { type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 229 });
    await cdp.send('Input.insertText', { text: 'にほん' });
    await eventually(async () => (await input(page).textContent()) === 'にほん', { message: 'the committed text' });
    assert.equal(await sentCount(), start);
    await input(page).press('Enter');
    await eventually(async () => (await sentCount()) === start + 1, { message: 'the first message' });

    await input(page).pressSequentially('abc');
    await cdp.send('Input.imeSetComposition', { text: 'で', selectionStart: 1, selectionEnd: 1 });
    // The input method's commit comes right behind the click, as it does when a user presses send
    // mid-composition: both go into the page's input queue at once, so a busy machine cannot put
    // the page's own suppression window between them.
    const send = await page.locator('.chat-composer__send').boundingBox();
    const at = { x: send.x + send.width / 2, y: send.y + send.height / 2, button: 'left', clickCount: 1 };
    await Promise.all([
      cdp.send('Input.dispatchMouseEvent', { type: 'mousePressed', ...at }),
      cdp.send('Input.dispatchMouseEvent', { type: 'mouseReleased', ...at }),
      cdp.send('Input.insertText', { text: 'で' }),
    ]);
    await eventually(async () => (await sentCount()) === start + 2, { message: 'the second message' });
    const last = await page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0).at(-1).content);
    assert.match(last, /^abc/);
    await eventually(async () => (await input(page).textContent()) === '', { message: 'the field empty after the commit' }).catch(async (e) => {
      throw new Error(`${e.message}: it holds ${JSON.stringify(await input(page).textContent())}`);
    });
    assert.equal(await sentCount(), start + 2);
    await cdp.detach();
  });

  it('shows the server refusal (413 with its error) and keeps the files; 12 more files on 3 attached add 7 with the limit text', async () => {
    await fetch(`${server.baseUrl}/__test/uploads/settings`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ limit: 5 }) });
    await chooseFiles(page, [{ name: 'big.txt', type: 'text/plain', text: 'more than five bytes' }]);
    await chips(page).first().waitFor();
    await input(page).press('Enter');
    await page.locator('.chat-open__error', { hasText: 'upload limit' }).waitFor();
    assert.equal(await chips(page).count(), 1);
    await fetch(`${server.baseUrl}/__test/uploads/settings`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ limit: 524288000 }) });

    await chooseFiles(page, [
      { name: 'a.txt', type: 'text/plain' },
      { name: 'b.txt', type: 'text/plain' },
    ]);
    await eventually(async () => (await chips(page).count()) === 3, { message: 'three attached' });
    await page.evaluate(() => {
      const dt = new DataTransfer();
      for (let i = 0; i < 12; i += 1) dt.items.add(new File(['x'], `drop${i}.txt`, { type: 'text/plain' }));
      const target = document.querySelector('.chat-open');
      for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
    });
    await eventually(async () => (await chips(page).count()) === 10, { message: 'ten in all' });
    await page.locator('.chat-open__error', { hasText: /10/ }).waitFor();
  });
});
