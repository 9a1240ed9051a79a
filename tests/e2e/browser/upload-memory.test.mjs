// A 200 MB attachment streams: sending it grows neither the page's heap (array buffers included)
// by 20 MB nor the reference server's resident memory by 50 MB, and the stored file is whole.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, ftruncateSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const SIZE = 200 * 1024 * 1024;
const MB = 1024 * 1024;

/** Resident memory now and its peak since the last reset, in bytes, of a process of ours. */
function residentOf(pid) {
  const fields = Object.fromEntries(
    readFileSync(`/proc/${pid}/status`, 'utf8')
      .split('\n')
      .map((line) => line.split(/:\s+/)),
  );
  const bytes = (value) => Number(String(value).split(' ')[0]) * 1024;
  return { now: bytes(fields.VmRSS), peak: bytes(fields.VmHWM) };
}
// Writing 5 to clear_refs starts the peak over from the present size.
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');

describe('upload memory', () => {
  let server;
  let client;
  let page;
  let dir;
  let ids;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'tuvimo-upload-memory-'));
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    ids = (await server.control.seedMessaging({ users: [ann, bob] })).users;
    page = await signedInWithHooks(client, server, ann);
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
    await page.locator('.chat-composer__input').waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  it('sends a 200 MB file without holding it in the page or in the server', async (t) => {
    // A sparse file: the browser hands the page a file on disk, as a picked file would be.
    const path = join(dir, 'backup.bin');
    const fd = openSync(path, 'w');
    ftruncateSync(fd, SIZE);
    closeSync(fd);

    const cdp = await page.context().newCDPSession(page);
    const heap = async () => {
      const h = await cdp.send('Runtime.getHeapUsage');
      return h.usedSize + (h.backingStorageSize ?? 0);
    };
    await cdp.send('HeapProfiler.collectGarbage');
    const heapBefore = await heap();
    const serverPid = server.process.pid;
    resetPeak(serverPid);
    const serverBefore = residentOf(serverPid).now;

    await page.locator('.message-composer__file-input').setInputFiles(path);
    await page.locator('.attachment-chip', { hasText: 'backup.bin' }).waitFor();
    let heapPeak = heapBefore;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        heapPeak = Math.max(heapPeak, await heap());
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    })();
    const sentBefore = await page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0).length);
    await page.locator('.chat-composer__input').press('Enter');
    let message;
    try {
      message = await eventually(
        () =>
          page.evaluate((n) => {
            const sent = window.__tuvimoChat.state().messages.filter((m) => m.id > 0);
            return sent.length > n && sent.at(-1);
          }, sentBefore),
        { timeout: 150000, interval: 250, message: 'the message with the 200 MB file' },
      );
    } finally {
      sampling = false;
      await sampler;
    }
    const serverGrowth = residentOf(serverPid).peak - serverBefore;
    const heapGrowth = heapPeak - heapBefore;

    assert.equal(message.file_ids.length, 1);
    const stored = await fetch(`${server.baseUrl}/__test/files/${message.file_ids[0]}`, { headers: { Range: 'bytes=0-15' } });
    const record = JSON.parse(decodeURIComponent(stored.headers.get('x-file-record')));
    assert.equal(record.file_name, 'backup.bin');
    assert.equal(record.file_size, SIZE);
    assert.equal(stored.headers.get('content-range'), `bytes 0-15/${SIZE}`);
    assert.deepEqual([...Buffer.from(await stored.arrayBuffer())], new Array(16).fill(0));
    t.diagnostic(`page heap +${(heapGrowth / MB).toFixed(1)} MB, server resident +${(serverGrowth / MB).toFixed(1)} MB`);
    assert.ok(heapGrowth < 20 * MB, `the page's heap grew by ${(heapGrowth / MB).toFixed(1)} MB`);
    assert.ok(serverGrowth < 50 * MB, `the server's resident memory grew by ${(serverGrowth / MB).toFixed(1)} MB`);
  });
});
