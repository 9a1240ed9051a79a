// The share picker's fallback chooser in a plain browser: the browser's own display capture (its
// choice made by Chromium's auto-select flags), the preview, the share handed to the publisher, and
// a refused permission.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REPO_ROOT, launchBrowser, serveStatic, waitForSelector } from '../lib/browser.mjs';

const ru = JSON.parse(readFileSync(join(REPO_ROOT, 'web', 'src', 'locales', 'ru.json'), 'utf8'));
// ASCII: the flag's title match misses non-ASCII titles.
const TARGET = 'Shared tab';

describe('screen-share fallback chooser', () => {
  let site;
  const browsers = [];

  before(async () => {
    site = await serveStatic();
  });
  after(async () => {
    await Promise.all(browsers.map((b) => b.close()));
    await site?.close();
  });

  /** A browser with `args`, its client page showing the picker (the e2e hook stands in for the call panel). */
  async function openPicker(args) {
    const browser = await launchBrowser({ args });
    browsers.push(browser);
    await browser.context.addInitScript(() => {
      window.__tuvimoCaptureE2E = true;
    });
    const page = await browser.newPage();
    await page.goto(site.url);
    await page.waitForFunction(() => typeof window.__tuvimoCaptureE2E === 'object', null, { timeout: 30000 });
    await page.evaluate(() => window.__tuvimoCaptureE2E.open());
    await waitForSelector(page, `.screen-share-footer .screen-share-primary:text-is("${ru.screenShare.selectSource}")`);
    return { browser, page };
  }

  it('previews the chosen tab and hands the stream to the publisher on share', async () => {
    const { browser, page } = await openPicker([`--auto-select-tab-capture-source-by-title=${TARGET}`]);
    const target = await browser.newPage();
    // A corner pixel keeps changing, so the captured tab keeps sending frames: a still page may
    // send one, before the preview listens.
    await target.setContent(
      `<title>${TARGET}</title><style>@keyframes blink{to{opacity:0}}</style>` +
        `<body style="margin:0;background:#00ff00"><div style="width:2px;height:2px;background:#000;animation:blink .2s infinite alternate"></div></body>`,
    );
    await page.bringToFront();

    await page.locator('.screen-share-footer .screen-share-primary').click();
    await waitForSelector(page, '.screen-share-preview video');
    // The preview plays the green tab.
    const shown = await page.waitForFunction(() => {
      const video = document.querySelector('.screen-share-preview video');
      if (!video || video.videoWidth === 0) return null;
      const canvas = new OffscreenCanvas(video.videoWidth, video.videoHeight);
      const context = canvas.getContext('2d');
      context.drawImage(video, 0, 0);
      const [r, g, b] = context.getImageData(video.videoWidth >> 1, video.videoHeight >> 1, 1, 1).data;
      return g > 200 && r < 60 && b < 60 ? { width: video.videoWidth, height: video.videoHeight } : null;
    }, null, { timeout: 20000, polling: 100 });
    const { width, height } = await shown.jsonValue();
    assert.ok(width > 0 && width <= 1920 && height > 0 && height <= 1080, `${width} × ${height}`);
    assert.equal(await page.locator('.screen-share-header h2').textContent(), ru.voice.streamPreviewTitle);

    await page.locator(`.screen-share-footer .screen-share-primary:text-is("${ru.screenShare.share}")`).click();
    await page.waitForFunction(() => window.__tuvimoCaptureE2E.shared.length === 1);
    const shared = await page.evaluate(() => {
      const { stream, options } = window.__tuvimoCaptureE2E.shared[0];
      const [video] = stream.getVideoTracks();
      return { surface: video.getSettings().displaySurface, live: video.readyState === 'live', options };
    });
    assert.deepEqual(shared, {
      surface: 'browser',
      live: true,
      options: { maxBitrate: 3_500_000, maxFramerate: 30, priority: 'medium', degradationPreference: 'maintain-resolution', contentHint: 'detail' },
    });
    await page.locator('.screen-share-dialog').waitFor({ state: 'detached' });
  });

  it('shows accessDenied when the browser refuses, and stays open for another choice', async () => {
    const { page } = await openPicker(['--use-fake-ui-for-media-stream=deny']);
    await page.locator('.screen-share-footer .screen-share-primary').click();
    await waitForSelector(page, '.screen-share-error');
    assert.equal(await page.locator('.screen-share-error').textContent(), ru.screenShare.accessDenied);
    assert.equal(await page.locator(`.screen-share-footer .screen-share-primary:text-is("${ru.screenShare.selectSource}")`).isEnabled(), true);
    assert.equal(await page.evaluate(() => window.__tuvimoCaptureE2E.shared.length), 0);
  });
});
