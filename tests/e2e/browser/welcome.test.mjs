// The first-run welcome after registration, and its layout across the viewport breakpoints.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient, waitForSelector } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { chooseHost, freshPage, freshUser, waitSignedIn } from './sign-in-steps.mjs';

describe('first-run welcome', () => {
  let client;
  let server;

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true, noVerification: true }), startClient()]);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  async function register(page) {
    const who = freshUser('welcome');
    await chooseHost(page, client, server);
    await page.getByRole('tab', { name: 'Регистрация' }).click();
    await page.locator('#email').fill(who.email);
    await page.locator('#username').fill(who.username);
    await page.locator('#password').fill(who.password);
    await page.locator('#accept-terms').check();
    await page.locator('.auth-submit').click();
    await waitSignedIn(page);
  }

  it('shows once after an account was created', async () => {
    const page = await freshPage(client);
    await register(page);
    await waitForSelector(page, '[role="dialog"][aria-labelledby="welcome-title"]');
    assert.equal(await page.locator('#welcome-title').textContent(), 'Добро пожаловать в Tuvimo 🎉');
    assert.equal(await page.evaluate(() => document.getElementById('root').hasAttribute('inert')), true);
    await page.keyboard.press('Escape');
    await page.locator('.welcome-dialog').waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.getElementById('root').hasAttribute('inert')), false);
    await page.reload();
    await waitSignedIn(page);
    await page.waitForTimeout(1500);
    assert.equal(await page.locator('.welcome-dialog').count(), 0, 'the welcome shows once');
    await page.close();
  });

  it('has six entries in two columns on wide windows and four in one column from 1024 px down', async () => {
    const page = await freshPage(client);
    await register(page);
    await page.locator('.welcome-start').click();
    const rows = [
      // width, entries, columns
      [1440, 6, 2],
      [1025, 6, 2],
      [1024, 4, 1],
      [769, 4, 1],
      [768, 4, 1],
      [481, 4, 1],
      [480, 4, 1],
      [360, 4, 1],
    ];
    const seen = [];
    for (const [width] of rows) {
      await page.setViewportSize({ width, height: 900 });
      await page.evaluate(() => localStorage.setItem('tuvimo.welcomePending', '1'));
      await page.reload();
      await waitForSelector(page, '.welcome-dialog');
      seen.push(
        await page.evaluate((w) => {
          const list = document.querySelector('.welcome-entries');
          const columns = getComputedStyle(list).gridTemplateColumns.split(' ').length;
          return [w, list.children.length, columns];
        }, width),
      );
      await page.locator('.welcome-start').click();
    }
    assert.deepEqual(seen, rows);
    await page.close();
  });
});
