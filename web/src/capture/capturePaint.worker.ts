// The capture client's painter off the page's main thread: packets in, as bytes ({buffer},
// transferred) or as channel parcels this worker reads itself ({parcel}), taken in the order they
// came; each painted frame out as a VideoFrame of the offscreen canvas with its sequence number
// ({frame, sequence}); a still picture goes out again once a second with sequence 0. {trace: true}
// asks for each packet's {received} summary, {unreadable} tells of the first packet of no known
// form. {stop} ends the work: reads already begun still finish, so no message stays unread in the
// shell, then the worker answers {stopped} and closes. Reading, decoding, drawing and the frame's
// copy of the canvas all happen here. Given the track's writable ({track}), the worker writes its
// frames there itself and tells the page each painted one's {sequence} alone; a worker that cannot
// paint gives the writable back with its {failed}. Told the packets' {channel}, the worker
// acknowledges each painted sequence there itself, over the lane it reads the parcels from (so
// neither main thread is between a painted frame and the next packet), and says so to the page
// with the sequence ({acknowledged}); until it has a lane open, the page acknowledges. Traced, a
// packet's summary carries when it came ({notice}) and was read ({read}), and each painted frame
// is told with when its strips were decoded and its frame written ({painted}), on the wall clock.
import { orderedReader, replyOnLane, type ChannelParcel } from '../shell/native/parcel';
import { packetOfMessage } from './framePacket';
import { createStripPainter } from './stripPainter';

const STILL_REPEAT_MS = 1000;

// The page's typings have no worker scope; its postMessage takes a transfer list.
const scope = self as unknown as { postMessage(message: unknown, transfer?: Transferable[]): void };

let canvas: OffscreenCanvas | null = null;
let context: OffscreenCanvasRenderingContext2D | null = null;
let last = 0;

let channel: number | null = null;
let lane: string | null = null;
const acknowledge = (sequence: number) =>
  sequence !== 0 && channel !== null && lane !== null && replyOnLane(lane, channel, String(sequence));

let track: WritableStream<VideoFrame> | null = null;
let writer: WritableStreamDefaultWriter<VideoFrame> | null = null;

let tracing = false;
const wall = () => performance.timeOrigin + performance.now();
// When each packet not yet read came, oldest first; when the strips of the frame drawn now were decoded.
const notices: number[] = [];
let decodedAt = 0;

const send = (sequence: number) => {
  if (!canvas) return;
  last = performance.now();
  const frame = new VideoFrame(canvas, { timestamp: Math.round(last * 1000) });
  if (tracing && sequence) {
    scope.postMessage({ painted: { sequence, decoded: decodedAt, written: wall(), timestamp: frame.timestamp } });
  }
  decodedAt = 0;
  if (writer) {
    // A written frame belongs to the track; one it refused (the track ended) is ours to close.
    writer.write(frame).catch(() => frame.close());
    if (sequence) scope.postMessage({ sequence, acknowledged: acknowledge(sequence) });
    return;
  }
  const acknowledged = acknowledge(sequence);
  try {
    scope.postMessage({ frame, sequence, acknowledged }, [frame]);
  } catch {
    // An engine that can only copy a frame into a message: the copy is the page's, this one ours.
    try {
      scope.postMessage({ frame, sequence, acknowledged });
    } finally {
      frame.close();
    }
  }
};

// A surface this engine cannot draw or copy in a worker is told to the page, which paints there instead.
const failing = <A extends unknown[]>(f: (...args: A) => void) => (...args: A) => {
  try {
    f(...args);
  } catch (error) {
    const failed = error instanceof Error ? error.message : String(error);
    const back = track;
    track = null;
    writer?.releaseLock();
    writer = null;
    try {
      if (!back) throw new Error('no track');
      scope.postMessage({ failed, track: back }, [back]);
    } catch {
      scope.postMessage({ failed });
    }
    throw error;
  }
};

const painter = createStripPainter(
  {
    resize: failing((width: number, height: number) => {
      if (!canvas) {
        canvas = new OffscreenCanvas(width, height);
        context = canvas.getContext('2d', { alpha: false });
        if (!context) throw new Error('no 2d context');
      } else {
        canvas.width = width;
        canvas.height = height;
      }
      context!.imageSmoothingEnabled = true;
      context!.imageSmoothingQuality = 'medium';
    }),
    draw(bitmap, y, width, rows) {
      if (tracing && !decodedAt) decodedAt = wall();
      context?.drawImage(bitmap, 0, y, width, rows);
    },
    push: failing(send),
  },
  (blob) => createImageBitmap(blob),
  () => {},
);

const repeat = setInterval(() => {
  if (last > 0 && performance.now() - last >= STILL_REPEAT_MS) send(0);
}, STILL_REPEAT_MS / 4);

let warned = false;
const take = orderedReader((buffer) => {
  const notice = notices.shift() ?? 0;
  const packet = packetOfMessage(buffer, () => {
    if (!warned) scope.postMessage({ unreadable: true });
    warned = true;
  });
  if (!packet || !buffer) return;
  if (tracing) {
    const received = { sequence: packet.sequence, strips: packet.strips.length, bytes: buffer.byteLength, notice, read: wall() };
    scope.postMessage({ received });
  }
  painter.offer(packet, buffer);
});

type ToWorker = {
  buffer?: ArrayBuffer;
  parcel?: ChannelParcel;
  trace?: boolean;
  stop?: boolean;
  track?: WritableStream<VideoFrame>;
  channel?: number;
};

self.onmessage = (e: MessageEvent<ToWorker>) => {
  const { buffer, parcel, trace, stop } = e.data;
  if (typeof e.data.channel === 'number') channel = e.data.channel;
  if (e.data.track) {
    track = e.data.track;
    writer = track.getWriter();
    return;
  }
  if (stop) {
    painter.stop();
    clearInterval(repeat);
    void take.drained().then(() => {
      scope.postMessage({ stopped: true });
      self.close();
    });
    return;
  }
  if (trace !== undefined) tracing = trace;
  if (tracing && (buffer instanceof ArrayBuffer || parcel)) notices.push(wall());
  if (buffer instanceof ArrayBuffer) take(buffer);
  else if (parcel) {
    if (parcel.lane) lane = parcel.lane;
    take(parcel);
  }
};
