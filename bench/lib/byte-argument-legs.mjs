// The byte-argument legs of bench/desktop.bench.mjs: a call's byte argument from the page to the
// shell, as the page's start script sends it (large ones ahead over the document's lane, the call
// naming their token), beside a loopback HTTP POST of the same bytes from the same page to a plain
// server of this process, round by round in turn; and each size inline as well (a shell without a
// lane, where the bytes travel as base64 inside the call), which says where the lane starts to pay.
// The command only answers the argument's length, so each side's figure is the bytes' way alone.
import http from 'node:http';
import { startDisplay, makeHome, launchShell } from '../../tests/e2e/lib/desktop.mjs';
import { formatSpread, spread } from './figures.mjs';

const SIZES = [['256 B', 256], ['1 KB', 1024], ['4 KB', 4 * 1024], ['16 KB', 16 * 1024], ['32 KB', 32 * 1024], ['64 KB', 64 * 1024],
  ['256 KB', 256 * 1024], ['1 MB', 1 << 20]];

// Answers each POST with its body's length, readable by the page's origin.
async function startCountingServer() {
  const server = http.createServer((request, response) => {
    let length = 0;
    request.on('data', (chunk) => { length += chunk.length; });
    request.on('end', () => {
      response.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' });
      response.end(String(length));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((resolve) => server.close(resolve)) };
}

// Milliseconds of each round per size, by way ("call", and "post" when `postUrl` is given), the
// ways taking turns within a round; a few rounds first to warm both.
const roundsInPage = (sizes, rounds, postUrl) => `(async () => {
  const I = window.__TUVIMO_INTERNALS__;
  const call = async (data) => {
    const t = performance.now();
    const length = await I.invoke('tuvimo_test_byte_length', { data });
    if (length !== data.length) throw new Error('the shell got ' + length + ' of ' + data.length + ' bytes');
    return performance.now() - t;
  };
  const post = (data) => new Promise((resolve, reject) => {
    const t = performance.now();
    const r = new XMLHttpRequest();
    r.open('POST', ${JSON.stringify(postUrl)});
    r.onload = () => Number(r.responseText) === data.length ? resolve(performance.now() - t) : reject(new Error('POST got ' + r.responseText));
    r.onerror = () => reject(new Error('the POST failed'));
    r.send(data);
  });
  const ways = ${postUrl ? '{ call, post }' : '{ call }'};
  const out = {};
  for (const [name, size] of ${JSON.stringify(sizes)}) {
    const data = new Uint8Array(size).map((_, i) => (i * 7 + (i >> 10)) & 255);
    out[name] = Object.fromEntries(Object.keys(ways).map((way) => [way, []]));
    for (let i = 0; i < 3 + ${rounds}; i++) {
      for (const [way, run] of Object.entries(ways)) {
        const ms = await run(data);
        if (i >= 3) out[name][way].push(ms);
      }
    }
  }
  return out;
})()`;

async function inShell(display, env, script) {
  const { home, remove } = makeHome();
  const shell = await launchShell({ display: display.display, home, env: { TUVIMO_TEST_HOOKS: '1', ...env } });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    // The page's own start-up (its scripts, its first layouts) is over before the first round.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    return await page.eval(script);
  } finally {
    await shell.stop();
    remove();
  }
}

/** Runs the legs and prints them; answers the 1 MB figures ({call, post} lists of ms). */
export async function byteArgumentLegs({ rounds }) {
  const server = await startCountingServer();
  const display = await startDisplay();
  try {
    // A message above 128 K characters is refused in this shell: a large argument that fell back
    // to the inline way fails the run instead of being timed as the lane's.
    const ours = await inShell(display, { TUVIMO_TEST_MAX_MESSAGE_CHARS: String(128 * 1024) }, roundsInPage(SIZES, rounds, server.url));
    const inline = await inShell(display, { TUVIMO_TEST_NO_LANE: '1' }, roundsInPage(SIZES, rounds, null));
    const mb = ours['1 MB'];
    const call = spread(mb.call);
    const post = spread(mb.post);
    console.log(`byte argument page → shell, 1 MB (min / median / max over ${rounds} rounds): ${formatSpread(call)} ms;` +
      ` a loopback HTTP POST of the same bytes from the page ${formatSpread(post)} ms (ratio ${(call.median / post.median).toFixed(2)}, goal ≤ 2)`);
    console.log('byte argument page → shell by size, median ms: as sent (ahead over the lane) / inline, in a shell without a lane / loopback POST');
    for (const [name] of SIZES) {
      const m = (list) => formatSpread(spread(list)).split(' / ')[1];
      console.log(`  ${name.padEnd(7)} ${m(ours[name].call)} / ${m(inline[name].call)} / ${m(ours[name].post)}`);
    }
    return mb;
  } finally {
    display.stop();
    await server.close();
  }
}
