// The earlier versions of an edited message, newest first: who edited and when, the text before
// that edit and the files the message had then. The chat view loads the entries and the
// editors' profiles (`loadEditHistory`); the dialog reads the old files itself.
import { useEffect, useMemo, useState } from 'react';
import { api } from '../../shell/api/api';
import { errorText } from '../../shell/api/requestCore';
import { dictionaryText } from '../../shell/api/deps';
import { useTimeFormat } from '../../shell/core/useTimeFormat';
import { useTranslation } from '../../shell/i18n';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { messageParts } from '../list/bubble';
import { MessageMediaBlock } from '../media/MessageMediaBlock';
import { readEditHistory, readFile, type EditHistoryEntry, type FileRecord, type MessageRecord } from '../records';

export interface Editor {
  username: string | null;
  display_name: string | null;
  avatar_url: string | null;
}

export interface HistoryState {
  open: boolean;
  messageId: number | null;
  channelId: number | null;
  entries: EditHistoryEntry[];
  loading: boolean;
  error: string;
}

export const closedHistory: HistoryState = { open: false, messageId: null, channelId: null, entries: [], loading: false, error: '' };

/** Editors' profiles, kept while the chat view lives; a failed one is kept as empty. */
export const editorCache = new Map<number, Editor>();

const str = (v: unknown) => (typeof v === 'string' && v ? v : null);

/** Loads the entries, then the profiles of editors not yet known; answers the next state. */
export async function loadEditHistory(messageId: number, channelId: number | null, readProfile: (id: number) => Promise<unknown> = (id) => api.getUserProfile(id)): Promise<HistoryState> {
  try {
    const answer = (await api.getMessageHistory(messageId)) as { history?: unknown } | null;
    if (!Array.isArray(answer?.history)) throw new Error('');
    const entries = readEditHistory(answer);
    const unknown = [...new Set(entries.map((e) => e.edited_by).filter((id): id is number => id !== null && !editorCache.has(id)))];
    await Promise.all(
      unknown.map(async (id) => {
        try {
          const p = (await readProfile(id)) as { user?: Record<string, unknown>; profile?: Record<string, unknown> } | null;
          editorCache.set(id, { username: str(p?.user?.username), display_name: str(p?.user?.display_name), avatar_url: str(p?.profile?.avatar_url) ?? str(p?.user?.avatar_url) });
        } catch {
          editorCache.set(id, { username: null, display_name: null, avatar_url: null });
        }
      }),
    );
    return { open: true, messageId, channelId, entries, loading: false, error: '' };
  } catch (e) {
    return { open: true, messageId, channelId, entries: [], loading: false, error: errorText(e) || dictionaryText('errors.failedToLoad') };
  }
}

const LOCALES: Record<string, string> = { ru: 'ru-RU', uk: 'uk-UA', de: 'de-DE', fr: 'fr-FR', es: 'es-ES', zh: 'zh-CN', ja: 'ja-JP' };

export function formatEditTime(iso: string | null, language: string, format: '12' | '24'): string {
  const t = iso ? Date.parse(iso) : NaN;
  if (!Number.isFinite(t)) return '';
  return new Intl.DateTimeFormat(LOCALES[language] ?? 'en-US', { year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit', hour12: format === '12' }).format(t);
}

export const editorName = (id: number | null, editor: Editor | undefined) => editor?.display_name || editor?.username || `user ${id ?? ''}`;

function OldFiles({ ids, channelId }: { ids: number[]; channelId: number | null }) {
  const [files, setFiles] = useState<FileRecord[]>([]);
  useEffect(() => {
    let live = true;
    void Promise.all(ids.map((id) => api.getFile(id).then((a: { file?: unknown }) => readFile(a?.file), () => null))).then((all) => {
      if (live) setFiles(all.filter((f): f is FileRecord => f !== null));
    });
    return () => {
      live = false;
    };
  }, [ids]);
  const parts = useMemo(() => {
    const message = { id: 0, channel_id: channelId, content: '', files, file_ids: files.map((f) => f.id), components: [], reactions: [] } as unknown as MessageRecord;
    return { message, parts: messageParts(message, null) };
  }, [files, channelId]);
  if (files.length === 0) return null;
  return (
    <div className="edit-history__files">
      <MessageMediaBlock message={parts.message} images={parts.parts.inlineImages} others={[...parts.parts.videos, ...parts.parts.otherFiles]} />
    </div>
  );
}

export function EditHistoryDialog({ state, onClose }: { state: HistoryState; onClose: () => void }) {
  const { t, language } = useTranslation();
  const format = useTimeFormat();
  useEffect(() => {
    if (!state.open) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [state.open, onClose]);
  if (!state.open) return null;
  const n = state.entries.length;
  return (
    <div className="edit-history-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="edit-history" role="dialog" aria-modal="true" aria-label={t.app.editHistory}>
        <div className="edit-history__head">
          <h2>{t.app.editHistory}</h2>
          <button type="button" aria-label={t.common.close} onClick={onClose}>
            ✕
          </button>
        </div>
        {state.error && <div className="edit-history__error">{state.error}</div>}
        {state.loading ? (
          <p className="edit-history__status">{t.common.loading}</p>
        ) : n === 0 ? (
          <p className="edit-history__status">{t.messages.editHistoryEmpty}</p>
        ) : (
          <ol className="edit-history__list">
            {state.entries.map((e, i) => {
              const editor = e.edited_by === null ? undefined : editorCache.get(e.edited_by);
              const name = editorName(e.edited_by, editor);
              return (
                <li key={e.id} className="edit-history__entry">
                  <div className="edit-history__line">
                    <StatusAvatar name={name} avatarUrl={editor?.avatar_url ?? null} userId={e.edited_by} size={24} />
                    <span className="edit-history__meta">{`#${n - i} • ${formatEditTime(e.edited_at, language, format)} • ${name}`}</span>
                  </div>
                  <div className="edit-history__content">{e.old_content}</div>
                  {e.old_file_ids.length > 0 && <OldFiles ids={e.old_file_ids} channelId={state.channelId} />}
                </li>
              );
            })}
          </ol>
        )}
      </div>
    </div>
  );
}
