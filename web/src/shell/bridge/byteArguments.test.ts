// How a call's byte arguments leave the page: the shell's start script itself
// (src/framework/webview/internals_script.inc, the script the shell injects into each page), run
// here against a stand-in web channel and lane socket. An argument goes ahead over the lane the
// shell named and the call names its token; one the lane did not take, or a small one while the
// lane still opens, goes inline as base64.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { TuvimoInternals } from './shellGlobals';

const LANE = 'ws://127.0.0.1:4000/ticket';
const TOKEN = 'a'.repeat(32);

const source = (() => {
  const file = readFileSync('../src/framework/webview/internals_script.inc', 'utf8');
  const body = file.slice(file.indexOf('R"js(') + 5, file.lastIndexOf(')js"'));
  return body
    .replace('@QWEBCHANNEL@', 'var QWebChannel = window.__webChannel;')
    .replace('@LABEL@', '"main"')
    .replace('@SPARE_LABEL@', '"spare"')
    .replace('@ORIGIN@', '"tuvimo-app://localhost"')
    .replace('@UNATTENDED@', 'null');
})();

// The lane's stand-in: it records what the page sends; the test opens, answers or closes it.
class FakeSocket {
  static made: FakeSocket[] = [];
  readyState = 0;
  binaryType = 'blob';
  sent: Uint8Array[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }
  send(data: Uint8Array) {
    this.sent.push(Uint8Array.from(data));
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  answer(text: string) {
    this.onmessage?.({ data: text });
  }
  close() {
    this.readyState = 3;
    this.onclose?.();
  }
}

interface Message {
  cmd: string;
  args: Record<string, unknown>;
  bytes?: Record<string, string>;
  uploads?: Record<string, string>;
}

// A fresh page: the start script run against its own window object, every call answered at once.
function startPage(lane: { address: string; max: number } | null) {
  FakeSocket.made = [];
  const sent: Message[] = [];
  let reply: (text: string) => void = () => {};
  let callback: (text: string) => void = () => {};
  let doc = '';
  const ipc = {
    reply: { connect: (fn: typeof reply) => (reply = fn) },
    callback: { connect: (fn: typeof callback) => (callback = fn) },
    invoke(text: string) {
      const message = JSON.parse(text);
      if (message.hello) {
        doc = message.doc;
        return;
      }
      sent.push(message);
      queueMicrotask(() => reply(JSON.stringify({ doc, id: message.id, ok: true, payload: null })));
    },
  };
  const page: Record<string, unknown> = {
    WebSocket: FakeSocket,
    qt: { webChannelTransport: {} },
    __webChannel: function (_transport: unknown, ready: (channel: unknown) => void) {
      ready({ objects: { tuvimo_ipc: ipc } });
    },
  };
  new Function('window', source)(page);
  if (lane) callback(JSON.stringify({ doc, lane: lane.address, upload_max: lane.max }));
  return { internals: page.__TUVIMO_INTERNALS__ as TuvimoInternals, sent };
}

const bytes = (n: number, seed = 0) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + seed) & 0xff);
const base64 = (b: Uint8Array) => Buffer.from(b).toString('base64');
const same = (a: Uint8Array, b: Uint8Array) => Buffer.from(a).equals(Buffer.from(b));
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('a call\'s byte arguments', () => {
  // What the lane does once asked: "open and answer" with the token, "open and refuse", "close"
  // before it opens, "drop" the upload (close after it was sent). The first call of a page finds
  // its lane still to be opened.
  it.each([
    ['a large one without a lane named goes inline', null, 300 * 1024, 'none', 'inline', 0],
    ['a large one waits for the lane to open and goes ahead over it', { address: LANE, max: 1 << 30 }, 300 * 1024, 'answer', 'upload', 1],
    ['a small one goes inline while the lane opens', { address: LANE, max: 1 << 30 }, 1024, 'answer', 'inline', 0],
    ['one above the lane\'s limit goes inline', { address: LANE, max: 64 * 1024 }, 65 * 1024, 'answer', 'inline', 0],
    ['a refused upload goes inline', { address: LANE, max: 1 << 30 }, 300 * 1024, 'refuse', 'inline', 1],
    ['a lane that will not open sends it inline', { address: LANE, max: 1 << 30 }, 300 * 1024, 'close', 'inline', 0],
    ['an upload the lane dropped goes inline', { address: LANE, max: 1 << 30 }, 300 * 1024, 'drop', 'inline', 1],
  ] as const)('%s', async (_name, lane, size, lane_does, way, uploads_sent) => {
    const { internals, sent } = startPage(lane);
    const data = bytes(size);
    const call = internals.invoke('save_file_to_downloads', { fileName: 'a.bin', fileData: data });
    await settle();
    const socket = FakeSocket.made[0];
    expect(FakeSocket.made.map((s) => s.url)).toEqual(lane && size <= lane.max ? [LANE] : []);
    if (socket && lane_does === 'close') socket.close();
    if (socket && lane_does !== 'close') socket.open();
    await settle();
    if (socket && lane_does === 'answer') socket.answer(TOKEN);
    if (socket && lane_does === 'refuse') socket.answer('refused');
    if (socket && lane_does === 'drop') socket.close();
    await call;
    expect(socket?.sent.length ?? 0).toBe(uploads_sent);
    if (uploads_sent) expect(same(socket.sent[0], data)).toBe(true);
    const [message] = sent;
    expect(message.args).toEqual({ fileName: 'a.bin' });
    if (way === 'upload') {
      expect(message.uploads).toEqual({ fileData: TOKEN });
      expect(message.bytes).toBeUndefined();
    } else {
      expect(message.bytes).toEqual({ fileData: base64(data) });
      expect(message.uploads).toBeUndefined();
    }
  });

  it('once the lane is open sends every one ahead over it, whatever its size, answered in order', async () => {
    const { internals, sent } = startPage({ address: LANE, max: 1 << 30 });
    const first = internals.invoke('a', { data: bytes(10, 1) });
    await settle();
    const [socket] = FakeSocket.made;
    socket.open();
    await first;
    const second = internals.invoke('b', { big: bytes(300 * 1024, 2).buffer, small: bytes(10, 3), empty: new Uint8Array(0), other: 5 });
    const third = internals.invoke('c', { data: bytes(60, 4) });
    await settle();
    for (const n of [1, 2, 3]) socket.answer(String(n).repeat(32));
    await Promise.all([second, third]);
    expect(FakeSocket.made).toHaveLength(1);
    expect(socket.sent.map((b) => b.length)).toEqual([300 * 1024, 10, 60]);
    expect(sent.map((m) => [m.cmd, m.uploads, m.bytes])).toEqual([
      ['a', undefined, { data: base64(bytes(10, 1)) }],
      ['b', { big: '1'.repeat(32), small: '2'.repeat(32) }, { empty: '' }],
      ['c', { data: '3'.repeat(32) }, undefined],
    ]);
    expect(sent[1].args).toEqual({ other: 5 });
  });

  it('sends the bytes as they were at the call, though the caller changes them while the lane opens', async () => {
    const { internals, sent } = startPage({ address: LANE, max: 1 << 30 });
    const data = bytes(300 * 1024);
    const call = internals.invoke('a', { data });
    data.fill(0);
    await settle();
    const [socket] = FakeSocket.made;
    socket.open();
    await settle();
    expect(same(socket.sent[0], bytes(300 * 1024))).toBe(true);
    socket.answer(TOKEN);
    await call;
    expect(sent[0].uploads).toEqual({ data: TOKEN });
  });

  it('after a lane that never opened, sends every later one inline without asking it again', async () => {
    const { internals, sent } = startPage({ address: LANE, max: 1 << 30 });
    const first = internals.invoke('a', { data: bytes(300 * 1024) });
    await settle();
    FakeSocket.made[0].close();
    await first;
    await internals.invoke('b', { data: bytes(300 * 1024, 1) });
    expect(FakeSocket.made).toHaveLength(1);
    expect(sent.map((m) => [m.cmd, Object.keys(m.bytes ?? {})])).toEqual([['a', ['data']], ['b', ['data']]]);
  });

  it('does not wait on a lane that neither opens nor closes', async () => {
    const { internals, sent } = startPage({ address: LANE, max: 1 << 30 });
    await internals.invoke('a', { data: bytes(300 * 1024) });
    expect(FakeSocket.made).toHaveLength(1);
    expect(sent[0].bytes).toEqual({ data: base64(bytes(300 * 1024)) });
  });
});
