// The import of an outside sticker set through the server: a plan kept across retries (which items,
// the packs made for each chunk of 100, what is done), the titles of the chunks' packs, and which
// failures are tried again, skipped or end the run.
import { ApiError, apiRequest, currentSession } from '../../shell/api/requestCore';
import { translate } from '../../shell/i18n';
import { PACK_ITEMS, createExpressionPack, invalidateExpressionPacks } from './packs';
import type { ExpressionKind } from './recentExpressions';

export const USER_PACKS = 100;
const TITLE_MAX = 80;
const RETRY_LIMIT = 2;
const RETRY_AFTER_MAX_MS = 15_000;

export interface TelegramPreview {
  ticket: string;
  kind: ExpressionKind;
  title: string;
  items: Array<{ index: number; emoji: string; format: string; size: number }>;
}

export interface ImportPlan {
  indexes: number[];
  title: string;
  targets: Record<number, number>;
  completed: number[];
  apiBase: string;
  token: string | null;
}

export function newImportPlan(indexes: number[], title: string): ImportPlan {
  const { apiBase, token } = currentSession();
  return { indexes: [...new Set(indexes)].sort((a, b) => a - b), title: title.trim().slice(0, TITLE_MAX), targets: {}, completed: [], apiBase, token };
}

export const packsNeeded = (chosen: number) => Math.ceil(chosen / PACK_ITEMS);

/** The title of chunk `chunk` (from 0) of `packs`: the plan's title, cut so " (n/m)" fits in 80. */
export function chunkTitle(title: string, chunk: number, packs: number): string {
  if (packs <= 1) return title.slice(0, TITLE_MAX);
  const suffix = ` (${chunk + 1}/${packs})`;
  return `${[...title].slice(0, TITLE_MAX - suffix.length).join('').trimEnd()}${suffix}`;
}

/** Whether the user's packs leave room for those the plan still has to create. */
export function hasRoomFor(plan: ImportPlan, userPacks: number): boolean {
  const total = packsNeeded(plan.indexes.length);
  const missing = total - Object.keys(plan.targets).length;
  return userPacks + missing <= USER_PACKS;
}

/** How long the server's "Retry-After" asks to wait (seconds or a date), or null. */
export function retryAfterMs(value: string | null | undefined, now = Date.now()): number | null {
  if (!value) return null;
  const text = value.trim();
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  const at = Date.parse(text);
  return Number.isFinite(at) ? Math.max(0, at - now) : null;
}

export type FailureAction = { kind: 'retry'; waitMs: number } | { kind: 'stop' } | { kind: 'skip' };

/** What one failed item leads to, after `attempt` retries so far. */
export function failureAction(error: { status?: number; message?: string; retryAfter?: string | null }, attempt: number, now = Date.now()): FailureAction {
  const status = error.status;
  const transient = status === undefined || status === 0 || [408, 429, 502, 503, 504].includes(status);
  if (transient && attempt < RETRY_LIMIT) {
    const base = 1000 * 2 ** attempt;
    const asked = retryAfterMs(error.retryAfter, now);
    if (asked === null || asked <= base) return { kind: 'retry', waitMs: base };
    if (asked <= RETRY_AFTER_MAX_MS) return { kind: 'retry', waitMs: asked };
  }
  if (status === undefined || status === 0) return { kind: 'stop' };
  if ([401, 403, 404, 408, 409, 410, 429].includes(status)) return { kind: 'stop' };
  if (status >= 500 && !/ffmpeg|ffprobe/i.test(error.message ?? '')) return { kind: 'stop' };
  return { kind: 'skip' };
}

export interface ImportProgress {
  done: number;
  total: number;
  failed: Array<{ index: number; message: string }>;
}

export interface ImportRun {
  plan: ImportPlan;
  preview: TelegramPreview;
  userPacks: number;
  shouldStop: () => boolean;
  onProgress?: (progress: ImportProgress) => void;
  wait?: (ms: number) => Promise<void>;
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Imports the plan's items; the plan records created packs and completed items as it goes. */
export async function importTelegramItems({ plan, preview, userPacks, shouldStop, onProgress, wait = sleep }: ImportRun): Promise<ImportProgress & { stopped: boolean }> {
  const sameSession = () => {
    const s = currentSession();
    if (s.apiBase !== plan.apiBase || s.token !== plan.token) throw new Error('Host session changed');
  };
  sameSession();
  const known = new Set(preview.items.map((i) => i.index));
  if (plan.indexes.some((i) => !known.has(i))) throw new Error('Invalid selection');
  if (!hasRoomFor(plan, userPacks)) throw new Error(translate().messages.telegramImport.packLimit);
  const total = plan.indexes.length;
  const packs = packsNeeded(total);
  const completed = new Set(plan.completed);
  const progress: ImportProgress = { done: completed.size, total, failed: [] };
  try {
    for (let position = 0; position < total; position++) {
      const index = plan.indexes[position]!;
      if (completed.has(index)) continue;
      if (shouldStop()) return { ...progress, stopped: true };
      const chunk = Math.floor(position / PACK_ITEMS);
      sameSession();
      if (plan.targets[chunk] === undefined) {
        const { pack } = await createExpressionPack(chunkTitle(plan.title, chunk, packs), preview.kind);
        plan.targets[chunk] = pack.id;
      }
      for (let attempt = 0; ; attempt++) {
        sameSession();
        try {
          await apiRequest(`/api/expression-packs/${plan.targets[chunk]}/telegram-items`, { method: 'POST', body: JSON.stringify({ ticket: preview.ticket, index }) });
          completed.add(index);
          plan.completed.push(index);
          progress.done += 1;
          break;
        } catch (e) {
          const err = e as ApiError;
          const action = failureAction({ status: err.status, message: err.message, retryAfter: err.retryAfter }, attempt);
          if (action.kind === 'retry') {
            await wait(action.waitMs);
            continue;
          }
          if (action.kind === 'stop') throw e;
          progress.failed.push({ index, message: err.message || 'failed' });
          break;
        }
      }
      onProgress?.({ ...progress, failed: [...progress.failed] });
    }
    return { ...progress, stopped: false };
  } finally {
    invalidateExpressionPacks();
  }
}

export const previewTelegramPack = (link: string, signal?: AbortSignal) => apiRequest<{ pack: TelegramPreview }>('/api/expression-packs/telegram/preview', { method: 'POST', body: JSON.stringify({ link }), signal });
export const telegramPackThumbnails = (ticket: string, indexes: number[], signal?: AbortSignal) =>
  apiRequest<{ items: Array<{ index: number; image: string }> }>('/api/expression-packs/telegram/thumbnails', { method: 'POST', body: JSON.stringify({ ticket, indexes }), signal });
