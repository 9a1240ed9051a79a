// Shared harness of the browser end-to-end tests: a tiny static server on 127.0.0.1 for a built
// web client and Debian's Chromium driven by playwright-core, each with a fresh profile.
import { existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { endedWithFile } from './leftovers.mjs';
import { countStarted } from './run-stats.mjs';

export const REPO_ROOT = resolve(fileURLToPath(new URL('../../..', import.meta.url)));
// The web build of the build folder under test (TUVIMO_BUILD_DIR, else build/, as the shell's), so a
// page and a shell started together serve the same client; the plain `npm run build` output when
// there is no build folder.
const buildDir = process.env.TUVIMO_BUILD_DIR || join(REPO_ROOT, 'build');
export const WEB_DIST = process.env.TUVIMO_BUILD_DIR || existsSync(join(buildDir, 'web-dist', 'index.html'))
  ? join(buildDir, 'web-dist')
  : join(REPO_ROOT, 'web', 'dist');
export const CHROMIUM = process.env.TUVIMO_CHROMIUM || '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.wasm': 'application/wasm',
  '.mp3': 'audio/mpeg',
  '.ogg': 'audio/ogg',
};

/** Serves a folder on 127.0.0.1 (a free port). "/" is index.html; paths outside the folder are refused. */
export function serveStatic(rootDir = WEB_DIST) {
  return endedWithFile(serveFolder(rootDir), 'close');
}

async function serveFolder(rootDir) {
  const root = resolve(rootDir);
  const server = createServer(async (req, res) => {
    try {
      const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
      const file = normalize(join(root, path === '/' ? 'index.html' : path));
      if (file !== root && !file.startsWith(root + sep)) {
        res.writeHead(403).end();
        return;
      }
      const info = await stat(file).catch(() => null);
      if (!info?.isFile()) {
        res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
        return;
      }
      // Cached as a web server would have it: the build's hashed assets for good, the rest asked
      // again each time. A page load then reuses the scripts (and the engine's compiled code of
      // them) of the load before, which takes about two fifths off the processor time of a reload.
      const tag = `"${info.size.toString(36)}-${info.mtimeMs.toString(36)}"`;
      const headers = {
        'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
        'cache-control': path.startsWith('/assets/') ? 'public, max-age=31536000, immutable' : 'no-cache',
        etag: tag,
      };
      if (req.headers['if-none-match'] === tag) {
        res.writeHead(304, headers).end();
        return;
      }
      res.writeHead(200, headers);
      res.end(await readFile(file));
    } catch {
      res.writeHead(500).end();
    }
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', ok);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-quic',
];

/** Chromium's fake microphone and camera, the microphone playing `toneFile`, for call tests. */
/** The user agent of the Android app's web view, which the client reads as the mobile shell. */
export const ANDROID_USER_AGENT = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Mobile Safari/537.36';

export const fakeMediaArgs = (toneFile) => [
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  `--use-file-for-fake-audio-capture=${toneFile}`,
  '--allow-loopback-in-peer-connection',
  '--autoplay-policy=no-user-gesture-required',
  '--disable-features=WebRtcHideLocalIpsWithMdns',
];

/** Launches Chromium with a fresh profile; close() ends the browser and removes the profile. */
export function launchBrowser(options = {}) {
  return endedWithFile(launchChromium(options), 'close');
}

async function launchChromium({ viewport = { width: 1280, height: 800 }, args = [], env, audible = false, headless = true }) {
  countStarted('browsers');
  const profile = await mkdtemp(join(tmpdir(), 'tuvimo-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    // A page that captures an X display (getDisplayMedia) runs on it, given its DISPLAY in `env`.
    headless,
    args: [...CHROMIUM_ARGS.filter((arg) => headless || arg !== '--headless'), ...args],
    viewport,
    locale: 'ru-RU',
    ...(env ? { env } : {}),
    // Playwright mutes headless pages; a test that listens to the page's output unmutes it.
    ...(audible ? { ignoreDefaultArgs: ['--mute-audio'] } : {}),
  });
  return {
    context,
    async newPage() {
      return context.newPage();
    },
    async close() {
      await context.close().catch(() => {});
      await rm(profile, { recursive: true, force: true }).catch(() => {});
    },
  };
}

/** The usual pair: the built client served and a browser to open it. */
export async function startClient(options = {}) {
  const server = await serveStatic(options.root ?? WEB_DIST);
  let browser;
  try {
    browser = await launchBrowser(options);
  } catch (error) {
    await server.close();
    throw error;
  }
  return {
    baseUrl: server.url,
    context: browser.context,
    newPage: () => browser.newPage(),
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/** Waits for a selector; on a time-out the error carries what the page showed instead. */
export async function waitForSelector(page, selector, options = {}) {
  try {
    await page.locator(selector).first().waitFor({ timeout: 30000, ...options });
  } catch (error) {
    const shown = await page.evaluate(() => document.body?.innerHTML.slice(0, 2000)).catch(() => '(page gone)');
    throw new Error(`${selector} did not appear: ${error.message}\nThe page showed: ${shown}`);
  }
}
