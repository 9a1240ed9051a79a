// Object addresses made by the media caches, with their blobs. The page's policy lets it connect
// to no "blob:" address, so a reader of a cached copy (tags, waveforms, downloads) takes the blob
// from here instead of fetching its address.

const blobs = new Map<string, Blob>();

/** An object address for the blob that `readAddress` can read back. */
export function createLocalUrl(blob: Blob): string {
  const url = URL.createObjectURL(blob);
  blobs.set(url, blob);
  return url;
}

export function revokeLocalUrl(url: string): void {
  blobs.delete(url);
  URL.revokeObjectURL(url);
}

/** The blob behind an address made here, or null. */
export function localBlob(url: string): Blob | null {
  return blobs.get(url) ?? null;
}

/** The bytes of an address: a "blob:" address made here as its blob, else fetched (a failed reply throws "HTTP " and its status). */
export async function readAddress(url: string, init?: RequestInit): Promise<Blob> {
  if (url.startsWith('blob:')) {
    const blob = blobs.get(url);
    if (!blob) throw new Error('Unknown local address');
    return blob;
  }
  const reply = await fetch(url, init);
  if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
  return reply.blob();
}
