// The updater end to end on a loopback HTTPS host: the check finds a newer version; packages that
// fail verification (or come over plain http) are refused while the shell keeps running; a valid
// package starts the installer, which records its arguments, and the shell ends with code 0.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { startDisplay, makeHome, launchShell } from '../lib/desktop.mjs';
import { makeSigningKey, manifestSignature, signBytes, startUpdateServer } from '../lib/update-server.mjs';

const TARGET = 'linux-x86_64';

let display;
let host;
let keys;
before(async () => {
  display = await startDisplay();
  host = await startUpdateServer();
  keys = mkdtempSync(join(tmpdir(), 'tuvimo-update-keys-'));
});
after(async () => {
  await host?.close();
  display?.stop();
  if (keys) rmSync(keys, { recursive: true, force: true });
});

function manifest(version, url, signature) {
  return {
    version,
    notes: `Release ${version}`,
    pub_date: '2026-01-15T10:00:00Z',
    platforms: { [TARGET]: { url, signature } },
  };
}

const invokeIn = (page) => (cmd, args) =>
  page.eval(`window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})
    .then(value => ({ ok: true, value }), error => ({ ok: false, error: String(error) }))`);

test('a manifest nested 100,000 deep is refused at start and on a check; the shell runs on', async () => {
  const depth = 100_000;
  const body = JSON.stringify(manifest('1.3.0', host.url('/pkg/x.sh'), 'c2ln'));
  host.setManifest(`${body.slice(0, -1)},"x":${'['.repeat(depth)}${']'.repeat(depth)}}`);
  const { home, remove } = makeHome();
  const shell = await launchShell({
    display: display.display,
    home,
    env: { TUVIMO_TEST_UPDATER_ENDPOINT: host.endpoint, TUVIMO_TEST_UPDATER_CA_FILE: host.caFile },
  });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    const manifestFetches = () => host.requests.filter((r) => r === '/updates/shell-update.json').length;
    for (let i = 0; i < 300 && manifestFetches() < 2; i++) await new Promise((r) => setTimeout(r, 100));
    assert.equal(manifestFetches(), 2, 'the client\'s own two checks at start');
    const answer = await invokeIn(page)('plugin:updater|check');
    assert.deepEqual(answer, { ok: false, error: 'the update manifest is nested deeper than 256 levels' });
    assert.equal(shell.child.exitCode, null);
    assert.match(shell.stderr, /\[Updater\] check failed: the update manifest is nested deeper than 256 levels/);
  } finally {
    host.setManifest(null);
    host.requests.length = 0;
    await shell.stop();
    remove();
  }
});

test('only a package verified against the configured key is installed', async () => {
  const trusted = makeSigningKey(keys, 'trusted');
  const stranger = makeSigningKey(keys, 'stranger');
  const { home, remove } = makeHome();
  const record = join(home, 'installer-record.txt');
  // The stub installer writes where it runs from and each argument on a line, then moves the
  // record into place, so that the test never reads it half-written.
  const installer = Buffer.from(
    `#!/bin/sh\n{ printf '%s\\n' "$0"; printf '%s\\n' "$@"; } > "${record}.part" && mv "${record}.part" "${record}"\n`);
  const good = signBytes(keys, trusted, installer);
  const flipped = Buffer.from(installer);
  flipped[flipped.length - 2] ^= 0x01;
  host.setFile('/pkg/good.sh', installer);
  host.setFile('/pkg/flipped.sh', flipped);

  const shell = await launchShell({
    display: display.display,
    home,
    env: {
      TUVIMO_TEST_UPDATER_PUBKEY: trusted.pubBase64,
      TUVIMO_TEST_UPDATER_ENDPOINT: host.endpoint,
      TUVIMO_TEST_UPDATER_CA_FILE: host.caFile,
    },
  });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    const invoke = invokeIn(page);
    // The client checks on its own at start and again half a second later, and a newer check
    // drops the updates that earlier ones found: let both be answered (no manifest yet) first.
    const manifestFetches = () => host.requests.filter((r) => r === '/updates/shell-update.json').length;
    for (let i = 0; i < 300 && manifestFetches() < 2; i++) await new Promise((r) => setTimeout(r, 100));
    assert.equal(manifestFetches(), 2, 'the client\'s own two checks at start');

    // Nothing newer: no update; a newer version: found with its notes and date.
    host.setManifest(manifest('1.2.5', host.url('/pkg/good.sh'), manifestSignature(good)));
    assert.deepEqual(await invoke('plugin:updater|check'), { ok: true, value: null });
    host.setManifest(manifest('1.3.0', host.url('/pkg/good.sh'), manifestSignature(good)));
    const found = await invoke('plugin:updater|check');
    assert.equal(found.ok, true, found.error);
    assert.equal(found.value.version, '1.3.0');
    assert.equal(found.value.currentVersion, '1.2.5');
    assert.equal(found.value.body, 'Release 1.3.0');
    assert.equal(found.value.date, '2026-01-15T10:00:00Z');
    assert.deepEqual(Object.keys(found.value.rawJson.platforms), [TARGET]);

    const editedComment = good.replace('timestamp:1700000000', 'timestamp:1800000000');
    const signedAs = (comment) => signBytes(keys, trusted, installer, `timestamp:1700000000\t${comment}`);
    const refused = [
      ['one flipped byte', host.url('/pkg/flipped.sh'), good, /signature does not match the data/],
      ['signed by another key', host.url('/pkg/good.sh'), signBytes(keys, stranger, installer), /made with another key/],
      ['edited trusted comment', host.url('/pkg/good.sh'), editedComment, /trusted comment does not match/],
      ['plain http address', host.url('/pkg/good.sh').replace('https:', 'http:'), good,
        /^the update package address must use https: http:\/\/127\.0\.0\.1/],
      // A validly signed old package listed as a new one.
      ['an old package listed as 9.9.9', host.url('/pkg/good.sh'), signedAs('file:tuvimo-1.0.0.sh'),
        /^the update package's signed version 1\.0\.0 is not the listed 9\.9\.9$/, '9.9.9'],
      ['a signature that names no version', host.url('/pkg/good.sh'), signedAs('file:package'),
        /^the update package's trusted comment names no version$/],
    ];
    for (const [name, url, signature, error, version = '1.3.0'] of refused) {
      host.setManifest(manifest(version, url, manifestSignature(signature)));
      const update = await invoke('plugin:updater|check');
      assert.equal(update.ok, true, `${name}: ${update.error}`);
      const answer = await invoke('plugin:updater|download_and_install', { rid: update.value.rid });
      assert.equal(answer.ok, false, name);
      assert.match(answer.error, error, name);
      assert.equal(shell.child.exitCode, null, `${name}: the shell keeps running`);
      assert.equal(existsSync(record), false, `${name}: no installer ran`);
    }
    assert.equal(host.requests.includes('/pkg/flipped.sh'), true);

    // The valid package. Progress is read from a download alone: the page cannot be asked
    // anything once an install has ended the process, so the two are seen apart.
    host.setManifest(manifest('1.3.0', host.url('/pkg/good.sh'), manifestSignature(good)));
    const downloaded = await invoke('plugin:updater|check');
    const events = await page.eval(`new Promise((resolve) => {
      const internals = window.__TUVIMO_INTERNALS__;
      const events = [];
      const id = internals.transformCallback((frame) => {
        if (frame.end) return resolve(events);
        events.push(frame.message);
      });
      internals.invoke('plugin:updater|download', { rid: ${downloaded.value.rid}, onEvent: '__CHANNEL__:' + id })
        .catch((e) => resolve(String(e)));
    })`);
    assert.ok(Array.isArray(events), `the download failed: ${events}`);
    assert.equal(events[0].event, 'Started');
    assert.equal(events[0].data.contentLength, installer.length);
    assert.equal(events.filter((e) => e.event === 'Progress').reduce((n, e) => n + e.data.chunkLength, 0), installer.length);
    assert.equal(events.at(-1).event, 'Finished');
    assert.equal(existsSync(record), false, 'a download alone runs nothing');

    // Download and install: the installer starts and the shell ends with 0.
    const fetchedBefore = host.requests.filter((r) => r === '/pkg/good.sh').length;
    const update = await invoke('plugin:updater|check');
    page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:updater|download_and_install', { rid: ${update.value.rid} })`)
      .catch(() => {});
    const { code } = await shell.exited;
    assert.equal(code, 0);
    assert.equal(host.requests.filter((r) => r === '/pkg/good.sh').length, fetchedBefore + 1, 'the package was fetched again');
    // The installer runs on its own after the shell ended; under load it may take a while.
    for (let i = 0; i < 300 && !existsSync(record); i++) await new Promise((r) => setTimeout(r, 100));
    const lines = readFileSync(record, 'utf8').trim().split('\n');
    const [ran, ...args] = lines;
    assert.equal(readFileSync(ran).equals(installer), true, 'the installer is exactly the verified bytes');
    assert.equal(statSync(dirname(ran)).mode & 0o777, 0o700, 'it runs from a private folder');
    assert.equal(args[0], '--update');
    assert.equal(args[1], '--version=1.3.0');
    assert.match(args[2], /^--replace=\/.+\/tuvimo$/);
    assert.match(shell.stdout, /\[Updater\] installer started/);
  } finally {
    await shell.stop();
    remove();
  }
});
