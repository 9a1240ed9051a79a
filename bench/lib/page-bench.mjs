// A bench page of web/bench/<name> built with Vite and served over loopback, and the percentile
// the page benches report.
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { serveStatic } from '../../tests/e2e/lib/browser.mjs';

const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));

/**
 * Builds the page (with any Vite plugins it needs) and serves it with `files` (relative name →
 * bytes) beside it; answers its address and a close that stops serving and removes the build.
 */
export async function servePageBench(name, { plugins = [], files = {} } = {}) {
  const vite = await import(pathToFileURL(join(root, 'web/node_modules/vite/dist/node/index.js')).href);
  const out = await mkdtemp(join(tmpdir(), `tuvimo-${name}-bench-`));
  await vite.build({
    configFile: false,
    logLevel: 'error',
    root: join(root, 'web/bench', name),
    base: './',
    plugins,
    define: { __TUVIMO_APP_VERSION__: '"bench"' },
    oxc: { jsx: { runtime: 'automatic' } },
    build: { outDir: out, emptyOutDir: true, target: 'chrome102' },
  });
  for (const [file, bytes] of Object.entries(files)) {
    const path = join(out, file);
    await mkdir(dirname(path), { recursive: true });
    await writeFile(path, bytes);
  }
  const site = await serveStatic(out);
  return {
    url: site.url,
    close: async () => {
      await site.close();
      await rm(out, { recursive: true, force: true });
    },
  };
}

export const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
};
