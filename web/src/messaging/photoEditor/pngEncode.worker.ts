// One band of a PNG encode. {band} in: its RGBA rows arrive, {opaque} goes back; {channels} in:
// {encoded} out, or {error} with what went wrong.
import { allOpaque, encodeBand, type BandInput, type Channels } from './pngEncode';

// The page's typings have no worker scope; its postMessage takes a transfer list.
const scope = self as unknown as { postMessage(message: unknown, transfer?: Transferable[]): void };

type Band = Omit<BandInput, 'channels' | 'rgba'> & { rgba: ArrayBuffer };
let band: Band | null = null;

self.onmessage = (e: MessageEvent<{ band?: Band; channels?: Channels }>) => {
  try {
    if (e.data.band) {
      band = e.data.band;
      scope.postMessage({ opaque: allOpaque(new Uint8Array(band.rgba)) });
      return;
    }
    if (!band || !e.data.channels) throw new Error('PNG band worker: nothing to encode');
    const encoded = encodeBand({ ...band, rgba: new Uint8Array(band.rgba), channels: e.data.channels });
    band = null;
    scope.postMessage({ encoded }, [encoded.chunk.buffer]);
  } catch (err) {
    band = null;
    scope.postMessage({ error: err instanceof Error ? err.message : String(err) });
  }
};
