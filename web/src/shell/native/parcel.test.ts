import { afterEach, describe, expect, it, vi } from 'vitest';
import { isChannelParcel, orderedReader, type ChannelParcel } from './parcel';

const parcel = (name: string): ChannelParcel => ({ url: `tuvimo-app://localhost/__tuvimo__/channel/${name}`, doc: 'doc' });
const bytes = (n: number) => new Uint8Array([n]).buffer;

describe('orderedReader', () => {
  // Each parcel's read finishes in the order of `finish`; a parcel named "lost…" is refused.
  it.each([
    ['reads finishing in order', ['p1', 'p2'], ['p1', 'p2'], [1, 2]],
    ['reads finishing in reverse', ['p1', 'p2', 'p3'], ['p3', 'p2', 'p1'], [1, 2, 3]],
    ['bytes behind an outstanding read wait for it', ['p1', 9, 'p2'], ['p2', 'p1'], [1, 9, 2]],
    ['a refused read gives null in its place', ['p1', 'lost', 'p3'], ['p3', 'lost', 'p1'], [1, null, 3]],
  ] as const)('keeps the order: %s', async (_name, given, finish, expected) => {
    const got: (number | null)[] = [];
    const resolvers = new Map<string, () => void>();
    const read = (p: ChannelParcel) =>
      new Promise<ArrayBuffer | null>((resolve) => {
        const name = p.url.split('/').pop()!;
        resolvers.set(name, () => resolve(name.startsWith('lost') ? null : bytes(Number(name.slice(1)))));
      });
    const take = orderedReader((b) => got.push(b ? new Uint8Array(b)[0] : null), read);
    for (const g of given) take(typeof g === 'number' ? bytes(g) : parcel(g));
    for (const name of finish) {
      resolvers.get(name)!();
      await new Promise((r) => setTimeout(r, 0));
    }
    await take.drained();
    expect(got).toEqual(expected);
  });

  it('is drained once every read given so far has ended', async () => {
    let resolve: (b: ArrayBuffer | null) => void = () => {};
    const got: (ArrayBuffer | null)[] = [];
    const take = orderedReader((b) => got.push(b), () => new Promise((r) => (resolve = r)));
    take(parcel('p1'));
    let drained = false;
    void take.drained().then(() => (drained = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(drained).toBe(false);
    resolve(null);
    await take.drained();
    expect(got).toEqual([null]);
  });

  it('hands bytes over at once while no read is outstanding, and goes on after a failing handler', async () => {
    const got: number[] = [];
    let resolve: (b: ArrayBuffer) => void = () => {};
    const take = orderedReader(
      (b) => {
        const n = new Uint8Array(b!)[0];
        got.push(n);
        if (n === 2) throw new Error('handler failed');
      },
      () => new Promise((r) => (resolve = r)),
    );
    take(bytes(1));
    expect(got).toEqual([1]);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    take(parcel('p2'));
    take(bytes(3));
    resolve(bytes(2));
    await new Promise((r) => setTimeout(r, 0));
    expect(got).toEqual([1, 2, 3]);
    expect(error).toHaveBeenCalledTimes(1);
    error.mockRestore();
  });
});

describe('isChannelParcel', () => {
  it.each([
    [parcel('a'), true],
    [new ArrayBuffer(4), false],
    [{ url: 'x' }, false],
    [null, false],
    ['tuvimo-app://localhost/__tuvimo__/channel/a', false],
  ])('%o → %s', (value, expected) => {
    expect(isChannelParcel(value)).toBe(expected);
  });
});

describe('readChannelParcel', () => {
  // A stand-in for the shell's lane: it records the tokens asked; the test opens, answers or closes it.
  class FakeSocket {
    static made: FakeSocket[] = [];
    static OPEN = 1;
    readyState = FakeSocket.OPEN;
    binaryType = 'blob';
    sent: string[] = [];
    onopen: (() => void) | null = null;
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onclose: (() => void) | null = null;
    constructor(readonly url: string) {
      FakeSocket.made.push(this);
    }
    send(text: string) {
      this.sent.push(text);
    }
    answer(data: unknown) {
      this.onmessage?.({ data });
    }
  }
  // The scheme's reads, answered with the token's first character code as one byte.
  class FakeXhr {
    static urls: string[] = [];
    url = '';
    status = 200;
    response: ArrayBuffer | null = null;
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    onabort: (() => void) | null = null;
    open(_method: string, url: string) {
      this.url = url;
    }
    set responseType(_type: string) {}
    setRequestHeader() {}
    send() {
      FakeXhr.urls.push(this.url);
      this.response = new Uint8Array([this.url.split('/').pop()!.charCodeAt(0)]).buffer;
      queueMicrotask(() => this.onload?.());
    }
  }
  const lane = 'ws://127.0.0.1:4000/ticket';
  const laneParcel = (token: string): ChannelParcel => ({ ...parcel(token), lane, token });
  const first = (b: ArrayBuffer | null) => (b ? new Uint8Array(b)[0] : null);

  // Each case loads the module afresh: a broken lane is remembered for the document's life.
  let replyOnLane: typeof import('./parcel').replyOnLane;
  const load = async () => {
    FakeSocket.made = [];
    FakeXhr.urls = [];
    vi.resetModules();
    vi.stubGlobal('WebSocket', FakeSocket);
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    const module = await import('./parcel');
    replyOnLane = module.replyOnLane;
    return module.readChannelParcel;
  };
  afterEach(() => vi.unstubAllGlobals());

  it('asks the lane for each token once it is open and takes its answers in order; a refusal is null', async () => {
    const read = await load();
    const reads = [read(laneParcel('a')), read(laneParcel('b')), read(laneParcel('c'))];
    const [socket] = FakeSocket.made;
    expect(FakeSocket.made).toHaveLength(1);
    expect(socket.url).toBe(lane);
    expect(socket.sent).toEqual([]);
    socket.onopen!();
    expect(socket.sent).toEqual(['a', 'b', 'c']);
    socket.answer(new Uint8Array([1]).buffer);
    socket.answer('refused');
    socket.answer(new Uint8Array([3]).buffer);
    expect((await Promise.all(reads)).map(first)).toEqual([1, null, 3]);
    expect(socket.binaryType).toBe('arraybuffer');
    expect(FakeXhr.urls).toEqual([]);
  });

  it('reads from the scheme where the lane could not open, and from then on', async () => {
    const read = await load();
    const pending = read(laneParcel('a'));
    FakeSocket.made[0].onclose!();
    expect(first(await pending)).toBe('a'.charCodeAt(0));
    expect(first(await read(laneParcel('b')))).toBe('b'.charCodeAt(0));
    expect(FakeSocket.made).toHaveLength(1);
    expect(FakeXhr.urls.map((u) => u.split('/').pop())).toEqual(['a', 'b']);
  });

  it('sends the reads a closing lane left unanswered to the scheme; a later lane opens anew', async () => {
    const read = await load();
    const reads = [read(laneParcel('a')), read(laneParcel('b'))];
    const socket = FakeSocket.made[0];
    socket.onopen!();
    socket.answer(new Uint8Array([1]).buffer);
    socket.onclose!();
    expect((await Promise.all(reads)).map(first)).toEqual([1, 'b'.charCodeAt(0)]);
    void read(laneParcel('c'));
    expect(FakeSocket.made).toHaveLength(2);
  });

  it('sends a reply only on a lane open here, between the reads, and it takes none of their answers', async () => {
    const read = await load();
    expect(replyOnLane(lane, 7, '1')).toBe(false);  // no lane yet
    const reads = [read(laneParcel('a'))];
    const socket = FakeSocket.made[0];
    expect(replyOnLane(lane, 7, '2')).toBe(false);  // not open yet
    socket.onopen!();
    expect(replyOnLane(lane, 7, '3')).toBe(true);
    expect(replyOnLane('ws://127.0.0.1:4000/other', 7, '4')).toBe(false);
    reads.push(read(laneParcel('b')));
    expect(socket.sent).toEqual(['a', 'reply 7 3', 'b']);
    socket.answer(new Uint8Array([1]).buffer);
    socket.answer(new Uint8Array([2]).buffer);
    expect((await Promise.all(reads)).map(first)).toEqual([1, 2]);
    socket.readyState = 2;  // closing
    expect(replyOnLane(lane, 7, '5')).toBe(false);
    socket.onclose!();
    socket.readyState = FakeSocket.OPEN;
    expect(replyOnLane(lane, 7, '6')).toBe(false);
    expect(socket.sent).toHaveLength(3);
  });

  it('reads a parcel without a lane from the scheme', async () => {
    const read = await load();
    expect(first(await read(parcel('z')))).toBe('z'.charCodeAt(0));
    expect(FakeSocket.made).toHaveLength(0);
  });
});
