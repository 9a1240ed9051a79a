// The sign-in screen in a browser against the reference server: host picker, registration with the
// e-mail code, unverified sign-in, password reset, closed registration and failed mail delivery.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { WEB_DIST, startClient, waitForSelector } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, chooseHost, createAccount, eventually, freshPage, freshUser, hostLabel, signInWithPassword, waitSignedIn } from './sign-in-steps.mjs';

const ru = {
  verifyTitle: 'Подтвердите почту',
  verificationPending: 'Письмо с кодом отправлено. Проверьте почту, в том числе папку «Спам».',
  changeEmail: 'Изменить почту',
  resetCodeSent: 'Код для сброса пароля отправлен на почту.',
  resetSuccess: 'Пароль изменён. Войдите с новым паролем.',
};

describe('sign-in screen', () => {
  let client;
  let server;
  let closed;

  before(async () => {
    assert.ok(existsSync(join(WEB_DIST, 'index.html')), 'build the web client first (cd web && npm run build)');
    [server, closed, client] = await Promise.all([
      startReferenceServer({ quiet: true }),
      startReferenceServer({ quiet: true, registrationClosed: true }),
      startClient(),
    ]);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop(), closed?.stop()]);
  });

  const text = (page, selector) => page.locator(selector).first().textContent();

  it('a typed address goes through the candidates; nothing answers, then the server does', async () => {
    const page = await freshPage(client);
    await page.goto(`${client.baseUrl}/`);
    await waitForSelector(page, '.host-pill__change');
    await page.locator('.host-pill__change').click();
    await page.locator('#hostAddress').fill('not a host');
    await page.locator('.host-picker__form button[type="submit"]').click();
    await page.waitForFunction(() => document.querySelector('.host-picker .auth-error')?.textContent === 'Неверный адрес хоста');
    await page.locator('#hostAddress').fill('127.0.0.1:1');
    await page.locator('.host-picker__form button[type="submit"]').click();
    await page.waitForFunction(() => /^Не удалось подключиться к хосту 127\.0\.0\.1:1: /.test(document.querySelector('.host-picker .auth-error')?.textContent ?? ''));
    await page.locator('#hostAddress').fill(hostLabel(server));
    await page.locator('.host-picker__form button[type="submit"]').click();
    await page.waitForFunction((label) => document.querySelector('.host-pill__endpoint')?.textContent === label, hostLabel(server));
    assert.equal(await text(page, '.host-pill__name'), 'Tuvimo Local');
    const stored = await page.evaluate(() => ({
      selected: JSON.parse(localStorage.getItem('tuvimo.selectedHost')),
      recent: JSON.parse(localStorage.getItem('tuvimo.recentHosts')),
    }));
    assert.equal(stored.selected.api_base_url, server.baseUrl);
    assert.ok(stored.selected.public_key);
    assert.deepEqual(stored.recent.map((h) => h.hostname), [hostLabel(server)]);
    // The recent host is offered (and marked last used) the next time the picker opens.
    await page.locator('.host-pill__change').click();
    await waitForSelector(page, '.host-picker__recent .host-entry__badge');
    assert.equal(await text(page, '.host-picker__recent .host-entry__badge'), 'Последний');
    await page.close();
  });

  it('registration: the code from the mail signs in, the language reaches the profile', async () => {
    const page = await freshPage(client);
    const who = freshUser('reg');
    await chooseHost(page, client, server);
    await page.getByRole('tab', { name: 'Регистрация' }).click();
    await page.locator('#email').fill(who.email);
    await page.locator('#username').fill(`${who.username.toUpperCase()}!`);
    assert.equal(await page.locator('#username').inputValue(), who.username);
    await page.locator('#password').fill(who.password);
    assert.equal(await page.locator('.auth-submit').isDisabled(), true, 'no consent, no submit');
    await page.locator('#accept-terms').check();
    await page.locator('.auth-submit').click();
    await page.waitForFunction((title) => document.querySelector('.auth-heading h2')?.textContent === title, ru.verifyTitle);
    assert.equal(await text(page, '.auth-notice'), ru.verificationPending);
    assert.equal(await page.getByRole('button', { name: ru.changeEmail }).count(), 1);
    assert.equal(await page.locator('#verificationEmail').inputValue(), who.email);

    const code = await server.control.latestCode(who.email);
    await page.locator('#verificationCode').fill(`${code.slice(0, 3)}-${code.slice(3)}9`);
    assert.equal(await page.locator('#verificationCode').inputValue(), code, 'only six digits stay');
    await page.locator('.auth-submit').click();
    await waitSignedIn(page);
    const { token } = await server.control.signIn(who.email);
    const profile = await apiCall(server, 'GET', '/api/profile', { token });
    assert.equal(profile.user.locale, 'ru');
    await page.close();
  });

  it('an unverified account signing in is sent to verification without the change-address button', async () => {
    const page = await freshPage(client);
    const who = freshUser('unverified');
    await apiCall(server, 'POST', '/api/register', { body: who });
    await chooseHost(page, client, server);
    await signInWithPassword(page, { ...who, password: 'wrong password 1' });
    await page.waitForFunction(() => document.querySelector('.auth-error')?.textContent === 'Invalid email or password');
    await signInWithPassword(page, who);
    await page.waitForFunction((title) => document.querySelector('.auth-heading h2')?.textContent === title, ru.verifyTitle);
    assert.equal(await page.getByRole('button', { name: ru.changeEmail }).count(), 0);
    const mailed = async () => (await server.control.outbox({ to: who.email, kind: 'verify-email' })).length;
    const before = await mailed();
    await page.getByRole('button', { name: 'Отправить код ещё раз' }).click();
    await eventually(async () => (await mailed()) !== before, { message: 'the new code mailed' });
    assert.equal(await mailed(), before + 1);
    await page.locator('#verificationCode').fill(await server.control.latestCode(who.email));
    await page.locator('.auth-submit').click();
    await waitSignedIn(page);
    assert.equal(await page.evaluate(() => localStorage.getItem('tuvimo.welcomePending')), null, 'a sign-in never marks the welcome');
    assert.equal(await page.locator('.welcome-dialog').count(), 0);
    await page.close();
  });

  it('password reset with an empty reset address uses the sign-in address', async () => {
    const page = await freshPage(client);
    const who = await createAccount(server, freshUser('reset'));
    await chooseHost(page, client, server);
    await page.locator('#email').fill(who.email);
    await page.getByRole('button', { name: 'Забыли пароль?' }).click();
    assert.equal(await page.locator('#resetEmail').inputValue(), who.email);
    await page.locator('#resetEmail').fill('');
    await page.locator('.auth-submit').click();
    await page.waitForFunction((notice) => document.querySelector('.auth-notice')?.textContent === notice, ru.resetCodeSent);
    const code = await server.control.latestCode(who.email, 'password-reset');
    await page.locator('#resetCode').fill(code);
    await page.locator('#resetPassword').fill('a brand new password');
    await page.locator('.auth-submit').click();
    await page.waitForFunction((notice) => document.querySelector('.auth-notice')?.textContent === notice, ru.resetSuccess);
    assert.equal(await page.locator('#password').count(), 1, 'back on the sign-in form');
    await signInWithPassword(page, { ...who, password: 'a brand new password' });
    await waitSignedIn(page);
    await page.close();
  });

  it('a host with closed registration disables the register tab and leaves registration mode', async () => {
    const page = await freshPage(client);
    await chooseHost(page, client, server);
    await page.getByRole('tab', { name: 'Регистрация' }).click();
    await waitForSelector(page, '#username');
    await chooseHost(page, client, closed, null);
    await page.waitForFunction(() => document.querySelector('#username') === null);
    const tab = page.getByRole('tab', { name: 'Регистрация' });
    assert.equal(await tab.isDisabled(), true);
    assert.equal(await tab.getAttribute('title'), 'Регистрация на этом хосте закрыта');
    assert.equal(await text(page, '.auth-closed-note'), 'Регистрация закрыта. Аккаунт может создать администратор хоста.');
    await page.close();
  });

  it('a failed mail delivery replaces the pending notice by the reason', async () => {
    const page = await freshPage(client);
    const who = freshUser('mailfail');
    await server.control.setMailFailure('Mailbox does not exist');
    try {
      await chooseHost(page, client, server);
      await page.getByRole('tab', { name: 'Регистрация' }).click();
      await page.locator('#email').fill(who.email);
      await page.locator('#username').fill(who.username);
      await page.locator('#password').fill(who.password);
      await page.locator('#accept-terms').check();
      await page.locator('.auth-submit').click();
      await page.waitForFunction(() => document.querySelector('.auth-error')?.textContent === 'Mailbox does not exist', null, { timeout: 12000 });
      assert.equal(await page.locator('.auth-notice').count(), 0);
    } finally {
      await server.control.setMailFailure(null);
    }
    await page.close();
  });
});
