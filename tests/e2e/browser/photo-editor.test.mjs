// The photo editor in real Chromium, pixels read back from the PNG it saves: its encoder's pixels
// against the browser's own, the 4096 px limit, translucent marker strokes, a tilted picture's
// corners, the spray's seeded scatter across undo and redo, the mono filter, exposure and a tone
// curve on a grey patch, and the element limit.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync, inflateSync } from 'node:zlib';
import { startClient } from '../lib/browser.mjs';
import { eventually, freshPage } from './sign-in-steps.mjs';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
/** A grey RGB PNG made here: large pictures without encoding them in the page. */
function greyPng(width, height) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.alloc(1 + width * 3, 0x80);
  row[0] = 0;
  const raw = Buffer.alloc(row.length * height);
  for (let y = 0; y < height; y++) row.copy(raw, y * row.length);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0))]);
}

/** A PNG's size and RGBA bytes (8-bit RGB or RGBA, any filter), decoded here. */
function decodePng(png) {
  const idat = [];
  let width = 0;
  let height = 0;
  let bpp = 0;
  for (let at = 8; at < png.length; ) {
    const len = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    assert.equal(png.readUInt32BE(at + 8 + len), crc32(png.subarray(at + 4, at + 8 + len)), `${type} CRC`);
    if (type === 'IHDR') {
      width = png.readUInt32BE(at + 8);
      height = png.readUInt32BE(at + 12);
      assert.equal(png[at + 16], 8);
      bpp = { 2: 3, 6: 4 }[png[at + 17]];
    } else if (type === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + len));
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? rows[y * stride + x - bpp] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? rows[(y - 1) * stride + x - bpp] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      rows[y * stride + x] = raw[y * (stride + 1) + 1 + x] + [0, a, b, (a + b) >> 1, paeth][f];
    }
  }
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0; i < width * height; i++) rows.copy(rgba, i * 4, i * bpp, i * bpp + bpp);
  return { width, height, rgba };
}

describe('photo editor', () => {
  let client;
  let page;

  before(async () => {
    client = await startClient();
    page = await freshPage(client);
    await page.addInitScript(() => {
      window.__tuvimoE2E = true;
    });
    await page.goto(`${client.baseUrl}/#/`);
    await page.waitForFunction(() => typeof window.__tuvimoPhotoEditor === 'function');
    // Helpers of the page: a generated picture, the editor on it, and the saved PNG's pixels.
    await page.evaluate(() => {
      window.__pe = {
        async picture(width, height, paint, type = 'image/png') {
          const canvas = new OffscreenCanvas(width, height);
          paint(canvas.getContext('2d'), width, height);
          return new File([await canvas.convertToBlob({ type })], 'shot.png', { type });
        },
        async pixels(blob) {
          const hook = await window.__tuvimoPhotoEditor();
          return hook.pixels(blob);
        },
        async open(file) {
          const hook = await window.__tuvimoPhotoEditor();
          window.__peOpen?.close();
          window.__peOpen = hook.openEditor(file);
          return true;
        },
        async render(file, patch) {
          const hook = await window.__tuvimoPhotoEditor();
          const png = await hook.renderToPng(file, patch);
          return hook.pixels(png);
        },
        async hash(blob) {
          const digest = await crypto.subtle.digest('SHA-256', await blob.arrayBuffer());
          return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
        },
      };
    });
  });

  after(async () => {
    await client?.close();
  });

  const savedCount = () => page.evaluate(() => window.__peOpen?.saves.length ?? 0);
  const done = async () => {
    const before = await savedCount();
    await page.getByRole('button', { name: 'Готово' }).click({ timeout: 90000 });
    await eventually(async () => (await savedCount()) > before, { timeout: 90000, message: 'a saved file' });
  };
  const openOn = async (width, height) => {
    await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      await window.__pe.open(new File([bytes], 'shot.png', { type: 'image/png' }));
    }, greyPng(width, height).toString('base64'));
    await page.locator('.photo-editor__stage canvas').waitFor();
    await page.waitForFunction(() => (document.querySelector('.photo-editor__canvas')?.width ?? 0) > 1, null, { timeout: 90000 });
  };
  /** A drag across the stage from one fraction of the picture to another. */
  const dragOnStage = async (from, to, steps = 8) => {
    const box = await page.locator('.photo-editor__canvas').boundingBox();
    await page.mouse.move(box.x + box.width * from[0], box.y + box.height * from[1]);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * to[0], box.y + box.height * to[1], { steps });
    await page.mouse.up();
  };

  it('saves a 6000 × 4000 photo at 4096 × 2731 as "-edited-" PNG', async () => {
    await openOn(6000, 4000);
    await done();
    const saved = await page.evaluate(async () => {
      const file = window.__peOpen.saves.at(-1);
      const { width, height } = await (await window.__tuvimoPhotoEditor()).size(file);
      return { width, height, name: file.name, type: file.type };
    });
    assert.deepEqual([saved.width, saved.height, saved.type], [4096, 2731, 'image/png']);
    assert.match(saved.name, /^shot-edited-\d+\.png$/);
  });

  it('saves the same pixels as the browser\'s own PNG encoder, opaque and translucent', async () => {
    for (const translucent of [false, true]) {
      const pngs = await page.evaluate(async (translucent) => {
        const pic = await window.__pe.picture(97, 61, (ctx, w, h) => {
          const g = ctx.createLinearGradient(0, 0, w, h);
          g.addColorStop(0, '#c81e5a');
          g.addColorStop(1, '#1e88e5');
          ctx.fillStyle = g;
          ctx.fillRect(0, 0, w, h);
          ctx.fillStyle = '#fff';
          ctx.fillRect(10, 10, 30, 20);
          // Alpha in the first of the three bands only: the opaque ones are encoded again with it.
          if (translucent) {
            ctx.clearRect(50, 0, 40, 12);
            ctx.fillStyle = 'rgba(255, 220, 0, 0.3)';
            ctx.fillRect(55, 2, 30, 8);
          }
        });
        const stroke = { id: 'm', kind: 'draw', brush: 'marker', size: 6, color: '#00ff00', opacity: 0.5, rotation: 0, scaleX: 1, scaleY: 1, points: [{ x: 5, y: 50 }, { x: 90, y: 8 }] };
        const hook = await window.__tuvimoPhotoEditor();
        const { workers, browser } = await hook.renderToBothPngs(pic, { filter: 'vivid', edits: [stroke] }, 3);
        const b64 = async (blob) => {
          const bytes = new Uint8Array(await blob.arrayBuffer());
          return btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(''));
        };
        return { workers: await b64(workers), browser: await b64(browser) };
      }, translucent);
      const ours = decodePng(Buffer.from(pngs.workers, 'base64'));
      const theirs = decodePng(Buffer.from(pngs.browser, 'base64'));
      assert.deepEqual([ours.width, ours.height], [97, 61]);
      assert.deepEqual([theirs.width, theirs.height], [97, 61]);
      assert.equal(ours.rgba.some((v, i) => i % 4 === 3 && v < 255), translucent, 'alpha kept');
      assert.ok(ours.rgba.equals(theirs.rgba), `${translucent ? 'translucent' : 'opaque'}: pixels differ`);
    }
  });

  it('says so when the picture does not decode, and offers no save', async () => {
    await page.evaluate(() => window.__pe.open(new File([new Uint8Array([1, 2, 3, 4])], 'broken.png', { type: 'image/png' })));
    await page.locator('.photo-editor [role="alert"]', { hasText: 'Не удалось открыть изображение.' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Готово' }).isDisabled(), true);
    await page.evaluate(() => window.__peOpen.close());
  });

  it('draws a spray stroke the same after undo and redo', async () => {
    await openOn(400, 300);
    await page.locator('[data-tool="draw"]').click();
    await page.getByRole('button', { name: 'Распылитель' }).click();
    await dragOnStage([0.2, 0.3], [0.8, 0.6]);
    await eventually(async () => (await page.locator('.photo-editor__stage').getAttribute('data-elements')) === '1', { message: 'the stroke added' });
    await done();
    await page.getByRole('button', { name: 'Отменить действие' }).click();
    await eventually(async () => (await page.locator('.photo-editor__stage').getAttribute('data-elements')) === '0', { message: 'undone' });
    await page.getByRole('button', { name: 'Повторить' }).click();
    await done();
    const [first, second, plain] = await page.evaluate(async () => {
      const saves = window.__peOpen.saves;
      const grey = await window.__pe.picture(400, 300, (ctx, w, h) => {
        ctx.fillStyle = '#808080';
        ctx.fillRect(0, 0, w, h);
      });
      return [await window.__pe.hash(saves[0]), await window.__pe.hash(saves[1]), await window.__pe.hash(grey)];
    });
    assert.equal(first, second);
    assert.notEqual(first, plain);
  });

  it('refuses the 151st element with its message', async () => {
    await openOn(200, 200);
    await page.locator('[data-tool="arrow"]').click();
    await page.getByRole('button', { name: 'Прямоугольник' }).click();
    for (let i = 0; i < 151; i++) {
      const x = 0.05 + (i % 15) * 0.06;
      const y = 0.05 + Math.floor(i / 15) * 0.09;
      await dragOnStage([x, y], [x + 0.04, y + 0.05], 2);
    }
    await page.locator('.photo-editor__message', { hasText: 'На фото уже 150 элементов.' }).waitFor();
    assert.equal(await page.locator('.photo-editor__stage').getAttribute('data-elements'), '150');
    await page.evaluate(() => window.__peOpen.close());
  });

  it('keeps the overlap of a 50 % marker stroke as light as the stroke', async () => {
    const px = await page.evaluate(async () => {
      const white = await window.__pe.picture(200, 100, (ctx, w, h) => {
        ctx.fillStyle = '#ffffff';
        ctx.fillRect(0, 0, w, h);
      });
      const stroke = {
        id: 'marker-1', kind: 'draw', brush: 'marker', size: 10, color: '#0000ff', opacity: 0.5, rotation: 0, scaleX: 1, scaleY: 1,
        // Out along y = 40 and back along y = 50: the two 20 px bands overlap between 40 and 50.
        points: [{ x: 30, y: 40 }, { x: 170, y: 40 }, { x: 170, y: 50 }, { x: 30, y: 50 }],
      };
      const { width, data } = await window.__pe.render(white, { edits: [stroke] });
      const at = (x, y) => [...data.slice((y * width + x) * 4, (y * width + x) * 4 + 3)];
      return { single: at(100, 33), overlap: at(100, 45), clear: at(100, 90) };
    });
    assert.deepEqual(px.clear, [255, 255, 255]);
    assert.notDeepEqual(px.single, [255, 255, 255]);
    px.single.forEach((v, i) => assert.ok(Math.abs(v - px.overlap[i]) <= 1, `channel ${i}: ${px.single} vs ${px.overlap}`));
  });

  it('covers every corner of a picture tilted by 10°', async () => {
    const corners = await page.evaluate(async () => {
      const pic = await window.__pe.picture(300, 200, (ctx, w, h) => {
        ctx.fillStyle = '#3366cc';
        ctx.fillRect(0, 0, w, h);
      });
      const { width, height, data } = await window.__pe.render(pic, { transform: { rotation: 0, tilt: 10, flipX: false, flipY: false }, crop: { x: 0.1, y: 0.1, width: 0.8, height: 0.8 } });
      return { width, height, alpha: [[0, 0], [width - 1, 0], [0, height - 1], [width - 1, height - 1]].map(([x, y]) => data[(y * width + x) * 4 + 3]) };
    });
    assert.deepEqual([corners.width, corners.height], [240, 160]);
    assert.deepEqual(corners.alpha, [255, 255, 255, 255]);
  });

  it('mono gives equal channels; exposure and a curve move grey to the formulas', async () => {
    const out = await page.evaluate(async () => {
      const colours = await window.__pe.picture(60, 20, (ctx) => {
        ['#e53935', '#43a047', '#1e88e5'].forEach((c, i) => {
          ctx.fillStyle = c;
          ctx.fillRect(i * 20, 0, 20, 20);
        });
      });
      const mono = await window.__pe.render(colours, { filter: 'mono' });
      let spread = 0;
      for (let i = 0; i < mono.data.length; i += 4) spread = Math.max(spread, Math.max(mono.data[i], mono.data[i + 1], mono.data[i + 2]) - Math.min(mono.data[i], mono.data[i + 1], mono.data[i + 2]));
      const grey = await window.__pe.picture(20, 20, (ctx) => {
        ctx.fillStyle = 'rgb(128,128,128)';
        ctx.fillRect(0, 0, 20, 20);
      });
      const none = { exposure: 0, contrast: 0, saturation: 0, warmth: 0, shadows: 0, highlights: 0, fade: 0, vignette: 0 };
      const exposed = await window.__pe.render(grey, { adjustments: { ...none, exposure: 25 } });
      const curved = await window.__pe.render(grey, { curves: { rgb: [{ x: 0, y: 0 }, { x: 0.5, y: 0.8 }, { x: 1, y: 1 }] } });
      return { spread, exposed: [...exposed.data.slice(840, 843)], curved: [...curved.data.slice(840, 843)] };
    });
    assert.ok(out.spread <= 1, `mono spread ${out.spread}`);
    // 128 × 2^(25 / 50) = 181.0; the curve at 128/255: 0.8 + 0.64 × (128/255 − 0.5) ≈ 0.8013 → 204.
    for (const v of out.exposed) assert.ok(Math.abs(v - 181) <= 2, `exposure ${out.exposed}`);
    for (const v of out.curved) assert.ok(Math.abs(v - 204) <= 2, `curve ${out.curved}`);
  });
});
