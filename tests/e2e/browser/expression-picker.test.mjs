// The emoji picker in the composer, in Russian: its keyword table loads only with the first
// search, Russian and English words both find an emoji, a pick goes into the field and the erase
// key takes it out again.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const keywordChunks = (page) => page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name.split('/').pop()).filter((n) => n.startsWith('_emoji-keywords-')));

describe('expression picker', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const { users } = await server.control.seedMessaging({ users: [ann, bob] });
    await server.control.seedMessaging({ chats: [{ user_ids: users }] });
    page = await signedInWithHooks(client, server, ann);
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), users[1]);
    await page.locator('.chat-composer__input').waitFor();
  });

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
});
