/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';
import { emojiKeywordTables } from './scripts/emoji-keywords.mjs';

// The policy text is shared with the native configuration, so the page's own
// meta element and the policy the shell serves can never drift apart.
const policyTemplate = readFileSync(
  fileURLToPath(new URL('../context/content-security-policy.txt', import.meta.url)),
  'utf8',
).trim();

const appVersion = (
  JSON.parse(readFileSync(fileURLToPath(new URL('./package.json', import.meta.url)), 'utf8')) as { version: string }
).version;

const INLINE_SCRIPT = /<script>([\s\S]*?)<\/script>/g;

function sha256Source(text: string): string {
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
}

/** Fills the page's policy meta element with the hashes of its inline scripts. */
function inlineScriptPolicy(): Plugin {
  return {
    name: 'tuvimo-inline-script-policy',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const hashes = [...html.matchAll(INLINE_SCRIPT)].map((m) => sha256Source(m[1]));
        const policy = policyTemplate.replace('{inline-script-hashes}', hashes.join(' '));
        return html.replace('%TUVIMO_CSP%', policy);
      },
    },
  };
}

/**
 * Gives each test file a context of its own at one worker too. Vitest 4 sends a lone vm-pool
 * worker all files in one request and runs them in one context, so the modules, document and
 * listeners of one file meet the next one, whose mocks no longer reach modules already loaded.
 * An isolated file is a request of its own, in a process of its own.
 */
function oneContextPerFile(): Plugin {
  return {
    name: 'tuvimo-one-context-per-file',
    configureVitest({ project }) {
      if (project.config.maxWorkers === 1) project.config.isolate = true;
    },
  };
}

export default defineConfig({
  base: './',
  plugins: [inlineScriptPolicy(), emojiKeywordTables(), oneContextPerFile()],
  define: { __TUVIMO_APP_VERSION__: JSON.stringify(appVersion) },
  oxc: { jsx: { runtime: 'automatic' } },
  build: {
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        // The shell's script-interface pieces carry a prefix, so a page's requests show at a
        // glance whether it touched the shell (a browser never should); any other chunk whose
        // name would begin the same (the bridge's loader module) is named apart.
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId?.includes('/src/shell/native/')
            ? 'assets/native-[name]-[hash].js'
            : chunk.name.startsWith('native')
              ? 'assets/bridge-[name]-[hash].js'
              : 'assets/[name]-[hash].js',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'scripts/**/*.test.ts'],
    setupFiles: ['src/shell/testing/setup.ts'],
    // Several suites re-import module graphs per case; on a loaded machine the first transform
    // alone can pass vitest's 5 s default.
    testTimeout: 20_000,
    // One worker per core the run may use: the default leaves one core free, which on a two-core
    // machine halves the run (the suite spends most of its time setting up each file's document).
    maxWorkers: availableParallelism(),
    // Each file in a fresh context of a worker that stays: a new process per file, importing
    // jsdom and React anew, cost more than the tests themselves (one worker still pays it, see
    // oneContextPerFile).
    pool: 'vmForks',
    // A test's console output goes straight to the worker's streams: relayed to the runner, a line
    // logged by work that outlives its file (a late request's failure) met the worker's closing
    // channel, and the run failed with every test green.
    disableConsoleIntercept: true,
    // Under node the router's entry is its CommonJS build, which requires an ES module: a
    // document context cannot load that, its ES build it can.
    alias: [
      ['react-router-dom', 'react-router-dom/dist/index.mjs'],
      ['react-router/dom', 'react-router/dist/development/dom-export.mjs'],
      ['react-router', 'react-router/dist/development/index.mjs'],
    ].map(([name, file]) => ({ find: new RegExp(`^${name}$`), replacement: fileURLToPath(new URL(`./node_modules/${file}`, import.meta.url)) })),
  },
});
