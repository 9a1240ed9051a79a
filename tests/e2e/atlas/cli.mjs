// `npm run screens`: the full atlas (ru and en, dark and light, three window sizes). Options:
//   --lang=de,ja   further languages (added to ru and en; --only-lang=de runs just those)
//   --screens=dm,friends   a few screens only
// Pictures go to build/screens/<lang>-<theme>-<w>x<h>/<screen>.png, the findings beside them.
import { parseArgs } from 'node:util';
import { describeFinding, matrix, runAtlas, saveFindings, SCREENS_DIR } from './run.mjs';

const { values } = parseArgs({ options: { lang: { type: 'string' }, 'only-lang': { type: 'string' }, screens: { type: 'string' }, sizes: { type: 'string' }, themes: { type: 'string' } } });
const list = (text) => (text ? text.split(',').map((s) => s.trim()).filter(Boolean) : []);
const langs = values['only-lang'] ? list(values['only-lang']) : ['ru', 'en', ...list(values.lang)];
const sizes = values.sizes ? list(values.sizes).map((s) => s.split('x').map(Number)) : [[1200, 800], [1600, 1000], [800, 600]];
const themes = values.themes ? list(values.themes) : ['dark', 'light'];
const { findings, shots, seconds } = await runAtlas({
  configs: matrix({ langs, themes, sizes }),
  screens: values.screens ? list(values.screens) : null,
  log: (line) => console.log(line),
});
await saveFindings(findings);
for (const f of findings) console.log(describeFinding(f));
console.log(`${shots.length} screenshots in ${SCREENS_DIR}, ${findings.length} findings, ${seconds} s`);
process.exitCode = findings.length ? 1 : 0;
