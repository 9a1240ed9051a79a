// Runs the screen atlas in Chromium: one reference server with a media node, the seeded world,
// Ann's and Bob's pages signed in, then for each configuration (language, theme, window size)
// every screen visited, its picture saved under the build folder and its invariants measured.
import { mkdir, rm, writeFile } from 'node:fs/promises';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeMediaArgs, startClient } from '../lib/browser.mjs';
import { startMediaStandIn, mediaNodeServerOptions } from '../lib/media-stand-in.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { openSettingsDialog, signedInWithHooks } from '../browser/sign-in-steps.mjs';
import { englishOnly, showSection } from '../browser/language-suite.mjs';
import { closeSettings } from '../browser/protected-steps.mjs';
import { pageFindings } from './invariants.mjs';
import { SCREENS } from './screens.mjs';
import { seedWorld } from './world.mjs';

export const BUILD_DIR = process.env.TUVIMO_BUILD_DIR ?? join(import.meta.dirname, '../../../build');
export const SCREENS_DIR = join(BUILD_DIR, 'screens');
const BUNDLED_LANGUAGES = ['ru', 'en'];

/** A configuration's folder name: ru-dark-1200x800 (shell-ru-dark-1200x800 in the desktop shell). */
export const configName = ({ lang, theme, width, height, shell = false }) => `${shell ? 'shell-' : ''}${lang}-${theme}-${width}x${height}`;

/** Every combination of the given languages, themes and sizes. */
export function matrix({ langs, themes, sizes }) {
  return langs.flatMap((lang) => themes.flatMap((theme) => sizes.map(([width, height]) => ({ lang, theme, width, height }))));
}

/** Chooses the language (downloading a further one first) and the theme in the settings, as a user would. */
async function applyConfig(page, { lang, theme }) {
  await openSettingsDialog(page);
  await showSection(page, 'language-localization');
  const entry = page.locator(`[data-language="${lang}"]`);
  if (!BUNDLED_LANGUAGES.includes(lang) && (await entry.getAttribute('data-state')) !== 'downloaded') {
    await entry.locator('button').click();
    await page.locator(`[data-language="${lang}"][data-state="downloaded"]`).waitFor({ timeout: 30_000 });
  }
  await entry.click();
  // A press that lands while the dialog still settles is lost on a loaded machine: pressed again
  // until the page takes the language.
  for (let tries = 1; ; tries++) {
    try {
      await page.waitForFunction((code) => document.documentElement.lang === code, lang, { timeout: 10_000 });
      break;
    } catch (error) {
      if (tries >= 3) throw error;
      await entry.click();
    }
  }
  await showSection(page, 'appearance');
  await page.locator(`.appearance-mode[data-theme-mode="${theme}"]`).click();
  await page.waitForFunction((mode) => document.documentElement.classList.contains(`theme-${mode}`), theme);
  await closeSettings(page);
  await page.evaluate(() => document.fonts.ready);
}

/** Each screen starts from a fresh load: nothing a visit left open (a page, a dialog) lies over the next. */
async function settle(page) {
  await page.reload();
  // Below the drawer width the user panel lives in the closed drawer: there, not in sight.
  await page.locator('.user-panel').waitFor({ state: 'attached' });
}

/**
 * One configuration on a page already signed in and sized: the language and theme chosen, then
 * each screen visited, its pictures saved and its findings added to `findings`, where a screen
 * that cannot be reached is a finding too.
 */
export async function atlasPass({ page, world, config, screens = null, findings, shots, log = () => {} }) {
  const folder = join(SCREENS_DIR, configName(config));
  await rm(folder, { recursive: true, force: true });
  await mkdir(folder, { recursive: true });
  // A step that cannot be taken fails its screen soon, not the run.
  page.setDefaultTimeout(10_000);
  await applyConfig(page, config);
  await settle(page);
  const foreign = BUNDLED_LANGUAGES.includes(config.lang) ? null : [...englishOnly(config.lang)];
  const before = findings.length;
  const visits = SCREENS.filter((s) => !screens || screens.includes(s.name));
  for (const [i, screen] of visits.entries()) {
    const shoot = async (name) => {
      await page.evaluate(() => document.fonts.ready);
      // Still: opening animations finished (a fading dialog would measure faint), and none begun
      // over a short quiet spell after them (a hint enters a moment after it mounts, on a timer);
      // then two frames, so what the last step changed is laid out and painted. At most 2 s.
      await page.evaluate(async () => {
        const finite = () => document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
        const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const deadline = performance.now() + 2000;
        let begun = false;
        const mark = () => { begun = true; };
        document.addEventListener('transitionrun', mark, true);
        document.addEventListener('animationstart', mark, true);
        try {
          for (;;) {
            await Promise.race([
              Promise.all(finite().map((a) => a.finished.catch(() => {}))),
              new Promise((r) => setTimeout(r, Math.max(0, deadline - performance.now()))),
            ]);
            begun = false;
            await new Promise((r) => setTimeout(r, 150));
            await frames();
            if ((!begun && finite().length === 0) || performance.now() >= deadline) break;
          }
        } finally {
          document.removeEventListener('transitionrun', mark, true);
          document.removeEventListener('animationstart', mark, true);
        }
      });
      const path = join(folder, `${name}.png`);
      await page.screenshot({ path });
      shots.push(path);
      const seen = new Set();
      for (const f of await page.evaluate(pageFindings, { scope: screen.scope ?? null, foreign })) {
        const key = `${f.check} ${f.element} ${f.value.replace(/ at \d+,\d+$/, '')}`;
        if (seen.has(key)) continue;
        seen.add(key);
        findings.push({ config: configName(config), screen: name, ...f });
      }
    };
    try {
      await screen.visit(page, world, shoot);
    } catch (error) {
      findings.push({ config: configName(config), screen: screen.name, check: 'unreachable', element: 'document', value: error.message.split('\n')[0] });
      // What the screen showed instead, to see why.
      await page.screenshot({ path: join(folder, `${screen.name}-unreachable.png`) }).catch(() => {});
    }
    if (i < visits.length - 1) await settle(page);
  }
  log(`${configName(config)}: ${findings.length - before} findings`);
}

/**
 * Runs the configurations over `screens` (names; all by default). Answers
 * {findings: [{config, screen, check, element, value}], shots: [paths], seconds}.
 */
export async function runAtlas({ configs, screens = null, log = () => {} }) {
  const began = Date.now();
  const tones = join(tmpdir(), `tuvimo-atlas-${process.pid}`);
  await mkdir(tones, { recursive: true });
  const tone = join(tones, 'tone.wav');
  spawnSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', tone, 'synth', '30', 'sine', '440', 'vol', '0.2']);
  const node = await startMediaStandIn();
  const server = await startReferenceServer(mediaNodeServerOptions({ a: node }));
  const clients = [];
  const findings = [];
  const shots = [];
  try {
    const world = await seedWorld(server);
    const [annClient, bobClient] = await Promise.all([1, 2].map(() => startClient({ args: fakeMediaArgs(tone) })));
    clients.push(annClient, bobClient);
    const [page, bob] = await Promise.all([signedInWithHooks(annClient, server, world.who.ann, '.user-panel'), signedInWithHooks(bobClient, server, world.who.bob, '.user-panel')]);
    // Bob waits in the voice channel, so that the call shows two people.
    const voice = { id: world.voice.id, name: world.voice.name, guild_id: world.guild.id, guildName: world.guild.name };
    const joined = await bob.evaluate((channel) => window.__tuvimoCalls.joinVoice(channel), voice);
    if (!joined?.ok) throw new Error(`Bob could not join the voice channel: ${JSON.stringify(joined)}`);
    for (const [i, config] of configs.entries()) {
      // A pass leaves its last screen as it was: the next starts on a fresh load.
      if (i > 0) await settle(page);
      await page.setViewportSize({ width: config.width, height: config.height });
      await atlasPass({ page, world, config, screens, findings, shots, log });
    }
  } finally {
    await Promise.all([...clients.map((c) => c.close()), server.stop(), node.stop()]);
    await rm(tones, { recursive: true, force: true });
  }
  return { findings, shots, seconds: Math.round((Date.now() - began) / 1000) };
}

/** One line per finding: where, what and the measured value. */
export const describeFinding = (f) => `${f.config} ${f.screen}: ${f.check} ${f.element} — ${f.value}`;

/** The findings by check and element: how many, on which configurations and screens, one value. */
export function summarize(findings) {
  const groups = new Map();
  for (const f of findings) {
    const key = `${f.check} ${f.element}`;
    if (!groups.has(key)) groups.set(key, { key, count: 0, configs: new Set(), screens: new Set(), value: f.value });
    const g = groups.get(key);
    g.count += 1;
    g.configs.add(f.config);
    g.screens.add(f.screen);
  }
  return [...groups.values()]
    .sort((a, b) => a.key.localeCompare(b.key))
    .map((g) => `${g.key} ×${g.count} [${[...g.configs].join(' ')}] on ${[...g.screens].join(' ')} — ${g.value}`);
}

/** Writes the findings beside the pictures: each one, and grouped by check and element (`stem` names the run). */
export async function saveFindings(findings, stem = 'findings') {
  await mkdir(SCREENS_DIR, { recursive: true });
  await writeFile(join(SCREENS_DIR, `${stem}.json`), JSON.stringify(findings, null, 1));
  await writeFile(join(SCREENS_DIR, `${stem}.txt`), findings.map(describeFinding).join('\n') + '\n');
  await writeFile(join(SCREENS_DIR, `${stem}-summary.txt`), summarize(findings).join('\n') + '\n');
}
