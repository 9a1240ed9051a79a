// The chat-wide lists of images and videos that let both viewers step through the media of the
// loaded conversation, with the decrypted media that encrypted attachments register.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { getFileUrl } from './fileAddress';
import { attachmentImageCache } from './imageCaches';
import { isVideoNoteName } from './mediaLayout';
import type { FileRecord, MessageRecord } from '../records';

export interface GalleryImage {
  url: string;
  fileName: string;
  fileSize: number;
  attachment?: FileRecord;
  albumIndex: number;
  albumCount: number;
}

export interface GalleryVideo {
  file: FileRecord;
  url: string;
}

export const galleryIdentity = (item: GalleryImage) => (item.attachment ? `file:${item.attachment.id}` : `url:${item.url}`);

interface Registered {
  images: Map<number, GalleryImage[]>;
  videos: Map<number, GalleryVideo[]>;
}

interface GalleryValue {
  images: GalleryImage[];
  videos: GalleryVideo[];
  registerImages(messageId: number, items: GalleryImage[]): () => void;
  registerVideo(messageId: number, item: GalleryVideo): () => void;
}

const Context = createContext<GalleryValue | null>(null);

const isInlineImage = (f: FileRecord) => f.mime_type.startsWith('image/') && f.display_inline !== false;

export function buildGallery(messages: MessageRecord[], registered: Registered): { images: GalleryImage[]; videos: GalleryVideo[] } {
  const images: GalleryImage[] = [];
  const videos: GalleryVideo[] = [];
  const seenVideos = new Set<number>();
  for (const message of messages) {
    const files = Array.isArray(message.files) ? message.files : [];
    const own = registered.images.get(message.id);
    if (own) images.push(...own);
    else {
      const inline = files.filter(isInlineImage);
      inline.forEach((file, index) =>
        images.push({
          url: attachmentImageCache().get(file.id) ?? getFileUrl(file),
          fileName: file.file_name,
          fileSize: file.file_size,
          attachment: file,
          albumIndex: index,
          albumCount: inline.length,
        }),
      );
    }
    if (message.message_subtype === 'video_note') continue;
    const decrypted = registered.videos.get(message.id);
    if (decrypted) {
      videos.push(...decrypted);
      continue;
    }
    for (const file of files) {
      if (!file.mime_type.startsWith('video/') || isVideoNoteName(file.file_name) || seenVideos.has(file.id)) continue;
      seenVideos.add(file.id);
      videos.push({ file, url: getFileUrl(file) });
    }
  }
  return { images, videos };
}

export function ImageViewerGalleryProvider({ messages, children }: { messages: MessageRecord[]; children?: ReactNode }) {
  const [registered, setRegistered] = useState<Registered>({ images: new Map(), videos: new Map() });
  const [ticket, setTicket] = useState(0);
  useEffect(() => {
    const renew = () => setTicket((n) => n + 1);
    window.addEventListener('tuvimo-media-ticket', renew);
    return () => window.removeEventListener('tuvimo-media-ticket', renew);
  }, []);
  const registerImages = useCallback((messageId: number, items: GalleryImage[]) => {
    setRegistered((r) => ({ ...r, images: new Map(r.images).set(messageId, items) }));
    return () =>
      setRegistered((r) => {
        const images = new Map(r.images);
        images.delete(messageId);
        return { ...r, images };
      });
  }, []);
  const registerVideo = useCallback((messageId: number, item: GalleryVideo) => {
    setRegistered((r) => ({ ...r, videos: new Map(r.videos).set(messageId, [...(r.videos.get(messageId) ?? []), item]) }));
    return () =>
      setRegistered((r) => {
        const videos = new Map(r.videos);
        videos.set(messageId, (videos.get(messageId) ?? []).filter((v) => v !== item));
        if (videos.get(messageId)!.length === 0) videos.delete(messageId);
        return { ...r, videos };
      });
  }, []);
  const lists = useMemo(() => buildGallery(messages, registered), [messages, registered, ticket]); // eslint-disable-line react-hooks/exhaustive-deps
  const value = useMemo(() => ({ ...lists, registerImages, registerVideo }), [lists, registerImages, registerVideo]);
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useImageViewerGallery(): GalleryImage[] | null {
  return useContext(Context)?.images ?? null;
}

export function useVideoViewerGallery(): GalleryVideo[] | null {
  return useContext(Context)?.videos ?? null;
}

export function useRegisterResolvedImageViewerItems(): ((messageId: number, items: GalleryImage[]) => () => void) | null {
  return useContext(Context)?.registerImages ?? null;
}

export function useRegisterResolvedVideoViewerItem(): ((messageId: number, item: GalleryVideo) => () => void) | null {
  return useContext(Context)?.registerVideo ?? null;
}

/** A viewer's keys (captured at the window) and the app's back action; the cleanup gives the focus back. */
export function bindViewerKeys(onKey: (e: KeyboardEvent) => void, onClose: () => void): () => void {
  const before = document.activeElement as HTMLElement | null;
  const onBack = (e: Event) => {
    e.preventDefault();
    onClose();
  };
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('tuvimo:back', onBack);
  return () => {
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('tuvimo:back', onBack);
    before?.focus?.();
  };
}
