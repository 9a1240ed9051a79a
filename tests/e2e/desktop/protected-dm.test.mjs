// A protected direct conversation between the real shell (its keys and sealed store in the
// shell's own profile, the encryption module from the embedded origin) and a Chromium page:
// the handshake, messages both ways and equal codes; after the shell restarts, its history is
// still there and the session goes on; a received file and the history backup are saved to the
// shell's media folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startClient } from '../lib/browser.mjs';
import { launchShell, makeHome, signInThroughScreen, startDisplay, until } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { freshUser, signedInWithHooks } from '../browser/sign-in-steps.mjs';
import { code, openProtected, ready, send, shows } from '../browser/protected-steps.mjs';

let display;
let home;
let server;
let client;
let web;
let shell;
let desk;
const ann = freshUser('pdesk');
const bob = freshUser('pweb');
const ids = {};
const marker = `desk-${process.pid}-${Date.now()}`;
const js = (value) => JSON.stringify(value);

/** Starts the shell on the same home and answers its page with the chat hooks on. */
async function startShell() {
  shell = await launchShell({ display: display.display, home: home.home });
  const page = await shell.page();
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = window.__tuvimoE2E || true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 60_000);
  return page;
}

/** Opens the protected chat with Bob in the shell's page. */
async function openInShell() {
  await desk.waitFor('!!document.querySelector(".chat-view")', 60_000);
  await desk.eval(`window.__tuvimoChat.openDirectChat(${ids.bob}).then(() => true)`);
  await desk.waitFor('!!document.querySelector(\'[data-testid="protected-toggle"]\')', 30_000);
  await desk.eval('(document.querySelector(\'[data-testid="protected-toggle"]\').click(), true)');
  await desk.waitFor('!!document.querySelector(\'[data-testid="protected-chat"][data-ready="true"]\')', 90_000);
}

async function sendInShell(text) {
  await desk.waitFor('!!document.querySelector(\'[data-testid="protected-chat"][data-ready="true"]\')', 90_000);
  await desk.eval(`(() => {
    const input = document.querySelector('.protected-chat__input');
    input.focus();
    document.execCommand('selectAll');
    return document.execCommand('insertText', false, ${js(text)});
  })()`);
  await desk.waitFor('!document.querySelector(".protected-chat__composer .message-composer__send").disabled', 30_000);
  await desk.eval('(document.querySelector(".protected-chat__composer .message-composer__send").click(), true)');
}

const shellShows = (text) =>
  desk.waitFor(`[...document.querySelectorAll('[data-testid="protected-messages"] .chat-message__text')].some((e) => e.textContent.includes(${js(text)}))`, 90_000);

before(async () => {
  home = makeHome();
  [display, server, client] = await Promise.all([startDisplay(), startReferenceServer({ quiet: true }), startClient()]);
  const seeded = await server.control.seedMessaging({ users: [ann, bob] });
  [ids.ann, ids.bob] = seeded.users;
  await server.control.seedMessaging({ chats: [{ user_ids: seeded.users }] });
  desk = await startShell();
  await signInThroughScreen(desk, { port: server.port, email: ann.email, password: ann.password }, '.chat-view');
  web = await signedInWithHooks(client, server, bob);
});

after(async () => {
  await shell?.stop();
  await client?.close();
  await server?.stop();
  display?.stop();
  home?.remove();
});

test('the shell and a browser pair up: messages both ways and equal codes', async () => {
  await Promise.all([openInShell(), openProtected(web, ann)]);
  await ready(web);
  await sendInShell(`${marker} из оболочки`);
  await shows(web, `${marker} из оболочки`);
  await send(web, `${marker} из браузера`);
  await shellShows(`${marker} из браузера`);
  const shellCode = await desk.eval(`(() => {
    if (!document.querySelector('[data-testid="protected-code"]')) document.querySelector('.protected-chat__verify-button').click();
    return true;
  })()`).then(() => desk.waitFor('document.querySelector(\'[data-testid="protected-code"]\')?.textContent'));
  assert.match(shellCode, /^[0-9a-f]{4}( [0-9a-f]{4}){7}$/);
  assert.equal(await code(web), shellCode);
});

test('after the shell restarts, its history is there and the session goes on', async () => {
  await shell.stop();
  // A message sent while the shell is away waits on the server for it.
  await send(web, `${marker} пока оболочка закрыта`);
  await shows(web, `${marker} пока оболочка закрыта`);
  desk = await startShell();
  await openInShell();
  await shellShows(`${marker} из оболочки`);
  await shellShows(`${marker} из браузера`);
  await shellShows(`${marker} пока оболочка закрыта`);
  await sendInShell(`${marker} после перезапуска`);
  await shows(web, `${marker} после перезапуска`);
});

test('a received file and the history backup are saved to the shell\'s media folder', async () => {
  const media = join(home.home, 'Downloads', 'Tuvimo Desktop');
  mkdirSync(media, { recursive: true });
  const content = Buffer.from(`${marker} вложение для оболочки`);
  await web.locator('.protected-chat__composer .message-composer__file-input').setInputFiles({ name: 'desk.txt', mimeType: 'text/plain', buffer: content });
  await send(web, `${marker} файл`);
  await shellShows(`${marker} файл`);
  const clickText = (scope, text) => desk.eval(`(() => {
    const button = [...document.querySelectorAll(${js(`${scope} button`)})].find((b) => b.textContent.includes(${js(text)}) && !b.disabled);
    if (!button) return false;
    button.click();
    return true;
  })()`);
  await desk.waitFor(`!!document.querySelector('[data-testid="protected-download"]')`, 30_000);
  await until(() => clickText('[data-testid="protected-messages"]', 'desk.txt'), 'the download button');
  const saved = join(media, 'desk.txt');
  await until(() => existsSync(saved) && readFileSync(saved).equals(content), 'the decrypted file in the media folder', 60_000);

  await desk.eval('(window.dispatchEvent(new Event("tuvimoOpenSettings")), true)');
  await desk.waitFor(`!!document.querySelector('.settings-nav__item[data-section="account-security"]')`, 30_000);
  await desk.eval(`(document.querySelector('.settings-nav__item[data-section="account-security"]').click(), true)`);
  await until(() => clickText('#account-dm-backup', 'Создать копию'), 'the backup button', 30_000);
  await desk.waitFor(`!!document.querySelector('#account-dm-backup [data-testid="dm-backup-code"]')?.textContent`, 60_000);
  await until(() => clickText('#account-dm-backup', 'Скачать копию'), 'the save button', 30_000);
  await desk.waitFor(`document.querySelector('#account-dm-backup')?.textContent.includes('Копия сохранена.')`, 60_000);
  const backup = readFileSync(join(media, 'tuvimo-dm-history.tuvimo-dm-backup'));
  assert.equal(backup.subarray(0, 9).toString('latin1'), 'TUVIDMBK1');
  // Sealed: neither a message nor the file shows in it.
  assert.equal(backup.includes(Buffer.from(marker)), false);
});
