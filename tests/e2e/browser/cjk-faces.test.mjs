// Chinese and Japanese draw with the faces the client brings, never a face of the machine's
// (this machine has Debian's Noto Sans CJK, which a user's need not have): the sign-in screen in
// the Chinese and the Japanese interface, and a Chinese line in the Russian one.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startClient } from '../lib/browser.mjs';
import { drawnFaces } from '../lib/screen-checks.mjs';
import { eventually } from './sign-in-steps.mjs';

const SHOTS = join(process.env.TUVIMO_BUILD_DIR ?? tmpdir(), 'cjk-faces');
// The bundled variable faces report their default instance's name ("Noto Sans SC Thin"); the
// machine's are "Noto Sans CJK SC" and the like.
const OURS = /^(Manrope|Noto Sans (SC|JP)( [A-Za-z]+)?|Noto Color Emoji)$/;
const drawnWith = (faces, script) => [...faces].some((f) => new RegExp(`^Noto Sans ${script}\\b`).test(f));

describe('the CJK faces', () => {
  let client;

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    client = await startClient({ viewport: { width: 1200, height: 800 } });
  });
  after(() => client?.close());

  async function signInScreen(language) {
    const page = await client.newPage();
    await page.addInitScript((lang) => localStorage.setItem('tuvimo_settings', JSON.stringify({ language: lang })), language);
    await page.goto(client.baseUrl);
    await page.locator('.login-screen .auth-submit').waitFor();
    return page;
  }

  for (const [language, script] of [
    ['zh', 'SC'],
    ['ja', 'JP'],
  ]) {
    it(`the ${language} sign-in screen draws with the bundled Noto Sans ${script}`, async () => {
      const page = await signInScreen(language);
      const faces = await eventually(async () => {
        const drawn = await drawnFaces(page, '.login-screen .auth-submit');
        return drawnWith(drawn, script) && drawn;
      }, { message: `the sign-in button drawn with Noto Sans ${script}` });
      assert.deepEqual([...faces].filter((f) => !OURS.test(f)), [], 'no face of the machine');
      await page.screenshot({ path: join(SHOTS, `sign-in-${language}.png`) });
      await page.close();
    });
  }

  it('a Chinese line in the Russian interface draws with the bundled face once the page is up', async () => {
    const page = await signInScreen('ru');
    await page.evaluate(() => {
      const line = document.createElement('p');
      line.dataset.cjk = '';
      line.textContent = '你好，世界';
      document.querySelector('.login-screen')?.append(line);
    });
    const faces = await eventually(async () => {
      const drawn = await drawnFaces(page, '[data-cjk]');
      return drawnWith(drawn, 'SC') && drawn;
    }, { message: 'the Chinese line drawn with the bundled face' });
    assert.deepEqual([...faces].filter((f) => !OURS.test(f)), [], 'no face of the machine');
    await page.close();
  });
});
