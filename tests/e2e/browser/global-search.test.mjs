// The global search against two reference servers: A, the user's home, lists B in its catalogue.
// Typing fast makes one request; the recent queries belong to one account; a guild of B found
// with the federation flag joins through A, its new session is checked on B, and the client moves
// to B with that guild, unless B's profile answer names no user.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { createAccount, eventually, freshUser, guildOn, hostLabel, selectedBase, signInWithPassword, signedInWithHooks, waitSignedIn, signOutThroughSettings } from './sign-in-steps.mjs';

const overlay = (page) => page.locator('.global-search-overlay');
const input = (page) => overlay(page).locator('[data-testid="global-search-input"]');
const searches = async (server) => (await server.control.requests({ path: '/api/search' })).filter((r) => r.method === 'GET');
const joins = async (server) => (await server.control.requests({ path: '/api/federation/join-guild' })).filter((r) => r.method === 'POST').map((r) => r.status);
const profileChecks = async (server) => (await server.control.requests({ path: '/api/profile' })).filter((r) => r.method === 'GET');

async function openSearch(page) {
  await page.locator('[data-testid="global-search-button"]').first().click();
  await input(page).waitFor();
}

describe('global search', () => {
  let a;
  let b;
  let client;
  let page;
  let first;
  let second;

  before(async () => {
    [a, b, client] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true }), startClient()]);
    await a.control.setCatalog([{ hostname: hostLabel(b), login: hostLabel(b), display_name: 'Хост Б', api_base_url: b.baseUrl }]);
    [first, second] = await Promise.all([createAccount(a, freshUser('seeker')), createAccount(a, freshUser('other'))]);
    await guildOn(b, { name: 'Дальний сад', slug: 'far_garden_search' });
    page = await signedInWithHooks(client, a, first);
  });

  after(async () => {
    await Promise.all([client?.close(), a?.stop(), b?.stop()]);
  });

  it('typing fast makes one request, and the window title names the search while it is open', async () => {
    await openSearch(page);
    assert.equal(await page.title(), 'Поиск - Tuvimo');
    await a.control.clearRequests();
    // Five keystrokes in one task: no pause between them can reach the search's, however loaded the machine.
    await input(page).evaluate((el) => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      for (const text of ['k', 'ko', 'kot', 'koti', 'kotik']) {
        setValue.call(el, text);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }
    });
    // A failed search shows its error instead of the hint: the failure then says what it was.
    const alert = overlay(page).locator('[role="alert"]');
    await overlay(page).locator('.global-search__hint', { hasText: 'Ничего не найдено' }).or(alert).waitFor();
    assert.deepEqual(await alert.allTextContents(), []);
    assert.deepEqual((await searches(a)).map((r) => new URLSearchParams(r.query).get('q')), ['kotik']);
    await page.keyboard.press('Escape');
    await overlay(page).waitFor({ state: 'detached' });
    assert.notEqual(await page.title(), 'Поиск - Tuvimo');
    await openSearch(page);
    assert.deepEqual(await overlay(page).locator('.global-search__recent-item').allTextContents(), ['kotik']);
    await page.keyboard.press('Escape');
  });

  it("a second account on the same device sees none of the first one's recent searches", async () => {
    await signOutThroughSettings(page);
    await signInWithPassword(page, second);
    await waitSignedIn(page);
    await openSearch(page);
    await overlay(page).locator('.global-search__hint', { hasText: 'Введите запрос для поиска' }).waitFor();
    assert.equal(await overlay(page).locator('.global-search__recent-item').count(), 0);
    // The first account's entry is still on the device, under its own key.
    const kept = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes('global-search:recent')).map((k) => localStorage.getItem(k)));
    assert.deepEqual(kept, ['["kotik"]']);
  });

  it('a guild of the other host whose profile answer names no user shows the connection error and enters nothing', async () => {
    await overlay(page).locator('[data-testid="global-search-federation"]').check();
    await input(page).fill('far_garden');
    const result = overlay(page).locator('[data-section="guilds"] button[data-slug="far_garden_search"]');
    await result.waitFor();
    await b.control.breakRoute({ path: '/api/profile', method: 'GET', status: 200, body: { profile: {} }, times: 1 });
    await Promise.all([a.control.clearRequests(), b.control.clearRequests()]);
    await result.click();
    await overlay(page).locator('[role="alert"]', { hasText: /^Не удалось подключиться к хосту .+/ }).waitFor();
    assert.equal(await selectedBase(page), a.baseUrl);
    assert.deepEqual(await joins(a), [200]);
    assert.equal((await profileChecks(b)).length, 1);
    await b.control.clearBreaks();
  });

  it('picked again, it joins through the home host, the token is checked on the other host, and the client opens it there', async () => {
    await Promise.all([a.control.clearRequests(), b.control.clearRequests()]);
    await overlay(page).locator('[data-section="guilds"] button[data-slug="far_garden_search"]').click();
    await eventually(async () => (await selectedBase(page)) === b.baseUrl, { message: 'the switch to B' });
    await page.locator('.guild-rail__guild.is-selected[aria-label="Дальний сад"]').waitFor();
    assert.deepEqual(await joins(a), [200]);
    const checks = await profileChecks(b);
    assert.ok(checks.length >= 1 && checks[0].status === 200 && checks[0].auth === 'valid', JSON.stringify(checks));
    const guilds = await eventually(async () => (await b.control.requests({ path: '/api/guilds' })).find((r) => r.auth === 'valid'), { message: "B's guild list asked" });
    assert.equal(guilds.user_id, checks[0].user_id);
  });
});
