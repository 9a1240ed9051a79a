// What a hostile page or an unlucky load can do to the shell: malformed arguments for every
// command of the vocabulary, messages nested too deep or too large, refused navigations, events
// from other threads, outside addresses. The process lives and the page keeps working.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, invoker, until } from '../lib/desktop.mjs';

let display;
let home;
let shell;
let page;
before(async () => {
  display = await startDisplay();
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1', TUVIMO_TEST_MAX_MESSAGE_CHARS: String(8 * 1024 * 1024) } });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete" && !!window.__TUVIMO_OUTSIDE_ADDRESSES__');
});
after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
});

const invoke = (cmd, args) => invoker(page)(cmd, args);

// Invoke, an event round trip and a channel: the page's bridge works.
async function bridgeWorks() {
  assert.deepEqual(await invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
  const pong = await page.eval(`new Promise(async (resolve, reject) => {
    const internals = window.__TUVIMO_INTERNALS__;
    const handler = internals.transformCallback((event) => resolve(event.payload));
    await internals.invoke('plugin:event|listen', { event: 'tuvimo-test://pong', target: { kind: 'Any' }, handler });
    await internals.invoke('plugin:event|emit', { event: 'tuvimo-test://ping', payload: 1 });
    setTimeout(() => reject(new Error('no pong')), 5000);
  })`);
  assert.deepEqual(pong, { from: 'main', payload: 1 });
  const burst = await page.eval(`new Promise(async (resolve) => {
    const internals = window.__TUVIMO_INTERNALS__;
    let n = 0;
    const id = internals.transformCallback((m) => { if (m.end) resolve(n); else n++; });
    await internals.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count: 50, size: 8 });
  })`);
  assert.equal(burst, 50);
}

test('every command of the vocabulary settles on malformed arguments and the process lives', async () => {
  const keys = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('tuvimo_test_command_keys')`);
  assert.ok(keys.length > 150, `${keys.length} keys`);
  const wrongTyped = Object.fromEntries(
    ['label', 'value', 'event', 'handler', 'eventId', 'target', 'url', 'path', 'paths', 'code', 'rid', 'options',
      'clientConfig', 'onEvent', 'x', 'y', 'payload', 'with', 'headers', 'timeout'].map((k, i) => [k, i % 2 ? [[1]] : { a: 1 }]),
  );
  // These act on the calling window or the process whatever body they get; they only see a
  // body whose every key has the wrong type.
  const actsWithoutArguments = /\|(exit|restart|app_hide|app_show|destroy|close|hide|minimize|maximize|set_focus|toggle_maximize|internal_toggle_maximize|start_dragging|enable|disable|unminimize|unmaximize|show)$/;
  const results = await page.eval(`(async () => {
    const keys = ${JSON.stringify(keys)};
    const internals = window.__TUVIMO_INTERNALS__;
    let deep = 0;
    for (let i = 0; i < 1000; i++) deep = { value: [deep] };
    const shapes = [${JSON.stringify(wrongTyped)}, [], 'text', 7, deep];
    const actsWithoutArguments = ${actsWithoutArguments};
    const unsettled = [];
    const answers = [];
    for (const key of keys) {
      const mine = actsWithoutArguments.test(key) ? shapes.slice(0, 1) : shapes;
      await Promise.all(mine.map((args, i) => Promise.race([
        internals.invoke(key, args).then((v) => answers.push([key, i, 'ok']), (e) => answers.push([key, i, typeof e])),
        new Promise((r) => setTimeout(() => { unsettled.push(key + ' #' + i); r(); }, 10000)),
      ])));
    }
    return { unsettled, rejectedWithoutText: answers.filter((a) => a[2] !== 'ok' && a[2] !== 'string'), count: answers.length };
  })()`);
  assert.deepEqual(results.unsettled, []);
  assert.deepEqual(results.rejectedWithoutText, []);
  assert.equal(shell.child.exitCode, null);
  // Wrong-typed arguments are refused with the shell's argument texts.
  assert.match((await invoke('plugin:window|set_size', [])).error, /^invalid args `value` for command `set_size`: /);
  assert.match((await invoke('plugin:event|listen', { event: 'x', handler: 'h' })).error,
    /^invalid args `handler` for command `listen`: invalid type: string "h", expected i64$/);
  assert.match((await invoke('plugin:window|show', { label: 5 })).error, /^invalid args `label` for command `show`: /);
  await bridgeWorks();
});

test('messages nested 300,000 deep or over the size limit are refused; the bridge works on', async () => {
  const answers = await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    const deep = (n) => { let v = 0; for (let i = 0; i < n; i++) v = [v]; return v; };
    const realStringify = JSON.stringify;
    // A page can hand the bridge any text (the channel library encodes with the page's
    // JSON.stringify): here one nested far deeper than any encoder would write.
    const deepText = '['.repeat(300000) + ']'.repeat(300000);
    JSON.stringify = (value, ...rest) => {
      if (value && Array.isArray(value.args) && typeof value.args[0] === 'string' && value.args[0].includes('"__deep":1')) {
        value = { ...value, args: [value.args[0].replace('"__deep":1', '"d":' + deepText)] };
      }
      return realStringify(value, ...rest);
    };
    const settle = (p) => p.then(() => 'answered', (e) => String(e));
    try {
      return await Promise.all([
        settle(internals.invoke('plugin:app|version', { __deep: 1 })),
        settle(internals.invoke('plugin:event|emit', { event: 'x', payload: { __deep: 1 } })),
        settle(internals.invoke('tuvimo_test_task_echo', { big: 'x'.repeat(9 * 1024 * 1024) })),
        settle(internals.invoke('plugin:event|emit', { event: 'tuvimo-test://ping', payload: deep(200) })),
      ]);
    } finally {
      JSON.stringify = realStringify;
    }
  })()`);
  assert.deepEqual(answers.slice(0, 2), [
    'the message was refused: nested deeper than 256 levels',
    'the message was refused: nested deeper than 256 levels',
  ]);
  assert.match(answers[2], /^the message was refused: larger than \d+ characters$/);
  assert.equal(answers[3], 'answered');

  assert.match(shell.stderr, /\[Shell\] a message of window `main` was refused: `plugin:app\|version` nested deeper than 256 levels/);
  assert.match(shell.stderr, /\[Shell\] a message of window `main` was refused: `plugin:event\|emit` nested deeper than 256 levels/);
  assert.equal(shell.child.exitCode, null);
  await bridgeWorks();
});

test('lone UTF-16 surrogates in a call are answered and arrive as U+FFFD; a message without `cmd` is refused', async () => {
  const answers = await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    const settle = (p) => Promise.race([
      p.then((value) => ({ ok: value }), (error) => ({ error: String(error) })),
      new Promise((r) => setTimeout(() => r('unanswered'), 10000)),
    ]);
    const texts = ['\\ud800', 'a\\udfffb', '\\udbff\\ud800', 'x\\\\ud800', '\\ud83d\\ude00\\ud83d'];
    const echoes = await Promise.all(texts.map((t) => settle(internals.invoke('tuvimo_test_task_echo', { t, [t]: 1 }))));
    const version = await settle(internals.invoke('plugin:app|version', { t: '\\ud800' }));
    const realStringify = JSON.stringify;
    // The bridge library encodes the call's text with the page's JSON.stringify: here one without \`cmd\`.
    JSON.stringify = (value, ...rest) => {
      if (value && Array.isArray(value.args) && typeof value.args[0] === 'string') {
        value = { ...value, args: [value.args[0].replace('"cmd":"drop-me",', '')] };
      }
      return realStringify(value, ...rest);
    };
    let noCmd;
    try { noCmd = await settle(internals.invoke('drop-me')); } finally { JSON.stringify = realStringify; }
    return { echoes, version, noCmd };
  })()`);
  const R = '\ufffd';
  assert.deepEqual(answers.echoes, [
    { ok: { t: R, [R]: 1 } },
    { ok: { t: `a${R}b`, [`a${R}b`]: 1 } },
    { ok: { t: R + R, [R + R]: 1 } },
    { ok: { t: 'x\\ud800', ['x\\ud800']: 1 } },
    { ok: { t: `\u{1F600}${R}`, [`\u{1F600}${R}`]: 1 } },
  ]);
  assert.deepEqual(answers.version, { ok: '1.2.5' });
  assert.deepEqual(answers.noCmd, { error: 'the message was refused: no text `cmd`' });
  assert.equal(shell.child.exitCode, null);
  await bridgeWorks();
});

test('the unanswered calls of one page hold at most twice the message limit; answered, they give it back', async () => {
  const answers = await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    const settle = (p) => p.then(() => 'answered', (e) => String(e));
    // Each under the 8 MiB message limit of this shell; three of them pass the 16 MiB budget.
    const big = 'x'.repeat(6 * 1024 * 1024);
    const held = [settle(internals.invoke('tuvimo_test_held_echo', { ms: 4000, big })),
                  settle(internals.invoke('tuvimo_test_held_echo', { ms: 4000, big }))];
    // Messages reach the shell in the order they are sent: the third comes while both are held.
    const third = await settle(internals.invoke('tuvimo_test_held_echo', { ms: 0, big }));
    const first = await Promise.all(held);
    const after = await settle(internals.invoke('tuvimo_test_held_echo', { ms: 0, big }));
    return { first, third, after };
  })()`);
  assert.deepEqual(answers, {
    first: ['answered', 'answered'],
    third: `the message was refused: the page's unanswered calls would hold more than ${16 * 1024 * 1024} characters`,
    after: 'answered',
  });
  await bridgeWorks();
});

test('listeners one page may hold are bounded per event, with a refusal that says so', async () => {
  const result = await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    const listen = (event) => internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: 1 })
      .then((id) => ({ id }), (error) => ({ error: String(error) }));
    const first = await Promise.all(Array.from({ length: 1000 }, () => listen('tuvimo-test://many')));
    const over = await listen('tuvimo-test://many');
    const other = await listen('tuvimo-test://other');
    await internals.invoke('plugin:event|unlisten', { event: 'tuvimo-test://many', eventId: first[0].id });
    const again = await listen('tuvimo-test://many');
    const long = await listen('x'.repeat(257));
    for (const { id } of [...first.slice(1), again, other]) {
      await internals.invoke('plugin:event|unlisten', { event: id === other.id ? 'tuvimo-test://other' : 'tuvimo-test://many', eventId: id });
    }
    return { taken: first.filter((r) => typeof r.id === 'number').length, over, other: typeof other.id, again: typeof again.id, long };
  })()`);
  assert.deepEqual(result, {
    taken: 1000,
    over: { error: 'too many listeners in this page: at most 1000 for `tuvimo-test://many` and 10000 in all' },
    other: 'number',
    again: 'number',
    long: { error: 'invalid args `event` for command `listen`: an event name is at most 256 characters' },
  });
  await bridgeWorks();
});

test('after refused navigations the page keeps its calls, listeners and channels', async () => {
  // Each navigation is made once the shell has refused the one before, so a later address cannot
  // replace an earlier one before the shell sees it; what the page holds lives on `window`.
  await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    const state = window.__refused = { seen: [], messages: 0, ordered: true };
    const handler = internals.transformCallback((event) => state.seen.push(event.payload));
    await internals.invoke('plugin:event|listen', { event: 'tuvimo-test://numbered', target: { kind: 'Any' }, handler });
    const channel = internals.transformCallback((m) => {
      if (m.end) return;
      if (m.index !== state.messages) state.ordered = false;
      state.messages++;
    });
    // A call in flight while the page is sent away: it must still settle.
    state.inFlight = internals.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + channel, count: 2000, size: 64 });
    location.href = 'https://example.invalid/away';
    return true;
  })()`);
  await until(() => shell.stderr.includes('[Shell] navigation refused: https://example.invalid/away'), 'the outside address refused');
  // An address of another program's scheme is not a navigation the shell is asked about: it must
  // simply leave the page where it is, so the page is given a moment to be sent anywhere.
  await page.eval(`location.href = 'mailto:someone@example.invalid'; true`);
  await new Promise((r) => setTimeout(r, 300));
  const result = await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    const state = window.__refused;
    const sent = await state.inFlight;
    const emitted = await internals.invoke('tuvimo_test_emit_from_thread', { count: 500 });
    const deadline = Date.now() + 10000;
    while (state.seen.length < 500 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    const { messages, ordered, seen } = state;
    return { sent, messages, ordered, emitted, inOrder: seen.every((n, i) => n === i), seen: seen.length, url: location.href };
  })()`);
  assert.deepEqual(result, {
    sent: 2000, messages: 2000, ordered: true, emitted: 500, inOrder: true, seen: 500, url: 'tuvimo-app://localhost/index.html',
  });
  await bridgeWorks();
});

test('outside addresses from links and window.open reach the page question first', async () => {
  // Plain, target=_blank and modified clicks, middle clicks and window.open all ask; no address
  // opens before the answer.
  const asked = await page.eval(`(async () => {
    const asked = [];
    window.__TUVIMO_OUTSIDE_ADDRESSES__.setHandler((address) => { asked.push(address); });
    const link = (href, target) => {
      const a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      a.textContent = 'link';
      document.body.append(a);
      return a;
    };
    link('https://example.com/plain').click();
    link('mailto:someone@example.com').click();
    link('https://example.com/blank', '_blank').click();
    link('https://example.com/ctrl').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
    link('https://example.com/middle').dispatchEvent(new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: 1 }));
    link('ftp://example.com/file', '_blank').addEventListener('click', (e) => e.preventDefault());
    document.querySelector('a[href^="ftp"]').click();
    link('#/inside').click();
    const opened = window.open('https://example.com/open', '_blank');
    return { asked, opened, url: location.href.split('#')[0] };
  })()`);
  assert.deepEqual(asked.asked, [
    'https://example.com/plain',
    'mailto:someone@example.com',
    'https://example.com/blank',
    'https://example.com/ctrl',
    'https://example.com/middle',
    'https://example.com/open',
  ]);
  assert.equal(asked.opened, null);
  assert.equal(asked.url, 'tuvimo-app://localhost/index.html');
  assert.doesNotMatch(shell.stderr, /\[Opener\]/);
});

test('a page sent to about:blank comes back; windows opened with no address go away', async () => {
  const closed = await page.eval(`(async () => {
    const opened = [window.open(), window.open('about:blank'), window.open('', '_blank')];
    const deadline = Date.now() + 20000;
    while (opened.some((w) => w && !w.closed) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    return opened.map((w) => w === null || w.closed);
  })()`);
  assert.deepEqual(closed, [true, true, true], 'every window opened with no address went away within 20 s');

  await page.eval(`(location.href = 'about:blank', true)`);
  await page.waitFor('location.href === "tuvimo-app://localhost/index.html" && document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__');
  assert.match(shell.stderr, /\[Shell\] navigation refused: about:blank/);
  assert.equal(shell.child.exitCode, null);
  await bridgeWorks();
});
