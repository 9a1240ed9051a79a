// Large binary channel messages handed over unread (a channel opened with `parcels`): the shell
// keeps the bytes until they are read once, by the page's document: over the document's lane (a
// WebSocket to the shell's loopback server, which keeps the bytes off the shell's main thread)
// where the notice names one, else from the shell's own scheme. Nothing here needs the page's
// window, so a worker of the page reads them as well.

/** One unread message: where its bytes are and the reading document's token. */
export interface ChannelParcel {
  readonly url: string;
  readonly doc: string;
  /** The document's lane and the message's token on it. */
  readonly lane?: string;
  readonly token?: string;
}

export function isChannelParcel(value: unknown): value is ChannelParcel {
  return (
    typeof value === 'object' && value !== null && !(value instanceof ArrayBuffer) &&
    typeof (value as ChannelParcel).url === 'string' && typeof (value as ChannelParcel).doc === 'string'
  );
}

function readByScheme(parcel: ChannelParcel): Promise<ArrayBuffer | null> {
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', parcel.url, true);
    xhr.responseType = 'arraybuffer';
    xhr.setRequestHeader('X-Tuvimo-Doc', parcel.doc);
    xhr.onload = () => resolve((xhr.status === 200 || xhr.status === 0) && xhr.response instanceof ArrayBuffer ? xhr.response : null);
    xhr.onerror = xhr.onabort = () => resolve(null);
    xhr.send(null);
  });
}

interface LaneRead {
  parcel: ChannelParcel;
  done: (bytes: ArrayBuffer | null) => void;
}

interface Lane {
  socket: WebSocket;
  open: boolean;
  queued: LaneRead[];
  asked: LaneRead[];
}

// One connection per lane; the shell answers the tokens asked in the order asked (bytes, or text
// for a token it refused). A lane that could not be opened sends later reads to the scheme, and so
// do reads a lane left unanswered (a message it had sent out already is then lost, never read twice).
const lanes = new Map<string, Lane>();
let lanesBroken = false;

function readByLane(address: string, read: LaneRead): void {
  let lane = lanes.get(address);
  if (!lane) {
    let socket: WebSocket;
    try {
      socket = new WebSocket(address);
    } catch {
      lanesBroken = true;
      void readByScheme(read.parcel).then(read.done);
      return;
    }
    const opened: Lane = { socket, open: false, queued: [], asked: [] };
    lane = opened;
    lanes.set(address, opened);
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => {
      opened.open = true;
      for (const queued of opened.queued.splice(0)) {
        opened.asked.push(queued);
        socket.send(queued.parcel.token!);
      }
    };
    socket.onmessage = (e: MessageEvent) => opened.asked.shift()?.done(e.data instanceof ArrayBuffer ? e.data : null);
    socket.onclose = () => {
      if (!opened.open) lanesBroken = true;
      if (lanes.get(address) === opened) lanes.delete(address);
      for (const rest of [...opened.asked.splice(0), ...opened.queued.splice(0)]) void readByScheme(rest.parcel).then(rest.done);
    };
  }
  if (lane.open) {
    lane.asked.push(read);
    lane.socket.send(read.parcel.token!);
  } else {
    lane.queued.push(read);
  }
}

/**
 * Sends `text` back on the document's channel `channel` over the lane at `address`, when this
 * thread has that lane open (it opens with the first parcel read there); false otherwise, and
 * the text must then go another way. The shell never answers it.
 */
export function replyOnLane(address: string, channel: number, text: string): boolean {
  const lane = lanes.get(address);
  if (!lane?.open || lane.socket.readyState !== WebSocket.OPEN) return false;
  lane.socket.send(`reply ${channel} ${text}`);
  return true;
}

/** The parcel's bytes; null when the shell refused the read (read before, or another document's). */
export function readChannelParcel(parcel: ChannelParcel): Promise<ArrayBuffer | null> {
  if (!parcel.lane || !parcel.token || lanesBroken || typeof WebSocket !== 'function') return readByScheme(parcel);
  const { lane } = parcel;
  return new Promise((done) => readByLane(lane, { parcel, done }));
}

export interface OrderedReader {
  (message: ArrayBuffer | ChannelParcel): void;
  /** Settles once every read given so far has ended (and its bytes were handed on). */
  drained(): Promise<void>;
}

/**
 * Takes channel messages (bytes, or parcels to read) and hands each one's bytes to `take` in the
 * order given, null for a parcel that could not be read. Reads run side by side; bytes that come
 * while none is outstanding go through at once.
 */
export function orderedReader(
  take: (bytes: ArrayBuffer | null) => void,
  read: (parcel: ChannelParcel) => Promise<ArrayBuffer | null> = readChannelParcel,
): OrderedReader {
  let outstanding = 0;
  let tail: Promise<void> = Promise.resolve();
  const reader = (message: ArrayBuffer | ChannelParcel) => {
    if (message instanceof ArrayBuffer && outstanding === 0) {
      take(message);
      return;
    }
    outstanding += 1;
    const bytes = message instanceof ArrayBuffer ? Promise.resolve(message) : read(message).catch(() => null);
    tail = tail.then(async () => {
      const got = await bytes;
      outstanding -= 1;
      try {
        take(got);
      } catch (error) {
        console.error('[Channel] message handler failed:', error);
      }
    });
  };
  return Object.assign(reader, { drained: () => tail });
}
