// A private session bus for desktop tests, and stand-ins that own a name on it: just enough of
// the D-Bus wire format (little-endian) for method servers that record their calls.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export class Writer {
  constructor() { this.parts = []; this.length = 0; }
  pad(n) { const extra = (n - (this.length % n)) % n; if (extra) this.raw(Buffer.alloc(extra)); }
  raw(buffer) { this.parts.push(buffer); this.length += buffer.length; }
  byte(v) { this.raw(Buffer.from([v])); }
  u32(v) { this.pad(4); const b = Buffer.alloc(4); b.writeUInt32LE(v >>> 0); this.raw(b); }
  string(s) { const bytes = Buffer.from(s, 'utf8'); this.u32(bytes.length); this.raw(Buffer.concat([bytes, Buffer.from([0])])); }
  signature(s) { this.byte(s.length); this.raw(Buffer.from(`${s}\0`, 'ascii')); }
  i64(v) { this.pad(8); const b = Buffer.alloc(8); b.writeBigInt64LE(BigInt(v)); this.raw(b); }
  /** An array whose items `fill` writes; `itemAlign` is the items' alignment (8 for dict entries). */
  array(itemAlign, fill) {
    this.pad(4);
    const length = Buffer.alloc(4);
    this.raw(length);
    this.pad(itemAlign);
    const start = this.length;
    fill(this);
    length.writeUInt32LE(this.length - start);
  }
  variant(signature, fill) { this.signature(signature); fill(this); }
  /** An a{sv} from [key, signature, fill] triples. */
  dict(entries) {
    this.array(8, () => {
      for (const [key, signature, fill] of entries) {
        this.pad(8);
        this.string(key);
        this.variant(signature, fill);
      }
    });
  }
  buffer() { return Buffer.concat(this.parts); }
}

export class Reader {
  constructor(buffer, offset = 0) { this.b = buffer; this.o = offset; }
  align(n) { this.o += (n - (this.o % n)) % n; }
  byte() { return this.b[this.o++]; }
  u32() { this.align(4); const v = this.b.readUInt32LE(this.o); this.o += 4; return v; }
  string() { const n = this.u32(); const s = this.b.toString('utf8', this.o, this.o + n); this.o += n + 1; return s; }
  signature() { const n = this.byte(); const s = this.b.toString('ascii', this.o, this.o + n); this.o += n + 1; return s; }
  array(readItem, itemAlign) {
    const n = this.u32();
    this.align(itemAlign);
    const end = this.o + n;
    const items = [];
    while (this.o < end) items.push(readItem());
    return items;
  }
  variant() {
    const sig = this.signature();
    if (sig === 's' || sig === 'o') return this.string();
    if (sig === 'g') return this.signature();
    if (sig === 'u') return this.u32();
    if (sig === 'y') return this.byte();
    if (sig === 'b') return this.u32() !== 0;
    if (sig === 'i') { const v = this.u32(); return v | 0; }
    throw new Error(`variant ${sig} not read by this test server`);
  }
}

const FIELD = { path: 1, interface: 2, member: 3, error: 4, replySerial: 5, destination: 6, sender: 7, signature: 8 };
const FIELD_TYPE = { 1: 'o', 2: 's', 3: 's', 4: 's', 5: 'u', 6: 's', 7: 's', 8: 'g' };

export function message({ type, serial, fields, signature = '', body = (w) => w }) {
  const bodyWriter = new Writer();
  body(bodyWriter);
  const payload = bodyWriter.buffer();
  const w = new Writer();
  w.raw(Buffer.from(['l'.charCodeAt(0), type, 0, 1]));
  w.u32(payload.length);
  w.u32(serial);
  const all = { ...fields };
  if (signature) all.signature = signature;
  const header = new Writer();
  header.length = 16; // field offsets align as if after the fixed part and the array length
  for (const [name, value] of Object.entries(all)) {
    const code = FIELD[name];
    header.pad(8);
    header.byte(code);
    header.signature(FIELD_TYPE[code]);
    if (FIELD_TYPE[code] === 'u') header.u32(value);
    else if (FIELD_TYPE[code] === 'g') header.signature(value);
    else header.string(value);
  }
  const headerBytes = header.buffer();
  w.u32(headerBytes.length);
  w.raw(headerBytes);
  w.pad(8);
  w.raw(payload);
  return w.buffer();
}

export function parseMessages(buffer, onMessage) {
  let offset = 0;
  while (buffer.length - offset >= 16) {
    const bodyLength = buffer.readUInt32LE(offset + 4);
    const fieldsLength = buffer.readUInt32LE(offset + 12);
    const headerEnd = offset + 16 + fieldsLength;
    const bodyStart = headerEnd + ((8 - (headerEnd - offset) % 8) % 8);
    const end = bodyStart + bodyLength;
    if (buffer.length < end) break;
    const r = new Reader(buffer.subarray(offset, end), 12);
    const fields = {};
    r.array(() => {
      r.align(8);
      const code = r.byte();
      fields[Object.keys(FIELD).find((k) => FIELD[k] === code) ?? code] = r.variant();
    }, 8);
    onMessage({
      type: buffer[offset + 1],
      serial: buffer.readUInt32LE(offset + 8),
      fields,
      body: buffer.subarray(bodyStart, end),
    });
    offset = end;
  }
  return buffer.subarray(offset);
}

/**
 * Starts dbus-daemon on a socket in a fresh folder; libdbus finds it as $XDG_RUNTIME_DIR/bus when
 * no address is given, so pass `runtimeDir` as XDG_RUNTIME_DIR.
 */
export async function startSessionBus() {
  const runtimeDir = mkdtempSync(join(tmpdir(), 'tuvimo-bus-'));
  const socketPath = join(runtimeDir, 'bus');
  // The daemon prints its address once it listens (its socket file is there a little earlier,
  // when a connection is still refused).
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address', `--address=unix:path=${socketPath}`], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the session bus did not start within 30 s')), 30000);
      bus.stdout.once('data', () => { clearTimeout(timer); resolve(); });
      bus.once('error', (e) => { clearTimeout(timer); reject(e); });
      bus.once('exit', (code) => { clearTimeout(timer); reject(new Error(`dbus-daemon exited (${code}) before it listened`)); });
    });
  } catch (e) {
    bus.kill('SIGKILL');
    rmSync(runtimeDir, { recursive: true, force: true });
    throw e;
  }
  bus.stdout.resume();
  return {
    runtimeDir,
    socketPath,
    stop() {
      bus.kill('SIGTERM');
      rmSync(runtimeDir, { recursive: true, force: true });
    },
  };
}

/**
 * Owns `name` on the bus at `socketPath`. `onCall(m, reply)` gets every method call made to it
 * ({fields, body}); `reply(signature, writeBody)` answers it. Resolves once the name is owned
 * (`owned` is false when someone else holds it); `signal` sends signals from it, and `call`
 * calls a method of another name (answers the reply message).
 */
export async function ownBusName(socketPath, name, onCall) {
  const socket = net.createConnection(socketPath);
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
  const uid = Buffer.from(String(process.getuid())).toString('hex');
  socket.write(Buffer.from([0]));
  socket.write(`AUTH EXTERNAL ${uid}\r\n`);
  await new Promise((resolve, reject) => socket.once('data', (d) => (String(d).startsWith('OK') ? resolve() : reject(new Error(String(d))))));
  socket.write('BEGIN\r\n');

  let serial = 1;
  const replies = new Map();
  let pending = Buffer.alloc(0);
  socket.on('data', (data) => {
    pending = parseMessages(Buffer.concat([pending, data]), (m) => {
      if (m.type === 2 || m.type === 3) replies.get(m.fields.replySerial)?.(m);
      if (m.type !== 1 || m.fields.interface === 'org.freedesktop.DBus') return;
      onCall(m, (signature, body) => socket.write(message({
        type: 2, serial: serial++, signature,
        fields: { replySerial: m.serial, destination: m.fields.sender },
        body,
      })));
    });
  });
  const call = ({ destination, path, interface: iface, member }, signature, body) => new Promise((resolve) => {
    const s = serial++;
    replies.set(s, resolve);
    socket.write(message({ type: 1, serial: s, signature, body, fields: { path, interface: iface, member, destination } }));
  });
  const callBus = (member, signature, body) =>
    call({ destination: 'org.freedesktop.DBus', path: '/org/freedesktop/DBus', interface: 'org.freedesktop.DBus', member }, signature, body);
  await callBus('Hello');
  const answer = await callBus('RequestName', 'su', (w) => { w.string(name); w.u32(4); });
  /** Broadcasts a signal from the owned name ({path, interface, member}, signature, body writer). */
  const signal = ({ path, interface: iface, member }, signature, body) =>
    socket.write(message({ type: 4, serial: serial++, signature, fields: { path, interface: iface, member }, body }));
  return { owned: new Reader(answer.body).u32() === 1, close: () => socket.destroy(), signal, call };
}
