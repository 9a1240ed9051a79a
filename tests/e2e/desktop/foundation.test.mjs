// The shell opens its main window on the embedded web client, in a secure context, with the
// page's content policy in force and storage that survives a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell, until, APP_ORIGIN } from '../lib/desktop.mjs';
import { drawnFaces, EMOJI_IN_COLOUR } from '../lib/screen-checks.mjs';

let display;
before(async () => { display = await startDisplay(); });
after(() => display?.stop());

test('main opens 1200 x 800 on the embedded origin, secure, with inline scripts bound to their hashes', async () => {
  const { home, remove } = makeHome();
  const shell = await launchShell({ display: display.display, home });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    const facts = await page.eval(`({
      href: location.href,
      secure: window.isSecureContext,
      width: window.outerWidth, height: window.outerHeight,
      label: window.__TUVIMO_INTERNALS__.metadata.currentWindow.label,
      policyFirst: document.head.firstElementChild.getAttribute('http-equiv'),
    })`);
    assert.equal(facts.href.startsWith(`${APP_ORIGIN}/`), true, facts.href);
    assert.equal(facts.secure, true);
    assert.deepEqual([facts.width, facts.height], [1200, 800]);
    assert.equal(facts.label, 'main');
    assert.equal(facts.policyFirst, 'Content-Security-Policy');

    // Same-origin fetch works although the engine refuses fetch() on custom schemes.
    const served = await page.eval(`fetch('/index.html').then(async r => ({ status: r.status, type: r.headers.get('content-type'), text: await r.text() }))`);
    assert.equal(served.status, 200);
    assert.match(served.text, /<div id="root">/);
    // An unknown client route falls back to the page itself.
    const route = await page.eval(`fetch('/some/client/route').then(r => r.text())`);
    assert.match(route, /<div id="root">/);

    // An inline script without a listed hash is refused.
    const refused = await page.eval(`new Promise(resolve => {
      document.addEventListener('securitypolicyviolation', e => resolve({ blocked: true, directive: e.effectiveDirective }), { once: true });
      const s = document.createElement('script');
      s.textContent = 'window.__injected = 1';
      document.head.appendChild(s);
      setTimeout(() => resolve({ blocked: window.__injected !== 1, directive: null }), 1000);
    })`);
    assert.equal(refused.blocked, true);

    // Navigation of main to any other origin is refused.
    await page.eval(`location.href = 'https://example.invalid/'; true`);
    await new Promise((r) => setTimeout(r, 800));
    assert.equal((await page.eval('location.origin')), APP_ORIGIN);
  } finally {
    await shell.stop();
    remove();
  }
});

test('an emoji draws in colour from the bundled face, on a machine without an emoji face of its own', async () => {
  const { home, remove } = makeHome();
  const shell = await launchShell({ display: display.display, home });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    const drawn = await page.eval(EMOJI_IN_COLOUR);
    assert.equal(drawn.faces, 1, 'the bundled face loaded');
    assert.ok(drawn.coloured > 50, `🎉 drew ${drawn.coloured} coloured pixels`);
  } finally {
    await shell.stop();
    remove();
  }
});

test('a Chinese interface draws with the bundled Chinese face, never the machine\'s', async () => {
  const { home, remove } = makeHome();
  const shell = await launchShell({ display: display.display, home });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    await page.eval(`(localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'zh' })), true)`);
    await page.client.Page.enable();
    await page.client.Page.reload();
    await page.waitFor(`document.documentElement.lang === 'zh' && !!document.querySelector('.login-screen .auth-submit')`, 30000);
    let faces = new Set();
    await until(async () => {
      faces = await drawnFaces(page, '.login-screen .auth-submit');
      return [...faces].some((f) => /^Noto Sans SC\b/.test(f));
    }, 'the sign-in button drawn with the bundled Noto Sans SC').catch((e) => assert.fail(`${e.message}: ${[...faces]}`));
    assert.deepEqual([...faces].filter((f) => !/^(Manrope|Noto Sans SC( [A-Za-z]+)?|Noto Color Emoji)$/.test(f)), [], 'no face of the machine');
  } finally {
    await shell.stop();
    remove();
  }
});

test('local storage and an IndexedDB record survive a restart', async () => {
  const { home, remove } = makeHome();
  try {
    let shell = await launchShell({ display: display.display, home });
    let page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    await page.eval(`(async () => {
      localStorage.setItem('e2e.kept', 'yes');
      const db = await new Promise((res, rej) => {
        const open = indexedDB.open('e2e-db', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('things');
        open.onsuccess = () => res(open.result);
        open.onerror = () => rej(open.error);
      });
      await new Promise((res, rej) => {
        const tx = db.transaction('things', 'readwrite');
        tx.objectStore('things').put({ n: 42 }, 'answer');
        tx.oncomplete = res;
        tx.onerror = () => rej(tx.error);
      });
      db.close();
      return true;
    })()`);
    const first = await shell.stop();
    assert.equal(first.code, 0);

    shell = await launchShell({ display: display.display, home });
    page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    const kept = await page.eval(`(async () => {
      const db = await new Promise((res, rej) => {
        const open = indexedDB.open('e2e-db', 1);
        open.onsuccess = () => res(open.result);
        open.onerror = () => rej(open.error);
      });
      const value = await new Promise((res) => {
        const req = db.transaction('things').objectStore('things').get('answer');
        req.onsuccess = () => res(req.result);
        req.onerror = () => res(null);
      });
      return { local: localStorage.getItem('e2e.kept'), record: value };
    })()`);
    assert.deepEqual(kept, { local: 'yes', record: { n: 42 } });
    await shell.stop();
  } finally {
    remove();
  }
});

// Under load the engine sometimes starts a page on a local storage that is not the profile's (empty,
// its writes never on disk); the client then brings it back from its IndexedDB copy. Here the next
// session finds the profile's local storage gone, which it sees the same way.
test('local storage gone from the profile comes back from its copy at the next start', async () => {
  const { home, remove } = makeHome();
  const decision = `performance.getEntriesByName('tuvimo:storage-mirrored')[0]?.detail`;
  const copied = `(async () => {
    const db = await new Promise((res, rej) => {
      const open = indexedDB.open('TuvimoLocalStorageMirror');
      open.onsuccess = () => res(open.result);
      open.onerror = () => rej(open.error);
    });
    const value = await new Promise((res) => {
      const req = db.transaction('items').objectStore('items').get('e2e.mirrored');
      req.onsuccess = () => res(req.result ?? null);
      req.onerror = () => res(null);
    });
    db.close();
    return value;
  })()`;
  try {
    let shell = await launchShell({ display: display.display, home });
    let page = await shell.page();
    await page.waitFor(decision);
    await page.eval(`(localStorage.setItem('e2e.mirrored', 'yes'), localStorage.setItem('e2e.gone', 'soon'), localStorage.removeItem('e2e.gone'), true)`);
    await page.waitFor(`${copied}.then((value) => value === 'yes')`);
    assert.equal((await shell.stop()).code, 0);
    // The store as the engine keeps it, not the page's copy in IndexedDB beside it.
    rmSync(join(home, '.local/share/com.tuvimo.app/QtWebEngine/tuvimo/Local Storage'), { recursive: true });

    shell = await launchShell({ display: display.display, home });
    page = await shell.page();
    assert.equal(await page.waitFor(decision), 'restore');
    assert.deepEqual(await page.eval(`[localStorage.getItem('e2e.mirrored'), localStorage.getItem('e2e.gone')]`), ['yes', null]);
    await shell.stop();
  } finally {
    remove();
  }
});

test('a failing context build prints one line and exits 101', async () => {
  const cases = [
    { env: { TUVIMO_TEST_FAIL_CONTEXT: '1' }, reason: /test switch/ },
    // Malformed access tables take the same path instead of aborting.
    { env: { TUVIMO_TEST_MALFORMED_ACCESS: '1' }, reason: /access tables: bad fetch pattern "https:\/\/store:bad\/\*"/ },
  ];
  for (const { env, reason } of cases) {
    const { home, remove } = makeHome();
    try {
      const shell = await launchShell({ display: display.display, home, env });
      const { code, signal } = await shell.exited;
      assert.deepEqual({ code, signal }, { code: 101, signal: null }, shell.stderr);
      const lines = shell.stderr.split('\n').filter(Boolean);
      assert.equal(lines.length, 1, shell.stderr);
      assert.match(lines[0], /application context failed during its creation/);
      assert.match(lines[0], reason);
    } finally {
      remove();
    }
  }
});

test('a switch the engine does not know and a cache folder that cannot be written cost speed only, each said once', async () => {
  const { home, remove } = makeHome();
  // A file where the cache folder would be: no folder can be made under it, not even by root.
  const cache = join(home, 'cache-is-a-file');
  writeFileSync(cache, '');
  const shell = await launchShell({
    display: display.display, home,
    env: {
      XDG_CACHE_HOME: cache,
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --tuvimo-no-such-switch=1 --js-flags=--no-such-v8-flag',
    },
  });
  try {
    const page = await shell.page();
    await page.waitFor('!!document.querySelector("#email")', 60000);
    await until(() => /does not know the switch/.test(shell.stderr), 'the switch check', 30000);
    const said = (pattern) => shell.stderr.split('\n').filter((line) => pattern.test(line));
    // Only the made-up one: the shell's own switches are the engine's (a switch's value is not looked at).
    assert.deepEqual(said(/\[Shell\] the engine does not know the switch/),
      ['[Shell] the engine does not know the switch --tuvimo-no-such-switch; it has no effect']);
    assert.equal(said(/\[Shell\] the cache folder .* cannot be written/).length, 1, shell.stderr);
    // Storage still works on the page.
    assert.equal(await page.eval(`(localStorage.setItem('k', 'v'), localStorage.getItem('k'))`), 'v');
  } finally {
    await shell.stop();
    remove();
  }
});
