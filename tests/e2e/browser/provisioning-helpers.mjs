// Shared steps of the host provisioning and host management browser tests: the hosts simulation
// of the reference server, signing in through the sign-in screen, and opening the host panel.
import { waitForSelector } from '../lib/browser.mjs';

export const PASSWORD = 'correct horse 1';

/** POST/GET on the reference server's /__test/hosts routes. */
export function hostsControl(server) {
  const call = async (method, path, body) => {
    const res = await fetch(`${server.baseUrl}/__test/hosts${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const value = await res.json();
    if (!res.ok) throw new Error(`hosts control ${method} ${path}: ${res.status} ${value?.error}`);
    return value;
  };
  return {
    set: (patch) => call('POST', '', patch),
    advance: (body = {}) => call('POST', '/advance', body),
    createJob: async (email, job, startHost = false) => (await call('POST', '/jobs', { email, job, start_host: startHost })).job,
    jobs: async () => (await call('GET', '/jobs')).jobs,
    running: async () => (await call('GET', '/running')).hosts,
    links: async () => (await call('GET', '/links')).links,
  };
}

/** Opens the client on the reference server, signs in through the sign-in screen. */
/** Signs in through the page; `base` is the API base the page selects (the server's own by default). */
export async function signIn(client, server, email, { language = 'en', developerMode = true, base = server.baseUrl } = {}) {
  const page = await client.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.stack || error.message));
  await page.goto(`${client.baseUrl}/`);
  await page.evaluate(
    ({ base, language, developerMode }) => {
      localStorage.setItem('tuvimo.selectedHost', JSON.stringify({ hostname: new URL(base).host, api_base_url: base }));
      localStorage.setItem('tuvimo_settings', JSON.stringify({ language, developerMode }));
    },
    { base, language, developerMode },
  );
  await page.reload();
  try {
    await waitForSelector(page, 'input[type=email]');
  } catch (error) {
    throw new Error(`${error.message}\nPage errors: ${errors.join(' | ')}`);
  }
  await page.locator('input[type=email]').fill(email);
  await page.locator('input[type=password]').fill(PASSWORD);
  await page.locator('button[type=submit]').click();
  await page.waitForFunction(() => !document.querySelector('input[type=email]'), null, { timeout: 15000 });
  return { page, errors };
}

export async function openHostPanel(page) {
  await page.evaluate(() => {
    location.hash = '#/settings/hosts';
  });
  await waitForSelector(page, '.host-setup');
}

/** Waits until the page shows `text` inside `selector`. */
export async function waitForText(page, selector, text, timeout = 15000) {
  try {
    await page.waitForFunction(
      ({ selector, text }) => [...document.querySelectorAll(selector)].some((el) => el.textContent.includes(text)),
      { selector, text },
      { timeout },
    );
  } catch (error) {
    const shown = await page.evaluate((s) => [...document.querySelectorAll(s)].map((el) => el.textContent).join(' | '), selector).catch(() => '');
    throw new Error(`"${text}" did not appear in ${selector}: ${error.message}\nShown: ${shown}`);
  }
}

/** Every record of an IndexedDB store, as structured clones turned into plain data for checks. */
export function readRawStore(page, database, store) {
  return page.evaluate(
    ({ database, store }) =>
      new Promise((resolve, reject) => {
        const req = indexedDB.open(database);
        req.onerror = () => reject(req.error);
        req.onsuccess = () => {
          const db = req.result;
          if (!db.objectStoreNames.contains(store)) {
            db.close();
            resolve([]);
            return;
          }
          const tx = db.transaction(store, 'readonly');
          const keysReq = tx.objectStore(store).getAllKeys();
          const valuesReq = tx.objectStore(store).getAll();
          tx.oncomplete = () => {
            db.close();
            const describe = (value) => {
              if (value instanceof CryptoKey) return { cryptoKey: true, extractable: value.extractable, usages: value.usages };
              const out = {};
              for (const [k, v] of Object.entries(value ?? {})) {
                if (v instanceof ArrayBuffer || ArrayBuffer.isView(v)) {
                  const bytes = new Uint8Array(v instanceof ArrayBuffer ? v : v.buffer.slice(v.byteOffset, v.byteOffset + v.byteLength));
                  out[k] = { bytes: bytes.byteLength, latin1: String.fromCharCode(...bytes), utf8: new TextDecoder().decode(bytes) };
                } else out[k] = v;
              }
              return out;
            };
            resolve(keysReq.result.map((key, i) => ({ key, value: describe(valuesReq.result[i]) })));
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    { database, store },
  );
}
