// The settings dialog's account and security section against the reference server, in English:
// the sessions card (its blocks open or closed by count, signing out the others, signing out this
// device), the password reset by a mailed code that keeps this device signed in, and the account
// deletion dialog in its three states (owned servers, another home host, ready) with its Enter
// rule. Also: a taken username's error from the server, every opening starting the media section
// on its activity tab, and the native header of the Android app's phone layout.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { ANDROID_USER_AGENT, startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, openSettingsDialog, signedInInEnglish } from './sign-in-steps.mjs';

const dialog = '[data-tuvimo-settings-dialog="open"]';

describe('settings: account and security', () => {
  let server;
  let client;
  let page;
  let token;
  const ann = freshUser('acct');

  const openAccount = async () => {
    await openSettingsDialog(page);
    await page.locator('.settings-nav__item[data-section="account-security"]').click();
    await page.locator('#account-sessions .settings-session').first().waitFor();
  };
  const closeSettings = async () => {
    await page.locator(`${dialog} .settings-close`).click();
    await page.locator('.settings-dialog').waitFor({ state: 'detached' });
  };
  const sessions = () => page.locator('#account-sessions');
  const activeBlock = () => sessions().locator('details[data-block="active"]');
  const isOpen = (locator) => locator.evaluate((el) => el.open);

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    await createAccount(server, ann);
    page = await signedInInEnglish(client, server, ann);
    // The page's own session; the test's calls use one of their own, ended by the first case.
    ({ token } = await server.control.signIn(ann.email));
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('sessions: up to three active show open with this device open; four show closed; signing out the others leaves this one', async () => {
    const active = async () => (await apiCall(server, 'GET', '/api/sessions', { token })).sessions.filter((x) => x.is_active).length;
    const count = await active();
    assert.ok(count >= 2 && count <= 3, `${count} sessions to start with`);
    await openAccount();
    // The page's and the test's sessions: open, the current entry open, the others' button shown.
    await eventually(async () => (await activeBlock().locator('summary').first().textContent()).includes(`(${count})`));
    assert.equal(await isOpen(activeBlock()), true);
    const current = activeBlock().locator('.settings-session', { has: page.locator('.settings-badge', { hasText: 'This device' }) });
    assert.equal(await isOpen(current), true);
    await sessions().getByRole('button', { name: 'Sign out other sessions' }).waitFor();
    while ((await active()) < 4) await server.control.signIn(ann.email);
    await sessions().getByRole('button', { name: 'Refresh' }).click();
    await eventually(async () => (await activeBlock().locator('summary').first().textContent()).includes('(4)'));
    assert.equal(await isOpen(activeBlock()), false, 'four active sessions: the block starts closed');

    await sessions().getByRole('button', { name: 'Sign out other sessions' }).click();
    await eventually(async () => (await activeBlock().locator('summary').first().textContent()).includes('(1)'));
    assert.equal(await isOpen(activeBlock()), true);
    assert.equal(await sessions().getByRole('button', { name: 'Sign out other sessions' }).count(), 0, 'only this device: no button for the others');
    const history = sessions().locator('details[data-block="ended"]');
    assert.match(await history.locator('summary').first().textContent(), /Sign-in history \(3\)/);
    assert.equal(await isOpen(history), false);
    await assert.rejects(apiCall(server, 'GET', '/api/profile', { token }), /401/);
    await closeSettings();
  });

  it('a reset through the mailed code keeps this device signed in and says so in the normal form; other sessions end', async () => {
    const other = (await server.control.signIn(ann.email)).token;
    await openAccount();
    const card = page.locator('#account-password');
    await card.getByRole('button', { name: 'I forgot my current password' }).click();
    await card.getByRole('button', { name: 'Send code to email' }).click();
    await card.locator('[role="status"]', { hasText: 'Code sent. Check your email.' }).waitFor();
    const code = await server.control.latestCode(ann.email, 'password-reset');
    await card.getByPlaceholder('6-digit code').fill(`${code.slice(0, 3)} ${code.slice(3)}`);
    assert.equal(await card.getByPlaceholder('6-digit code').inputValue(), code);
    const fresh = card.locator('input[autocomplete="new-password"]');
    await fresh.nth(0).fill('reset horse 3');
    await fresh.nth(1).fill('reset horse 4');
    await card.getByRole('button', { name: 'Change password' }).click();
    await card.locator('[role="alert"]', { hasText: 'Passwords do not match' }).waitFor();
    await fresh.nth(1).fill('reset horse 3');
    await card.getByRole('button', { name: 'Change password' }).click();
    // Back in the normal form, with the success text, and still signed in.
    await card.locator('[role="status"]', { hasText: 'Password changed successfully' }).waitFor();
    await card.locator('input[autocomplete="current-password"]').waitFor();
    ann.password = 'reset horse 3';
    await assert.rejects(apiCall(server, 'GET', '/api/profile', { token: other }), /401/);
    await closeSettings();
    await page.reload();
    await page.locator('.user-panel').waitFor();
    assert.equal(await page.locator('.login-screen').count(), 0);
  });

  it('deletion: owned servers offer only Cancel and Check again; another home host only Cancel; then Enter deletes only when ticked with a password', async () => {
    ({ token } = await server.control.signIn(ann.email));
    const { guild } = await apiCall(server, 'POST', '/api/guilds', { token, body: { name: 'Ann guild' } });
    await openAccount();
    await page.getByRole('button', { name: 'Continue to deletion' }).click();
    const box = page.getByRole('dialog', { name: 'Delete account' });
    await box.locator('.settings-delete-owners li', { hasText: 'Server · Ann guild' }).waitFor();
    assert.deepEqual(await box.locator('.settings-delete-buttons button').allTextContents(), ['Cancel', 'Check again']);
    assert.equal(await box.locator('input[type="password"]').count(), 0);

    // Handed over elsewhere: checked again, the form appears.
    await apiCall(server, 'DELETE', `/api/guilds/${guild.id}`, { token });
    await box.getByRole('button', { name: 'Check again' }).click();
    const password = box.locator('input[type="password"]');
    await password.waitFor();
    assert.equal(await box.locator('.settings-delete-owners').count(), 0);
    const submit = box.locator('.settings-delete-buttons .settings-button-danger');
    assert.equal(await submit.isDisabled(), true);
    await server.control.clearRequests();
    await password.fill('wrong password');
    await password.press('Enter');
    assert.equal(await submit.isDisabled(), true, 'not ticked: still disabled');
    await box.getByLabel('I understand that this account cannot be restored').check();
    await password.fill('');
    await password.press('Enter');
    assert.equal((await server.control.requests({ path: '/api/account/delete' })).length, 0, 'Enter sent nothing while not ready');
    // Ready: Enter submits; the wrong password is refused, the field emptied, the tick kept.
    await password.fill('wrong password');
    assert.equal(await submit.isDisabled(), false);
    await password.press('Enter');
    await box.locator('[role="alert"]', { hasText: 'Incorrect password' }).waitFor();
    assert.equal(await password.inputValue(), '');
    assert.equal(await box.getByLabel('I understand that this account cannot be restored').isChecked(), true);
    // Escape closes this dialog only; a reopening starts empty.
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });
    assert.equal(await page.locator(dialog).count(), 1);

    await server.control.breakRoute({
      path: '/api/account/deletion',
      method: 'GET',
      status: 200,
      body: { can_delete: false, username: ann.username, home_host: 'home.example', owners: [], unavailable_hosts: [] },
      times: 1,
    });
    await page.getByRole('button', { name: 'Continue to deletion' }).click();
    await box.locator('strong', { hasText: 'home.example' }).waitFor();
    assert.deepEqual(await box.locator('.settings-delete-buttons button').allTextContents(), ['Cancel']);
    await box.getByRole('button', { name: 'Cancel' }).click();
    await box.waitFor({ state: 'detached' });
    await closeSettings();
  });

  it("a username someone else holds: the server's text shows, the dialog stays open with the input kept", async () => {
    const bob = await createAccount(server, freshUser('acctbob'));
    await openSettingsDialog(page);
    const field = page.locator('input[name="username"]');
    await field.fill(bob.username);
    await page.locator(`${dialog} .settings-close`).click();
    await page.locator('.settings-error-banner', { hasText: 'This username is already taken' }).waitFor();
    assert.equal(await field.inputValue(), bob.username);
    await field.fill(ann.username);
    await page.locator(`${dialog} .settings-close`).click();
    await page.locator('.settings-dialog').waitFor({ state: 'detached' });
  });

  it('every opening shows the media section on its activity tab', async () => {
    await openSettingsDialog(page);
    await page.locator('.settings-nav__item[data-section="media"]').click();
    const tab = (name) => page.locator('.settings-media-tab', { hasText: name });
    await tab('Audio').click();
    await page.locator('.settings-media-tab.is-active', { hasText: 'Audio' }).waitFor();
    await closeSettings();
    await openSettingsDialog(page);
    await page.locator('.settings-nav__item[data-section="media"]').click();
    await page.locator('.settings-media-tab.is-active', { hasText: 'Activity' }).waitFor();
    await closeSettings();
  });

  it('in the Android app: the native header titles the list and the page, its search closes first, its back goes back then closes', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    const cdp = await page.context().newCDPSession(page);
    try {
      await cdp.send('Emulation.setUserAgentOverride', { userAgent: ANDROID_USER_AGENT });
      // The app's bridge object: its presence is what tells the client it runs in the app.
      await page.evaluate(() => (window.__TUVIMO__ = {}));
      await openSettingsDialog(page);
      const header = page.locator('.android-settings-header');
      const title = header.locator('.android-settings-title');
      await header.waitFor();
      assert.equal(await title.textContent(), 'Settings');
      const listed = await page.locator('.settings-nav__item').evaluateAll((items) => items.map((i) => i.getAttribute('data-section')));
      assert.ok(listed.includes('privacy') && !listed.includes('desktop') && !listed.includes('spellcheck'), listed.join());
      await page.locator('.settings-nav__item[data-section="privacy"]').click();
      await eventually(async () => (await title.textContent()) === 'Privacy');
      assert.equal(await page.locator('.settings-scroll-header').count(), 0, 'no sticky page header under the native one');

      const search = header.getByRole('button', { name: 'Search' });
      await search.click();
      assert.equal(await search.getAttribute('aria-expanded'), 'true');
      await header.locator('.settings-search-field input').waitFor();
      await header.getByRole('button', { name: 'Back' }).click();
      await eventually(async () => (await search.getAttribute('aria-expanded')) === 'false');
      assert.equal(await title.textContent(), 'Privacy', 'back closed the search only');
      await header.getByRole('button', { name: 'Back' }).click();
      await eventually(async () => (await title.textContent()) === 'Settings');
      await header.getByRole('button', { name: 'Back' }).click();
      await page.locator('.settings-dialog').waitFor({ state: 'detached' });
    } finally {
      await page.evaluate(() => delete window.__TUVIMO__);
      await cdp.send('Emulation.setUserAgentOverride', { userAgent: '' }).catch(() => {});
      await cdp.detach().catch(() => {});
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  it('signing out this device from the list leads to the sign-in screen', async () => {
    await openAccount();
    const current = activeBlock().locator('.settings-session', { has: page.locator('.settings-badge', { hasText: 'This device' }) });
    if (!(await isOpen(activeBlock()))) await activeBlock().locator('summary').first().click();
    await current.getByRole('button', { name: 'Sign out' }).click();
    await page.locator('#email').waitFor({ timeout: 15000 });
    assert.equal(await page.locator('.settings-dialog').count(), 0);
  });
});
