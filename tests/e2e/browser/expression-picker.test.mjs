// The emoji picker in the composer, in Russian: its keyword table loads only with the first
// search, Russian and English words both find an emoji, a pick goes into the field and the erase
// key takes it out again; a search with 2000 results draws 120, then 240 near the list's end; using
// a sticker moves its pack's tab to the front; in an 800 × 600 window the floating panel stays
// inside from a trigger, or the reaction bar's chip, in each corner.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const keywordChunks = (page) => page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name.split('/').pop()).filter((n) => n.startsWith('_emoji-keywords-')));

describe('expression picker', () => {
  let server;
  let client;
  let page;
  let stickerPacks;
  let users;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    ({ users } = await server.control.seedMessaging({ users: [ann, bob] }));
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
    if (!(await picker().isVisible())) await page.locator('.message-composer__picker').getByRole('button', { name: 'Эмодзи', exact: true }).first().click();
    await picker().waitFor();
  };

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('loads the Russian table at the first search; "сердце" and "heart" both find ❤️', async () => {
    await page.locator('.message-composer__picker').getByRole('button', { name: 'Эмодзи', exact: true }).first().click();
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
    if (!(await picker.isVisible())) await page.locator('.message-composer__picker').getByRole('button', { name: 'Эмодзи', exact: true }).first().click();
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

  it("a picked sticker is sent to the chat; using it moves its pack's tab to the front", async () => {
    await openPicker();
    await picker().locator('.expression-picker__kinds button').nth(1).click();
    const keys = stickerPacks.map((p) => `http://127.0.0.1:${server.port}:${p.id}`);
    const order = () => picker().locator('.expression-picker__tab').evaluateAll((tabs) => tabs.map((t) => t.getAttribute('data-tab')));
    await picker().locator(`[data-tab="${keys[1]}"]`).waitFor();
    assert.deepEqual((await order()).filter((k) => keys.includes(k)), keys);
    await picker().locator(`[data-tab="${keys[1]}"]`).click();
    await picker().locator('.expression-picker__item').first().click();
    // The sticker goes as its own message, confirmed by the server and drawn as a sticker.
    await page.waitForFunction(
      () => [...document.querySelectorAll('.message-list .message-sticker-only')].some((el) => Number(el.closest('[data-message-id]')?.getAttribute('data-message-id')) > 0),
      null,
      { timeout: 15000 },
    );
    await openPicker();
    await picker().locator('.expression-picker__kinds button').nth(1).click();
    await picker().locator(`[data-tab="${keys[0]}"]`).waitFor();
    assert.deepEqual((await order()).filter((k) => keys.includes(k)), [keys[1], keys[0]]);
  });

  it('in an 800 × 600 window the panel stays inside from a trigger or a reaction chip in each corner', async () => {
    await page.setViewportSize({ width: 800, height: 600 });
    // A message of Ann's with Bob's reaction gives the reaction bar and its "+" chip.
    await page.locator('.chat-composer__input').click();
    await page.keyboard.type('corners');
    await page.keyboard.press('Enter');
    const target = await eventually(() => page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0 && m.content === 'corners').at(-1)?.id), { message: 'the sent message' });
    const bobToken = (await server.control.signIn(bob.email)).token;
    await apiCall(server, 'POST', `/api/messages/${target}/reactions`, { token: bobToken, body: { emoji: '👍' } });
    const chip = page.locator(`.message-list [data-message-id="${target}"] .message-reaction-add`).first();
    await chip.waitFor();
    // The status emoji of the own profile window is a picker with its own trigger.
    await page.evaluate((id) => window.__tuvimoPeople.openUserProfile({ userId: id }), users[0]);
    await page.locator('[data-testid="profile-window"] .profile-custom__show').click();
    const trigger = page.locator('#profile-status-emoji');
    await trigger.waitFor();

    /** Moves an element (by a relative offset, whatever holds it) so that it sits 4 px from the corner. */
    const moveTo = (locator, corner) =>
      locator.evaluate((el, c) => {
        Object.assign(el.style, { position: 'relative', left: '0px', top: '0px', zIndex: '10000' });
        const r = el.getBoundingClientRect();
        const x = c.endsWith('right') ? innerWidth - 4 - r.width : 4;
        const y = c.startsWith('bottom') ? innerHeight - 4 - r.height : 4;
        Object.assign(el.style, { left: `${x - r.left}px`, top: `${y - r.top}px` });
        const moved = el.getBoundingClientRect();
        return { left: moved.left, top: moved.top, width: moved.width, height: moved.height };
      }, corner);
    const panelBox = () =>
      page.waitForFunction(() => {
        const panel = document.querySelector('.emoji-picker-panel');
        const picker = panel?.querySelector('.expression-picker');
        if (!panel || !picker?.querySelector('.expression-picker__item')) return null;
        const box = (e) => {
          const r = e.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        };
        const arrow = panel.querySelector('.emoji-picker-panel__arrow');
        return { panel: box(panel), picker: box(picker), arrow: arrow ? box(arrow) : null, side: [...panel.classList].find((c) => c.startsWith('emoji-picker-panel--')) };
      }).then((h) => h.jsonValue());
    const inside = (what, r) =>
      assert.ok(r.left >= 8 - 0.5 && r.top >= 8 - 0.5 && r.right <= 800 - 8 + 0.5 && r.bottom <= 600 - 8 + 0.5, `${what}: ${JSON.stringify(r)}`);

    for (const corner of ['top-left', 'top-right', 'bottom-left', 'bottom-right']) {
      const t = await moveTo(trigger, corner);
      await trigger.evaluate((el) => el.click());
      const shown = await panelBox();
      inside(`status panel from the ${corner}`, shown.panel);
      inside(`status picker from the ${corner}`, shown.picker);
      assert.equal(shown.side, corner.startsWith('top') ? 'emoji-picker-panel--below' : 'emoji-picker-panel--above', corner);
      // The arrow points at the trigger's centre unless that is nearer a corner than it may go.
      const centre = t.left + t.width / 2;
      const arrowCentre = (shown.arrow.left + shown.arrow.right) / 2;
      const limit = { low: shown.panel.left + 22 + 6, high: shown.panel.right - 22 - 6 };
      assert.ok(Math.abs(arrowCentre - Math.min(limit.high, Math.max(limit.low, centre))) <= 1, `arrow at ${arrowCentre}, trigger centre ${centre}`);
      await trigger.evaluate((el) => el.click());
      await page.locator('.emoji-picker-panel').waitFor({ state: 'detached' });
    }
    await page.locator('[data-testid="profile-window"]').getByRole('button', { name: 'Закрыть' }).click();
    await page.locator('[data-testid="profile-window"]').waitFor({ state: 'detached' });

    for (const corner of ['top-left', 'top-right', 'bottom-left', 'bottom-right']) {
      await moveTo(chip, corner);
      await chip.evaluate((el) => el.click());
      const shown = await panelBox();
      inside(`reaction panel from the ${corner}`, shown.panel);
      inside(`reaction picker from the ${corner}`, shown.picker);
      // A press outside closes it again.
      await page.evaluate(() => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
      await page.locator('.emoji-picker-panel').waitFor({ state: 'detached' });
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });
});
