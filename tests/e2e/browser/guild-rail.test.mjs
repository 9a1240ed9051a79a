// The guild rail end to end, one account with three guilds through the reference server: a drag
// reorders it for good (the device keeps the order, the server gets it for other devices), and
// the gestures: a small mouse move is a click, a touch hold opens the guild's menu, a drag held at
// the rail's edge scrolls it; the direct-messages button switches the mode both ways.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, centre, createAccount, drag, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const railNames = (page) => page.locator('.guild-rail__list .guild-rail__guild').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
const railButton = (page, name) => page.locator(`.guild-rail__guild[aria-label="${name}"]`);
const selectedGuild = (page) => page.locator('.guild-rail__guild.is-selected').getAttribute('aria-label');
const railIs = async (page, names, message) => {
  let shown;
  await eventually(async () => JSON.stringify((shown = await railNames(page))) === JSON.stringify(names), { message }).catch((e) => {
    throw new Error(`${e.message}; the rail shows ${JSON.stringify(shown)}`);
  });
};

describe('guild rail', () => {
  let server;
  let client;
  let owner;
  let token;
  let page;
  const guilds = {};

  before(async () => {
    // Whatever started is kept, so that the after hook closes it even when the other start failed.
    const started = await Promise.allSettled([startReferenceServer({ quiet: true }), startClient()]);
    [server, client] = started.map((s) => (s.status === 'fulfilled' ? s.value : null));
    const failed = started.find((s) => s.status === 'rejected');
    if (failed) throw failed.reason;
    owner = await createAccount(server, freshUser('rail'));
    ({ token } = await server.control.signIn(owner.email));
    for (const name of ['Альфа', 'Бета', 'Гамма']) guilds[name] = (await apiCall(server, 'POST', '/api/guilds', { token, body: { name } })).guild;
    page = await signedInWithHooks(client, server, owner);
    await railIs(page, ['Альфа', 'Бета', 'Гамма'], 'the rail in the server order');
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('a drag from first to third survives a reload, and a fresh profile of the account follows it', async () => {
    // Released beside the rail, over the channel list: the drag still ends, at the third place.
    const third = await centre(railButton(page, 'Гамма'));
    await drag(page, await centre(railButton(page, 'Альфа')), { x: third.x + 150, y: third.y });
    const moved = ['Бета', 'Гамма', 'Альфа'];
    await railIs(page, moved, 'the rail shows the new order');
    assert.equal(await page.locator('.guild-rail__item.is-dragging').count(), 0, 'the drag has ended');
    const order = moved.map((name) => guilds[name].id);
    await eventually(async () => JSON.stringify((await apiCall(server, 'GET', '/api/me/preferences', { token })).guild_order) === JSON.stringify(order), {
      message: 'the server has the order',
    });
    const saves = (await server.control.requests({ path: '/api/me/preferences' })).filter((r) => r.method === 'PATCH');
    assert.ok(saves.length >= 1 && saves.every((r) => r.status === 200));

    await page.reload();
    await railIs(page, moved, 'the order after a reload');

    // The same browser on an emptied profile: nothing stored, the order comes from the server.
    page = await signedInWithHooks(client, server, owner);
    await railIs(page, moved, 'the fresh profile follows the order');
  });

  it('a 5 px mouse move is still a click; a 400 ms touch hold opens the menu without selecting', async () => {
    // A fresh profile opens whichever guild came first while its preferences were still loading.
    const open = await eventually(() => selectedGuild(page), { message: 'a guild is open' });
    const [clickOn, holdOn] = ['Бета', 'Гамма', 'Альфа'].filter((name) => name !== open);
    const target = await centre(railButton(page, clickOn));
    await drag(page, target, { x: target.x + 3, y: target.y + 4 });
    await eventually(async () => (await selectedGuild(page)) === clickOn, { message: 'the 5 px press selected the guild' });

    const at = await centre(railButton(page, holdOn));
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: Math.round(at.x), y: Math.round(at.y), id: 1 }] });
    // The hold itself is the input: the finger rests 400 ms before it lifts.
    await new Promise((r) => setTimeout(r, 400));
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await cdp.detach();
    const menu = page.locator('[data-menu-panel]');
    await menu.waitFor();
    assert.ok(await menu.locator('[data-menu-item-id="delete-guild"]').count(), "the owner's guild menu");
    assert.equal(await selectedGuild(page), clickOn, 'the hold did not select');
    assert.deepEqual(await railNames(page), ['Бета', 'Гамма', 'Альфа'], 'nor move anything');
  });

  it('the direct-messages button switches to direct messages, leaving the guild channel, and, pressed again, back to the first guild', async () => {
    await page.keyboard.press('Escape');
    await page.locator('[data-menu-panel]').waitFor({ state: 'detached' });
    await eventually(async () => page.evaluate(() => window.__tuvimoChat.state().guildId !== null && window.__tuvimoChat.state().channelId !== null), { message: 'a guild channel open' });
    const dm = page.locator('.guild-rail__dm');
    await dm.click();
    await page.locator('.guild-rail__dm.is-active').waitFor();
    await page.locator('.guild-rail__guild.is-selected').waitFor({ state: 'detached' });
    // No direct chat was open before: the guild's channel goes, not left on view beside the list.
    await eventually(async () => page.evaluate(() => window.__tuvimoChat.state().channelId === null), { message: 'the guild channel left' });
    assert.equal(await page.locator('.message-list [data-message-id]').count(), 0, 'none of its messages shown');
    await dm.click();
    const [first] = await railNames(page);
    await eventually(async () => (await selectedGuild(page)) === first, { message: 'the first guild of the rail opens' });
    assert.equal(await page.locator('.guild-rail__dm.is-active').count(), 0);
  });

  it('a drag resting at the bottom edge keeps scrolling the rail, and the drop counts the scrolled distance', async () => {
    for (let i = 1; i <= 14; i++) await apiCall(server, 'POST', '/api/guilds', { token, body: { name: `Зал ${String(i).padStart(2, '0')}` } });
    const rail = page.locator('.guild-rail__list');
    await eventually(async () => (await railNames(page)).length === 17, { message: 'the new guilds are on the rail' });
    const room = await rail.evaluate((el) => el.scrollHeight - el.clientHeight);
    assert.ok(room > 56, `the rail overflows (${room} px)`);
    assert.equal(await rail.evaluate((el) => el.scrollTop), 0);

    const [name] = await railNames(page);
    const from = await centre(railButton(page, name));
    const box = await rail.boundingBox();
    const restY = box.y + box.height - 10;
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x, restY, { steps: 8 });
    // The pointer rests: only the frames can scroll the rail now, to its end.
    await eventually(() => rail.evaluate((el) => el.scrollTop >= el.scrollHeight - el.clientHeight - 1), { message: 'the rail scrolled to its end' });
    await page.mouse.up();
    await page.locator('.guild-rail__item.is-dragging').waitFor({ state: 'detached' });
    const withoutScroll = Math.round((restY - from.y) / 56);
    const landed = await eventually(async () => {
      const at = (await railNames(page)).indexOf(name);
      return at > 0 ? at : null;
    }, { message: 'the guild moved' });
    assert.ok(landed > withoutScroll, `the drop at ${landed} counts the scroll (the pointer alone reached ${withoutScroll})`);
  });
});
