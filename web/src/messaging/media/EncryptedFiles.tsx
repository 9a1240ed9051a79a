// The encrypted files of one message: nothing is fetched until the block comes near the view or
// the viewer asks for it; then each file is fetched and decrypted, decrypted pictures form an
// image grid that joins the chat's image viewer, and every other file is drawn by the ordinary
// attachment widgets. Leaving, or a change of the files, cancels the work and frees the data.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from '../../shell/i18n/useTranslation';
import type { FileRecord } from '../records';
import { getFileUrl } from './fileAddress';
import { attachmentImageCache } from './imageCaches';
import { decryptedRecord, fetchEncryptedFile, releaseDecrypted } from './encryptedAttachments';
import { useRegisterResolvedImageViewerItems, useRegisterResolvedVideoViewerItem } from './gallery';
import { MessageAttachment, MessageImageGrid, type AttachmentContext } from './MessageMedia';
import { getImageSize } from './mediaSizes';
import { useNearView } from './nearView';

export const ENCRYPTED_NEAR_PX = 300;

type Opened = { source: FileRecord; record: FileRecord | null };

type Decrypted = { images: FileRecord[]; others: FileRecord[]; failed: number; running: boolean };

/** The files once started, decrypted and split into pictures and the rest, in the message's order. */
function useDecrypted(given: FileRecord[], started: boolean): Decrypted {
  const [opened, setOpened] = useState<Opened[]>([]);
  // The message's parts are rebuilt on each render: the files count as changed only when their ids do.
  const identity = given.map((f) => f.id).join(',');
  const files = useMemo(() => given, [identity]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    setOpened([]);
    if (!started || files.length === 0) return;
    const abort = new AbortController();
    const made: FileRecord[] = [];
    files.forEach((source) => {
      void fetchEncryptedFile(source, abort.signal).then((outcome) => {
        if (abort.signal.aborted) return;
        const record = 'file' in outcome ? decryptedRecord(source, outcome.file) : null;
        if (record) made.push(record);
        setOpened((list) => [...list, { source, record }]);
      });
    });
    return () => {
      abort.abort();
      made.forEach(releaseDecrypted);
    };
  }, [started, files]);
  return useMemo(() => {
    const ready = files.flatMap((f) => opened.find((o) => o.source === f)?.record ?? []);
    const images = ready.filter((r) => r.mime_type.startsWith('image/'));
    return {
      images,
      others: ready.filter((r) => !images.includes(r)),
      failed: opened.filter((o) => !o.record).length,
      running: started && opened.length < files.length,
    };
  }, [files, opened, started]);
}

/** The dark stand-in of a picture whose size is remembered: its aspect ratio, at most 360 px wide. */
function Placeholder({ file }: { file: FileRecord }) {
  const size = getImageSize(file.id);
  if (!size) return null;
  const width = Math.min(360, (480 * size.width) / size.height);
  return <div className="message-encrypted-files__placeholder" style={{ width, aspectRatio: `${size.width} / ${size.height}` }} />;
}

export interface EncryptedFilesProps extends AttachmentContext {
  files: FileRecord[];
  /** The message's plain inline pictures, which stay in the chat's image list beside the decrypted ones. */
  plainImages: FileRecord[];
}

export function EncryptedFiles({ files, plainImages, ...context }: EncryptedFilesProps) {
  const { t, language } = useTranslation();
  const holder = useRef<HTMLDivElement>(null);
  const near = useNearView(holder, ENCRYPTED_NEAR_PX);
  const [asked, setAsked] = useState(false);
  const started = near || asked;
  const { images, others, failed, running } = useDecrypted(files, started);
  useGalleryEntries(context.messageId, plainImages, images, others);

  const localAddresses = useMemo(() => Object.fromEntries(images.map((r) => [r.id, r.s3_url])), [images]);
  const count = new Intl.NumberFormat(language).format(failed);
  return (
    <div className="message-encrypted-files" ref={holder} data-encrypted-files={files.length}>
      {!started ? (
        <>
          {files.map((f) => (
            <Placeholder key={f.id} file={f} />
          ))}
          <button type="button" className="message-encrypted-files__open" onClick={() => setAsked(true)}>
            🔒 {t.app.decryptOpen}
          </button>
        </>
      ) : null}
      {running && images.length + others.length === 0 ? (
        <>
          {files.map((f) => (
            <Placeholder key={f.id} file={f} />
          ))}
          <span className="message-encrypted-files__status" role="status">
            {t.app.decrypting}
          </span>
        </>
      ) : null}
      {images.length > 0 ? <MessageImageGrid files={images} localAddresses={localAddresses} {...context} /> : null}
      {others.map((r) => (
        <MessageAttachment key={r.id} file={r} {...context} />
      ))}
      {failed > 0 ? (
        <span className="message-encrypted-files__failed" role="alert">
          🔒 {t.app.fileUnavailable}
          {failed > 1 ? ` (${count})` : ''}
        </span>
      ) : null}
    </div>
  );
}

/** Decrypted pictures and videos join the chat's viewers; each registration goes with the block. */
function useGalleryEntries(messageId: number | undefined, givenPlain: FileRecord[], images: FileRecord[], others: FileRecord[]) {
  const plainKey = givenPlain.map((f) => f.id).join(',');
  const plainImages = useMemo(() => givenPlain, [plainKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const registerImages = useRegisterResolvedImageViewerItems();
  const registerVideo = useRegisterResolvedVideoViewerItem();
  useEffect(() => {
    if (!registerImages || messageId === undefined || images.length === 0) return;
    const all = [...plainImages, ...images];
    return registerImages(
      messageId,
      all.map((f, i) => ({ url: plainImages.includes(f) ? (attachmentImageCache().get(f.id) ?? getFileUrl(f)) : f.s3_url, fileName: f.file_name, fileSize: f.file_size, attachment: f, albumIndex: i, albumCount: all.length })),
    );
  }, [registerImages, messageId, plainImages, images]);
  const videos = others.filter((r) => r.mime_type.startsWith('video/'));
  const videoKey = videos.map((r) => r.s3_url).join(' ');
  useEffect(() => {
    if (!registerVideo || messageId === undefined) return;
    const withdraw = videos.map((file) => registerVideo(messageId, { file, url: file.s3_url }));
    return () => withdraw.forEach((w) => w());
  }, [registerVideo, messageId, videoKey]); // eslint-disable-line react-hooks/exhaustive-deps
}
