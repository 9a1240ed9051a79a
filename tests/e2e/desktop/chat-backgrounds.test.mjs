// The chat background's blur worker in the shell's own engine: its off-screen canvas in a module
// worker takes a blur filter, so a custom background is blurred there rather than left to the CSS
// filter fallback, and a hard edge comes back soft; inside a chat shell with a background, the
// surfaces painted with the theme's backgrounds turn translucent in this engine too (it has no
// color-mix(), so the theme writes the 65 % mixes as tokens), letting the background show through.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell } from '../lib/desktop.mjs';

let display;
let home;
let shell;
let page;

before(async () => {
  display = await startDisplay();
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home });
  page = await shell.page();
  // The blur hook is installed when the page is marked before its scripts run.
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoBackgrounds', 30000);
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
});

test('the worker blurs in the shell: a WebP of the image whose black and white halves meet in a ramp', async () => {
  const answer = await page.eval(`(async () => {
    const canvas = new OffscreenCanvas(800, 400);
    const g = canvas.getContext('2d');
    g.fillStyle = '#000';
    g.fillRect(0, 0, 400, 400);
    g.fillStyle = '#fff';
    g.fillRect(400, 0, 400, 400);
    const source = URL.createObjectURL(await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.95 }));
    const blurred = await window.__tuvimoBackgrounds.blur(source, 8, { width: 896, height: 512 });
    if (!blurred) return { blurred: null };
    // The page's policy refuses fetching data addresses: the bytes are read from it directly.
    const bytes = Uint8Array.from(atob(blurred.split(',')[1]), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/webp' }));
    const out = new OffscreenCanvas(bitmap.width, bitmap.height);
    const o = out.getContext('2d');
    o.drawImage(bitmap, 0, 0);
    const row = o.getImageData(0, Math.floor(bitmap.height / 2), bitmap.width, 1).data;
    // Columns strictly between black and white along the middle row.
    let between = 0;
    for (let x = 0; x < bitmap.width; x++) if (row[x * 4] > 24 && row[x * 4] < 231) between++;
    return { head: blurred.slice(0, 23), width: bitmap.width, height: bitmap.height, between };
  })()`);
  assert.ok(answer.blurred !== null, 'the worker answered null: no blur filter on its canvas in the shell');
  assert.equal(answer.head, 'data:image/webp;base64,');
  assert.deepEqual([answer.width, answer.height], [800, 400]);
  // A JPEG edge alone spans a few columns; blur(r) with r of several pixels spans well over ten.
  assert.ok(answer.between >= 10, `${answer.between} columns between black and white`);
});

test('inside a chat shell with a background the surfaces painted with the theme backgrounds are translucent at 0.65', async () => {
  const colours = await page.eval(`(() => {
    const shell = document.createElement('div');
    shell.className = 'app-shell-with-background';
    const surfaces = ['primary', 'secondary', 'tertiary'].map((name) => {
      const el = document.createElement('div');
      el.setAttribute('style', 'background-color: var(--bg-' + name + ')');
      shell.appendChild(el);
      return el;
    });
    document.querySelector('#root').appendChild(shell);
    const read = surfaces.map((el) => getComputedStyle(el).backgroundColor);
    shell.remove();
    return read;
  })()`);
  for (const [i, colour] of colours.entries()) {
    const m = /^rgba\((\d+), (\d+), (\d+), ([\d.]+)\)$/.exec(colour);
    assert.ok(m, `surface ${i}: ${colour}`);
    assert.ok(Math.abs(Number(m[4]) - 0.65) < 0.01 && Number(m[1]) + Number(m[2]) + Number(m[3]) > 0, `surface ${i}: ${colour}`);
  }
});
