// The virtualized message list in Chromium against the reference server, with a conversation of
// 2,000 messages: it opens at its end and stays there, loads older pages at the top without moving
// what is in view (with the browser's overflow anchoring and without it), follows a live message
// only when at the end and stays there when the last message grows, jumps to a quoted message and
// lets a wheel turn cancel a jump; and in a small chat the markup: link previews, code copying,
// spoilers and @everyone.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, chooseHost, eventually, freshPage, freshUser, signInWithPassword, waitSignedIn } from './sign-in-steps.mjs';
import { listGeometry, prependOnce as prependOnceInPage } from '../lib/message-list-steps.mjs';

const frames = (page, n) => page.evaluate((count) => new Promise((done) => {
  let left = count;
  const step = () => (--left <= 0 ? done() : requestAnimationFrame(step));
  requestAnimationFrame(step);
}), n);

const geometry = (page) => page.evaluate(listGeometry);

// Rows measured on the way change the end: the write is repeated until the view is there.
const toEnd = async (page) => {
  await page.waitForFunction(
    () => {
      const list = document.querySelector('.message-list');
      if (list.scrollHeight - list.clientHeight - list.scrollTop <= 2) return true;
      list.scrollTop = list.scrollHeight;
      return false;
    },
    null,
    { polling: 100 },
  );
  await frames(page, 5);
};

const prependOnce = (page) => page.evaluate(prependOnceInPage);

/** Follows the first message in view over the frames until `until` holds and 10 frames more. */
const stillWhile = (page, until) =>
  page.evaluate(async (source) => {
    const done = new Function(`return (${source})()`);
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const list = document.querySelector('.message-list');
    const top = list.getBoundingClientRect().top;
    const tracked = [...list.querySelectorAll('[data-message-id]')].find((e) => e.getBoundingClientRect().top >= top);
    const id = tracked.dataset.messageId;
    const base = tracked.getBoundingClientRect().top - top;
    let worst = 0;
    let after = -1;
    const started = performance.now();
    while (after < 10 && performance.now() - started < 15000) {
      await frame();
      const el = list.querySelector(`[data-message-id="${id}"]`);
      worst = Math.max(worst, el ? Math.abs(el.getBoundingClientRect().top - top - base) : Infinity);
      if (after >= 0 || done()) after++;
    }
    return { worst, held: after >= 10 };
  }, until.toString());

describe('message list', () => {
  let server;
  let client;
  let page;
  let bobSocket;
  let bobToken;
  let chatId;
  let users;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  const cat = freshUser('cat');

  /** Bob's own socket, as his client would hold it. */
  const bobSays = (content, extra = {}) => bobSocket.send(JSON.stringify({ type: 'message', channel_id: chatId, content, ...extra }));

  const openChat = async () => {
    await page.locator('.chat-view').waitFor();
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), users[1]);
    await page.locator('.message-list .chat-message__text', { hasText: /^message 2000$/ }).waitFor();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.message-list')).visibility === 'visible');
  };

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    ({ users } = await server.control.seedMessaging({ users: [ann, bob, cat] }));
    const { chats } = await server.control.seedMessaging({ chats: [{ user_ids: [users[0], users[1]] }, { user_ids: [users[0], users[2]] }] });
    chatId = chats[0];
    const markup = [
      'rich https://rich.example/a and bare https://bare.example/b',
      'code:\n```js\nconst answer = 42;\n```',
      'first ||same secret||',
      'second ||same secret||',
      'hey @everyone',
    ];
    await server.control.seedMessaging({ messages: markup.map((content, i) => ({ channel_id: chats[1], user_id: users[2], content, created_at: `2026-03-02T10:0${i}:00.000Z` })) });
    await server.control.setLinkPreviews({ 'https://rich.example/a': { title: 'Rich page', description: 'A page with a title' }, 'https://bare.example/b': { title: '', description: '' } });
    await server.control.seedMessaging({ generate: [{ channel_id: chatId, count: 2000, user_ids: users, start_at: '2026-03-01T08:00:00.000Z', step_ms: 45_000 }] });
    const { token } = await server.control.signIn(bob.email);
    bobToken = token;
    bobSocket = new WebSocket(server.wsUrl, ['tuvimo', `auth.${token}`]);
    await new Promise((ok, fail) => {
      bobSocket.once('open', ok);
      bobSocket.once('error', fail);
    });
    page = await freshPage(client);
    // Set before a reload: the page then stands in for a browser without overflow anchoring.
    await page.addInitScript(() => {
      window.__tuvimoE2E = true;
      if (localStorage.getItem('e2e:no-overflow-anchor') !== '1') return;
      const supports = CSS.supports.bind(CSS);
      CSS.supports = (...args) => (/^overflow-anchor/.test(args.join(':').replace(/\s/g, '')) ? false : supports(...args));
      document.addEventListener('DOMContentLoaded', () => {
        const style = document.createElement('style');
        style.textContent = '* { overflow-anchor: none !important; }';
        document.head.append(style);
      });
    });
    await client.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: client.baseUrl });
    await chooseHost(page, client, server);
    await signInWithPassword(page, ann);
    await waitSignedIn(page);
    await openChat();
  });

  after(async () => {
    bobSocket?.close();
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('opens at the end with the last message in view, and stays still on the frames after', async () => {
    await frames(page, 3);
    const first = await geometry(page);
    assert.ok(first.lastBottom <= first.listBottom + 1, `the last message is in view (${first.lastBottom} ≤ ${first.listBottom})`);
    assert.ok(first.max - first.top <= 2, 'at the end');
    await frames(page, 5);
    assert.equal((await geometry(page)).top, first.top, 'the offset holds after it shows');
  });

  it('follows a live message at the end; its «Новое» marker fades 2.5 s after it is seen', async () => {
    const seen = page.evaluate(async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const list = document.querySelector('.message-list');
      let shown = null;
      const started = performance.now();
      while (performance.now() - started < 20000) {
        await frame();
        const marker = list.querySelector('.message-unread-marker');
        if (shown === null && marker) {
          const box = marker.getBoundingClientRect();
          const view = list.getBoundingClientRect();
          if (box.bottom > view.top && box.top < view.bottom) shown = performance.now();
        }
        if (shown !== null && (!marker || marker.classList.contains('message-unread-marker--fading'))) return performance.now() - shown;
      }
      return null;
    });
    bobSays('live at the end');
    await page.locator('.chat-message__text', { hasText: /^live at the end$/ }).waitFor();
    // The list follows once the new row is measured: a few frames later, more on a loaded machine.
    let g;
    await eventually(
      async () => {
        g = await geometry(page);
        return g.max - g.top <= 2 && g.lastBottom <= g.listBottom + 1;
      },
      { timeout: 3000, message: 'the list follows the live message to the end' },
    ).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(g)}`);
    });
    const fadedAfter = await seen;
    assert.ok(fadedAfter !== null && fadedAfter >= 2450 && fadedAfter < 8000, `«Новое» faded ${fadedAfter} ms after it was seen`);
  });

  it('stays at the end when the last message grows after the view came to rest: a reaction under it', async () => {
    // The «Новое» marker's row, gone after its fade, would change the end on its own.
    await page.locator('.message-unread-marker').waitFor({ state: 'detached' });
    await toEnd(page);
    const id = await page.evaluate(() => window.__tuvimoChat.state().messages.find((m) => m.content === 'live at the end').id);
    const last = page.locator('.message-list [data-message-id]', { has: page.locator('.chat-message__text', { hasText: /^live at the end$/ }) }).first();
    const before = await last.boundingBox();
    await apiCall(server, 'POST', `/api/messages/${id}/reactions`, { token: bobToken, body: { emoji: '🎉' } });
    const chip = last.locator('.message-reaction-chip[data-emoji="🎉"]');
    await chip.waitFor();
    let g;
    await eventually(
      async () => {
        const box = await chip.boundingBox();
        g = { ...(await geometry(page)), chipBottom: box ? box.y + box.height : null };
        return g.max - g.top <= 2 && g.chipBottom !== null && g.chipBottom <= g.listBottom + 1;
      },
      { timeout: 3000, message: 'the grown last message in view, the list at its end' },
    ).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(g)} ${JSON.stringify(before)} ${JSON.stringify(await last.boundingBox())}`);
    });
    assert.ok((await last.boundingBox()).height > before.height, 'the row grew');
  });

  it('loads older pages at the top with «Загрузка...» after 80 ms, each keeping the first visible message within 1 px', async () => {
    const rule = await server.control.breakRoute({ path: '/api/channels/*', method: 'GET', delayMs: 400 });
    try {
      for (let i = 0; i < 3; i++) {
        const r = await prependOnce(page);
        assert.equal(r.added, 50, 'a page of older messages came in');
        assert.ok(r.worst <= 1, `prepend ${i + 1} moved the first visible message by ${r.worst} px`);
        assert.ok(r.pill && r.pill.after >= 80 && r.pill.text === 'Загрузка...', `the pill: ${JSON.stringify(r.pill)}`);
      }
    } finally {
      await server.control.removeBreak(rule.id);
    }
  });

  it('moves nothing when a live message comes while scrolled up', async () => {
    const before = await page.evaluate(() => window.__tuvimoChat.state().messages.length);
    const held = stillWhile(page, () => document.querySelectorAll('.message-list').length && window.__tuvimoChat.state().messages.some((m) => m.content === 'live while up'));
    bobSays('live while up');
    const r = await held;
    assert.ok(r.held, 'the live message came in');
    assert.ok(r.worst <= 1, `the first visible message moved by ${r.worst} px`);
    assert.equal(await page.evaluate(() => window.__tuvimoChat.state().messages.length), before + 1);
  });

  it('jumps to a quoted message screens above and highlights it; a wheel turn cancels a jump', async () => {
    const oldest = await page.evaluate(() => window.__tuvimoChat.state().messages.find((m) => m.id > 0).id);
    const target = oldest + 20;
    bobSays('see above', { reply_to_id: target });
    await toEnd(page);
    const quote = page.locator('.chat-message', { has: page.locator('.chat-message__text', { hasText: /^see above$/ }) }).locator('.message-reply');
    await quote.waitFor();
    await quote.click();
    const highlighted = page.locator(`.message-scroll-highlight [data-message-id="${target}"]`);
    await highlighted.waitFor();
    const inView = await page.evaluate((id) => {
      const list = document.querySelector('.message-list').getBoundingClientRect();
      const box = document.querySelector(`[data-message-id="${id}"]`).getBoundingClientRect();
      return box.top >= list.top && box.bottom <= list.bottom;
    }, target);
    assert.ok(inView, 'the quoted message is in view');
    await highlighted.waitFor({ state: 'detached' });

    await toEnd(page);
    // The wheel turns on the jump's first move, long before it could arrive.
    const r = await page.evaluate(async () => {
      const frame = () => new Promise((res) => requestAnimationFrame(res));
      const list = document.querySelector('.message-list');
      const end = list.scrollTop;
      list.addEventListener('scroll', () => list.dispatchEvent(new WheelEvent('wheel', { deltaY: -40, bubbles: true })), { once: true });
      const reply = [...list.querySelectorAll('.chat-message')].find((m) => m.querySelector('.chat-message__text')?.textContent === 'see above');
      reply.querySelector('.message-reply').click();
      const started = performance.now();
      let highlight = false;
      while (performance.now() - started < 1500) {
        await frame();
        highlight ||= !!list.querySelector('.message-scroll-highlight');
      }
      return { highlight, moved: list.scrollTop !== end };
    });
    assert.ok(r.moved, 'the jump had started');
    assert.equal(r.highlight, false, 'a cancelled jump does not land highlighted');
  });

  it('without overflow anchoring, older pages keep the first visible message within 1 px too', async () => {
    await page.evaluate(() => localStorage.setItem('e2e:no-overflow-anchor', '1'));
    await page.reload();
    await waitSignedIn(page);
    await openChat();
    assert.equal(await page.evaluate(() => CSS.supports('overflow-anchor: auto')), false);
    for (let i = 0; i < 2; i++) {
      const r = await prependOnce(page);
      assert.ok(r.added > 0, 'older messages came in');
      assert.ok(r.worst <= 1, `prepend ${i + 1} moved the first visible message by ${r.worst} px`);
    }
  });

  it('a jump within a screen travels smoothly, and the landed message holds its place while a row above grows, until its highlight ends', async () => {
    // Overflow anchoring is off here (the test above), so only the list's own hold keeps it still.
    await toEnd(page);
    const target = await page.evaluate(() => {
      const list = document.querySelector('.message-list');
      const view = list.getBoundingClientRect();
      const inView = [...list.querySelectorAll('[data-message-id]')].filter((e) => {
        const box = e.getBoundingClientRect();
        return box.top >= view.top + view.height * 0.15 && box.top <= view.top + view.height * 0.6;
      });
      return Number(inView[0].dataset.messageId);
    });
    bobSays('see near', { reply_to_id: target });
    await page.locator('.chat-message__text', { hasText: /^see near$/ }).waitFor();
    await toEnd(page);
    const r = await page.evaluate(async (id) => {
      const frame = () => new Promise((res) => requestAnimationFrame(res));
      const list = document.querySelector('.message-list');
      const reply = [...list.querySelectorAll('.chat-message')].find((m) => m.querySelector('.chat-message__text')?.textContent === 'see near');
      const from = list.scrollTop;
      const offsets = [];
      reply.querySelector('.message-reply').click();
      for (const started = performance.now(); !list.querySelector('.message-scroll-highlight') && performance.now() - started < 10000; ) {
        await frame();
        offsets.push(list.scrollTop);
      }
      if (!list.querySelector('.message-scroll-highlight')) return { landedNot: true };
      const landed = list.scrollTop;
      const between = new Set(offsets.filter((o) => Math.abs(o - from) > 1 && Math.abs(o - landed) > 1)).size;
      // A message above the target but in view grows; nothing of the list's own measuring covers it.
      const placeOf = () => document.querySelector(`[data-message-id="${id}"]`).getBoundingClientRect().top;
      const grow = () => {
        const view = list.getBoundingClientRect();
        // The nearest row above the target that shows in the view, whole or cut by its top edge.
        const above = [...list.querySelectorAll('[data-message-id]')].filter((e) => {
          const box = e.getBoundingClientRect();
          return box.bottom > view.top && box.bottom <= placeOf();
        }).pop();
        const extra = document.createElement('div');
        extra.className = 'e2e-growth';
        extra.style.height = '120px';
        above.querySelector('.chat-message__text').append(extra);
      };
      // Where it rests from the third frame on: the row that grew is measured over a frame or two.
      const drift = async () => {
        const at = placeOf();
        grow();
        let worst = 0;
        for (let i = 0; i < 10; i++) {
          await frame();
          if (i >= 2) worst = Math.max(worst, Math.abs(placeOf() - at));
        }
        return worst;
      };
      const held = await drift();
      while (list.querySelector('.message-scroll-highlight')) await frame();
      const free = await drift();
      for (const extra of list.querySelectorAll('.e2e-growth')) extra.remove();
      return { between, held, free };
    }, target);
    assert.ok(!r.landedNot, 'the jump landed on its message within 10 s');
    // Through places between start and target, not in one jump; how many frames that takes depends
    // on how busy the machine is.
    assert.ok(r.between >= 1, `the way was travelled over ${r.between} frames between start and target`);
    assert.ok(r.held <= 1, `while highlighted the target moved by ${r.held} px`);
    assert.ok(r.free >= 100, `after the highlight the hold has ended (moved ${r.free} px)`);
  });

  it('markup: a link preview after 400 ms only with a title, description or image; code copies; a spoiler reveals in its message only; @everyone is red and inert', async () => {
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), users[2]);
    await page.locator('.chat-message__text', { hasText: /^hey @everyone$/ }).waitFor();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.message-list')).visibility === 'visible');

    const hoverFor = (href) =>
      page.evaluate(async (address) => {
        const link = document.querySelector(`a.chat-markdown-link[href="${address}"]`);
        const started = performance.now();
        link.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: document.body }));
        link.dispatchEvent(new MouseEvent('mouseenter', { bubbles: false }));
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        // A busy machine may take seconds to fetch the preview; the 400 ms delay is checked below.
        while (performance.now() - started < 6000) {
          await frame();
          const card = document.querySelector('.chat-link-preview');
          if (card && !card.querySelector('.chat-link-preview-placeholder')) return { after: performance.now() - started, text: card.textContent };
        }
        link.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body }));
        return null;
      }, href);
    const rich = await hoverFor('https://rich.example/a');
    assert.ok(rich && rich.after >= 400 && rich.text.includes('Rich page'), `the rich link's preview: ${JSON.stringify(rich)}`);
    await page.mouse.click(1, 1);
    await page.locator('.chat-link-preview').waitFor({ state: 'detached' });
    await server.control.clearRequests();
    await page.locator('a.chat-markdown-link[href="https://bare.example/b"]').hover();
    const asked = async () => (await server.control.requests({ path: '/api/link-preview' })).length > 0;
    for (const until = Date.now() + 10000; !(await asked()) && Date.now() < until; ) await frames(page, 5);
    assert.ok(await asked(), 'the bare link asked for its preview');
    await frames(page, 10);
    assert.equal(await page.locator('.chat-link-preview-title, .chat-link-preview-description').count(), 0, 'no preview without a title, description or image');
    await page.mouse.move(0, 0);

    await page.locator('.chat-code-copy').click();
    await page.locator('.chat-code-copy--done').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'const answer = 42;');

    const spoilerOf = (text) => page.locator('.chat-message', { has: page.locator('.chat-message__text', { hasText: text }) });
    await spoilerOf('first').locator('.chat-markdown-spoiler-hidden').click();
    await spoilerOf('first').locator('.chat-markdown-spoiler-revealed').waitFor();
    assert.equal(await spoilerOf('second').locator('.chat-markdown-spoiler-hidden').count(), 1, 'the other message keeps its spoiler');

    const everyone = page.locator('.chat-markdown-everyone');
    assert.equal(await everyone.evaluate((el) => getComputedStyle(el).color), 'rgb(231, 76, 60)');
    assert.equal(await everyone.evaluate((el) => !!el.closest('a, button, [role="button"]') || el.tabIndex >= 0), false, 'not clickable');
  });
});
