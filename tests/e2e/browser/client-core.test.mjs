// The built web client in Chromium: default language, language switch, theme across a reload,
// unknown routes and the bridge's platform detection.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REPO_ROOT, WEB_DIST, startClient, waitForSelector } from '../lib/browser.mjs';

function dictionary(language) {
  return JSON.parse(readFileSync(join(REPO_ROOT, 'web', 'src', 'locales', `${language}.json`), 'utf8'));
}

const ru = dictionary('ru');
const en = dictionary('en');

describe('web client core in a browser', () => {
  let client;
  const shellRequests = [];

  before(async () => {
    assert.ok(existsSync(join(WEB_DIST, 'index.html')), 'build the web client first (cd web && npm run build)');
    client = await startClient();
    client.context.on('request', (request) => {
      if (/\/assets\/native-[\w-]+\.js$/.test(request.url())) {
        shellRequests.push(request.url());
      }
    });
  });

  after(async () => {
    await client?.close();
  });

  it('boots in Russian by default and switches to English without a reload', async () => {
    const page = await client.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => {
      if (/Content Security Policy/i.test(m.text())) errors.push(m.text());
    });
    await page.goto(`${client.baseUrl}/`);
    const title = page.locator('label[for="email"]');
    await waitForSelector(page, 'label[for="email"]');
    assert.equal(await title.textContent(), ru.auth.email);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ru');

    await page.evaluate(() => {
      window.__notReloaded = true;
    });
    await page.getByRole('button', { name: 'Switch to English' }).click();
    await page.waitForFunction((text) => document.querySelector('label[for="email"]')?.textContent === text, en.auth.email);
    assert.equal(await page.evaluate(() => window.__notReloaded), true);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');

    // A change made in another document reaches this one through the storage event.
    const other = await client.newPage();
    await other.goto(`${client.baseUrl}/#/x/y`);
    await other.evaluate(() => {
      const s = JSON.parse(localStorage.getItem('tuvimo_settings'));
      localStorage.setItem('tuvimo_settings', JSON.stringify({ ...s, language: 'ru' }));
    });
    await page.waitForFunction((text) => document.querySelector('label[for="email"]')?.textContent === text, ru.auth.email);
    await other.close();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps the theme across a reload and paints the first frame in its colours', async () => {
    const page = await client.newPage();
    await page.goto(`${client.baseUrl}/`);
    await waitForSelector(page, '.login-card');
    await page.evaluate(() => {
      const s = JSON.parse(localStorage.getItem('tuvimo_settings') || '{}');
      localStorage.setItem('tuvimo_settings', JSON.stringify({ ...s, theme: 'light' }));
    });
    await page.reload();
    await waitForSelector(page, '.login-card');
    const after = await page.evaluate(() => ({
      bg: document.documentElement.style.getPropertyValue('--bg-primary'),
      classes: [...document.documentElement.classList],
      palette: JSON.parse(localStorage.getItem('tuvimo.bootPalette')),
    }));
    assert.equal(after.bg, '#F4F5F8');
    assert.ok(after.classes.includes('theme-light'));
    assert.deepEqual(after.palette, { background: '#F4F5F8', foreground: '#1E2329', scheme: 'light' });

    // The boot palette script alone (before any module) picks the stored light palette.
    await page.route('**/assets/index-*.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' }));
    await page.reload();
    const boot = await page.evaluate(() => ({
      bg: document.documentElement.style.getPropertyValue('--boot-bg'),
      scheme: document.documentElement.style.colorScheme,
      overlay: getComputedStyle(document.querySelector('.tuvimo-startup--initial')).backgroundColor,
    }));
    assert.deepEqual(boot, { bg: '#F4F5F8', scheme: 'light', overlay: 'rgb(244, 245, 248)' });
    await page.unroute('**/assets/index-*.js');
    await page.evaluate(() => localStorage.clear());
    await page.close();
  });

  it('an unknown route while signed out shows only the background', async () => {
    const page = await client.newPage();
    await page.goto(`${client.baseUrl}/#/some/where`);
    await page.locator('.tuvimo-app-root').waitFor({ state: 'attached' });
    assert.equal(await page.locator('.tuvimo-app-root').evaluate((el) => el.childElementCount), 0);
    assert.equal(await page.locator('[data-placeholder]').count(), 0);
    await page.goto(`${client.baseUrl}/#/invite/AbC`);
    await waitForSelector(page, '.invite-page');
    await page.close();
  });

  it('the bridge detects "Web" and never loads the shell interface', async () => {
    const page = await client.newPage();
    await page.goto(`${client.baseUrl}/`);
    await waitForSelector(page, '.login-card');
    const state = await page.evaluate(() => ({
      internals: '__TUVIMO_INTERNALS__' in window,
      desktop: document.documentElement.classList.contains('desktop-shell'),
      transparency: document.documentElement.classList.contains('opaque-interface'),
    }));
    assert.deepEqual(state, { internals: false, desktop: false, transparency: true });
    // A wide window is "Web"; only a narrow browser window takes the mobile-web path.
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('mobile-web')), false);
    await page.setViewportSize({ width: 500, height: 800 });
    await page.reload();
    await waitForSelector(page, '.login-card');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('mobile-web')), true);
    assert.deepEqual(shellRequests, []);
    await page.close();
  });
});
