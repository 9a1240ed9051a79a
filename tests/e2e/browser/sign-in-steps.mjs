// Steps shared by the sign-in, invite, welcome, hosts and server-access browser tests: choosing a
// reference server through the sign-in screen's host picker and getting signed in on it.
import { waitForSelector } from '../lib/browser.mjs';
import { countStarted } from '../lib/run-stats.mjs';

let counter = 0;
/** A fresh account name per call. */
export function freshUser(prefix = 'web') {
  counter++;
  const name = `${prefix}${process.pid % 1000}_${counter}`;
  return { email: `${name}@example.test`, username: name, password: 'correct horse 1' };
}

export const hostLabel = (server) => `127.0.0.1:${server.port}`;

/** Opens the client at `path` and chooses the server through the host picker. */
export async function chooseHost(page, client, server, path = '/') {
  if (path !== null) await page.goto(`${client.baseUrl}/#${path}`);
  await waitForSelector(page, '.host-pill__change');
  await page.locator('.host-pill__change').click();
  await waitForSelector(page, '#hostAddress');
  await page.locator('#hostAddress').fill(hostLabel(server));
  // The card grows to the picker's height, centred, so its button moves until that ends: a click
  // taken at a point while it still moves can land beside the button (seen on a starved machine:
  // the address typed, nothing sent, no error).
  await page.waitForFunction(() => !document.querySelector('.login-card--resizing'));
  await page.locator('.host-picker__form button[type="submit"]').click();
  await page.waitForFunction((label) => document.querySelector('.host-pill__endpoint')?.textContent === label, hostLabel(server)).catch(async (e) => {
    // What the screen shows instead says whether the probe failed, hung or was never sent.
    const shown = await page
      .evaluate(() => ({
        pill: document.querySelector('.host-pill__endpoint')?.textContent ?? null,
        error: document.querySelector('.host-picker .auth-error')?.textContent ?? null,
        probing: !!document.querySelector('.host-picker__form button[type="submit"][disabled]'),
        address: document.querySelector('#hostAddress')?.value ?? null,
      }))
      .catch(() => null);
    throw new Error(`${e.message}; the screen shows ${JSON.stringify(shown)}`);
  });
}

/** Signs in on the login form with an existing account. */
export async function signInWithPassword(page, who) {
  countStarted('signIns');
  await page.locator('#email').fill(who.email);
  await page.locator('#password').fill(who.password);
  // The card shrinks back from the host picker's height, centred, so its button moves until that
  // ends: a press taken while it moves can land beside it (seen on a loaded machine: the form
  // filled, nothing sent, no error).
  await page.waitForFunction(() => !document.querySelector('.login-card--resizing'));
  await page.locator('.auth-submit').click();
}

/** Polls `check` until it answers a truthy value; answers it. */
export async function eventually(check, { timeout = 15000, interval = 100, message = 'condition' } = {}) {
  const until = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    // A message may be a function, to say what the page held at the moment it failed.
    if (Date.now() > until) throw new Error(`${typeof message === 'function' ? await message() : message} did not hold within ${timeout} ms`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

/** Signed in: the sign-in screen has gone and the signed-in client stands in the root. */
export async function waitSignedIn(page) {
  try {
    // With the test hooks on, signed in also means the chat view's module (and its hook) has loaded:
    // it comes a moment after the signed-in frame.
    await page.waitForFunction(
      () => !document.querySelector('.login-screen') && !!document.querySelector('.tuvimo-app-root')?.firstElementChild && (!window.__tuvimoE2E || !!window.__tuvimoChat),
      null,
      { timeout: 20000 },
    );
  } catch (error) {
    // The sign-in form's state first: the page's start is mostly the screen's decoration.
    const form = await page
      .evaluate(() => ({
        email: document.querySelector('#email')?.value ?? null,
        error: document.querySelector('.login-screen .auth-error')?.textContent ?? null,
        busy: !!document.querySelector('.auth-form fieldset[disabled]'),
      }))
      .catch(() => null);
    const shown = await page.evaluate(() => document.body?.innerHTML.slice(0, 1500)).catch(() => '(page gone)');
    throw new Error(`not signed in: ${error.message}\nThe sign-in form: ${JSON.stringify(form)}\nThe page showed: ${shown}`);
  }
}

/** The sign-out button of the settings dialog's account section, the dialog opened from the user panel. */
export async function signOutButton(page) {
  // A narrow window keeps the lists, and the user panel with them, in the drawer.
  const inDrawer = await page.waitForFunction(() => {
    const panel = document.querySelector('.user-panel');
    if (!document.querySelector('.chat-side')) return null;
    if (document.querySelector('.chat-side.is-drawer[hidden]')) return 'drawer';
    return panel && getComputedStyle(panel).display !== 'none' ? 'shown' : null;
  });
  if ((await inDrawer.jsonValue()) === 'drawer') await page.locator('.chat-view__drawer-toggle').click();
  await page.locator('.user-panel__settings').click();
  await page.locator('.settings-nav__item[data-section="account-security"]').click();
  const button = page.locator('#account-session').getByRole('button', { name: 'Выйти из аккаунта' });
  await button.waitFor();
  return button;
}

/**
 * Signs out as a user does: the settings dialog's account section, its button and the question
 * (Enter answers yes). The sign-out reloads the page once the session store has been flushed, and
 * the sign-in screen can show before that (the ended session reaches the view first): this waits
 * for the reload, so nothing typed next lands in the page about to be replaced (seen on a loaded
 * machine: the next account's sign-in lost, never sent).
 */
export async function signOutThroughSettings(page) {
  await (await signOutButton(page)).click();
  await page.getByRole('dialog', { name: 'Выйти из аккаунта?' }).waitFor();
  await page.waitForFunction(() => document.activeElement?.closest('.confirm-dialog') !== null);
  const reloaded = page.waitForEvent('load', { timeout: 30000 });
  await page.keyboard.press('Enter');
  await reloaded;
  await waitForSelector(page, '.login-screen');
}

/** The main socket of an account is open on the server. */
export async function socketOf(server, userId, timeout = 15000) {
  return eventually(async () => (await server.control.sockets()).find((s) => s.user_id === userId), {
    timeout,
    message: async () => `a socket of user ${userId} (the server holds ${JSON.stringify((await server.control.sockets().catch(() => [])).map((s) => s.user_id))})`,
  });
}

/** A verified account on the server (through the test-control API). */
export async function createAccount(server, who = freshUser()) {
  const user = await server.control.createUser(who);
  return { ...who, user };
}

/** Chooses the host and signs in with a fresh verified account; answers the account. */
export async function signedInOn(page, client, server, who) {
  const account = who ?? (await createAccount(server));
  await chooseHost(page, client, server);
  await signInWithPassword(page, account);
  await waitSignedIn(page);
  return account;
}

/** An API call with a token (for fixtures: guilds, invites). */
export async function apiCall(server, method, path, { token, body } = {}) {
  const res = await fetch(`${server.baseUrl}${path}`, {
    method,
    headers: { ...(body === undefined ? {} : { 'Content-Type': 'application/json' }), ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  const value = text ? JSON.parse(text) : null;
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return value;
}

/** A call to the server's test control that must succeed: its JSON answer. */
export async function testControl(server, method, path, body) {
  const res = await fetch(`${server.baseUrl}/__test${path}`, { method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
  const value = await res.json();
  if (!res.ok) throw new Error(`${path}: ${res.status} ${JSON.stringify(value)}`);
  return value;
}

/** Opens a channel through the chat hook and waits until it has loaded. */
export async function openChatChannel(page, channelId) {
  await page.evaluate((id) => window.__tuvimoChat.openChannel(id), channelId);
  await page.waitForFunction((id) => window.__tuvimoChat.state().channelId === id && !window.__tuvimoChat.state().loading, channelId).catch(async (error) => {
    const held = await page.evaluate(() => {
      const s = window.__tuvimoChat.state();
      return { channelId: s.channelId, guildId: s.guildId, loading: s.loading, error: s.error ?? null };
    }).catch(() => null);
    throw new Error(`channel ${channelId} did not open: the chat held ${JSON.stringify(held)}; ${error.message.split('\n')[0]}`);
  });
}

/** A message's row in the open chat's list. */
export const messageRow = (page, id) => page.locator(`.message-list [data-message-id="${id}"]`).first();

/** A fresh page with the test hooks on, signed in as `who`, once `ready` shows. */
export async function signedInWithHooks(client, server, who, ready = '.chat-view') {
  const page = await freshPage(client);
  await page.addInitScript(() => {
    window.__tuvimoE2E = true;
  });
  await chooseHost(page, client, server);
  await signInWithPassword(page, who);
  await waitSignedIn(page);
  await page.locator(ready).waitFor();
  return page;
}

/** Signed in with the test hooks and the interface in English, chosen before the sign-in as a user would. */
export async function signedInInEnglish(client, server, who) {
  const page = await freshPage(client);
  await page.addInitScript(() => {
    window.__tuvimoE2E = true;
  });
  await chooseHost(page, client, server);
  await page.evaluate(() => localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'en' })));
  await page.reload();
  await page.locator('#email').waitFor();
  await signInWithPassword(page, who);
  await waitSignedIn(page);
  await page.locator('.user-panel').waitFor();
  return page;
}

/** A guild owned by a fresh account of the server: {owner, guild, token}. */
export async function guildOn(server, fields) {
  const owner = await createAccount(server, freshUser('owner'));
  const { token } = await server.control.signIn(owner.email);
  const { guild } = await apiCall(server, 'POST', '/api/guilds', { token, body: fields });
  return { owner, guild, token };
}

/**
 * A page on an empty profile: the other pages are closed and the origin's storage (local,
 * session and the IndexedDB vault) is emptied before the client loads. Page errors are echoed.
 */
export async function freshPage(client) {
  for (const open of client.context.pages()) await open.close().catch(() => {});
  const page = await client.newPage();
  page.on('pageerror', (error) => process.stderr.write(`[page error] ${error.stack ?? error.message}\n`));
  await page.goto(`${client.baseUrl}/__empty__`);
  await page.evaluate(async () => {
    localStorage.clear();
    sessionStorage.clear();
    const names = (await indexedDB.databases?.())?.map((d) => d.name) ?? ['TuvimoSessionVault'];
    await Promise.all(
      names.map(
        (name) =>
          new Promise((resolve) => {
            const req = indexedDB.deleteDatabase(name);
            req.onsuccess = req.onerror = req.onblocked = () => resolve();
          }),
      ),
    );
  });
  return page;
}

/** The API base of the selected host, as the page stored it. */
export async function selectedBase(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('tuvimo.selectedHost') || 'null')?.api_base_url ?? null);
}

/** Opens the preview of `slug` on `host`, presses its button and waits until `target` is the selected host. */
export async function openThroughPreview(page, client, slug, host, target) {
  await page.goto(`${client.baseUrl}/#/${encodeURIComponent(`${slug}#${hostLabel(host)}`)}`);
  await waitForSelector(page, '.tuvimo-preview-layer .invite-card__main');
  const badge = await page.locator('.tuvimo-preview-layer .host-badge').textContent();
  if (badge !== `#${hostLabel(host)}`) throw new Error(`the preview names ${badge}, not #${hostLabel(host)}`);
  await page.locator('.tuvimo-preview-layer .invite-card__main').click();
  await eventually(async () => (await selectedBase(page)) === target.baseUrl, { message: `switch to ${target.baseUrl}` });
  await waitSignedIn(page);
}

export const posts = async (server, path) => (await server.control.requests({ path })).filter((r) => r.method === 'POST');

/** Opens the settings dialog; a case that failed midway left its dialog open, so it starts from a fresh page then. */
export async function openSettingsDialog(page) {
  if ((await page.locator('.settings-dialog').count()) > 0) {
    await page.reload();
    await page.locator('.user-panel').waitFor();
  }
  await page.evaluate(() => window.dispatchEvent(new Event('tuvimoOpenSettings')));
  await page.locator('[data-tuvimo-settings-dialog="open"]').waitFor();
}

/** Presses the mouse on `from`, moves in steps to `to` (page coordinates) and releases there. */
export async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.up();
}

/**
 * The centre of an element, in page coordinates. A box is asked until the element has one: a list
 * drawn again (a refreshed rail) can leave a located element without one for a moment.
 */
export async function centre(locator) {
  const box = await eventually(() => locator.boundingBox(), { message: 'the element laid out' });
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}
