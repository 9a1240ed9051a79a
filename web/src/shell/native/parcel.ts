// Large binary channel messages handed over unread (a channel opened with `parcels`): the shell
// keeps the bytes until they are read once, by the page's document, from the shell's own scheme.
// Nothing here needs the page's window, so a worker of the page reads them as well.

/** One unread message: where its bytes are and the reading document's token. */
export interface ChannelParcel {
  readonly url: string;
  readonly doc: string;
}

export function isChannelParcel(value: unknown): value is ChannelParcel {
  return (
    typeof value === 'object' && value !== null && !(value instanceof ArrayBuffer) &&
    typeof (value as ChannelParcel).url === 'string' && typeof (value as ChannelParcel).doc === 'string'
  );
}

/** The parcel's bytes; null when the shell refused the read (read before, or another document's). */
export function readChannelParcel(parcel: ChannelParcel): Promise<ArrayBuffer | null> {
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
