// A message's attachments: its inline images as one album grid and every other file as one
// attachment widget by type (video, video message, voice message, music, plain file card).
import { useCallback, useEffect, useMemo, useState, type CSSProperties } from 'react';
import { useTranslation } from '../../shell/i18n/useTranslation';
import { useHasAudioPlayer } from './AudioPlayerProvider';
import { getFileUrl, isVoiceRecording } from './fileAddress';
import { confirmPotentiallyRiskyDownload, downloadFileOrThrow, downloadLabel, downloadMode, pressDownload, pressVideoDownload, useDownload, useFileDownload, videoDownloadKey, type StoredDownload } from './downloads';
import { useImageViewerGallery, useVideoViewerGallery, galleryIdentity, type GalleryImage } from './gallery';
import { attachmentImageCache } from './imageCaches';
import { ImageViewerModal } from './ImageViewerModal';
import { getMediaCache } from './mediaCache';
import { albumSpans, attachmentSize, cellRatio, fileIcon } from './mediaLayout';
import { getImageSize, measureImage, registerAttachmentAddress, rememberImageSize } from './mediaSizes';
import { InlineVideo, VideoNotePlayer, VideoViewer } from './Video';
import { AudioFileCard, VoiceMessagePlayer } from './VoiceMessagePlayer';
import type { FileRecord } from '../records';
import './media.css';

export interface AttachmentContext {
  chatId?: number;
  publicId?: number;
  chatName?: string;
  messageId?: number;
  senderName?: string;
  messageSubtype?: string | null;
  variant?: 'message' | 'post';
  onMediaLoad?: (width: number) => void;
}

/** The cached copy of an attachment picture, else its address while it loads. */
function useAttachmentImage(file: FileRecord, address: string): string {
  const [shown, setShown] = useState(() => attachmentImageCache().get(file.id) ?? '');
  useEffect(() => {
    if (!address) return;
    registerAttachmentAddress(address);
    let live = true;
    const memory = attachmentImageCache().get(file.id);
    if (memory) {
      setShown(memory);
      return;
    }
    void attachmentImageCache()
      .getOrFetch(file.id, address)
      .then((url) => live && setShown(url));
    return () => {
      live = false;
    };
  }, [file.id, address]);
  return shown;
}

/**
 * One download try with the shown address and, when that fails, with the file address; a failure
 * to reach either opens the shown address in a new tab.
 */
export async function downloadShown(shown: string, file: FileRecord): Promise<StoredDownload | null> {
  try {
    const first = await downloadFileOrThrow({ url: shown, fileName: file.file_name, mimeType: file.mime_type });
    if (first) return first;
    const address = getFileUrl(file);
    return address && address !== shown ? await downloadFileOrThrow({ url: address, fileName: file.file_name, mimeType: file.mime_type }) : null;
  } catch {
    window.open(shown, '_blank', 'noopener');
    return null;
  }
}

// ---------------------------------------------------------------------------------------------
// Images

interface ImageCellProps {
  file: FileRecord;
  address: string;
  fit: 'contain' | 'cover';
  eager: boolean;
  style?: CSSProperties;
  /** Pressed once revealed, with the cell's rectangle. */
  onOpen(origin: DOMRect): void;
  onSize?(width: number, height: number): void;
}

function ImageCell({ file, address, fit, eager, style, onOpen, onSize }: ImageCellProps) {
  const { media } = useTranslation().t;
  const shown = useAttachmentImage(file, address);
  const [revealed, setRevealed] = useState(!file.is_spoiler);
  const [failed, setFailed] = useState(false);
  const gif = file.mime_type === 'image/gif';
  const { t } = useTranslation();
  if (failed) {
    return (
      <div className="message-image message-image--failed" style={style}>
        <span>{file.file_name}</span> <span>{attachmentSize(file.file_size)}</span>{' '}
        <a href={address} target="_blank" rel="noreferrer noopener">
          {media.open}
        </a>
      </div>
    );
  }
  return (
    <div className={`message-image${revealed ? '' : ' is-spoiler'}`} style={style} data-image-file={file.id}>
      {shown ? (
        <img
          src={shown}
          alt={file.file_name}
          loading={eager ? 'eager' : 'lazy'}
          draggable={false}
          style={{ objectFit: fit }}
          onLoad={(e) => {
            const img = e.currentTarget;
            if (img.naturalWidth > 0 && img.naturalHeight > 0) {
              rememberImageSize(file.id, { width: img.naturalWidth, height: img.naturalHeight });
              onSize?.(img.naturalWidth, img.naturalHeight);
            }
          }}
          onError={() => setFailed(true)}
          onClick={(e) => (revealed ? onOpen((e.currentTarget.closest('[data-image-file]') ?? e.currentTarget).getBoundingClientRect()) : setRevealed(true))}
        />
      ) : null}
      {gif ? <span className="message-image__badge">GIF</span> : null}
      {!revealed ? (
        <button type="button" className="message-image__reveal" onClick={() => setRevealed(true)}>
          {t.app.spoilerReveal}
        </button>
      ) : null}
    </div>
  );
}

export interface MessageImageGridProps extends AttachmentContext {
  files: FileRecord[];
  localAddresses?: Record<number, string>;
}

export function MessageImageGrid({ files, localAddresses, variant = 'message', onMediaLoad }: MessageImageGridProps) {
  const gallery = useImageViewerGallery();
  const [viewer, setViewer] = useState<{ items: GalleryImage[]; index: number; chat: boolean; origin: DOMRect } | null>(null);
  const single = files.length === 1;
  const first = files[0];
  const [singleSize, setSingleSize] = useState(() => (first ? getImageSize(first.id) : null));
  const addresses = useMemo(() => files.map((f) => localAddresses?.[f.id] ?? getFileUrl(f)), [files, localAddresses]);

  useEffect(() => {
    if (!single || !first || singleSize || !addresses[0]) return;
    let live = true;
    void measureImage(addresses[0]).then((size) => {
      if (!live || !size) return;
      rememberImageSize(first.id, size);
      setSingleSize(size);
    });
    return () => {
      live = false;
    };
  }, [single, first, singleSize, addresses]);

  const big = files.length >= 10;
  const gridWidth = variant === 'post' ? (big ? 420 : undefined) : big ? 380 : 440;
  useEffect(() => {
    if (variant === 'post') onMediaLoad?.(big ? Math.max(420, gridWidth ?? 420) : 600);
    else if (!single) onMediaLoad?.(gridWidth ?? 440);
  }, [variant, big, single, gridWidth, onMediaLoad]);

  const open = (index: number, origin: DOMRect) => {
    const own: GalleryImage[] = files.map((f, i) => ({ url: attachmentImageCache().get(f.id) ?? addresses[i]!, fileName: f.file_name, fileSize: f.file_size, attachment: f, albumIndex: i, albumCount: files.length }));
    const pressed = own[index]!;
    if (gallery && gallery.some((g) => galleryIdentity(g) === galleryIdentity(own[0]!))) {
      const list = gallery.filter((g) => galleryIdentity(g) === galleryIdentity(pressed) || !g.attachment?.is_spoiler);
      setViewer({ items: list, index: Math.max(0, list.findIndex((g) => galleryIdentity(g) === galleryIdentity(pressed))), chat: true, origin });
    } else setViewer({ items: own, index, chat: false, origin });
  };

  if (files.length === 0) return null;
  let body;
  if (single) {
    const size = singleSize;
    const width = size ? `min(${size.width}px, ${((55 * size.width) / size.height).toFixed(2)}dvh)` : '320px';
    const ratio = size ? `${size.width} / ${size.height}` : '4 / 3';
    body = (
      <ImageCell
        file={first!}
        address={addresses[0]!}
        fit="contain"
        eager={variant === 'message'}
        style={{ width: variant === 'post' ? '100%' : width, aspectRatio: ratio, maxHeight: 'min(360px, 55vh)' }}
        onOpen={(origin) => open(0, origin)}
        onSize={(w) => onMediaLoad?.(Math.min(w, 520))}
      />
    );
  } else {
    const spans = albumSpans(files.length);
    body = (
      <div className="message-album" style={{ width: variant === 'post' ? '100%' : gridWidth, maxWidth: variant === 'post' && big ? 420 : undefined }}>
        {files.map((f, i) => (
          <ImageCell
            key={f.id}
            file={f}
            address={addresses[i]!}
            fit="cover"
            eager={variant === 'message'}
            style={{ gridColumn: `span ${spans[i]}`, aspectRatio: String(cellRatio(spans[i]!, files.length)) }}
            onOpen={(origin) => open(i, origin)}
          />
        ))}
      </div>
    );
  }
  return (
    <>
      <div className="message-image-grid" data-image-count={files.length}>
        {body}
      </div>
      {viewer ? (
        <ImageViewerModal
          items={viewer.items}
          startIndex={viewer.index}
          chatGallery={viewer.chat}
          origin={viewer.origin}
          onClose={() => setViewer(null)}
          onDownload={(item) => {
            const file = item.attachment;
            if (file) void pressDownload(videoDownloadKey(file.id, file.file_name), file.file_name, () => downloadShown(item.url, file), confirmPotentiallyRiskyDownload);
          }}
        />
      ) : null}
    </>
  );
}

// ---------------------------------------------------------------------------------------------
// Other attachments

function FileCard({ file, address }: { file: FileRecord; address: string }) {
  const { t } = useTranslation();
  const media = file.mime_type.startsWith('audio/') || file.mime_type.startsWith('video/');
  const onBlob = useCallback(
    (blob: Blob) => {
      if (media && !address.startsWith('blob:')) void getMediaCache().set(file.id, blob, file.mime_type, file.file_name);
    },
    [media, address, file.id, file.mime_type, file.file_name],
  );
  const download = useDownload(address, file.file_name, file.mime_type, onBlob, confirmPotentiallyRiskyDownload);
  const mode = downloadMode(download.stored, download.openFailed);
  return (
    <div className="message-file-card" data-file-id={file.id}>
      <span className="message-file-card__icon">{fileIcon(file.file_name)}</span>
      <span className="message-file-card__body">
        <span className="message-file-card__name">{file.file_name}</span>
        <span className="message-file-card__size">{attachmentSize(file.file_size)}</span>
      </span>
      <button
        type="button"
        className="message-file-card__button"
        disabled={download.isDownloading || download.openFailed}
        onClick={() => void (download.stored ? download.open() : download.download())}
      >
        {downloadLabel(t, mode, download.isDownloading)}
      </button>
    </div>
  );
}

export interface MessageAttachmentProps extends AttachmentContext {
  file: FileRecord;
}

export function MessageAttachment(props: MessageAttachmentProps) {
  const { file } = props;
  const { t } = useTranslation();
  const address = getFileUrl(file);
  const hasPlayer = useHasAudioPlayer();
  const voice = isVoiceRecording(file);

  // Voice recordings shown are fetched into the media cache (the browser database keeps them).
  useEffect(() => {
    if (voice && address && !address.startsWith('blob:')) void getMediaCache().fetchAndCache(file.id, address, file.mime_type, file.file_name);
  }, [voice, address, file.id, file.mime_type, file.file_name]);

  if (!address) {
    return (
      <div className="message-file-card message-file-card--unavailable">
        <span className="message-file-card__icon">📁</span>
        <span className="message-file-card__body">
          <span className="message-file-card__name">{file.file_name}</span>
          <span className="message-file-card__size">
            {attachmentSize(file.file_size)} · {t.app.fileUnavailable}
          </span>
        </span>
      </div>
    );
  }
  const context = { chatId: props.chatId, publicId: props.publicId, chatName: props.chatName, messageId: props.messageId, senderName: props.senderName };
  if (file.mime_type.startsWith('video/')) {
    if (props.messageSubtype === 'video_note' && hasPlayer) return <VideoNotePlayer file={file} url={address} {...context} />;
    return <AttachmentVideo file={file} address={address} variant={props.variant} onMediaLoad={props.onMediaLoad} />;
  }
  if (file.mime_type.startsWith('audio/') && hasPlayer) {
    const Widget = voice ? VoiceMessagePlayer : AudioFileCard;
    return <AttachmentAudio Widget={Widget} file={file} address={address} context={context} variant={props.variant} />;
  }
  return <FileCard file={file} address={address} />;
}

/**
 * An inline video and the viewer it opens on the chat's videos. The file's download state (from
 * the error state's button or an earlier viewer) is the attachment's: the inline button shows it
 * busy, and the viewer opens showing it.
 */
function AttachmentVideo({ file, address, variant, onMediaLoad }: { file: FileRecord; address: string; variant?: 'message' | 'post'; onMediaLoad?: (width: number) => void }) {
  const videos = useVideoViewerGallery();
  const [viewer, setViewer] = useState<{ at: number; origin: DOMRect } | null>(null);
  const download = useFileDownload(videoDownloadKey(file.id, file.file_name));
  const list = videos ?? [{ file, url: address }];
  const at = list.findIndex((v) => v.file.id === file.id);
  return (
    <>
      <InlineVideo
        file={file}
        url={address}
        variant={variant}
        onDownload={() => void pressVideoDownload(file, address, confirmPotentiallyRiskyDownload)}
        downloading={download.busy}
        onMediaLoad={onMediaLoad}
        onOpenModal={(origin) => setViewer({ at: at >= 0 ? at : 0, origin })}
      />
      {viewer ? (
        <VideoViewer
          items={at >= 0 ? list : [{ file, url: address }]}
          startIndex={viewer.at}
          origin={viewer.origin}
          onClose={() => setViewer(null)}
          confirmDownload={confirmPotentiallyRiskyDownload}
          initialDownload={download}
        />
      ) : null}
    </>
  );
}

function AttachmentAudio({ Widget, file, address, context, variant }: { Widget: typeof VoiceMessagePlayer; file: FileRecord; address: string; context: AttachmentContext; variant?: 'message' | 'post' }) {
  // A local copy (a decrypted file, one being sent) is never stored in the media cache.
  const onBlob = useCallback(
    (blob: Blob) => {
      if (!address.startsWith('blob:')) void getMediaCache().set(file.id, blob, file.mime_type, file.file_name);
    },
    [address, file.id, file.mime_type, file.file_name],
  );
  const download = useDownload(address, file.file_name, file.mime_type, onBlob, confirmPotentiallyRiskyDownload);
  return <Widget file={file} url={address} formatSize={attachmentSize} onDownload={() => void download.download()} downloading={download.isDownloading} variant={variant} {...context} />;
}
