// A stand-in for the desktop's notification server (org.freedesktop.Notifications) on a private
// session bus: the capabilities it offers are the test's, every call it gets is recorded, and it
// sends the server's signals (ActionInvoked, NotificationReplied, ActivationToken,
// NotificationClosed) when the test asks. The shell finds the bus through XDG_RUNTIME_DIR.
import assert from 'node:assert/strict';
import { ownBusName, Reader, startSessionBus, Writer } from './dbus-stand-in.mjs';

const NAME = 'org.freedesktop.Notifications';
const OBJECT = { path: '/org/freedesktop/Notifications', interface: NAME };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const FULL_CAPABILITIES = ['actions', 'body', 'body-markup', 'inline-reply'];

/**
 * `capabilities`: what GetCapabilities answers (the shell asks once per process). Answers
 * {runtimeDir, calls, notifies(), closed(), waitForNotifies(n), actionInvoked, replied,
 * activationToken, closedSignal, afterNotify, stop}. Notify answers the ids 1, 2, … in order;
 * `afterNotify(call)`, when the test sets it, runs right after each answer is sent. `delays`
 * holds how long a member's answer waits, in ms (a slow or busy server).
 */
export async function startNotificationServer({ capabilities = FULL_CAPABILITIES, delays = {} } = {}) {
  const bus = await startSessionBus();
  const calls = [];
  let nextId = 1;
  let owner;
  const server = await ownBusName(bus.socketPath, NAME, (m, answer) => {
    if (m.fields.interface !== NAME) return;
    const wait = delays[m.fields.member] ?? 0;
    const reply = wait ? (...args) => setTimeout(() => answer(...args), wait) : answer;
    const r = new Reader(m.body);
    if (m.fields.member === 'GetCapabilities') {
      calls.push({ member: 'GetCapabilities' });
      reply('as', (w) => {
        const list = new Writer();
        for (const capability of capabilities) list.string(capability);
        const bytes = list.buffer();
        w.u32(bytes.length);
        w.raw(bytes);
      });
    } else if (m.fields.member === 'Notify') {
      const call = { member: 'Notify', appName: r.string(), replacesId: r.u32(), icon: r.string(), summary: r.string(), body: r.string() };
      call.actions = r.array(() => r.string(), 4);
      call.hints = Object.fromEntries(r.array(() => { r.align(8); return [r.string(), r.variant()]; }, 8));
      call.timeout = r.u32() | 0;
      call.id = nextId++;
      calls.push(call);
      reply('u', (w) => w.u32(call.id));
      // As a user's click can come the moment the answer is out.
      if (wait) setTimeout(() => owner.afterNotify?.(call), wait);
      else owner.afterNotify?.(call);
    } else if (m.fields.member === 'CloseNotification') {
      const id = r.u32();
      calls.push({ member: 'CloseNotification', id });
      reply('', (w) => w);
      // As a real server does: the closed notification is announced (reason 3, closed by a call).
      owner.closedSignal(id, 3);
    } else if (m.fields.member === 'GetServerInformation') {
      reply('ssss', (w) => { w.string('stand-in'); w.string('tuvimo'); w.string('1'); w.string('1.2'); });
    }
  });
  assert.equal(server.owned, true, 'the stand-in owns the notification name');
  const send = (member, signature, body) => server.signal({ ...OBJECT, member }, signature, body);
  owner = {
    runtimeDir: bus.runtimeDir,
    calls,
    notifies: () => calls.filter((c) => c.member === 'Notify'),
    closed: () => calls.filter((c) => c.member === 'CloseNotification').map((c) => c.id),
    /** Waits until `count` Notify calls in all have come; answers the list. */
    async waitForNotifies(count, timeoutMs = 20000) {
      const deadline = Date.now() + timeoutMs;
      while (owner.notifies().length < count) {
        if (Date.now() > deadline) throw new Error(`expected ${count} Notify calls, have ${JSON.stringify(owner.notifies())}`);
        await sleep(50);
      }
      return owner.notifies();
    },
    actionInvoked: (id, key) => send('ActionInvoked', 'us', (w) => { w.u32(id); w.string(key); }),
    replied: (id, text) => send('NotificationReplied', 'us', (w) => { w.u32(id); w.string(text); }),
    activationToken: (id, token) => send('ActivationToken', 'us', (w) => { w.u32(id); w.string(token); }),
    closedSignal: (id, reason) => send('NotificationClosed', 'uu', (w) => { w.u32(id); w.u32(reason); }),
    stop() {
      server.close();
      bus.stop();
    },
  };
  return owner;
}
