// The part of Playwright's page the atlas's visits use, over a bare DevTools connection to the
// shell's page (the shell's engine refuses Playwright's own connection: it has no browser
// contexts). Clicks and keys go in as real input at the element's centre, as a user's would, so a
// strip lying over a control takes the click, as it would take the user's.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const js = (value) => JSON.stringify(value);

// Finds the elements of a chain of selectors, each inside the previous one's matches.
const FIND = `(chain) => chain.reduce((roots, sel) => roots.flatMap((r) => [...r.querySelectorAll(sel)]), [document])`;
// Visible as Playwright means it: a box of some size, not hidden by visibility (opacity does not count).
const VISIBLE = `((e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden'; })`;

export function cdpPage(wrapped, { timeout = 10_000 } = {}) {
  const { client } = wrapped;
  let defaultTimeout = timeout;
  const evaluate = async (fn, arg) => {
    const expression = typeof fn === 'function' ? `(${fn})(${arg === undefined ? '' : js(arg)})` : fn;
    return wrapped.eval(expression);
  };
  const until = async (check, what, ms = defaultTimeout) => {
    const deadline = Date.now() + ms;
    for (;;) {
      const value = await check().catch(() => null);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
      await sleep(100);
    }
  };
  const mouse = async (x, y, button, clickCount = 1) => {
    await client.Input.dispatchMouseEvent({ type: 'mouseMoved', x, y });
    await client.Input.dispatchMouseEvent({ type: 'mousePressed', x, y, button, clickCount });
    await client.Input.dispatchMouseEvent({ type: 'mouseReleased', x, y, button, clickCount });
  };
  const KEYS = { Escape: { key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 }, Enter: { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 } };

  function locator(chain) {
    const inPage = (body) => evaluate(`((els) => ${body})((${FIND})(${js(chain)}))`);
    // The first element's centre once it is shown, scrolled into sight.
    const centre = (what, ms) =>
      until(
        () => inPage(`(() => { const e = els[0]; if (!e || !${VISIBLE}(e)) return null; e.scrollIntoView({ block: 'nearest' }); const r = e.getBoundingClientRect(); return r.width && r.height ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null; })()`),
        what,
        ms,
      );
    const self = {
      locator: (sel) => locator([...chain, sel]),
      first: () => self,
      count: () => inPage('els.length'),
      isVisible: () => inPage(`!!els[0] && ${VISIBLE}(els[0])`),
      getAttribute: (name) => inPage(`els[0]?.getAttribute(${js(name)}) ?? null`),
      evaluateAll: (fn) => inPage(`(${fn})(els)`),
      scrollIntoViewIfNeeded: () => inPage(`(els[0]?.scrollIntoView({ block: 'center' }), true)`),
      async waitFor({ state = 'visible', timeout: ms } = {}) {
        const test = {
          visible: `els.some(${VISIBLE})`,
          attached: 'els.length > 0',
          detached: 'els.length === 0',
        }[state];
        await until(() => inPage(test), `${chain.join(' ')} ${state}`, ms);
      },
      async click({ button = 'left', timeout: ms } = {}) {
        const box = await centre(`${chain.join(' ')} to click`, ms);
        await mouse(box.x, box.y, button);
      },
      async hover({ timeout: ms } = {}) {
        const box = await centre(`${chain.join(' ')} to hover`, ms);
        await client.Input.dispatchMouseEvent({ type: 'mouseMoved', x: box.x, y: box.y });
      },
    };
    return self;
  }

  return {
    evaluate,
    locator: (sel) => locator([sel]),
    getByTestId: (id) => locator([`[data-testid="${id}"]`]),
    setDefaultTimeout: (ms) => (defaultTimeout = ms),
    waitForTimeout: sleep,
    async waitForFunction(fn, arg, { timeout: ms } = {}) {
      await until(() => evaluate(fn, arg), `${String(fn).slice(0, 80)}`, ms);
    },
    keyboard: {
      async press(name) {
        const key = KEYS[name];
        await client.Input.dispatchKeyEvent({ type: 'keyDown', ...key });
        await client.Input.dispatchKeyEvent({ type: 'keyUp', ...key });
      },
    },
    async screenshot({ path }) {
      const { data } = await client.Page.captureScreenshot({ format: 'png' });
      const { writeFile } = await import('node:fs/promises');
      await writeFile(path, Buffer.from(data, 'base64'));
    },
    async reload() {
      await client.Page.enable();
      const loaded = client.Page.loadEventFired();
      await client.Page.reload();
      await loaded;
    },
  };
}
