// Chat backgrounds in Chromium against the reference server: a conversation shows its seeded
// pattern behind the messages; the conversation dialog stores the personal choice, sends the shared
// one and reads the channel again; personal "none" hides the background and the switch in the
// appearance section turns every background off; a shared background changed elsewhere (a
// conversation, a guild channel, a public) reaches the open chat without a reopen; the blur worker of a real browser blurs a JPEG and refuses an
// animated PNG.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, openChatChannel, signedInInEnglish } from './sign-in-steps.mjs';

const shell = '.chat-view';

describe('chat backgrounds', () => {
  let server;
  let client;
  let page;
  let channelId;
  let bobId;
  const ann = freshUser('bgann');
  const bob = freshUser('bgbob');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    await createAccount(server, ann);
    bobId = (await createAccount(server, bob)).user.id;
    page = await signedInInEnglish(client, server, ann);
    await page.locator('.chat-view').waitFor();
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), bobId);
    await page.locator('.chat-open').waitFor();
    channelId = await page.evaluate(() => window.__tuvimoChat.state().channelId);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('a conversation shows its own pattern; the dialog stores the personal choice, sends the shared one, then reads the channel', async () => {
    await page.locator(`${shell}.app-shell-with-background [data-chat-background-layer] .shell-background-pattern`).first().waitFor();
    // A fade may still hold the earlier layer for a moment.
    await eventually(async () => (await page.locator('.shell-background-pattern').count()) === 1, {
      message: 'one layer',
      timeout: 5000,
    }).catch(async (e) => {
      console.log(await page.locator('[data-chat-background-layer]').evaluate((el) => el.outerHTML.replace(/data:[^"]{60}[^"]*/g, 'data…')));
      throw e;
    });
    const mask = await page.locator('.shell-background-pattern').evaluate((el) => el.style.maskImage || el.style.webkitMaskImage);
    assert.match(mask, /^url\("data:image\/svg\+xml,/);

    const requests = [];
    const note = (request) => {
      if (new URL(request.url()).pathname === `/api/channels/${channelId}`) requests.push({ method: request.method(), body: request.postData() });
    };
    page.on('request', note);
    await page.locator('[data-conversation-settings]').click();
    const dialog = page.locator('[data-dm-settings-dialog]');
    await dialog.waitFor();
    const [mine, shared] = [dialog.locator('[data-chat-background-section]').nth(0), dialog.locator('[data-chat-background-section]').nth(1)];
    await mine.locator('input[value="none"]').check();
    // "custom" without an uploaded image goes out as "default".
    await shared.locator('input[value="custom"]').check();
    await dialog.locator('[data-dm-settings-save]').click();
    await dialog.getByText('Changes saved').waitFor();

    page.off('request', note);
    const patchAt = requests.findIndex((r) => r.method === 'PATCH');
    assert.ok(patchAt >= 0, JSON.stringify(requests.map((r) => r.method)));
    assert.deepEqual(JSON.parse(requests[patchAt].body), { chat_background: { type: 'default', image_url: null } });
    assert.ok(requests.slice(patchAt + 1).some((r) => r.method === 'GET'), `the channel is read again: ${JSON.stringify(requests)}`);
    const stored = await page.evaluate((id) => Object.entries(localStorage).find(([k]) => k.startsWith('tuvimo_dm_background_') && k.endsWith(`:${id}`))?.[1], channelId);
    assert.deepEqual(JSON.parse(stored), { type: 'none' });
    // Personal "none" hides the background.
    await eventually(async () => (await page.locator(`${shell}.app-shell-with-background`).count()) === 0, { message: 'no background' });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
  });

  it("a shared background changed elsewhere reaches the open chat without a reopen: the other participant, the channel managed from another device, or a public's owner", async () => {
    await page.evaluate((id) => {
      for (const key of Object.keys(localStorage)) if (key.startsWith('tuvimo_dm_background_') && key.endsWith(`:${id}`)) localStorage.removeItem(key);
      window.dispatchEvent(new Event('tuvimo_settings_changed'));
    }, channelId);
    await page.locator(`${shell}.app-shell-with-background`).waitFor();
    const bobToken = (await server.control.signIn(bob.email)).token;
    const annToken = (await server.control.signIn(ann.email)).token;
    const { guild } = await apiCall(server, 'POST', '/api/guilds', { token: annToken, body: { name: 'Walls' } });
    const wall = await apiCall(server, 'POST', '/api/channels', { token: annToken, body: { guild_id: guild.id, name: 'wall' } });
    const { public: pub } = await apiCall(server, 'POST', '/api/publics', { token: bobToken, body: { title: 'Bob walls' } });
    await apiCall(server, 'POST', `/api/publics/${pub.id}/subscribe`, { token: annToken, body: { notifications_enabled: true } });
    const channel = (id, token) => ({
      open: () => (id === channelId ? Promise.resolve() : openChatChannel(page, id)),
      change: (chat_background) => apiCall(server, 'PATCH', `/api/channels/${id}`, { token, body: { chat_background } }),
      stillOpen: () => page.evaluate((want) => window.__tuvimoChat.state().channelId === want, id),
    });
    const cases = [
      ['the conversation, changed by the other participant', channel(channelId, bobToken)],
      ['a guild channel, changed outside this page', channel(wall.id, annToken)],
      [
        'a public, changed by its owner',
        {
          // Open once the public's own record has come (its count of two followers), so that no
          // read begun before a change can answer after it.
          open: async () => {
            await page.evaluate((id) => window.__tuvimoPublics.open(id), pub.id);
            await page.getByTestId('public-subscribers').filter({ hasText: /^2 / }).waitFor();
          },
          change: (value) => apiCall(server, 'PATCH', `/api/publics/${pub.id}`, { token: bobToken, body: { default_chat_background: value } }),
          stillOpen: () => page.evaluate((want) => window.__tuvimoChat.state().publicId === want, pub.id),
        },
      ],
    ];
    for (const [name, chat] of cases) {
      await chat.open();
      await page.locator(`${shell}.app-shell-with-background`).waitFor();
      await chat.change({ type: 'none', image_url: null });
      await eventually(async () => (await page.locator(`${shell}.app-shell-with-background`).count()) === 0, { message: `${name}: background gone` });
      await chat.change({ type: 'default', image_url: null });
      await page.locator(`${shell}.app-shell-with-background [data-chat-background-layer] .shell-background-pattern`).first().waitFor();
      assert.ok(await chat.stillOpen(), `${name}: the same chat stayed open`);
    }
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), bobId);
    await page.waitForFunction((id) => window.__tuvimoChat.state().channelId === id, channelId);
  });

  it('the switch in the appearance section turns backgrounds off: no layer, no class', async () => {
    await page.locator(`${shell}.app-shell-with-background`).waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event('tuvimoOpenSettings')));
    await page.locator('.settings-nav__item[data-section="appearance"]').click();
    await page.locator('[role="switch"][aria-label="Show chat background"]').click();
    await page.locator('.settings-close').click();
    await eventually(async () => (await page.locator(`${shell}.app-shell-with-background, [data-chat-background-layer]`).count()) === 0, { message: 'backgrounds off' });
  });

  it('the blur worker blurs a JPEG into a small WebP and refuses an animated PNG', async () => {
    const answers = await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 1600;
      canvas.height = 1000;
      const g = canvas.getContext('2d');
      for (let i = 0; i < 40; i++) {
        g.fillStyle = `hsl(${i * 9}, 80%, 50%)`;
        g.fillRect((i % 8) * 200, Math.floor(i / 8) * 200, 200, 200);
      }
      const jpeg = canvas.toDataURL('image/jpeg', 0.9);
      const blurred = await window.__tuvimoBackgrounds.blur(jpeg, 8, { width: 1280, height: 768 });
      // A PNG whose acTL chunk comes before its image data.
      const png = await new Promise((ok) => canvas.toBlob(ok, 'image/png'));
      const bytes = new Uint8Array(await png.arrayBuffer());
      const actl = [0, 0, 0, 8, 0x61, 0x63, 0x54, 0x4c, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0];
      const animated = new Uint8Array([...bytes.subarray(0, 33), ...actl, ...bytes.subarray(33)]);
      const apng = URL.createObjectURL(new Blob([animated], { type: 'image/png' }));
      const refused = await window.__tuvimoBackgrounds.blur(apng, 8, { width: 1280, height: 768 });
      return { head: blurred?.slice(0, 23) ?? null, length: blurred?.length ?? 0, refused };
    });
    assert.equal(answers.head, 'data:image/webp;base64,');
    assert.ok(answers.length * 0.75 <= 1024 * 1024, `${answers.length} characters`);
    assert.equal(answers.refused, null);
  });
});
