// The chat view over many chats and on coming back: a list of 300 chats draws only the rows near
// its viewport and reaches the oldest by scrolling, a preview names the user it mentions, a chat
// reopened returns to the message it showed, a chat whose sending the server refuses says so until
// it is allowed and the window refocused, the open chat opened again at a message only scrolls, a
// blurred window reports no viewed channel, and the viewing heartbeat beats every 15 s of the
// page's own clock.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, chooseHost, eventually, freshPage, freshUser, signedInWithHooks, signInWithPassword, waitSignedIn } from './sign-in-steps.mjs';

const CHATS = 300;
const row = (page, channelId) => page.locator(`.chat-side__item[data-channel-id="${channelId}"]`);
const openIs = (page, channelId) => page.waitForFunction((id) => window.__tuvimoChat?.state().channelId === id && !window.__tuvimoChat.state().loading, channelId);

describe('chat view over many chats and on return', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const vera = { ...freshUser('vera'), display_name: 'Вера Мирная' };
  let annId;
  let annToken;
  let chats;
  let history;

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const partners = [vera, ...Array.from({ length: CHATS - 1 }, (_, i) => freshUser(`p${i}`))];
    const seeded = await server.control.seedMessaging({ users: [ann, ...partners] });
    annId = seeded.users[0];
    const partnerIds = seeded.users.slice(1);
    chats = (await server.control.seedMessaging({ chats: partnerIds.map((id) => ({ user_ids: [annId, id] })) })).chats;
    const newest = Date.UTC(2026, 5, 1, 12);
    // A long history in the second chat, seeded first: older ids and times than its last message.
    await server.control.seedMessaging({
      generate: [{ channel_id: chats[1], count: 200, user_ids: [partnerIds[1]], start_at: new Date(newest - 100 * 86_400_000).toISOString(), step_ms: 60_000 }],
    });
    // One message per chat, each an hour older than the one before: chats[0] is the newest.
    await server.control.seedMessaging({
      messages: chats.map((channel_id, i) => ({
        channel_id,
        user_id: partnerIds[i],
        content: i === 0 ? `<@${partnerIds[0]}> это я, и ещё одна строка\nвторая` : `сообщение ${i}`,
        created_at: new Date(newest - i * 3_600_000).toISOString(),
      })),
    });
    history = chats[1];
    annToken = (await server.control.signIn(ann.email)).token;
    page = await signedInWithHooks(client, server, ann);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('300 chats draw only the rows in view plus 8 on each side; the oldest is reached by scrolling; a preview names who it mentions', async () => {
    await row(page, chats[0]).waitFor();
    const preview = row(page, chats[0]).locator('.user-item__preview');
    await eventually(async () => (await preview.textContent()) === '@Вера Мирная это я, и ещё одна строка', { message: 'the mention read by name, first line only' });
    const counts = () =>
      page.evaluate(() => {
        const list = document.querySelector('.user-list__rows');
        const drawn = list.querySelectorAll(':scope > li:not(.user-list__spacer)');
        const height = drawn[0].getBoundingClientRect().height;
        return { drawn: drawn.length, inView: Math.ceil(list.clientHeight / height) + 1, scrollable: list.scrollHeight > list.clientHeight + 1000 };
      });
    const first = await counts();
    assert.ok(first.scrollable, 'the rows scroll inside the list');
    assert.ok(first.drawn <= first.inView + 16, JSON.stringify(first));
    // Down in steps, as a wheel would, to the far end.
    await eventually(
      async () => {
        const done = await page.evaluate(() => {
          const list = document.querySelector('.user-list__rows');
          list.scrollTop += list.clientHeight;
          return list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
        });
        const now = await counts();
        assert.ok(now.drawn <= now.inView + 16, JSON.stringify(now));
        return done;
      },
      { timeout: 30000, message: 'the end of the list' },
    );
    const oldest = row(page, chats[CHATS - 1]);
    await oldest.waitFor();
    assert.equal(await row(page, chats[0]).count(), 0, 'the newest row is no longer drawn');
    await oldest.click();
    await openIs(page, chats[CHATS - 1]);
    await page.evaluate(() => (document.querySelector('.user-list__rows').scrollTop = 0));
    await row(page, chats[0]).waitFor();
  });

  it('a chat reopened returns to the message it showed, at the same place', async () => {
    await row(page, history).click();
    await openIs(page, history);
    const list = page.locator('.message-list');
    await page.waitForFunction(() => document.querySelectorAll('.message-list [data-message-id]').length > 10);
    // Up by a screen's worth, then the first message whose top is in view and its offset.
    await list.evaluate((el) => (el.scrollTop = Math.max(0, el.scrollTop - 700)));
    const anchorOf = () =>
      list.evaluate((el) => {
        const top = el.getBoundingClientRect().top;
        const m = [...el.querySelectorAll('[data-message-id]')].find((e) => e.getBoundingClientRect().top >= top);
        return m ? { id: m.getAttribute('data-message-id'), offset: m.getBoundingClientRect().top - top } : null;
      });
    let anchor = null;
    // Settled: the same message at the same place on two reads a frame apart.
    await eventually(async () => {
      const a = await anchorOf();
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const b = await anchorOf();
      anchor = b;
      return a && b && a.id === b.id && Math.abs(a.offset - b.offset) < 0.5;
    }, { message: 'a settled list' });

    await row(page, chats[2]).click();
    await openIs(page, chats[2]);
    await row(page, history).click();
    await openIs(page, history);
    await eventually(
      async () => {
        const offset = await list.evaluate((el, id) => {
          const m = el.querySelector(`[data-message-id="${id}"]`);
          return m ? m.getBoundingClientRect().top - el.getBoundingClientRect().top : null;
        }, anchor.id);
        return offset !== null && Math.abs(offset - anchor.offset) <= 2;
      },
      { message: `message ${anchor.id} back ${Math.round(anchor.offset)} px from the top` },
    );
  });

  it('a chat whose sending is refused says so and sends nothing until allowed and the window refocused', async () => {
    const chat = chats[3];
    const status = page.locator('.chat-composer__status', { hasText: 'В этом чате вам нельзя отправлять сообщения.' });
    const input = page.locator('.chat-composer__input');
    await server.control.setMessagingSettings({ refused_sends: [chat] });
    try {
      await row(page, chat).click();
      await openIs(page, chat);
      await status.waitFor();
      assert.equal(await input.count(), 0, 'no composer while refused');
      await server.control.setMessagingSettings({ refused_sends: [] });
      assert.equal(await status.count(), 1, 'still refused until the rights are read again');
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await input.waitFor();
      await input.click();
      await page.keyboard.type('теперь можно');
      await eventually(async () => (await input.textContent())?.includes('теперь можно'), { message: 'the typed text in the composer' });
      await page.keyboard.press('Enter');
      // A two-core machine under load can take well over 15 s to carry the send through.
      await eventually(async () => {
        const answer = await apiCall(server, 'GET', `/api/channels/${chat}/messages?limit=5`, { token: annToken });
        return (answer?.messages ?? []).some((m) => m.user_id === annId && m.content === 'теперь можно');
      }, { timeout: 30000, message: 'the message stored once allowed' });
    } finally {
      await server.control.setMessagingSettings({ refused_sends: [] });
    }
  });

  it('opening the open chat again at a loaded message only scrolls to it', async () => {
    await row(page, history).click();
    await openIs(page, history);
    const list = page.locator('.message-list');
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    const { generation, target } = await page.evaluate(() => {
      const s = window.__tuvimoChat.state();
      return { generation: s.generation, target: s.messages[0].id };
    });
    const reads = async () => (await server.control.requests({ path: `/api/channels/${history}/messages` })).filter((r) => r.method === 'GET').length;
    const before = await reads();
    await page.evaluate(([c, t]) => window.__tuvimoChat.openChannel(c, t), [history, target]);
    await page.waitForFunction((id) => {
      const el = document.querySelector(`.message-list [data-message-id="${id}"]`);
      const box = document.querySelector('.message-list').getBoundingClientRect();
      const r = el?.getBoundingClientRect();
      return !!r && r.bottom > box.top && r.top < box.bottom;
    }, target);
    assert.equal(await page.evaluate(() => window.__tuvimoChat.state().generation), generation, 'the chat was not opened anew');
    assert.equal(await reads(), before, 'no history asked');
  });

  it('a blurred window reports no viewed channel within a second, and the chat again on focus', async () => {
    const viewed = async () => {
      const own = (await server.control.sockets()).filter((s) => s.user_id === annId).sort((a, b) => String(b.opened_at).localeCompare(String(a.opened_at)));
      return own[0]?.viewed_channel_id;
    };
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await eventually(async () => (await viewed()) === history, { message: 'the open chat reported' });
    await page.evaluate(() => {
      document.hasFocus = () => false;
      window.dispatchEvent(new Event('blur'));
    });
    try {
      await eventually(async () => (await viewed()) === null, { timeout: 1000, message: 'null once blurred' });
    } finally {
      await page.evaluate(() => {
        delete document.hasFocus;
        window.dispatchEvent(new Event('focus'));
      });
    }
    await eventually(async () => (await viewed()) === history, { message: 'the chat again once focused' });
  });

  // Last: it replaces the shared page with one on a controlled clock.
  it('45 s on the page clock add three viewing frames', async () => {
    const timed = await freshPage(client);
    await timed.clock.install();
    await timed.addInitScript(() => {
      window.__tuvimoE2E = true;
    });
    await chooseHost(timed, client, server);
    await signInWithPassword(timed, ann);
    await waitSignedIn(timed);
    await row(timed, chats[2]).click();
    await openIs(timed, chats[2]);
    const frames = async () => {
      const own = (await server.control.sockets()).filter((s) => s.user_id === annId).sort((a, b) => String(b.opened_at).localeCompare(String(a.opened_at)));
      return own[0]?.received.filter((type) => type === 'notification-view').length ?? 0;
    };
    await eventually(async () => (await frames()) > 0, { message: 'the first viewing frame' });
    // Nothing else moves the view now: every further frame is a beat.
    let before = await frames();
    await eventually(async () => {
      const settled = await frames();
      const same = settled === before;
      before = settled;
      return same;
    }, { interval: 500, message: 'no frames in flight' });
    await timed.clock.runFor(45_000);
    await eventually(async () => (await frames()) >= before + 3, { message: 'three beats' });
    assert.equal(await frames(), before + 3);
  });
});
