// The screen atlas in CI: first the invariants themselves on small pages that each hold one fault
// (and a clean page that holds none), then a reduced atlas over the real client: every screen at
// 1200×800 in Russian in the dark theme here, in the light theme and at 800×600 in English in the
// files beside this one (each file a part, so that each ends well within the run's limit on two
// cores). A finding fails the run unless known-findings.mjs names it with the mend it waits for.
// `npm run screens` in tests/e2e runs the full matrix.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../lib/browser.mjs';
import { pageFindings } from '../atlas/invariants.mjs';
import { checkAtlas } from '../atlas/check.mjs';

const CLEAN = `<!doctype html>
  <style>
    @font-face { font-family: 'Manrope'; src: local('Manrope'); }
    html, body { margin: 0; height: 100%; overflow: hidden; }
    body { font-family: 'Manrope', sans-serif; background: #0f1419; color: #f5f7fa; }
    button, input { font: inherit; background: #252b3a; color: #f5f7fa; border: 0; }
  </style>
  <main><h1>Title</h1><p>Body text</p><button id="send">Send</button><input id="field" placeholder="Write"></main>`;

const CASES = [
  { fault: 'an element over a button', add: '<div id="cover" style="position:fixed;left:0;top:0;width:100vw;height:100vh;background:#000"></div>', check: 'covered', element: 'button#send' },
  { fault: 'an element over a round button\'s edge, inside its curve', add: '<div style="position:relative;width:96px;height:96px;margin-top:20px"><button id="round" style="width:96px;height:96px;border-radius:50%">R</button><i style="position:absolute;left:10px;top:10px;width:12px;height:12px;background:#000"></i></div>', check: 'covered', element: 'button#round' },
  { fault: 'a box wider than the window', add: '<div id="wide" style="width:3000px;height:10px"></div>', check: 'overflow-x', element: 'div#wide' },
  { fault: 'a card cut off by the window\'s bottom edge', add: '<div id="card" style="position:absolute;top:560px;height:120px;width:200px">card</div>', check: 'overflow-y', element: 'div#card' },
  { fault: 'a drawn pattern past the window next to a text past it', add: '<div style="position:fixed;inset:0 -40px 0 0;pointer-events:none;background:#111"></div><p id="cut" style="position:absolute;left:700px;width:200px">cut</p>', check: 'overflow-x', element: 'p#cut' },
  { fault: "a badge past the edge of a scroll list's first row", add: '<div style="height:100px;overflow-y:auto;margin-top:20px"><div style="position:relative;height:40px"><i id="mark" style="position:absolute;top:-4px;right:0;width:10px;height:10px;background:#f00"></i></div></div>', check: 'clipped', element: 'i#mark' },
  { fault: 'a count past the edge of the round button that holds it', add: '<button style="position:relative;width:48px;height:48px;border-radius:50%;overflow:hidden;margin:20px">✉<span id="count" style="position:absolute;right:-4px;bottom:-4px;min-width:16px;line-height:16px;background:#c00;color:#fff">2</span></button>', check: 'clipped', element: 'span#count' },
  { fault: 'a row of options wider than the column that scrolls down', add: '<div id="pane" style="width:200px;height:100px;overflow:auto"><div style="display:grid;grid-template-columns:repeat(4,80px)"><button>A</button><button>B</button><button>C</button><button>D</button></div></div>', check: 'sideways', element: 'div#pane' },
  { fault: 'a page that scrolls', style: 'html, body { overflow: auto; height: auto; }', add: '<div style="height:3000px"></div>', check: 'page-scroll', element: 'document' },
  { fault: 'a scroll area inside a scroll area', add: '<div id="outer" style="height:100px;overflow:auto"><div style="height:300px;overflow:auto"><div style="height:900px"></div></div></div>', check: 'nested-scroll', element: 'div#outer' },
  { fault: 'grey text on grey', add: '<p id="faint" style="color:#555;background:#444">faint</p>', check: 'contrast', element: 'p#faint' },
  { fault: 'text on a see-through layer over light grey', add: '<div style="background:#ddd"><p id="ghost" style="background:rgba(0,0,0,.02);color:#fff">ghost</p></div>', check: 'contrast', element: 'p#ghost' },
  { fault: 'a button asking for a face the client does not bundle', style: 'button { font-family: Arial; }', check: 'font', element: 'button#send' },
  { fault: 'an English text the language translates', foreign: ['Body text'], check: 'language', element: 'main > p' },
  { fault: 'a Russian text', foreign: [], add: '<span id="ru">Чат</span>', check: 'language', element: 'span#ru' },
  { fault: 'a Russian label', foreign: [], add: '<button id="close" aria-label="Закрыть">×</button>', check: 'language', element: 'button#close' },
];

describe('layout invariants', () => {
  let browser;
  let page;
  before(async () => {
    browser = await launchBrowser({ viewport: { width: 800, height: 600 } });
    page = await browser.newPage();
  });
  after(() => browser?.close());

  const findingsOf = async ({ style = '', add = '', foreign = null }) => {
    await page.setContent(`${CLEAN}<style>${style}</style>${add}`);
    await page.evaluate(() => document.fonts.ready);
    return page.evaluate(pageFindings, { foreign });
  };

  it('a clean page has no finding, in a further language too, where a language list names each language in its own script', async () => {
    const languages = '<ul><li data-language="ru"><span>Русский</span><button aria-label="Herunterladen Українська">↓</button></li><li lang="uk">Українська</li></ul>';
    // A drawn mark shaped by its round button, and a count laid beside the button over its edge.
    const marks = '<div style="position:relative;width:48px;height:48px;margin:20px"><button style="position:relative;width:48px;height:48px;border-radius:50%;overflow:hidden">✉<i style="position:absolute;left:-6px;top:-6px;width:20px;height:20px;background:#333"></i></button><span style="position:absolute;right:-4px;bottom:-4px;pointer-events:none;background:#c00;color:#fff">2</span></div>';
    assert.deepEqual(await findingsOf({ foreign: ['Settings'], add: languages + marks }), []);
  });

  it('a round picker laid over a wide one covers it only where it is round: neither is covered', async () => {
    // The round one is clipped by its frame, as an avatar over a banner: the wide one shows past its curve.
    const pickers = `<div style="position:relative;width:400px">
      <button id="wide" style="display:block;width:400px;height:120px">wide</button>
      <div style="position:absolute;left:20px;top:60px;width:96px;height:96px;border-radius:50%;overflow:hidden"><button id="round" style="width:96px;height:96px">round</button></div>
    </div>`;
    assert.deepEqual(await findingsOf({ add: pickers }), []);
  });

  it("a square button in a bar's rounded corner is judged inside the curve, not where the page shows past it", async () => {
    // The close button of the title bar, whose rounded bottom corners show the screen under the bar.
    const bar = `<div style="position:fixed;top:0;left:0;right:0;height:48px;background:#0f1419"></div>
      <div style="position:fixed;top:0;left:8px;right:8px;height:32px;display:flex;justify-content:flex-end;overflow:hidden;border-radius:0 0 16px 16px;background:#252b3a;z-index:1">
        <button id="close" style="width:46px;height:32px">×</button>
      </div>`;
    assert.deepEqual(await findingsOf({ add: bar }), []);
  });

  for (const c of CASES) {
    it(`${c.fault}: a "${c.check}" finding on ${c.element}`, async () => {
      const found = await findingsOf(c);
      assert.ok(found.some((f) => f.check === c.check && f.element === c.element), JSON.stringify(found));
    });
  }
});

describe('screen atlas (reduced matrix): Russian, dark, 1200×800', () => {
  it('every screen opens, and shows no finding but the known ones', () => checkAtlas([{ lang: 'ru', theme: 'dark', width: 1200, height: 800 }], 'findings-ru-dark'));
});
