// A page of the desktop shell (a test build, under its own Xvfb display) driven through the few
// calls the page benches make of a playwright page. Playwright cannot attach to the shell itself:
// the shell's DevTools endpoint has no browser contexts to hand it.
import { BUILD_DIR, launchShell, makeHome, startDisplay } from '../../tests/e2e/lib/desktop.mjs';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Whether a built shell is there to run (in build/ or TUVIMO_BUILD_DIR). */
export const shellBuilt = () => existsSync(join(BUILD_DIR, 'tuvimo'));

/**
 * Starts the shell (its main window 1200 × 800) allowed onto `origin` and answers a page-like
 * object: goto, evaluate, waitForFunction, waitForTimeout, a DevTools session (`cdp`) and close,
 * which stops the shell and its display.
 */
export async function openShellPage(origin) {
  const display = await startDisplay();
  const { home, remove } = makeHome();
  let shell;
  try {
    shell = await launchShell({ display: display.display, home, env: { TUVIMO_TEST_ALLOW_ORIGIN: origin } });
    const page = await shell.page();
    const { client } = page;
    await client.Page.enable();
    const call = (fn, arg) => `(${fn})(${arg === undefined || arg === null ? '' : JSON.stringify(arg)})`;
    return {
      async goto(url) {
        const loaded = client.Page.loadEventFired();
        await client.Page.navigate({ url });
        await loaded;
      },
      evaluate: (fn, arg) => page.eval(call(fn, arg)),
      waitForFunction: (fn, arg, { timeout = 30000 } = {}) => page.waitFor(call(fn, arg), timeout),
      waitForTimeout: sleep,
      cdp: {
        send: (method, params) => client.send(method, params),
        on: (event, handler) => client.on(event, handler),
        once: (event, handler) => client.once(event, handler),
        off: (event, handler) => client.removeListener(event, handler),
      },
      async close() {
        await shell.stop();
        remove();
        display.stop();
      },
    };
  } catch (e) {
    await shell?.stop();
    remove();
    display.stop();
    throw e;
  }
}
