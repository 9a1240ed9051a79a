// The import of a Telegram sticker set: open it by link, choose items page by page, name it, and
// import it into as many packs as it needs; a failed or stopped run keeps its plan for a retry.
import { useEffect, useRef, useState } from 'react';
import { currentSession, errorText } from '../../shell/api/requestCore';
import { formatNumber, useTranslation } from '../../shell/i18n';
import { ModalForm } from '../../shell/kit/ModalForm';
import { PACK_IMAGE_BYTES, cachedExpressionPacks, isOwnPack, loadExpressionPacks } from './packs';
import { useTx } from './PackDialogs';
import type { ExpressionKind } from './recentExpressions';
import { importTelegramItems, newImportPlan, packsNeeded, previewTelegramPack, telegramPackThumbnails, type ImportPlan, type ImportProgress, type TelegramPreview } from './telegramImport';

const PAGE = 12;

export function TelegramImportDialog({ onClose, onImported, onlyKind }: { onClose: () => void; onImported?: (kind: ExpressionKind) => void; onlyKind?: ExpressionKind }) {
  const tx = useTx();
  const { t, language, format } = useTranslation();
  const w = t.messages.telegramImport;
  const n = (value: number) => formatNumber(value, language);
  const [link, setLink] = useState('');
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<TelegramPreview | null>(null);
  const [session, setSession] = useState<{ apiBase: string; token: string | null } | null>(null);
  const [title, setTitle] = useState('');
  const [chosen, setChosen] = useState<Set<number>>(new Set());
  const [page, setPage] = useState(0);
  const [thumbs, setThumbs] = useState<Record<number, string>>({});
  const [error, setError] = useState('');
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const [summary, setSummary] = useState('');
  const plan = useRef<ImportPlan | null>(null);
  const stop = useRef(false);
  const abort = useRef(new AbortController());
  useEffect(() => () => abort.current.abort(), []);

  const open = async () => {
    setBusy(true);
    setError('');
    try {
      const { pack } = await previewTelegramPack(link.trim().slice(0, 512), abort.current.signal);
      if (onlyKind && pack.kind !== onlyKind) {
        setError(w.wrongTab);
        return;
      }
      setPreview(pack);
      setSession(currentSession());
      setTitle(pack.title.slice(0, 80));
      setChosen(new Set(pack.items.filter((i) => i.size <= PACK_IMAGE_BYTES).map((i) => i.index)));
      setPage(0);
      plan.current = null;
    } catch (e) {
      if (!abort.current.signal.aborted) setError(errorText(e) || tx('failed', 'Something went wrong'));
    } finally {
      setBusy(false);
    }
  };

  // Thumbnails of the shown page, asked in groups of 6.
  const shown = preview ? preview.items.slice(page * PAGE, page * PAGE + PAGE) : [];
  useEffect(() => {
    if (!preview) return;
    const missing = shown.map((i) => i.index).filter((i) => !thumbs[i]);
    for (let at = 0; at < missing.length; at += 6) {
      telegramPackThumbnails(preview.ticket, missing.slice(at, at + 6), abort.current.signal).then(
        ({ items }) => !abort.current.signal.aborted && setThumbs((t) => ({ ...t, ...Object.fromEntries(items.map((i) => [i.index, i.image])) })),
        () => {},
      );
    }
  }, [preview, page]); // eslint-disable-line react-hooks/exhaustive-deps

  const run = async () => {
    if (!preview || busy) return;
    const now = currentSession();
    if (!session || now.apiBase !== session.apiBase || now.token !== session.token) {
      setError(w.sessionChanged);
      return;
    }
    plan.current ??= newImportPlan([...chosen], title);
    stop.current = false;
    setBusy(true);
    setError('');
    setSummary('');
    const packs = (cachedExpressionPacks() ?? (await loadExpressionPacks().catch(() => []))).filter(isOwnPack).length;
    const total = plan.current.indexes.length;
    try {
      const result = await importTelegramItems({ plan: plan.current, preview, userPacks: packs, shouldStop: () => stop.current, onProgress: setProgress });
      setProgress(result);
      setSummary(format(result.stopped ? w.savedStopped : w.saved, { done: n(result.done), total: n(result.total) }));
      if (!result.stopped && result.failed.length === 0) plan.current = null;
      if (result.failed.length) setError(`${format(w.failedItems, { n: n(result.failed.length) })}\n${result.failed.map((f) => `${n(f.index + 1)}: ${f.message}`).join('\n')}`);
      onImported?.(preview.kind);
    } catch (e) {
      setError(`${errorText(e) || tx('failed', 'Something went wrong')}\n${format(w.saved, { done: n(plan.current?.completed.length ?? 0), total: n(total) })}`);
    } finally {
      setBusy(false);
    }
  };

  const pages = preview ? Math.max(1, Math.ceil(preview.items.length / PAGE)) : 1;
  const toggle = (index: number) => {
    const next = new Set(chosen);
    if (next.has(index)) next.delete(index);
    else next.add(index);
    setChosen(next);
    plan.current = null;
  };
  return (
    <ModalForm
      title={w.title}
      onClose={() => {
        if (busy && progress) stop.current = true;
        else onClose();
      }}
      zIndex={1100}
    >
      <div className="pack-dialog telegram-import">
        <form
          className="pack-dialog__row"
          onSubmit={(e) => {
            e.preventDefault();
            void open();
          }}
        >
          <input className="pack-dialog__link" maxLength={512} value={link} placeholder="https://t.me/addstickers/…" onChange={(e) => setLink(e.target.value)} />
          <button type="submit" disabled={busy || !link.trim()}>
            {busy && !preview ? '…' : w.open}
          </button>
        </form>
        {preview && (
          <>
            <div>
              {preview.kind === 'emoji' ? t.messages.emoji : w.stickers} · {n(preview.items.length)}
            </div>
            <input className="pack-dialog__link telegram-import__title" maxLength={80} value={title} onChange={(e) => ((plan.current = null), setTitle(e.target.value))} />
            <div className="pack-dialog__actions">
              <button type="button" onClick={() => ((plan.current = null), setChosen(new Set(preview.items.filter((i) => i.size <= PACK_IMAGE_BYTES).map((i) => i.index))))}>
                {w.selectAll}
              </button>
              <button type="button" onClick={() => ((plan.current = null), setChosen(new Set()))}>
                {w.clearSelection}
              </button>
            </div>
            <div className="telegram-import__items">
              {shown.map((item) => (
                <label key={item.index} className="telegram-import__item">
                  <input type="checkbox" disabled={item.size > PACK_IMAGE_BYTES} checked={chosen.has(item.index)} onChange={() => toggle(item.index)} />
                  {thumbs[item.index] ? <img src={thumbs[item.index]} alt={item.emoji} width={48} height={48} /> : <span>{item.emoji || '◇'}</span>}
                </label>
              ))}
            </div>
            <div className="pack-dialog__actions">
              <button type="button" disabled={page === 0} onClick={() => setPage(page - 1)}>
                ←
              </button>
              <span>
                {n(page + 1)}/{n(pages)}
              </span>
              <button type="button" disabled={page + 1 >= pages} onClick={() => setPage(page + 1)}>
                →
              </button>
            </div>
            <p className="pack-dialog__hint">
              {format(w.plan, { n: n(packsNeeded(chosen.size)) })}
            </p>
            <div className="pack-dialog__actions">
              <button type="button" className="telegram-import__run" disabled={busy || chosen.size === 0 || !title.trim()} onClick={() => void run()}>
                {busy ? w.importing : plan.current ? w.retryRemaining : w.import}
              </button>
              {busy && (
                <button type="button" onClick={() => (stop.current = true)}>
                  {w.stop}
                </button>
              )}
              {progress && busy && (
                <span className="telegram-import__progress">
                  {n(progress.done)}/{n(progress.total)}
                </span>
              )}
            </div>
          </>
        )}
        {summary && <div className="telegram-import__summary">{summary}</div>}
        {error && <div className="pack-dialog__error">{error}</div>}
      </div>
    </ModalForm>
  );
}
