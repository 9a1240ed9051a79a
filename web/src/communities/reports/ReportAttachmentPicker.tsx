// The screenshots of a report form (the moderation report and the settings' problem report): up
// to five images chosen, dropped or pasted, each uploaded at once with compression and shown with
// its progress; removing one deletes its uploaded file. The caller holds the list.
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { getCurrentLanguage } from '../../shell/i18n';
import { FilePickerButton } from '../../shell/kit/FilePickerButton';
import { seams } from '../../messaging/seams';
import { socialApi } from '../socialApi';
import './reports.css';
import { checkScreenshots, formatReportSize, rejectionText, screenshotName, SCREENSHOT_LIMIT, SCREENSHOT_TYPES } from './reportBody';

export interface ReportAttachment {
  key: number;
  id: number | null;
  name: string;
  size: number;
  progress: number;
  status: 'uploading' | 'ready' | 'error';
  error: string;
  previewUrl: string | null;
}

export interface ReportAttachmentPickerProps {
  attachments: ReportAttachment[];
  onChange: (attachments: ReportAttachment[]) => void;
  disabled?: boolean;
  pasteEnabled?: boolean;
}

// The most recently mounted picker takes pasted images.
const pasteOrder: number[] = [];
let nextPickerId = 1;
let nextKey = 1;

/** The uploaded ids a report sends: ready screenshots only. */
export const readyFileIds = (list: readonly ReportAttachment[]) => list.filter((a) => a.status === 'ready' && a.id !== null).map((a) => a.id as number);

/** Lets go of the previews of screenshots that leave the form (sent, or the form closing). */
export function releaseAttachments(list: readonly ReportAttachment[]): void {
  for (const a of list) if (a.previewUrl) URL.revokeObjectURL(a.previewUrl);
}

export function ReportAttachmentPicker({ attachments, onChange, disabled = false, pasteEnabled = true }: ReportAttachmentPickerProps) {
  const t = useDictionaryText();
  const [refusal, setRefusal] = useState('');
  const pickerId = useRef(0);
  const alive = useRef(true);
  // The newest list, also between a change and the render it causes (uploads end in any order).
  const latest = useRef(attachments);
  latest.current = attachments;
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;

  const commit = (next: ReportAttachment[]) => {
    latest.current = next;
    onChangeRef.current(next);
  };
  const patch = (key: number, change: Partial<ReportAttachment>) => {
    if (!alive.current || !latest.current.some((a) => a.key === key)) return;
    commit(latest.current.map((a) => (a.key === key ? { ...a, ...change } : a)));
  };

  useEffect(() => {
    alive.current = true;
    pickerId.current = nextPickerId++;
    pasteOrder.push(pickerId.current);
    return () => {
      alive.current = false;
      const at = pasteOrder.indexOf(pickerId.current);
      if (at >= 0) pasteOrder.splice(at, 1);
    };
  }, []);

  const addFiles = (files: File[]) => {
    if (files.length === 0 || disabled) return;
    const active = latest.current.filter((a) => a.status !== 'error').length;
    const { accepted, rejected } = checkScreenshots(files, active);
    setRefusal(rejectionText(rejected, t));
    if (accepted.length === 0) return;
    const start = latest.current.length;
    const added: ReportAttachment[] = accepted.map((file, i) => ({
      key: nextKey++,
      id: null,
      name: screenshotName(file.name, start + i + 1, t),
      size: file.size,
      progress: 0,
      status: 'uploading',
      error: '',
      previewUrl: typeof URL.createObjectURL === 'function' ? URL.createObjectURL(file) : null,
    }));
    commit([...latest.current, ...added]);
    added.forEach((entry, i) => {
      seams()
        .uploadAttachment(accepted[i]!, { category: 'report', compress: true, onProgress: (f) => patch(entry.key, { progress: Math.round(f * 100) }) })
        .then(
          (file) => {
            // Removed while it was uploading: the file has no place in any report.
            if (alive.current && !latest.current.some((a) => a.key === entry.key)) socialApi.deleteFile(file.id).catch(() => {});
            patch(entry.key, { id: file.id, status: 'ready', progress: 100 });
          },
          () => patch(entry.key, { status: 'error', error: t('bugReport.attachmentFailed') }),
        );
    });
  };

  useEffect(() => {
    if (!pasteEnabled || disabled) return;
    const onPaste = (e: ClipboardEvent) => {
      if (pasteOrder[pasteOrder.length - 1] !== pickerId.current) return;
      const files = [...(e.clipboardData?.files ?? [])];
      if (files.length === 0) return;
      e.preventDefault();
      addFiles(files);
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  });

  const remove = (entry: ReportAttachment) => {
    if (entry.previewUrl) URL.revokeObjectURL(entry.previewUrl);
    commit(latest.current.filter((a) => a.key !== entry.key));
    if (entry.id !== null) socialApi.deleteFile(entry.id).catch(() => {});
  };

  const counted = attachments.filter((a) => a.status !== 'error').length;
  const uploading = attachments.some((a) => a.status === 'uploading');
  const full = counted >= SCREENSHOT_LIMIT;

  return (
    <div
      className="report-form__shots"
      data-testid="report-shots"
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e: DragEvent) => {
        e.preventDefault();
        e.stopPropagation();
        addFiles([...e.dataTransfer.files]);
      }}
    >
      <div className="report-form__shots-head">
        <FilePickerButton
          className="report-form__add"
          aria-label={t('reports.evidenceHint')}
          multiple
          accept={SCREENSHOT_TYPES.join(',')}
          disabled={disabled || uploading || full}
          onFiles={addFiles}
        >
          +
        </FilePickerButton>
        <span className="report-form__counter" data-testid="report-shot-count">
          {counted}/{SCREENSHOT_LIMIT}
        </span>
      </div>
      {refusal && (
        <p className="report-form__shots-refusal" role="alert">
          {refusal}
        </p>
      )}
      <ul>
        {attachments.map((a) => (
          <li key={a.key} className={`report-form__shot is-${a.status}`}>
            {a.previewUrl && <img src={a.previewUrl} alt="" />}
            <span className="report-form__shot-name">{a.name}</span>
            <span className="report-form__shot-size">{formatReportSize(a.size, getCurrentLanguage())}</span>
            {a.status === 'uploading' && <progress max={100} value={a.progress} />}
            {a.error && <span className="report-form__shot-error">{a.error}</span>}
            <button type="button" aria-label="×" disabled={disabled} onClick={() => remove(a)}>
              ×
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
