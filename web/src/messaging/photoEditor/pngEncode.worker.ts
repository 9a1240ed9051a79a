// One band of a PNG encode. {band} in: {encoded, channels} out, RGB when the band is opaque;
// {channels: 4} in: the same band again with alpha. {error} out says what went wrong.
import { allOpaque, encodeBand, type BandInput, type Channels } from './pngEncode';

// The page's typings have no worker scope; its postMessage takes a transfer list.
const scope = self as unknown as { postMessage(message: unknown, transfer?: Transferable[]): void };

type Band = Omit<BandInput, 'channels' | 'rgba'> & { rgba: ArrayBuffer };
let band: Band | null = null;

self.onmessage = (e: MessageEvent<{ band?: Band; channels?: Channels }>) => {
  try {
    if (e.data.band) band = e.data.band;
    if (!band) throw new Error('PNG band worker: nothing to encode');
    const rgba = new Uint8Array(band.rgba);
    const channels = e.data.channels ?? (allOpaque(rgba) ? 3 : 4);
    const encoded = encodeBand({ ...band, rgba, channels });
    scope.postMessage({ encoded, channels }, [encoded.chunk.buffer]);
  } catch (err) {
    scope.postMessage({ error: err instanceof Error ? err.message : String(err) });
  }
};
