// The draft's files above the composer with the image switches, the upload strip, and files
// dropped on the chat (the DOM drop in a browser; the shell's own drop events in the desktop
// shell, so that nothing is attached twice).
import { useEffect, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { useTranslation } from '../../shell/i18n';
import { isDesktopShell } from '../../shell/bridge/platform';
import { listenShellEvent } from '../../shell/bridge/native';
import { AttachmentChip } from './AttachmentChip';
import { dispatchPackDrop, elementAtDrop, packUnder, readDroppedFiles } from './uploads';

const isImage = (f: File) => f.type.startsWith('image/');

export function PendingAttachments(props: {
  files: readonly File[];
  compressImages: boolean;
  spoilerForImages: boolean;
  onRemove(file: File): void;
  onCompressImages(value: boolean): void;
  onSpoilerForImages(value: boolean): void;
  /** The mobile strip: the switches sit in a small dialog behind "Attachment options". */
  optionsDialog?: boolean;
}) {
  const text = useDictionaryText();
  const [optionsOpen, setOptionsOpen] = useState(false);
  const { t } = useTranslation();
  useEffect(() => {
    if (!optionsOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      setOptionsOpen(false);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [optionsOpen]);
  const switches = (
    <div className={props.optionsDialog ? 'pending-attachments-options' : 'chat-composer__switches'} role={props.optionsDialog ? 'dialog' : undefined} aria-label={props.optionsDialog ? t.messages.composer.attachmentOptions : undefined}>
      <label>
        <input type="checkbox" checked={props.compressImages} onChange={(e) => props.onCompressImages(e.target.checked)} /> {text('app.compressImages')}
      </label>
      <label>
        <input type="checkbox" checked={props.spoilerForImages} onChange={(e) => props.onSpoilerForImages(e.target.checked)} /> {text('app.hideAsSpoiler')}
      </label>
    </div>
  );
  return (
    <div className="chat-composer__pending">
      <div className="chat-composer__files">
        {props.files.map((file, i) => (
          <AttachmentChip key={`${i}:${file.name}:${file.size}`} file={file} asPlainFile={isImage(file) && !props.compressImages} onRemove={() => props.onRemove(file)} />
        ))}
      </div>
      {props.optionsDialog && props.files.some(isImage) && (
        <div className="chat-composer__options">
          <button type="button" aria-expanded={optionsOpen} onClick={() => setOptionsOpen((o) => !o)}>
            {t.messages.composer.attachmentOptions}
          </button>
          {optionsOpen && switches}
        </div>
      )}
      {!props.optionsDialog && props.files.some(isImage) && switches}
    </div>
  );
}

export function UploadStrip({ label, fractions }: { label: string; fractions: readonly number[] }) {
  const percent = fractions.length ? Math.round((fractions.reduce((a, b) => a + b, 0) / fractions.length) * 100) : 0;
  return (
    <div className="chat-composer__upload" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
      {label} {percent}%
      <div className="chat-composer__upload-bar" style={{ width: `${percent}%` }} />
    </div>
  );
}

interface ShellDrop {
  type?: 'enter' | 'over' | 'drop' | 'leave';
  paths?: unknown;
  position?: { x?: unknown; y?: unknown };
}

/** Whether files are being dragged over the page; dropped ones go to `attach`. */
export function useFileDrops(enabled: boolean, attach: (files: File[]) => void): boolean {
  const [dragging, setDragging] = useState(false);
  const latest = useRef(attach);
  latest.current = attach;
  useEffect(() => {
    if (!enabled) {
      setDragging(false);
      return;
    }
    if (isDesktopShell()) {
      // The shell reports drops itself; the DOM's drop is only kept from opening the file.
      const stopDom = (event: DragEvent) => event.preventDefault();
      window.addEventListener('dragover', stopDom);
      window.addEventListener('drop', stopDom);
      let stop: (() => void) | null = null;
      let gone = false;
      void listenShellEvent<ShellDrop>('tuvimo://drag-drop', (event) => {
        const x = Number(event.position?.x);
        const y = Number(event.position?.y);
        const pack = event.type !== 'leave' && Number.isFinite(x) && Number.isFinite(y) ? packUnder(elementAtDrop({ x, y })) : null;
        // Over a pack the pack takes the files: the composer's band stays hidden, so nothing
        // moves under the pointer.
        setDragging((event.type === 'enter' || event.type === 'over') && !pack);
        if (event.type !== 'drop') return;
        const paths = Array.isArray(event.paths) ? event.paths.filter((p): p is string => typeof p === 'string') : [];
        void readDroppedFiles(paths).then((files) => {
          if (pack) dispatchPackDrop(pack, pack.getAttribute('data-expression-pack-id') ?? '', files);
          else if (files.length > 0) latest.current(files);
        });
      })
        .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
        .catch(() => {});
      return () => {
        gone = true;
        stop?.();
        window.removeEventListener('dragover', stopDom);
        window.removeEventListener('drop', stopDom);
      };
    }
    let depth = 0;
    const hasFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes('Files');
    const enter = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      depth += 1;
      setDragging(true);
    };
    const over = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      setDragging(!packUnder(event.target));
    };
    const leave = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setDragging(false);
    };
    const drop = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      depth = 0;
      setDragging(false);
      // A pack's own drop handler took these.
      if (packUnder(event.target)) return;
      const files = Array.from(event.dataTransfer?.files ?? []);
      if (files.length > 0) latest.current(files);
    };
    window.addEventListener('dragenter', enter);
    window.addEventListener('dragover', over);
    window.addEventListener('dragleave', leave);
    window.addEventListener('drop', drop);
    return () => {
      window.removeEventListener('dragenter', enter);
      window.removeEventListener('dragover', over);
      window.removeEventListener('dragleave', leave);
      window.removeEventListener('drop', drop);
    };
  }, [enabled]);
  return dragging;
}
