// The settings dialog against the reference server at 1280×800 and 390×844: every opening starts
// on profile; Escape and the close button save once; the scroll-linked header; drop-downs follow
// their button; search opens a marked card; the profile, privacy and account edge cases on the
// wire; what once went wrong (a failed image save, a failed block list, passwords after close,
// save before a password change, the save error atop any section); hosts in developer mode.
// The about section's problem report has its own file, settings-about.test.mjs.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, openSettingsDialog, signedInInEnglish } from './sign-in-steps.mjs';

const dialog = '[data-tuvimo-settings-dialog="open"]';

async function openSettings(page) {
  await openSettingsDialog(page);
  await page.locator('input[name="username"]').waitFor();
}

async function closeSettings(page) {
  await page.locator(`${dialog} .settings-close`).click();
  await page.locator('.settings-dialog').waitFor({ state: 'detached' });
}

const nav = (page, id) => page.locator(`.settings-nav__item[data-section="${id}"]`).click();

/** Records the JSON bodies the page sends to a path. */
function recordBodies(page, method, pathEnd) {
  const bodies = [];
  page.on('request', (request) => {
    if (request.method() === method && new URL(request.url()).pathname === pathEnd) bodies.push(JSON.parse(request.postData() || 'null'));
  });
  return bodies;
}

describe('settings dialog', () => {
  let server;
  let client;
  let page;
  let profilePuts;
  let token;
  const ann = freshUser('sann');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    await createAccount(server, ann);
    ({ token } = await server.control.signIn(ann.email));
    page = await signedInInEnglish(client, server, ann);
    profilePuts = recordBodies(page, 'PUT', '/api/profile');
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('opens from the user panel on profile; Escape and a double click on close make one PUT', async () => {
    await page.locator('.user-panel__settings').click();
    await page.locator(dialog).waitFor();
    assert.equal(await page.locator('.settings-nav__item.is-active').getAttribute('data-section'), 'profile');
    // No edit, no request.
    await closeSettings(page);
    assert.equal(profilePuts.length, 0);

    await openSettings(page);
    await page.locator('input[name="display_name"]').fill('Ann Settings');
    await server.control.breakRoute({ path: '/api/profile', method: 'PUT', delayMs: 400, times: 1 });
    await server.control.clearRequests();
    await page.keyboard.press('Escape');
    await page.locator(`${dialog} .settings-close`).dblclick().catch(() => {});
    await page.locator('.settings-dialog').waitFor({ state: 'detached' });
    assert.equal(profilePuts.length, 1, JSON.stringify(profilePuts));
    assert.equal(profilePuts[0].display_name, 'Ann Settings');
    assert.equal('username' in profilePuts[0], false);
    const puts = (await server.control.requests({ path: '/api/profile' })).filter((r) => r.method === 'PUT');
    assert.equal(puts.length, 1);
  });

  it('every opening starts on profile with no search and no mark; search opens a marked card', async () => {
    await openSettings(page);
    const search = page.locator(`${dialog} .settings-search-field input`);
    await search.fill('blocked');
    await page.locator('.settings-search-result[data-entry-id="privacy-blocked"]').click();
    await page.locator('#privacy-blocked.is-highlighted').waitFor();
    // The search empties as the marked card opens, not necessarily in the same frame.
    await page.waitForFunction((selector) => document.querySelector(selector)?.value === '', `${dialog} .settings-search-field input`);
    await search.fill('theme');
    await closeSettings(page);
    await openSettings(page);
    assert.equal(await page.locator('.settings-nav__item.is-active').getAttribute('data-section'), 'profile');
    assert.equal(await page.locator(`${dialog} .settings-search-field input`).inputValue(), '');
    assert.equal(await page.locator('.is-highlighted').count(), 0);
    await closeSettings(page);
  });

  it('40 px of scroll give progress 0.5, 80 px collapse the header, a section change resets it', async () => {
    await openSettings(page);
    const scroll = (y) => page.evaluate((top) => {
      const el = document.querySelector('[data-settings-content]');
      el.scrollTop = top;
      el.dispatchEvent(new Event('scroll'));
    }, y);
    const root = page.locator('.settings-dialog');
    await scroll(40);
    await eventually(async () => (await root.evaluate((el) => el.style.getPropertyValue('--settings-scroll-progress'))) === '0.5000');
    await scroll(80);
    await eventually(async () => (await root.getAttribute('data-settings-scroll-collapsed')) === 'true');
    await nav(page, 'privacy');
    await eventually(async () => (await root.evaluate((el) => el.style.getPropertyValue('--settings-scroll-progress'))) === '0.0000');
    assert.equal(await root.getAttribute('data-settings-scroll-collapsed'), null);
    await closeSettings(page);
  });

  it('privacy: values go out as chosen, an open drop-down follows its button, blocks load once', async () => {
    const [bob] = [freshUser('sbob')];
    const bobUser = await createAccount(server, bob);
    await apiCall(server, 'POST', '/api/blocks', { token, body: { user_id: bobUser.user.id } });
    profilePuts.length = 0;
    let loads = 0;
    const countLoads = (request) => {
      if (request.method() === 'GET' && new URL(request.url()).pathname === '/api/blocks') loads += 1;
    };
    page.on('request', countLoads);
    await openSettings(page);
    await nav(page, 'privacy');
    await page.locator('.settings-blocked-row', { hasText: bob.username }).waitFor();
    const button = page.locator('#privacy-dm .settings-dropdown__button');
    await button.click();
    const list = page.locator('[data-settings-dropdown-list]');
    const before = await list.boundingBox();
    await page.evaluate(() => {
      const el = document.querySelector('[data-settings-content]');
      el.scrollTop += 30;
      el.dispatchEvent(new Event('scroll'));
    });
    await eventually(async () => Math.abs((await list.boundingBox()).y - ((await button.boundingBox()).y + (await button.boundingBox()).height + 4)) < 1.5);
    assert.notEqual((await list.boundingBox()).y, before.y);
    await list.getByRole('option', { name: 'No one' }).click();
    await page.locator('#privacy-search .settings-dropdown__button').first().click();
    await page.locator('[data-settings-dropdown-list]').getByRole('option', { name: 'Nobody' }).click();
    await nav(page, 'profile');
    await nav(page, 'privacy');
    await page.locator('.settings-blocked-row').first().getByRole('button', { name: 'Unblock' }).click();
    await page.locator('.settings-empty-box', { hasText: 'Block list is empty.' }).waitFor();
    page.off('request', countLoads);
    assert.equal(loads, 1);
    await closeSettings(page);
    assert.equal(profilePuts.length, 1);
    assert.equal(profilePuts[0].privacy_dm, 'noone');
    assert.equal(profilePuts[0].privacy_search, 'nobody');
  });

  it('profile: a cleared name sends null, two characters are refused without a request, case-only renames send no username', async () => {
    profilePuts.length = 0;
    await openSettings(page);
    await page.locator('input[name="username"]').fill('Ab');
    assert.equal(await page.locator('input[name="username"]').inputValue(), 'ab');
    await page.locator(`${dialog} .settings-close`).click();
    await page.locator('.settings-error-banner', { hasText: 'Minimum 3 characters' }).waitFor();
    assert.equal(profilePuts.length, 0);
    await page.locator('input[name="username"]').fill('ann_new.Ё');
    assert.equal(await page.locator('input[name="username"]').inputValue(), 'ann_new');
    await page.locator('input[name="display_name"]').fill('');
    await closeSettings(page);
    assert.equal(profilePuts.length, 1);
    assert.equal(profilePuts[0].username, 'ann_new');
    assert.equal(profilePuts[0].display_name, null);
    await openSettings(page);
    await page.locator('.profile-settings-name', { hasText: 'ann_new' }).waitFor();
    await closeSettings(page);
  });

  it('a failed image save marks the form, so the close sends the avatar again', async () => {
    profilePuts.length = 0;
    await openSettings(page);
    await server.control.breakRoute({ path: '/api/profile', method: 'PUT', status: 500, body: { error: 'Storage is down' }, times: 1 });
    await page.locator('.profile-uploader--avatar input[type=file]').setInputFiles({
      name: 'a.png',
      mimeType: 'image/png',
      buffer: Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'),
    });
    // The avatar is framed in the crop editor first; what goes up is its 512 × 512 PNG.
    const editor = page.getByTestId('crop-editor');
    await editor.locator('.crop-editor__frame').waitFor();
    // Escape does not close the dialog from under the editor.
    await page.keyboard.press('Escape');
    // The English window's editor reads in English.
    await editor.getByRole('button', { name: 'Send', exact: true }).click();
    await page.locator('.settings-error-banner', { hasText: 'Storage is down' }).waitFor();
    assert.equal(await editor.count(), 0);
    assert.equal(await page.locator(dialog).count(), 1);
    await closeSettings(page);
    assert.equal(profilePuts.length, 2);
    assert.ok(profilePuts[1].avatar_url, JSON.stringify(profilePuts[1]));
    const answer = await apiCall(server, 'GET', '/api/profile', { token });
    assert.equal(answer.profile.avatar_url, profilePuts[1].avatar_url);
    const stored = await page.evaluate(async (url) => {
      const blob = await (await fetch(url)).blob();
      const bitmap = await createImageBitmap(blob);
      return { type: blob.type, width: bitmap.width, height: bitmap.height };
    }, new URL(answer.profile.avatar_url, `http://127.0.0.1:${server.port}`).href);
    assert.deepEqual(stored, { type: 'image/png', width: 512, height: 512 });
  });

  it('a failed block list says so and offers a retry', async () => {
    const rule = await server.control.breakRoute({ path: '/api/blocks', method: 'GET', status: 500, times: 1 });
    await openSettings(page);
    await nav(page, 'privacy');
    await page.locator('#privacy-blocked [role="alert"]', { hasText: 'Failed to load' }).waitFor();
    assert.equal(await page.locator('#privacy-blocked', { hasText: 'Block list is empty.' }).count(), 0);
    await page.locator('#privacy-blocked').getByRole('button', { name: 'Retry' }).click();
    await page.locator('#privacy-blocked .settings-empty-box', { hasText: 'Block list is empty.' }).waitFor();
    void rule;
    await closeSettings(page);
  });

  it('account: e-mail change with the mailed code; passwords are gone after close and reopen', async () => {
    await openSettings(page);
    await nav(page, 'account-security');
    const email = `${ann.username}_2@example.test`;
    await page.getByRole('textbox', { name: 'New email' }).fill(email);
    await page.getByRole('button', { name: 'Send code' }).click();
    await page.locator('#account-email [role="status"]', { hasText: 'Email change code sent' }).waitFor();
    const code = await server.control.latestCode(email, 'email-change');
    await page.getByRole('textbox', { name: 'Code from email' }).fill(`${code.slice(0, 3)} - ${code.slice(3)}`);
    await page.getByRole('button', { name: 'Confirm change' }).click();
    await page.locator('#account-email [role="status"]', { hasText: 'Email updated' }).waitFor();
    assert.match(await page.locator('.settings-masked-email').textContent(), /^\S{3}\*{7}st$/);
    ann.email = email;

    await page.locator('#account-password input[autocomplete="current-password"]').fill('wrong password');
    await page.locator('#account-password input[autocomplete="new-password"]').nth(0).fill('new horse 2');
    await page.locator('#account-password input[autocomplete="new-password"]').nth(1).fill('new horse 2');
    await page.getByRole('button', { name: 'Change password' }).click();
    await page.locator('#account-password [role="alert"]').waitFor();
    assert.equal(await page.locator('#account-password input[autocomplete="current-password"]').inputValue(), 'wrong password');
    await closeSettings(page);
    await openSettings(page);
    await nav(page, 'account-security');
    for (const field of await page.locator('#account-password input[type=password]').all()) assert.equal(await field.inputValue(), '');
    await closeSettings(page);
  });

  it('hosts is listed only in developer mode, #/settings/hosts opens it, and its close leads to experimental', async () => {
    await openSettings(page);
    assert.equal(await page.locator('.settings-nav__item[data-section="hosts"]').count(), 0);
    await nav(page, 'experimental');
    await page.locator('#experimental-flags [role="switch"]').click();
    await page.locator('.experimental-features li').nth(2).waitFor();
    await page.locator('.settings-nav__item[data-section="hosts"]').waitFor();
    await closeSettings(page);
    await page.evaluate(() => {
      location.hash = '#/settings/hosts';
    });
    await page.locator('.settings-nav__item.is-active[data-section="hosts"]').waitFor();
    await page.locator('.host-setup').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.settings-nav__item.is-active[data-section="experimental"]').waitFor();
    await page.locator('#experimental-flags [role="switch"]').click();
    await eventually(async () => (await page.locator('.settings-nav__item[data-section="hosts"]').count()) === 0);
    await closeSettings(page);
    assert.equal(await page.evaluate(() => location.hash), '#/');
  });

  it('on a phone: the section list first, Escape goes back to it, a second Escape closes', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    try {
      await page.evaluate(() => window.dispatchEvent(new Event('tuvimoOpenSettings')));
      await page.locator(`${dialog} .settings-nav--mobile`).waitFor();
      await page.locator('.settings-nav__item[data-section="privacy"]').click();
      await page.locator('#privacy-dm').waitFor();
      await page.keyboard.press('Escape');
      await page.locator('.settings-nav--mobile').waitFor();
      await page.keyboard.press('Escape');
      await page.locator('.settings-dialog').waitFor({ state: 'detached' });
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  it('a password change saves a changed form first; its failure shows atop the open section and stops the change', async () => {
    profilePuts.length = 0;
    await openSettings(page);
    await nav(page, 'privacy');
    await page.locator('#privacy-calls .settings-dropdown__button').click();
    await page.locator('[data-settings-dropdown-list]').getByRole('option', { name: 'Friends only' }).click();
    await nav(page, 'account-security');
    await server.control.clearRequests();
    await server.control.breakRoute({ path: '/api/profile', method: 'PUT', status: 500, body: { error: 'Profile store is down' }, times: 1 });
    await page.locator('#account-password input[autocomplete="current-password"]').fill(ann.password);
    await page.locator('#account-password input[autocomplete="new-password"]').nth(0).fill('new horse 2');
    await page.locator('#account-password input[autocomplete="new-password"]').nth(1).fill('new horse 2');
    await page.getByRole('button', { name: 'Change password' }).click();
    await page.locator('[data-settings-save-error]', { hasText: 'Profile store is down' }).waitFor();
    assert.equal((await server.control.requests({ path: '/api/password-change' })).length, 0);
    // Again: the form is written, then the password changes and the client signs out.
    await page.getByRole('button', { name: 'Change password' }).click();
    await page.locator('#email').waitFor({ timeout: 15000 });
    assert.equal(profilePuts.at(-1).privacy_call, 'friends');
    const answer = await apiCall(server, 'GET', '/api/profile', { token: (await server.control.signIn(ann.email)).token });
    assert.equal(answer.profile.privacy_call, 'friends');
    ann.password = 'new horse 2';
  });
});
