// The appearance section in Chromium against the reference server: a tint drag themes only the
// preview until its commit, which re-themes the page once with the cross-fade and stores the value;
// a pending custom colour is stored before a preset and comes back with "custom"; the browser's
// transparency switch; the section reset keeps what it should.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { createAccount, eventually, freshUser, signedInInEnglish } from './sign-in-steps.mjs';

const dialog = '[data-tuvimo-settings-dialog="open"]';
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('tuvimo_settings') || '{}'));

async function openAppearance(page) {
  if ((await page.locator('.settings-dialog').count()) > 0) {
    await page.reload();
    await page.locator('.user-panel').waitFor();
  }
  await page.evaluate(() => window.dispatchEvent(new Event('tuvimoOpenSettings')));
  await page.locator(dialog).waitFor();
  await page.locator('.settings-nav__item[data-section="appearance"]').click();
  await page.locator('#appearance-theme').waitFor();
}

/** Counts the root's theme changes (by its --bg-primary) and the most fade marks seen at once. */
async function watchRoot(page) {
  await page.evaluate(() => {
    const root = document.documentElement;
    const watch = { changes: 0, maxMarks: 0, last: root.style.getPropertyValue('--bg-primary') };
    window.__appearanceWatch = watch;
    new MutationObserver(() => {
      const now = root.style.getPropertyValue('--bg-primary');
      if (now !== watch.last) {
        watch.changes += 1;
        watch.last = now;
      }
      watch.maxMarks = Math.max(watch.maxMarks, document.querySelectorAll('[data-theme-fade]').length);
    }).observe(root, { attributes: true, subtree: true, attributeFilter: ['style', 'data-theme-fade'] });
  });
  return () => page.evaluate(() => ({ ...window.__appearanceWatch }));
}

describe('appearance section', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('appear');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    await createAccount(server, ann);
    page = await signedInInEnglish(client, server, ann);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('a tint drag themes the preview alone; its commit re-themes the page once, with at most 32 fade marks, and is stored', async () => {
    await openAppearance(page);
    const watched = await watchRoot(page);
    const rootBefore = await page.evaluate(() => document.documentElement.style.getPropertyValue('--bg-primary'));
    // The drag's moves in one go, so a loaded machine cannot pause between them; then one frame.
    const early = await page.locator('#theme-tint').evaluate(async (slider) => {
      const started = performance.now();
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      slider.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      for (const value of ['35', '25', '12', '0']) {
        set.call(slider, value);
        slider.dispatchEvent(new Event('input', { bubbles: true }));
      }
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      return {
        quick: performance.now() - started < 200,
        preview: document.querySelector('[data-theme-preview]').style.getPropertyValue('--bg-primary'),
        root: document.documentElement.style.getPropertyValue('--bg-primary'),
      };
    });
    // Until the commit only the preview is themed (a slow machine may already have committed).
    if (early.quick) assert.deepEqual([early.preview, early.root], ['#202020', rootBefore]);
    await eventually(async () => (await watched()).changes === 1, { message: 'the commit' });
    await page.locator('#theme-tint').dispatchEvent('pointerup');
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--bg-primary')), '#202020');
    await eventually(async () => (await stored(page)).themeTint === 0, { message: 'the stored tint' });
    // The preview shows the application's theme again.
    assert.equal(await page.locator('[data-theme-preview]').evaluate((el) => el.style.getPropertyValue('--bg-primary')), '');
    // Release and the marks' clean-up add no further theme change.
    await eventually(async () => (await page.locator('[data-theme-fade]').count()) === 0, { message: 'marks cleared' });
    const seen = await watched();
    assert.equal(seen.changes, 1);
    assert.ok(seen.maxMarks > 0 && seen.maxMarks <= 32, `marks ${seen.maxMarks}`);
  });

  it('a pending custom colour then a preset stores both in order; custom again brings the colour back', async () => {
    await openAppearance(page);
    await page.evaluate(() => {
      window.__appearanceWrites = [];
      window.addEventListener('tuvimo_settings_changed', () => {
        const s = JSON.parse(localStorage.getItem('tuvimo_settings') || '{}');
        window.__appearanceWrites.push(`${s.themeAccent} ${s.themeCustomColor}`);
      });
    });
    const colour = page.locator('.appearance-colour-input');
    // A colour picked but not yet committed (an input event without change), then a preset at once.
    await colour.evaluate((input) => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(input, '#12ab34');
      input.dispatchEvent(new Event('input', { bubbles: true }));
      document.querySelector('.appearance-swatch[data-accent="mint"]').click();
    });
    await eventually(async () => (await stored(page)).themeAccent === 'mint', { message: 'the preset stored' });
    const writes = await page.evaluate(() => window.__appearanceWrites);
    const custom = writes.indexOf('custom #12AB34');
    assert.ok(custom >= 0 && writes.indexOf('mint #12AB34') > custom, JSON.stringify(writes));
    assert.equal(await page.locator('.appearance-hex').count(), 0);
    // The colour input still holds the custom colour: choosing custom again shows that colour.
    assert.equal(await colour.inputValue(), '#12ab34');
    await colour.dispatchEvent('click');
    await page.locator('.appearance-hex').waitFor();
    assert.equal(await page.locator('.appearance-hex').inputValue(), '#12AB34');
    await eventually(async () => (await stored(page)).themeAccent === 'custom', { message: 'custom stored' });
    assert.equal((await stored(page)).themeCustomColor, '#12AB34');
  });

  it('in a browser the transparency switch is off and disabled; the reset keeps density, compact mode, custom colour and darkening', async () => {
    await openAppearance(page);
    const transparency = page.locator('#appearance-transparency [role="switch"]');
    assert.equal(await transparency.isDisabled(), true);
    assert.equal(await transparency.getAttribute('aria-checked'), 'false');

    await page.locator('.appearance-mode[data-theme-mode="light"]').click();
    await page.locator('[role="switch"][aria-label="Compact mode"]').click();
    await page.locator('#appearance-interface select').selectOption('compact');
    await page.locator('#appearance-darkening').fill('40');
    await page.locator('[role="switch"][aria-label="Show chat background"]').click();
    await eventually(async () => {
      const s = await stored(page);
      return s.theme === 'light' && s.compactMode === true && s.uiDensity === 'compact' && s.chatBackgroundEnabled === false;
    }, { message: 'the edits stored' });
    assert.ok((await page.evaluate(() => document.documentElement.className)).includes('theme-light'));

    await page.locator(`${dialog} .settings-reset`).click();
    await eventually(async () => (await stored(page)).theme === 'dark', { message: 'the reset stored' });
    const after = await stored(page);
    assert.deepEqual(
      [after.themeAccent, after.chatBackgroundEnabled, after.compactMode, after.uiDensity, after.chatBackgroundDim, after.themeCustomColor],
      ['default', true, true, 'compact', 40, '#12AB34'],
    );
    assert.ok((await page.evaluate(() => document.documentElement.className)).includes('theme-dark'));
  });
});
