// One pending file above the composer: a preview for images and videos, else an icon by kind,
// with its name, size and remove button.
import { useEffect, useState } from 'react';
import { formatBytes, useTranslation } from '../../shell/i18n';

export interface AttachmentChipProps {
  file: File;
  onRemove?(): void;
  showRemove?: boolean;
  /** Images shown as a plain file (compression off). */
  asPlainFile?: boolean;
}

function kindIcon(type: string): string {
  if (type.startsWith('image/')) return '🖼';
  if (type.startsWith('video/')) return '🎞';
  if (type.startsWith('audio/')) return '🎵';
  if (type === 'application/pdf') return '📄';
  return '📎';
}

function useDataPreview(file: File, enabled: boolean): { src: string | null; loading: boolean; error: string | null } {
  const [state, setState] = useState<{ src: string | null; loading: boolean; error: string | null }>({ src: null, loading: enabled, error: null });
  useEffect(() => {
    if (!enabled) {
      setState({ src: null, loading: false, error: null });
      return;
    }
    let live = true;
    setState({ src: null, loading: true, error: null });
    if (file.type.startsWith('image/')) {
      const reader = new FileReader();
      reader.onload = () => live && setState({ src: String(reader.result), loading: false, error: null });
      reader.onerror = () => live && setState({ src: null, loading: false, error: 'Failed to create preview' });
      reader.readAsDataURL(file);
      return () => {
        live = false;
        reader.abort();
      };
    }
    const url = URL.createObjectURL(file);
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'metadata';
    video.onloadeddata = () => (video.currentTime = 0.1);
    video.onseeked = () => {
      try {
        const canvas = document.createElement('canvas');
        canvas.width = video.videoWidth;
        canvas.height = video.videoHeight;
        canvas.getContext('2d')?.drawImage(video, 0, 0);
        if (live) setState({ src: canvas.toDataURL('image/jpeg', 0.7), loading: false, error: null });
      } catch {
        if (live) setState({ src: null, loading: false, error: 'Failed to create video preview' });
      }
      URL.revokeObjectURL(url);
    };
    video.onerror = () => {
      if (live) setState({ src: null, loading: false, error: 'Video failed to load' });
      URL.revokeObjectURL(url);
    };
    video.src = url;
    return () => {
      live = false;
      video.removeAttribute('src');
      URL.revokeObjectURL(url);
    };
  }, [file, enabled]);
  return state;
}

export function AttachmentChip({ file, onRemove, showRemove = true, asPlainFile = false }: AttachmentChipProps) {
  const visual = !asPlainFile && (file.type.startsWith('image/') || file.type.startsWith('video/'));
  const preview = useDataPreview(file, visual);
  const { t, language } = useTranslation();
  return (
    <div className="attachment-chip" data-file-name={file.name}>
      <div className="attachment-chip__preview">
        {preview.loading ? (
          <span className="attachment-chip__spinner" aria-hidden />
        ) : preview.src ? (
          <img src={preview.src} alt="" draggable={false} />
        ) : (
          <span className="attachment-chip__icon" title={preview.error ?? undefined}>
            {kindIcon(file.type)}
          </span>
        )}
      </div>
      <div className="attachment-chip__name">{file.name}</div>
      <div className="attachment-chip__size">{formatBytes(file.size, language)}</div>
      {showRemove && onRemove && (
        <button type="button" className="attachment-chip__remove" aria-label={t.messages.composer.removeFile} title={t.messages.composer.removeFile} onClick={onRemove}>
          ✕
        </button>
      )}
    </div>
  );
}
