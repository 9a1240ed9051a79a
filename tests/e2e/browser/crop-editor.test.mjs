// The image crop editor in Chromium: a large photo is shown through its reduced copy but cropped
// from full size into exactly 512 × 512 (avatar) or 960 × 320 (banner) PNG, and an animated GIF
// goes through the worker and stays animated, byte for byte as when every frame is drawn whole.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { REPO_ROOT, startClient } from '../lib/browser.mjs';

// omggif (a test-only dependency of the web client) writes animations of partial frames.
const { GifWriter } = createRequire(`${REPO_ROOT}/web/package.json`)('omggif');

/** A full first frame, then a patch moving over it with each disposal in turn. */
function patchGif() {
  const buf = Buffer.alloc(1 << 20);
  const palette = Array.from({ length: 64 }, (_, i) => ((i * 37) % 256) * 65536 + ((i * 91) % 256) * 256 + ((i * 53) % 256));
  const w = new GifWriter(buf, 300, 300, { palette, loop: 0 });
  w.addFrame(0, 0, 300, 300, Array.from({ length: 90000 }, (_, i) => (((i % 300) >> 4) + ((i / 300) >> 4)) % 64), { delay: 5 });
  for (let f = 1; f < 12; f++) {
    w.addFrame((f * 23) % 260, (f * 41) % 260, 40, 40, Array.from({ length: 1600 }, (_, i) => (f + (i >> 3)) % 64), { delay: 5, disposal: [1, 2, 3][f % 3] });
  }
  return buf.subarray(0, w.end());
}

describe('image crop editor', () => {
  let client;
  let page;

  before(async () => {
    client = await startClient();
    page = await client.newPage();
    await page.addInitScript(() => {
      window.__tuvimoE2E = true;
    });
    await page.goto(`${client.baseUrl}/#/`);
    await page.waitForFunction(() => typeof window.__tuvimoCrop === 'function');
    await page.evaluate(() => {
      window.__crop = {
        async picture(width, height, type = 'image/png') {
          const canvas = new OffscreenCanvas(width, height);
          const g = canvas.getContext('2d');
          g.fillStyle = '#3070c0';
          g.fillRect(0, 0, width, height);
          g.fillStyle = '#f0c020';
          g.fillRect(width / 4, height / 4, width / 2, height / 2);
          return new File([await canvas.convertToBlob({ type })], 'picture.png', { type });
        },
        async gif(width, height, frames) {
          const hook = await window.__tuvimoCrop();
          const list = Array.from({ length: frames }, (_, f) => {
            const data = new Uint8ClampedArray(width * height * 4);
            for (let i = 0; i < width * height; i++) data.set([(i + f * 40) % 256, f * 60, 200, 255], i * 4);
            return { data, delayMs: 50 };
          });
          return new File([hook.encodeGif(list, width, height, 0)], 'moving.gif', { type: 'image/gif' });
        },
        async open(file, category) {
          const hook = await window.__tuvimoCrop();
          window.__cropOpen?.close();
          window.__cropOpen = hook.openCropEditor(file, category);
        },
        async result() {
          const hook = await window.__tuvimoCrop();
          const last = window.__cropOpen.results.at(-1);
          return last ? hook.describe(last) : null;
        },
      };
    });
  });

  after(async () => {
    await client?.close();
  });

  const editor = () => page.getByTestId('crop-editor');
  const send = () => editor().locator('.crop-editor__footer .is-primary');
  const resultCount = () => page.evaluate(() => window.__cropOpen.results.length);

  for (const [category, source, shown, output] of [
    ['avatar', [4000, 3000], [1400, 1050], [512, 512]],
    ['banner', [1000, 500], [1000, 500], [960, 320]],
  ]) {
    it(`a ${source.join(' × ')} photo for ${category === 'avatar' ? 'an avatar' : 'a banner'} is shown at ${shown.join(' × ')} and comes out as a ${output.join(' × ')} PNG`, async () => {
      await page.evaluate(async ([w, h, c]) => window.__crop.open(await window.__crop.picture(w, h), c), [...source, category]);
      await editor().locator('.crop-editor__frame').waitFor();
      const image = editor().locator('.crop-editor__image');
      await page.waitForFunction(() => document.querySelector('.crop-editor__image')?.complete);
      assert.deepEqual(await image.evaluate((img) => [img.naturalWidth, img.naturalHeight]), shown);
      await send().click();
      await page.waitForFunction(() => window.__cropOpen.results.length === 1);
      assert.deepEqual(await page.evaluate(() => window.__crop.result()), { type: 'image/png', width: output[0], height: output[1], frames: 1 });
    });
  }

  it('an animated GIF is cropped in the worker and keeps its frames, never enlarged', async () => {
    await page.evaluate(async () => window.__crop.open(await window.__crop.gif(200, 160, 4), 'avatar'));
    await editor().locator('.crop-editor__frame').waitFor();
    const worker = page.waitForEvent('worker');
    await send().click();
    assert.match((await worker).url(), /gifCrop\.worker/);
    await page.waitForFunction(() => window.__cropOpen.results.length + window.__cropOpen.errors.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__cropOpen.errors), []);
    const out = await page.evaluate(() => window.__crop.result());
    assert.equal(out.type, 'image/gif');
    assert.equal(out.frames, 4);
    assert.equal(out.width, out.height);
    assert.ok(out.width <= 160 && out.width > 100, `a square within the source: ${out.width}`);
    assert.equal(await resultCount(), 1);
  });

  it('a moving patch scaled in the worker, drawing only what changed, comes out as when every frame is drawn whole', async () => {
    const same = await page.evaluate(async (bytes) => {
      const hook = await window.__tuvimoCrop();
      const source = new Blob([new Uint8Array(bytes)], { type: 'image/gif' });
      const spec = { left: 10, top: 20, width: 280, height: 250, outputWidth: 131, outputHeight: 117 };
      const [partial, whole] = await Promise.all([hook.cropAnimatedGif(source, spec), hook.cropDrawingWhole(source, spec)]);
      const [a, b] = (await Promise.all([partial.arrayBuffer(), whole.arrayBuffer()])).map((buf) => new Uint8Array(buf));
      const frames = (await hook.describe(partial)).frames;
      return { frames, equal: a.length === b.length && a.every((v, i) => v === b[i]) };
    }, [...patchGif()]);
    assert.deepEqual(same, { frames: 12, equal: true });
  });
});
