// The language and media sections and the preferences sync against the reference server: one
// account signed in on two browsers (A with Chromium's fake devices and prompt, B with a fake
// device only). Language modules come from the page's test control; the sync's held PATCH from the
// server's.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, chooseHost, createAccount, eventually, freshPage, freshUser, signInWithPassword, waitSignedIn } from './sign-in-steps.mjs';

const dialog = '[data-tuvimo-settings-dialog="open"]';

async function signedIn(client, server, who) {
  const page = await freshPage(client);
  await page.addInitScript(() => {
    window.__tuvimoE2E = true;
    window.__synced = [];
    window.__maxFadeMarks = 0;
    window.addEventListener('tuvimo_appearance_synced', (e) => window.__synced.push(e.detail));
    new MutationObserver(() => {
      window.__maxFadeMarks = Math.max(window.__maxFadeMarks, document.querySelectorAll('[data-theme-fade]').length);
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-theme-fade'] });
  });
  await chooseHost(page, client, server);
  await signInWithPassword(page, who);
  await waitSignedIn(page);
  await page.locator('.user-panel').waitFor();
  return page;
}

async function openSection(page, id) {
  if ((await page.locator('.settings-dialog').count()) > 0) {
    await page.reload();
    await page.locator('.user-panel').waitFor();
  }
  await page.evaluate(() => window.dispatchEvent(new Event('tuvimoOpenSettings')));
  await page.locator(dialog).waitFor();
  await page.locator(`.settings-nav__item[data-section="${id}"]`).click();
}

async function closeSettings(page) {
  await page.locator(`${dialog} .settings-close`).click();
  await page.locator('.settings-dialog').waitFor({ state: 'detached' });
}

function recordBodies(page, method, pathEnd) {
  const bodies = [];
  page.on('request', (request) => {
    if (request.method() === method && new URL(request.url()).pathname === pathEnd) bodies.push(JSON.parse(request.postData() || 'null'));
  });
  return bodies;
}

/** Changes the stored appearance the way the appearance section saves it. */
const setAppearance = (page, fields) =>
  page.evaluate((f) => {
    const s = JSON.parse(localStorage.getItem('tuvimo_settings') || '{}');
    localStorage.setItem('tuvimo_settings', JSON.stringify({ ...s, ...f }));
    window.dispatchEvent(new Event('tuvimo_settings_changed'));
  }, fields);

const syncState = (page) =>
  page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith('tuvimo_ui_sync:v1:'));
    return key ? { account: key.slice('tuvimo_ui_sync:v1:'.length), state: JSON.parse(localStorage.getItem(key)) } : null;
  });

async function chooseOption(page, card, label, option) {
  const row = page.locator(`#${card} .settings-control--dropdown`).filter({ hasText: label });
  await row.locator('button').click();
  // The list hangs below its button, past the window's edge for the lower rows.
  await page.locator('[data-settings-dropdown-list] [role="option"]').filter({ hasText: option }).first().dispatchEvent('click');
}

describe('language, media and preferences sync', () => {
  let server;
  let clientA;
  let clientB;
  let a;
  let b;
  let token;
  const ann = freshUser('prefs');

  before(async () => {
    [server, clientA, clientB] = await Promise.all([
      startReferenceServer({ quiet: true }),
      startClient({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'] }),
      // B has a device but no automatic answer to the permission prompt.
      startClient({ args: ['--use-fake-device-for-media-stream'] }),
    ]);
    await createAccount(server, ann);
    ({ token } = await server.control.signIn(ann.email));
    [a, b] = await Promise.all([signedIn(clientA, server, ann), signedIn(clientB, server, ann)]);
  });

  after(async () => {
    await Promise.all([clientA?.close(), clientB?.close(), server?.stop()]);
  });

  it('sync: default devices upload nothing; a theme changed in A reaches B on focus with the cross-fade', async () => {
    await eventually(async () => (await syncState(a)) && (await syncState(b)), { message: 'both devices synced once' });
    const first = await apiCall(server, 'GET', '/api/me/preferences', { token });
    assert.equal(first.appearance_revision, 0);
    await setAppearance(a, { theme: 'light' });
    await eventually(async () => (await apiCall(server, 'GET', '/api/me/preferences', { token })).appearance?.theme === 'light', { message: 'A uploaded' });
    await b.evaluate(() => window.dispatchEvent(new Event('focus')));
    await b.waitForFunction(() => window.__synced.some((s) => s.theme === 'light'));
    assert.equal(await b.evaluate(() => document.documentElement.style.colorScheme), 'light');
    const marks = await b.evaluate(() => window.__maxFadeMarks);
    assert.ok(marks >= 1 && marks <= 32, `fade marks: ${marks}`);
  });

  it('sync: a change while the PATCH is held gives a second PATCH; an unknown server theme is ignored, its revision kept', async () => {
    const patches = recordBodies(a, 'PATCH', '/api/me/preferences');
    await server.control.breakRoute({ path: '/api/me/preferences', method: 'PATCH', delayMs: 2000, times: 1 });
    await setAppearance(a, { theme: 'black' });
    await eventually(() => patches.length === 1, { message: 'first PATCH sent' });
    await setAppearance(a, { themeAccent: 'mint' });
    await eventually(() => patches.length === 2, { message: 'second PATCH', timeout: 20000 });
    assert.deepEqual([patches[0].appearance.theme, patches[1].appearance.theme, patches[1].appearance.themeAccent], ['black', 'black', 'mint']);
    await b.waitForFunction(() => window.__synced.some((s) => s.themeAccent === 'mint'));

    const neon = await apiCall(server, 'PATCH', '/api/me/preferences', { token, body: { appearance: { theme: 'neon', themeAccent: 'default' } } });
    await eventually(async () => (await syncState(b))?.state.appearance.revision === neon.appearance_revision, { message: 'B read the revision' });
    assert.equal(await b.evaluate(() => JSON.parse(localStorage.getItem('tuvimo_settings')).theme), 'black');
  });

  it('sync: a hidden page asks nothing on focus, but the server event starts a pass that keeps local-only rail keys', async () => {
    const { account } = await syncState(b);
    const railKey = `tuvimo_guild_order:v2:${account}`;
    await b.evaluate((key) => localStorage.setItem(key, JSON.stringify(['["local",1]'])), railKey);
    const gets = [];
    // The sync's own reads (the rail's guild order reads the same address without a body type).
    b.on('request', (r) => r.method() === 'GET' && new URL(r.url()).pathname === '/api/me/preferences' && r.headers()['content-type'] === 'application/json' && gets.push(r.url()));
    await b.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      // ("online" is left to the unit tests: it also reconnects the socket the server event needs.)
      window.dispatchEvent(new Event('focus'));
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await apiCall(server, 'PATCH', '/api/me/preferences', { token, body: { guild_rail_order: ['["home",5]'] } });
    await eventually(async () => (await b.evaluate((key) => localStorage.getItem(key), railKey)) === JSON.stringify(['["home",5]', '["local",1]']), { message: 'rail merged' }).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await b.evaluate(() => ({ ...localStorage })))} gets=${gets.length}`);
    });
    assert.equal(gets.length, 1, gets.join('\n'));
  });

  it('language: download does not switch; choosing waits 1.5 s, switches and sends the locale; a failing module stays downloadable; reset', async () => {
    const puts = recordBodies(a, 'PUT', '/api/profile');
    await a.evaluate(() => {
      window.__tuvimoLanguage.provide('de', { settings: { languageDownloaded: 'Heruntergeladen' } });
      window.__tuvimoLanguage.fail('fr');
    });
    await openSection(a, 'language-localization');
    const row = (code) => a.locator(`[data-language="${code}"]`);
    assert.equal((await a.locator('[data-time-format="24"] [data-time-sample]').textContent()).trim(), '21:30');

    await row('de').locator('button').click();
    await a.locator('[data-language="de"][data-state="downloaded"]').waitFor();
    assert.equal(await a.evaluate(() => document.documentElement.lang), 'ru');

    const started = Date.now();
    await row('de').click();
    await a.locator('[data-language="de"][data-state="loading"]').waitFor();
    await a.waitForFunction(() => document.documentElement.lang === 'de');
    assert.ok(Date.now() - started >= 1500, `switched after ${Date.now() - started} ms`);
    await eventually(() => puts.some((p) => p?.locale === 'de'), { message: 'locale de sent' });

    await row('fr').locator('button').click();
    await a.locator('[data-language="fr"][data-state="loading"]').waitFor();
    await a.locator('[data-language="fr"][data-state="absent"] button').waitFor();
    await a.evaluate(() => window.__tuvimoLanguage.provide('fr', { settings: { languageDownloaded: 'Téléchargé' } }));
    await row('fr').locator('button').click();
    await a.locator('[data-language="fr"][data-state="downloaded"]').waitFor();

    await row('en').click();
    await a.waitForFunction(() => document.documentElement.lang === 'en');
    assert.equal((await a.locator('[data-time-format="12"] [data-time-sample]').textContent()).replace(/\s/g, ' '), '9:30 PM');
    await a.locator('.settings-reset').click();
    await a.waitForFunction(() => document.documentElement.lang === 'ru');
    await eventually(() => puts.at(-1)?.locale === 'ru', { message: 'locale ru sent' });
    await closeSettings(a);
  });

  it('media: device labels, the gaming preset, a test that restores mute and volumes, a refused camera', async () => {
    await openSection(a, 'media');
    await a.locator('.settings-media-tab').nth(1).click();
    await a.locator('#media-audio-input .settings-control--dropdown').nth(1).locator('button').click();
    await a.locator('[data-settings-dropdown-list] [role="option"]').nth(1).waitFor();
    const labels = await a.locator('[data-settings-dropdown-list] [role="option"]').allTextContents();
    await a.locator('#media-audio-input .settings-control--dropdown').nth(1).locator('button').click();
    assert.ok(labels.length >= 2 && labels.every((l) => l.trim().length > 0), labels.join(' | '));

    await chooseOption(a, 'media-audio-input', 'Пресеты', 'Геймерская гарнитура');
    await eventually(async () => (await a.evaluate(() => JSON.parse(localStorage.getItem('tuvimo_audio_settings') || '{}').input?.noiseSuppression)) === 'off');
    const input = await a.evaluate(() => JSON.parse(localStorage.getItem('tuvimo_audio_settings')).input);
    assert.deepEqual([input.autoGainControl, input.deviceId], ['off', null]);
    assert.match(await a.locator('#media-audio-input .settings-dropdown__value').first().textContent(), /^По умолчанию - /);

    await a.evaluate(async () => {
      const el = document.createElement('audio');
      el.id = 'page-audio';
      el.volume = 0.3;
      document.body.append(el);
      await window.__tuvimoCalls.setMuted(true);
    });
    await a.locator('[data-mic-test]').click();
    await a.locator('[data-mic-test]', { hasText: 'Стоп' }).waitFor();
    assert.equal(await a.evaluate(() => document.getElementById('page-audio').volume), 0);
    await a.locator('[data-mic-test]').click();
    await a.locator('[data-mic-test]', { hasText: 'Тест' }).waitFor();
    assert.deepEqual(await a.evaluate(() => [document.getElementById('page-audio').volume, window.__tuvimoCalls.state().muted]), [0.3, true]);

    await a.evaluate(() => {
      navigator.mediaDevices.getUserMedia = async () => {
        throw new DOMException('Permission denied', 'NotAllowedError');
      };
    });
    await a.locator('.settings-media-tab').nth(2).click();
    await a.locator('[data-camera-test]').click();
    assert.equal(await a.locator('[data-camera-error]').textContent(), 'Доступ к камере запрещён');
    await closeSettings(a);
  });

  it('the microphone card: granted through the fake prompt; refused in the other browser, "denied" with its first message', async () => {
    const card = (page) => page.locator('[data-section-id="media-audio-permission"]');
    await openSection(a, 'media');
    await a.locator('.settings-media-tab').nth(1).click();
    // The one-time request after sign-in was answered by the fake prompt; a request here agrees.
    // The card shows its request button until its first query answers, so read the state only
    // once it is known, and a button that goes away under the click (granted meanwhile) is fine.
    const granted = card(a).locator('.microphone-state[data-state="granted"]');
    await card(a).locator('.microphone-state:not([data-state="unknown"])').waitFor({ timeout: 10000 });
    if ((await granted.count()) === 0) {
      await card(a).locator('.microphone-request').click({ timeout: 5000 }).catch(async (e) => {
        if ((await granted.count()) === 0) throw e;
      });
    }
    await granted.waitFor({ timeout: 10000 });
    assert.equal(await card(a).locator('.microphone-request, .microphone-error').count(), 0);
    await closeSettings(a);

    // B's user refuses the microphone, as the system's question would be answered.
    const cdp = await b.context().newCDPSession(b);
    await cdp.send('Browser.setPermission', { permission: { name: 'microphone' }, setting: 'denied', origin: new URL(b.url()).origin });
    await openSection(b, 'media');
    await b.locator('.settings-media-tab').nth(1).click();
    await card(b).locator('.microphone-request').click();
    await card(b).locator('.microphone-state[data-state="denied"]').waitFor({ timeout: 10000 }).catch(async (e) => {
      throw new Error(`${e.message}: ${await card(b).evaluate((el) => el.outerHTML)}`);
    });
    assert.equal(await card(b).locator('.microphone-error').textContent(), 'Доступ к микрофону запрещён. Разрешите его в настройках системы и попробуйте снова.');
    assert.equal(await card(b).locator('.microphone-request').count(), 1, 'a retry is offered');
    await closeSettings(b);
  });
});
