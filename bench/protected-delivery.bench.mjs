// Delivery of a message from one browser to another through the reference server, a plain direct
// message beside a protected one in the same conversation and run: the time from pressing Enter
// on the sender's page to the text appearing on the receiver's (both pages read one clock), each
// direction in turn, after a pause of 400 ms (PAUSE_MS) as a reader answering takes. Goal: protected within 2× of plain (median). Nothing is asserted.
//   node bench/protected-delivery.bench.mjs        (the web client from build/ or TUVIMO_BUILD_DIR)
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startClient } from '../tests/e2e/lib/browser.mjs';
import { startReferenceServer } from '../tests/e2e/lib/reference-server.mjs';
import { openProtected, ready } from '../tests/e2e/browser/protected-steps.mjs';
import { freshUser, signedInWithHooks } from '../tests/e2e/browser/sign-in-steps.mjs';
import { percentile } from './lib/page-bench.mjs';

const ROUNDS = Number(process.env.ROUNDS || 20);
const PAUSE_MS = Number(process.env.PAUSE_MS ?? 400);
const dir = await mkdtemp(join(tmpdir(), 'tuvimo-delivery-'));
const [server, clientA, clientB] = await Promise.all([
  startReferenceServer({ quiet: true, db: join(dir, 'server.db') }), startClient(), startClient(),
]);
const ann = freshUser('dann');
const bob = freshUser('dbob');
const seeded = await server.control.seedMessaging({ users: [ann, bob] });
await server.control.seedMessaging({ chats: [{ user_ids: seeded.users }] });
const [a, b] = await Promise.all([signedInWithHooks(clientA, server, ann), signedInWithHooks(clientB, server, bob)]);

/** Milliseconds from Enter on `from` until `text` shows on `to`. */
async function deliver(from, to, input, text) {
  await to.evaluate((wanted) => {
    const shown = () => [...document.querySelectorAll('.chat-message__text')].some((n) => n.textContent.includes(wanted));
    window.__delivered = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!shown()) return;
        observer.disconnect();
        resolve(performance.timeOrigin + performance.now());
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  }, text);
  await from.locator(input).fill(text);
  const sent = await from.evaluate(() => performance.timeOrigin + performance.now());
  await from.locator(input).press('Enter');
  const deadline = new Promise((_, reject) => setTimeout(() => reject(new Error(`"${text}" did not arrive within 30 s`)), 30_000));
  return (await Promise.race([to.evaluate(() => window.__delivered), deadline])) - sent;
}

async function rounds(label, input) {
  const times = [];
  for (let i = 0; i < ROUNDS; i++) {
    const [from, to] = i % 2 === 0 ? [a, b] : [b, a];
    // Sending is allowed again once the previous message was acknowledged.
    if (label === 'protected') await ready(from);
    // A reader's pause before answering, the same for both kinds.
    await new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
    times.push(await deliver(from, to, input, `${label} ${i} ${Date.now()}`));
  }
  return times;
}

const side = async (page, partner) => page.locator('.chat-side__item', { hasText: partner.username }).first().click();
try {
  await Promise.all([side(a, bob), side(b, ann)]);
  const plain = await rounds('plain', '.chat-composer__input');
  await Promise.all([openProtected(a, bob), openProtected(b, ann)]);
  await Promise.all([ready(a), ready(b)]);
  const protectedTimes = await rounds('protected', '.protected-chat__input');
  const line = (label, xs) =>
    `${label.padEnd(10)} median ${percentile(xs, 50).toFixed(0).padStart(5)} ms   p90 ${percentile(xs, 90).toFixed(0).padStart(5)} ms   ` +
    `min ${Math.min(...xs).toFixed(0).padStart(5)} ms   max ${Math.max(...xs).toFixed(0).padStart(5)} ms`;
  console.log(`send to shown, ${ROUNDS} messages each, alternating directions, ${PAUSE_MS} ms apart`);
  console.log(line('plain', plain));
  console.log(line('protected', protectedTimes));
  const ratio = percentile(protectedTimes, 50) / percentile(plain, 50);
  console.log(`protected ÷ plain (median) ${ratio.toFixed(2)}×   goal ≤ 2×: ${ratio <= 2 ? 'met' : 'not met'}`);
} finally {
  await Promise.all([clientA.close(), clientB.close(), server.stop()]);
  await rm(dir, { recursive: true, force: true });
}
