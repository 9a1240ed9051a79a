// The emoji picker in the composer, in Russian: its keyword table loads only with the first
// search, Russian and English words both find an emoji, a pick goes into the field and the erase
// key takes it out again; a search with 2000 results draws 120, then 240 near the list's end; using
// a sticker moves its pack's tab to the front.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const keywordChunks = (page) => page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name.split('/').pop()).filter((n) => n.startsWith('_emoji-keywords-')));

describe('expression picker', () => {
  let server;
  let client;
  let page;
  let stickerPacks;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const { users } = await server.control.seedMessaging({ users: [ann, bob] });
    await server.control.seedMessaging({ chats: [{ user_ids: users }] });
    // Twenty emoji packs of 100 whose title is a search word, and two sticker packs.
    const { token } = await server.control.signIn(ann.email);
    const pack = async (title, kind, count) => {
      const made = (await apiCall(server, 'POST', '/api/expression-packs', { token, body: { title, kind } })).pack;
      await apiCall(server, 'POST', `/__test/expression-packs/${made.id}/items`, { body: { count, name: kind } });
      return made;
    };
    await Promise.all(Array.from({ length: 20 }, (_, i) => pack(`Zebra ${i + 1}`, 'emoji', 100)));
    stickerPacks = [await pack('Alpha stickers', 'sticker', 2), await pack('Beta stickers', 'sticker', 2)];
    page = await signedInWithHooks(client, server, ann);
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), users[1]);
    await page.locator('.chat-composer__input').waitFor();
  });

  const picker = () => page.locator('.expression-popover--composer');
  const openPicker = async () => {
    if (!(await picker().isVisible())) await page.getByRole('button', { name: 'Emoji', exact: true }).click();
    await picker().waitFor();
  };

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('loads the Russian table at the first search; "сердце" and "heart" both find ❤️', async () => {
    await page.getByRole('button', { name: 'Emoji' }).click();
    const picker = page.locator('.expression-popover--composer');
    await picker.locator('.expression-picker__item').first().waitFor();
    assert.deepEqual(await keywordChunks(page), [], 'no table before a search');
    await picker.locator('.expression-picker__search').fill('сердце');
    await picker.locator('[data-value="❤️"]').waitFor();
    const loaded = (await keywordChunks(page)).map((n) => n.split('-')[2]).sort();
    assert.deepEqual(loaded, ['en', 'ru']);
    await picker.locator('.expression-picker__search').fill('heart');
    await picker.locator('[data-value="❤️"]').waitFor();
    await picker.locator('.expression-picker__search').fill('серд zzz');
    await picker.getByText('Ничего не найдено').waitFor();
  });

  it('a pick goes into the field and moves to the recent tab; the erase key takes it out', async () => {
    const picker = page.locator('.expression-popover--composer');
    await picker.locator('.expression-picker__search').fill('heart');
    await picker.locator('[data-value="❤️"]').click();
    await page.locator('.chat-composer__input').filter({ hasText: '❤️' }).waitFor();
    if (!(await picker.isVisible())) await page.getByRole('button', { name: 'Emoji' }).click();
    await picker.locator('.expression-picker__search').fill('');
    await picker.locator('[data-tab="recent"]').click();
    assert.equal(await picker.locator('.expression-picker__item').first().getAttribute('data-value'), '❤️');
    await picker.locator('.expression-picker__erase').click();
    await page.waitForFunction(() => !document.querySelector('.chat-composer__input')?.textContent?.includes('❤'));
  });

  it('a search with 2000 results draws 120, then 240 once the list nears its end', async () => {
    await openPicker();
    await picker().locator('.expression-picker__search').fill('zebra');
    const items = picker().locator('.expression-picker__item');
    await picker().locator('.expression-picker__section-title', { hasText: 'Zebra 1' }).first().waitFor();
    assert.equal(await items.count(), 120);
    await picker().locator('.expression-picker__list').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await page.waitForFunction(() => document.querySelectorAll('.expression-popover--composer .expression-picker__item').length === 240);
    await picker().locator('.expression-picker__search').fill('');
  });

  it("using a sticker moves its pack's tab to the front", async () => {
    await openPicker();
    await picker().locator('.expression-picker__kinds button').nth(1).click();
    const keys = stickerPacks.map((p) => `http://127.0.0.1:${server.port}:${p.id}`);
    const order = () => picker().locator('.expression-picker__tab').evaluateAll((tabs) => tabs.map((t) => t.getAttribute('data-tab')));
    await picker().locator(`[data-tab="${keys[1]}"]`).waitFor();
    assert.deepEqual((await order()).filter((k) => keys.includes(k)), keys);
    await picker().locator(`[data-tab="${keys[1]}"]`).click();
    await picker().locator('.expression-picker__item').first().click();
    await openPicker();
    await picker().locator('.expression-picker__kinds button').nth(1).click();
    await picker().locator(`[data-tab="${keys[0]}"]`).waitFor();
    assert.deepEqual((await order()).filter((k) => keys.includes(k)), [keys[1], keys[0]]);
  });
});
