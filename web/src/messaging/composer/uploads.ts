// Files on their way to the server: the size check, the upload with its image compression and
// progress (XMLHttpRequest reports upload progress, fetch does not), dropped files inside the
// desktop shell, and the expression-pack drop event.
import { currentSession } from '../../shell/api/requestCore';
import { translate } from '../../shell/i18n';
import { invokeCommand } from '../../shell/bridge/invoke';
import { isDesktopShell } from '../../shell/bridge/platform';
import { Channel, bytesFromJson } from '../../shell/native/core';
import { pieceBytes } from '../media/channelBytes';

export const MAX_ATTACHMENT_BYTES = 524_288_000;
export const DEFAULT_UPLOAD_LIMIT = 104_857_600;
export const COMPRESSED_SIDE = 1920;
export const JPEG_QUALITY = 0.82;

export type SizeCheck = { valid: true } | { valid: false; error: string };

export function checkUploadSize(file: { size: number }, limit = DEFAULT_UPLOAD_LIMIT): SizeCheck {
  const effective = Math.min(limit, MAX_ATTACHMENT_BYTES);
  if (file.size > effective) return { valid: false, error: `File size exceeds maximum allowed size of ${Math.round(effective / 1_048_576)}MB` };
  return { valid: true };
}

export interface UploadResult {
  fileId: number;
  s3Url: string;
}

export interface UploadAttachmentOptions {
  category?: string;
  compressImage?: boolean;
  displayInline?: boolean;
  onProgress?(percent: number): void;
  signal?: AbortSignal;
}

/** The chosen name with its last extension replaced by ".jpg" (or ".jpg" added). */
export function jpegName(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)}.jpg` : `${name}.jpg`;
}

/** The size an image is drawn at: its own, or scaled so that neither side exceeds 1920. */
export function compressedSize(width: number, height: number): { width: number; height: number } {
  if (width <= COMPRESSED_SIDE && height <= COMPRESSED_SIDE) return { width, height };
  const scale = Math.min(COMPRESSED_SIDE / width, COMPRESSED_SIDE / height);
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

async function decode(file: File): Promise<{ source: CanvasImageSource; width: number; height: number; close(): void }> {
  if (typeof createImageBitmap === 'function') {
    const bitmap = await createImageBitmap(file);
    return { source: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
  }
  const url = URL.createObjectURL(file);
  const img = new Image();
  img.src = url;
  try {
    await img.decode();
  } finally {
    URL.revokeObjectURL(url);
  }
  return { source: img, width: img.naturalWidth, height: img.naturalHeight, close: () => {} };
}

/** Every image but a GIF re-encoded as JPEG 0.82 at most 1920 on its longer side; the file itself when that fails. */
export async function compressImage(file: File): Promise<File> {
  if (!file.type.startsWith('image/') || file.type === 'image/gif') return file;
  try {
    const image = await decode(file);
    try {
      const { width, height } = compressedSize(image.width, image.height);
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d');
      if (!context) return file;
      // JPEG has no alpha: clear pixels would turn black on the canvas's transparent start.
      context.fillStyle = '#ffffff';
      context.fillRect(0, 0, width, height);
      context.drawImage(image.source, 0, 0, width, height);
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', JPEG_QUALITY));
      if (!blob) return file;
      return new File([blob], jpegName(file.name), { type: 'image/jpeg', lastModified: file.lastModified });
    } finally {
      image.close();
    }
  } catch {
    return file;
  }
}

/** Uploads one message file; answers the server's file id and address. */
export async function uploadAttachment(file: File, options: UploadAttachmentOptions = {}): Promise<UploadResult> {
  const before = currentSession();
  let body = file;
  let inline = options.displayInline ?? true;
  if (file.type.startsWith('image/') && file.type !== 'image/gif') {
    if (options.compressImage ?? true) {
      body = await compressImage(file);
      inline = true;
    } else inline = false;
  }
  const now = currentSession();
  if (now.apiBase !== before.apiBase || now.token !== before.token) throw new Error(translate().messages.composer.accountChanged);
  options.onProgress?.(0);
  const form = new FormData();
  form.append('file', body, body.name);
  if (options.category) form.append('category', options.category);
  form.append('display_inline', inline ? 'true' : 'false');
  return new Promise<UploadResult>((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', `${now.apiBase}/api/files/upload`);
    if (now.token) xhr.setRequestHeader('Authorization', `Bearer ${now.token}`);
    xhr.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) options.onProgress?.(Math.min(99, Math.round((event.loaded / event.total) * 100)));
    };
    xhr.onload = () => {
      options.onProgress?.(100);
      let reply: unknown;
      let parsed = true;
      try {
        reply = JSON.parse(xhr.responseText);
      } catch {
        parsed = false;
      }
      if (xhr.status >= 200 && xhr.status < 300) {
        const record = reply as { file?: { id?: unknown }; s3_url?: unknown } | null;
        const id = record?.file?.id;
        if (!parsed || typeof id !== 'number' || !Number.isSafeInteger(id)) {
          reject(new Error('Invalid response'));
          return;
        }
        resolve({ fileId: id, s3Url: typeof record?.s3_url === 'string' ? record.s3_url : '' });
        return;
      }
      const error = parsed && reply && typeof reply === 'object' ? (reply as { error?: unknown }).error : undefined;
      reject(new Error(typeof error === 'string' && error ? error : `HTTP ${xhr.status}`));
    };
    xhr.onerror = () => reject(new Error('Network error'));
    xhr.onabort = () => reject(new DOMException('Upload aborted', 'AbortError'));
    if (options.signal) {
      if (options.signal.aborted) {
        reject(new DOMException('Upload aborted', 'AbortError'));
        return;
      }
      options.signal.addEventListener('abort', () => xhr.abort(), { once: true });
    }
    xhr.send(form);
  });
}

// ---------------------------------------------------------------------------------------------
// Drops inside the desktop shell

interface DroppedFileAnswer {
  name?: unknown;
  mime_type?: unknown;
  data?: unknown;
}

/** One dropped path read over a byte channel; null when the shell refuses it (a folder). */
async function readDropped(path: string): Promise<File | null> {
  const pieces: Uint8Array<ArrayBuffer>[] = [];
  let closed!: () => void;
  const ended = new Promise<void>((resolve) => (closed = resolve));
  const channel = new Channel<unknown>((piece) => pieces.push(pieceBytes(piece, bytesFromJson)));
  channel.onclose = () => closed();
  try {
    const answer = await invokeCommand<DroppedFileAnswer>('read_dropped_file', { filePath: path, channel });
    if (answer?.data !== undefined) pieces.push(pieceBytes(answer.data, bytesFromJson));
    else await ended;
    const name = typeof answer?.name === 'string' && answer.name ? answer.name : (path.split(/[\\/]/).pop() ?? 'file');
    return new File(pieces, name, { type: typeof answer?.mime_type === 'string' ? answer.mime_type : '' });
  } catch {
    return null;
  } finally {
    channel.close();
  }
}

/** Each dropped path read through the shell, in parallel; unreadable ones are skipped. */
export async function readDroppedFiles(paths: readonly string[]): Promise<File[]> {
  if (!isDesktopShell() || paths.length === 0) return [];
  const read = await Promise.all(paths.map(readDropped));
  return read.filter((f): f is File => f !== null);
}

/** The element under a drop point given in physical pixels. */
export function elementAtDrop(position: { x: number; y: number }, ratio = window.devicePixelRatio || 1): Element | null {
  return document.elementFromPoint(position.x / ratio, position.y / ratio);
}

export const PACK_DROP_EVENT = 'tuvimo:expression-pack-drop';

/** The expression pack a drop on `target` belongs to (its files go to the pack, not the composer). */
export function packUnder(target: EventTarget | Element | null | undefined): Element | null {
  return target instanceof Element ? target.closest('[data-expression-pack-id]') : null;
}

export function dispatchPackDrop(element: Element, packId: string, files: File[]): void {
  if (files.length === 0) return;
  element.dispatchEvent(new CustomEvent(PACK_DROP_EVENT, { bubbles: true, detail: { packId, files } }));
}
