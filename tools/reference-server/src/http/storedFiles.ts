// How stored files are served, on the API's origin and the storage origin alike.
import { timingSafeEqual } from "node:crypto";

// Types a browser shows without running anything of the file; everything else (HTML, SVG, XML,
// scripts, PDF, unknown types) is served as an attachment, so a stored file never becomes a page
// of this origin.
const INLINE_TYPES: ReadonlySet<string> = new Set([
  "image/png", "image/jpeg", "image/gif", "image/webp", "image/avif", "image/bmp",
  "video/mp4", "video/webm", "video/ogg", "video/quicktime",
  "audio/mpeg", "audio/ogg", "audio/webm", "audio/wav", "audio/mp4", "audio/aac", "audio/flac",
  "text/plain",
]);
const MIME_TYPE = /^[a-z0-9!#$&^_.+-]+\/[a-z0-9!#$&^_.+-]+$/;

/** The headers that keep a stored file from acting as a page: its type, how it is shown, no sniffing, a sandbox. */
export function storedFileHeaders(mimeType: string, fileName: string): Record<string, string> {
  const type = mimeType.split(";")[0]!.trim().toLowerCase();
  const known = MIME_TYPE.test(type);
  const inline = known && INLINE_TYPES.has(type);
  const headers: Record<string, string> = {
    "Content-Type": known ? (type === "text/plain" ? "text/plain; charset=utf-8" : type) : "application/octet-stream",
    "X-Content-Type-Options": "nosniff",
    "Content-Security-Policy": "default-src 'none'; sandbox",
  };
  if (!inline) {
    const ascii = fileName.replace(/[^\x20-\x7e]|["\\]/g, "_");
    headers["Content-Disposition"] = `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(fileName)}`;
  }
  return headers;
}

/** Whether an address's access key is the stored one (compared in constant time). */
export function sameAccessKey(given: string, stored: string): boolean {
  const a = Buffer.from(given);
  const b = Buffer.from(stored);
  return a.length === b.length && timingSafeEqual(a, b);
}
