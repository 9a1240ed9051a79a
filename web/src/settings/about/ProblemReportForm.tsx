// The about section's problem report: category, severity, description, contact, the client's
// diagnostics (unless refused), and the user's earlier reports.
import { useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../../shell/api/api';
import { getConnectionProblems, getDiagnosticsSnapshot } from '../../shell/api/diagnostics';
import { getAppVersionLabel, getPlatformName } from '../../shell/bridge/platform';
import { formatTranslation, useTranslation } from '../../shell/i18n';
import { readyFileIds, releaseAttachments, ReportAttachmentPicker, type ReportAttachment } from '../../communities/reports/ReportAttachmentPicker';
import { MY_REPORTS_SHOWN, PROBLEM_CATEGORIES, PROBLEM_SEVERITIES, bugReportBody, catalogueOptions, type CatalogueOption } from './problemReport';

interface MyReport {
  id: number | string;
  description?: string;
  status?: string;
}

export function ProblemReportForm({ context, userId, onCollapse }: { context: Record<string, unknown>; userId?: number | string; onCollapse: () => void }) {
  const { t } = useTranslation();
  const b = t.bugReport;
  const statusLabels: Record<string, string> = { open: b.statusOpen, in_progress: b.statusInProgress, resolved: b.statusResolved, dismissed: b.statusDismissed };
  const [version, setVersion] = useState<string | null>(null);
  const [categories, setCategories] = useState<CatalogueOption[]>(() => catalogueOptions([], PROBLEM_CATEGORIES, b.categories));
  const [severities, setSeverities] = useState<CatalogueOption[]>(() => catalogueOptions([], PROBLEM_SEVERITIES, b.severities));
  const [category, setCategory] = useState('connection');
  const [severity, setSeverity] = useState('normal');
  const [description, setDescription] = useState('');
  const [contact, setContact] = useState('');
  const [attach, setAttach] = useState(true);
  const [shots, setShots] = useState<ReportAttachment[]>([]);
  const shotsRef = useRef(shots);
  shotsRef.current = shots;
  const [showLog, setShowLog] = useState(false);
  const [mine, setMine] = useState<MyReport[]>([]);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState('');
  const alive = useRef(true);
  const summary = useRef(getConnectionProblems()).current;

  useEffect(() => {
    alive.current = true;
    void getAppVersionLabel().then((v) => alive.current && setVersion(v));
    api.getMyBugReports().then(
      (r) => alive.current && Array.isArray(r?.items) && setMine(r.items as unknown as MyReport[]),
      () => {},
    );
    api.getBugCatalog().then(
      (c) => {
        if (!alive.current) return;
        if (Array.isArray(c?.categories) && c.categories.length) setCategories(catalogueOptions(c.categories, PROBLEM_CATEGORIES, b.categories));
        if (Array.isArray(c?.severities) && c.severities.length) setSeverities(catalogueOptions(c.severities, PROBLEM_SEVERITIES, b.severities));
      },
      () => {},
    );
    return () => {
      alive.current = false;
      releaseAttachments(shotsRef.current);
    };
    // The catalogue is read once per form.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const snapshot = useMemo(
    () => getDiagnosticsSnapshot({ appVersion: version, context, session: userId !== undefined ? { user_id: userId } : {} }),
    [version, context, userId],
  );

  const send = async () => {
    const body = bugReportBody({ category, severity, description, contact, attachDiagnostics: attach, fileIds: readyFileIds(shots) }, version, getPlatformName(), snapshot);
    if (!body) {
      setError(b.errorTooShort);
      return;
    }
    if (shots.some((s) => s.status === 'uploading')) {
      setError(b.attachmentWait);
      return;
    }
    setSending(true);
    setError('');
    try {
      await api.submitBugReport(body);
      if (!alive.current) return;
      setSent(true);
      setDescription('');
      releaseAttachments(shots);
      setShots([]);
      api.getMyBugReports().then(
        (r) => alive.current && Array.isArray(r?.items) && setMine(r.items as unknown as MyReport[]),
        () => {},
      );
    } catch (e) {
      if (alive.current) setError(e instanceof Error && e.message ? e.message : b.errorFailed);
    } finally {
      if (alive.current) setSending(false);
    }
  };

  return (
    <div className="problem-report-form">
      {sent && (
        <div className="settings-success-box" role="status">
          <strong>{b.sentTitle}</strong>
          <div>{b.sentBody}</div>
        </div>
      )}
      {error && (
        <div className="settings-error-box" role="alert">
          {error}
        </div>
      )}
      <div className="settings-input-row">
        <label className="settings-field">
          <span>{b.category}</span>
          <select value={category} disabled={sending} onChange={(e) => setCategory(e.target.value)}>
            {categories.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </label>
        <label className="settings-field">
          <span>{b.severity}</span>
          <select value={severity} disabled={sending} onChange={(e) => setSeverity(e.target.value)}>
            {severities.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <label className="settings-field">
        <span>{b.description}</span>
        <textarea rows={4} maxLength={4000} placeholder={b.descriptionPlaceholder} value={description} disabled={sending} onChange={(e) => setDescription(e.target.value)} />
      </label>
      <label className="settings-field">
        <span>{b.contact}</span>
        <input maxLength={200} placeholder={b.contactPlaceholder} value={contact} disabled={sending} onChange={(e) => setContact(e.target.value)} />
      </label>
      <ReportAttachmentPicker attachments={shots} onChange={setShots} disabled={sending} pasteEnabled={!sending} />
      <label className="settings-checkbox">
        <input type="checkbox" checked={attach} disabled={sending} onChange={(e) => setAttach(e.target.checked)} />
        <span>
          {b.attachLogs}
          <span className="settings-hint">{b.attachLogsHint}</span>
          <span className="settings-hint">{formatTranslation(b.logsSummary, { count: snapshot.events.length, drops: summary.drops })}</span>
        </span>
      </label>
      <button type="button" className="settings-link-button" onClick={() => setShowLog((v) => !v)}>
        {showLog ? b.hideLogs : b.showLogs}
      </button>
      {showLog && <pre className="problem-report-log">{JSON.stringify(snapshot, null, 2)}</pre>}
      {mine.length > 0 && (
        <div className="problem-report-mine">
          <div className="settings-subtitle">{b.myBugs}</div>
          <ul>
            {mine.slice(0, MY_REPORTS_SHOWN).map((r) => (
              <li key={String(r.id)}>
                <span>
                  #{r.id} · {r.description}
                </span>
                <span className="problem-report-status">{(r.status && statusLabels[r.status]) || r.status}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="settings-input-row">
        <button type="button" className="settings-button-primary" disabled={sending || shots.some((s) => s.status === 'uploading')} onClick={() => void send()}>
          {sending ? b.sending : b.submit}
        </button>
        <button type="button" className="settings-button-secondary" disabled={sending} onClick={onCollapse}>
          {b.collapse}
        </button>
      </div>
    </div>
  );
}
