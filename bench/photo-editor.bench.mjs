// The photo editor in Chromium beside the reference measured in the same run: one stage redraw
// after moving an element of a 4096 px photo holding 150 elements with every adjustment on, and
// its save as PNG, beside a plain drawImage of the same photo and the browser's own PNG encode of
// the same canvas. Goals: the redraw within 3 plain draws, the save within one second. Nothing is
// asserted.
//   (cd web && npm run build) && node bench/photo-editor.bench.mjs
import { startClient } from '../tests/e2e/lib/browser.mjs';

const client = await startClient();
try {
  const page = await client.newPage();
  await page.addInitScript(() => {
    window.__tuvimoE2E = true;
  });
  await page.goto(`${client.baseUrl}/#/`);
  await page.waitForFunction(() => typeof window.__tuvimoPhotoEditor === 'function');
  const r = await page.evaluate(async () => (await window.__tuvimoPhotoEditor()).benchStage(7));
  console.log(`plain drawImage of the photo: ${r.plain.toFixed(1)} ms`);
  console.log(`stage redraw after a move:    ${r.redraw.toFixed(1)} ms (${(r.redraw / r.plain).toFixed(2)} plain draws; goal ≤ 3)`);
  console.log(`save as PNG:                  ${r.save.toFixed(0)} ms (goal ≤ 1000): render ${r.render.toFixed(0)} ms, encode ${r.encode.toFixed(0)} ms`);
  console.log(`the browser's own PNG encode of the same canvas: ${r.browserEncode.toFixed(0)} ms`);
} finally {
  await client.close();
}
