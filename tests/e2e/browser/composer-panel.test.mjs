// The mobile composer's panel in a phone-sized Chromium against the reference server, with the
// Android shell's media bridge played by a double in the page: the gallery pages by offset,
// denied access asks again, the eleventh file shows the limit, an edited photo takes its item's
// place, a thirteenth pinned folder drops the first; without inset reports focusing the input
// closes the panel with its slide; Escape leaves it open under an overlay of back priority; a tap
// that scrolled the messages keeps it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { crc32, deflateSync } from 'node:zlib';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

/** A 4×4 opaque RGB PNG, as base64. */
function png() {
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(4, 0);
  header.writeUInt32BE(4, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.concat(Array.from({ length: 4 }, () => Buffer.from([0, ...Array.from({ length: 4 }, () => [40, 90, 160]).flat()])));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]).toString('base64');
}

/** The media bridge double: 45 gallery items in pages of 20, 13 folders, reads as small PNGs. */
function installMediaDouble(PNG) {
  const state = { access: 'granted', requests: [] };
  const items = Array.from({ length: 45 }, (_, i) => ({
    uri: `content://media/${i}`,
    name: `IMG_${String(i).padStart(4, '0')}.png`,
    mime: 'image/png',
    size: 1000 + i,
    addedAt: Date.UTC(2024, 0, 1) + i * 1000,
    width: 2,
    height: 2,
    folderId: `f${i % 13}`,
    folderName: `Folder ${i % 13}`,
  }));
  const answer = (kind, options) => {
    if (kind === 'gallery') {
      if (state.access === 'denied' && !options.requestAccess) return { access: 'denied', items: [], hasMore: false };
      state.access = 'granted';
      const page = items.slice(options.offset, options.offset + 20);
      return { access: 'granted', items: page, hasMore: options.offset + 20 < items.length };
    }
    if (kind === 'galleryFolders') return { folders: Array.from({ length: 13 }, (_, i) => ({ id: `f${i}`, name: `Folder ${i}`, count: 4 })) };
    if (kind === 'read') return { data: PNG, mime: 'image/png', name: items.find((it) => it.uri === options.uri)?.name };
    return {};
  };
  window.__mediaDouble = state;
  window.TuvimoMedia = {
    capabilities: () => JSON.stringify({ videoEditing: 0 }),
    request(id, kind, json) {
      const options = JSON.parse(json);
      state.requests.push({ kind, ...options });
      setTimeout(() => window.dispatchEvent(new CustomEvent('tuvimo:media-result', { detail: { id, result: answer(kind, options) } })), 5);
    },
  };
}

describe('mobile composer panel', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  let ids;

  const panel = () => page.locator('.mobile-composer-panel');
  const tiles = () => page.locator('.attachment-panel__tile[data-key]');
  const openAttachments = async () => {
    await page.locator('.message-composer__attach-button').click();
    await panel().waitFor({ state: 'visible' });
  };
  const closePanel = async () => {
    await page.keyboard.press('Escape');
    await panel().waitFor({ state: 'hidden' });
  };
  const gallery = () => page.evaluate(() => window.__mediaDouble.requests.filter((r) => r.kind === 'gallery').map((r) => [r.offset, !!r.requestAccess]));

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient({ viewport: { width: 390, height: 800 }, args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] })]);
    ids = (await server.control.seedMessaging({ users: [ann, bob] })).users;
    await client.context.addInitScript(installMediaDouble, png());
    page = await signedInWithHooks(client, server, ann, '.chat-list-area, .chat-view');
    const open = async () => {
      await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
      await page.locator('.chat-composer__input').waitFor();
    };
    await open();
    // Enough history to scroll, loaded with the chat.
    const channel = await eventually(() => page.evaluate(() => window.__tuvimoChat.state().channelId), { message: 'the direct chat' });
    await server.control.seedMessaging({ generate: [{ channel_id: channel, count: 40, user_ids: ids }] });
    await page.reload();
    await page.locator('.chat-list-area, .chat-view').first().waitFor();
    await open();
    await eventually(async () => (await page.locator('.message-list [data-message-id]').count()) > 5, { message: 'the history' });
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('opens at 48 % of the window, pages the gallery by offset and limits a choice to ten files', async () => {
    await page.evaluate(() => (window.__mediaDouble.access = 'denied'));
    await openAttachments();
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.mobile-composer-panel')).height), '384px');
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains('android-composer-panel-open')));
    // Denied access offers the button that asks again.
    await page.getByRole('button', { name: 'Показать фото с устройства' }).click();
    await eventually(async () => (await tiles().count()) >= 20, { message: 'the first page' });
    await tiles().last().scrollIntoViewIfNeeded();
    await page.locator('.attachment-panel__sentinel').scrollIntoViewIfNeeded();
    await eventually(async () => (await tiles().count()) === 45, { message: 'every page' });
    assert.deepEqual(await gallery(), [
      [0, false],
      [0, true],
      [20, false],
      [40, false],
    ]);
    for (let i = 0; i < 10; i += 1) await tiles().nth(i).locator('.attachment-panel__pick').click();
    await eventually(async () => (await page.locator('.attachment-chip').count()) === 10, { message: 'ten chips' });
    await tiles().nth(10).locator('.attachment-panel__pick').click();
    await eventually(async () => (await page.locator('.attachment-panel__error').textContent().catch(() => null)) === 'Не больше 10 файлов за раз.', {
      message: 'the limit text',
    }).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await page.evaluate(() => [document.querySelector('.attachment-panel__error')?.textContent, document.querySelectorAll('.attachment-chip').length, document.querySelectorAll('.attachment-panel__tile.is-selected').length, document.querySelector('.chat-composer')?.textContent?.slice(0, 200)]))}`);
    });
    assert.equal(await page.locator('.attachment-chip').count(), 10);
    // Pressing a chosen tile takes it off; then the eleventh fits.
    await tiles().nth(0).locator('.attachment-panel__pick').click();
    await tiles().nth(10).locator('.attachment-panel__pick').click();
    await eventually(async () => (await page.locator('.attachment-panel__tile.is-selected').count()) === 10, { message: 'the swap' });
    assert.equal(await tiles().nth(10).locator('.attachment-panel__order').textContent(), '10');
  });

  it('an edited photo replaces its item in the composer, in place', async () => {
    const names = () => page.locator('.attachment-chip').evaluateAll((els) => els.map((e) => e.dataset.fileName));
    const before = await names();
    const at = before.indexOf('IMG_0003.png');
    await page.getByRole('button', { name: 'Редактировать IMG_0003.png' }).click();
    await page.getByRole('button', { name: 'Готово' }).click();
    await eventually(async () => !(await names()).includes('IMG_0003.png'), { message: 'the edited photo in the composer' });
    const after = await names();
    assert.equal(after.length, before.length);
    assert.notEqual(after[at], 'IMG_0003.png');
    assert.match(after[at], /\.png$/);
    assert.deepEqual([...after.slice(0, at), ...after.slice(at + 1)], [...before.slice(0, at), ...before.slice(at + 1)]);
  });

  it('a thirteenth pinned folder drops the first', async () => {
    // A panel this low folds the search fields away.
    await page.getByRole('button', { name: /^Поиск и фильтры/ }).click();
    const select = page.getByRole('combobox', { name: 'Папки устройства' });
    for (let i = 0; i < 13; i += 1) {
      await select.selectOption(`folder:f${i}`);
      await page.getByRole('button', { name: 'Закрепить или открепить папку' }).click();
    }
    const pinned = await page.evaluate(() => JSON.parse(localStorage.getItem('tuvimo.gallery.pinned-folders.v1')).map((f) => f.id));
    assert.equal(pinned.length, 12);
    assert.equal(pinned[0], 'f1');
    assert.equal(await page.locator('.gallery-search__folders button', { hasText: '★ ' }).count(), 12);
    await page.getByRole('button', { name: 'Сбросить' }).click();
    await closePanel();
  });

  it('without inset reports focusing the input closes the panel with its slide', async () => {
    await openAttachments();
    // The opening slide first runs its course.
    await page.waitForFunction(() => document.querySelector('.mobile-composer').getAnimations().length === 0);
    // The composer sits at the window's bottom and the messages end above the panel.
    const layout = await page.evaluate(() => ({
      bottom: Math.round(document.querySelector('.message-composer').getBoundingClientRect().bottom),
      window: innerHeight,
      padding: getComputedStyle(document.querySelector('.message-list')).paddingBottom,
      occlusion: document.documentElement.style.getPropertyValue('--app-composer-occlusion'),
    }));
    assert.equal(layout.bottom, layout.window);
    assert.equal(layout.padding, layout.occlusion);
    const slide = await page.evaluate(() => {
      document.querySelector('.chat-composer__input').focus();
      const animations = document.querySelector('.mobile-composer').getAnimations();
      return { open: document.documentElement.classList.contains('android-composer-panel-open'), durations: animations.map((a) => a.effect.getTiming().duration) };
    });
    assert.equal(slide.open, false);
    assert.deepEqual(slide.durations, [200]);
    await panel().waitFor({ state: 'hidden' });
  });

  it('Escape leaves the panel open under an overlay of back priority, and closes it after', async () => {
    await openAttachments();
    await page.evaluate((id) => window.__tuvimoPeople.openUserProfile(id), ids[1]);
    await page.locator('[data-tuvimo-modal="true"]').first().waitFor();
    await page.keyboard.press('Escape');
    await eventually(async () => (await page.locator('[data-tuvimo-modal="true"]').count()) === 0, { message: 'the profile closed' });
    assert.ok(await panel().isVisible());
    await closePanel();
  });

  it('a tap on the messages closes the panel unless it scrolled them by 3 px', async () => {
    await page.locator('.chat-composer__input').blur();
    await openAttachments();
    const tap = (scroll) =>
      page.evaluate((scroll) => {
        const list = document.querySelector('.message-list');
        const row = list.querySelector('[data-message-id]') ?? list;
        const box = row.getBoundingClientRect();
        const at = { clientX: box.left + 5, clientY: box.top + 5, pointerId: 7, isPrimary: true, button: 0, bubbles: true };
        row.dispatchEvent(new PointerEvent('pointerdown', at));
        list.scrollTop -= scroll;
        row.dispatchEvent(new PointerEvent('pointerup', at));
        return list.scrollTop;
      }, scroll);
    await tap(3);
    assert.ok(await panel().isVisible());
    await tap(0);
    await panel().waitFor({ state: 'hidden' });
  });
});
