// The report form (also embedded in the settings dialog) and its dialog: category, description,
// screenshots uploaded at once with compression, the reporter's last reports, and sending. A
// private-message report is pinned to the server and sign-in it was opened in.
import { useEffect, useRef, useState, type ClipboardEvent as ReactClipboardEvent } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { currentSession } from '../../shell/api/requestCore';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { dangerButtonClass } from '../../shell/kit/glass';
import { ModalForm } from '../../shell/kit/ModalForm';
import { socialApi } from '../socialApi';
import { buildReportBody, DESCRIPTION_MAX, DESCRIPTION_MIN, REPORT_CATEGORIES, reportStatusText, reportTargetText, reportTitleKey, sameSession, type ReportTarget } from './reportBody';
import { readyFileIds, releaseAttachments, ReportAttachmentPicker, type ReportAttachment } from './ReportAttachmentPicker';
import './reports.css';

interface MyReport {
  id: number;
  target_type: string;
  target_label: string | null;
  status: string;
}

const errorText = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export function ReportForm({ target, embedded = false, onSent, onCollapse }: { target: ReportTarget; embedded?: boolean; onSent?: () => void; onCollapse?: () => void }) {
  const t = useDictionaryText();
  const [categories, setCategories] = useState<{ value: string; label: string }[]>(() => REPORT_CATEGORIES.map((value) => ({ value, label: '' })));
  const [category, setCategory] = useState('spam');
  const [description, setDescription] = useState('');
  const [includeFile, setIncludeFile] = useState(false);
  const [shots, setShots] = useState<ReportAttachment[]>([]);
  const [error, setError] = useState('');
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [mine, setMine] = useState<MyReport[]>([]);
  const session = useRef(currentSession());
  const alive = useRef(true);
  const shotsRef = useRef(shots);
  shotsRef.current = shots;

  const loadMine = () =>
    socialApi
      .getMyReports()
      .then((r) => alive.current && setMine(Array.isArray(r?.items) ? r.items : []))
      .catch(() => {});

  useEffect(() => {
    alive.current = true;
    session.current = currentSession();
    void loadMine();
    socialApi
      .getReportCatalog()
      .then((r) => {
        const list = Array.isArray(r?.categories) ? r.categories.filter((c) => c && typeof c.value === 'string') : [];
        if (alive.current && list.length > 0) setCategories(list);
      })
      .catch(() => {});
    return () => {
      alive.current = false;
      releaseAttachments(shotsRef.current);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const submit = async () => {
    if (sending) return;
    if (description.trim().length < DESCRIPTION_MIN) return setError(t('reports.errorTooShort'));
    if (shots.some((s) => s.status === 'uploading')) return setError(t('bugReport.attachmentWait'));
    if (target.privateMessage && !sameSession(session.current, currentSession())) return setError(t('reports.sessionChanged'));
    const fileIds = readyFileIds(shots);
    setSending(true);
    setError('');
    try {
      await socialApi.submitReport(buildReportBody(target, { category, description, includeAttachment: includeFile, fileIds }), !!target.privateMessage);
      if (!alive.current) return;
      releaseAttachments(shots);
      setShots([]);
      setDescription('');
      setIncludeFile(false);
      setSent(true);
      onSent?.();
      void loadMine();
    } catch (e) {
      if (alive.current) setError(errorText(e, t('reports.errorFailed')));
    } finally {
      if (alive.current) setSending(false);
    }
  };

  const categoryLabel = (c: { value: string; label: string }) => {
    const known = (REPORT_CATEGORIES as readonly string[]).includes(c.value) ? t(`reports.categories.${c.value}` as DictionaryKey) : '';
    return known || c.label || c.value;
  };
  const targetTypeLabel = (type: string) => {
    const text = t(`reports.targets.${type}` as DictionaryKey);
    return text && text !== `reports.targets.${type}` ? text : type;
  };
  const attachment = target.privateMessage ? target.protectedAttachment : null;

  return (
    <form
      className={`report-form${embedded ? ' is-embedded' : ''}`}
      data-testid="report-form"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
      // A file dropped beside the screenshots' area is not opened by the page.
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => e.preventDefault()}
      onPaste={(e: ReactClipboardEvent) => e.stopPropagation()}
    >
      {sent && (
        <div className="report-form__sent" role="status">
          <strong>{t('reports.sentTitle')}</strong>
          <span>{t('reports.sentBody')}</span>
        </div>
      )}
      <div className="report-form__target">
        <span className="report-form__caption">{t('reports.target')}</span>
        <span data-testid="report-target">{reportTargetText(target, targetTypeLabel(target.type))}</span>
      </div>
      {target.type === 'message' && target.messageContent && (
        <div className="report-form__disclosure">
          <span>{t('reports.messageDisclosure')}</span>
          <div className="report-form__message">{target.messageContent}</div>
        </div>
      )}
      {attachment && attachment.attachment_commitment !== undefined && (
        <label className="report-form__check">
          <input type="checkbox" checked={includeFile} onChange={(e) => setIncludeFile(e.target.checked)} />
          {t('reports.includeOriginalFile')}
          {attachment.name ? <span className="report-form__file">{attachment.name}</span> : null}
        </label>
      )}
      {attachment && attachment.attachment_commitment === undefined && (
        <p className="report-form__note">
          {t('reports.captionOnlyNote')}
        </p>
      )}
      <label className="report-form__field">
        <span className="report-form__caption">{t('reports.category')}</span>
        <select value={category} onChange={(e) => setCategory(e.target.value)} name="category">
          {categories.map((c) => (
            <option key={c.value} value={c.value}>
              {categoryLabel(c)}
            </option>
          ))}
        </select>
      </label>
      <label className="report-form__field">
        <span className="report-form__caption">{t('reports.description')}</span>
        <textarea name="description" value={description} maxLength={DESCRIPTION_MAX} placeholder={t('reports.descriptionPlaceholder')} onChange={(e) => setDescription(e.target.value)} />
      </label>
      <p className="report-form__hint">{t('reports.evidenceHint')}</p>
      <ReportAttachmentPicker attachments={shots} onChange={setShots} disabled={sending} pasteEnabled={!sending} />
      {error && (
        <p className="report-form__error" role="alert">
          {error}
        </p>
      )}
      {mine.length > 0 && (
        <div className="report-form__mine">
          <span className="report-form__caption">{t('reports.myReports')}</span>
          <ul>
            {mine.slice(0, 8).map((r) => (
              <li key={r.id}>
                <span>{r.target_label || targetTypeLabel(r.target_type)}</span>
                <span className={`report-form__status is-${r.status}`}>{reportStatusText(r.status, t)}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="report-form__actions">
        {embedded && onCollapse && (
          <button type="button" className="report-form__collapse" onClick={onCollapse}>
            ×
          </button>
        )}
        <button type="submit" className={`report-form__submit ${dangerButtonClass()}`} disabled={sending}>
          {sending ? t('reports.sending') : t('reports.submit')}
        </button>
      </div>
    </form>
  );
}

export function ReportDialog({ target, onClose }: { target: ReportTarget; onClose: () => void }) {
  const t = useDictionaryText();
  return (
    <ModalForm className="report-dialog" title={t(reportTitleKey(target.type))} onClose={onClose} zIndex={10030}>
      <ReportForm target={target} onSent={onClose} />
    </ModalForm>
  );
}
