// Reports to the server's moderators: the target, the body sent, the screenshot checks and
// names, the sizes shown, the status and title texts, and the session a private-message report
// is pinned to.
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { formatNumber, formatTranslation } from '../../shell/i18n';

export type ReportTargetType = 'user' | 'guild' | 'message' | 'photo' | 'host' | 'public' | 'channel' | 'other';

export interface ProtectedAttachment {
  name?: string | null;
  attachment_commitment?: unknown;
  [key: string]: unknown;
}

export interface ReportTarget {
  type: ReportTargetType;
  id?: number | string | null;
  label?: string | null;
  reference?: string | null;
  messageContent?: string | null;
  evidence?: Record<string, unknown> | null;
  /** The frame record of an encrypted direct message: the disclosure moderators verify. */
  privateMessage?: Record<string, unknown> | null;
  protectedAttachment?: ProtectedAttachment | null;
}

export const REPORT_CATEGORIES = ['spam', 'abuse', 'harassment', 'scam', 'nsfw', 'illegal', 'impersonation', 'other'] as const;
export const DESCRIPTION_MIN = 10;
export const DESCRIPTION_MAX = 2000;
export const SCREENSHOT_LIMIT = 5;
export const SCREENSHOT_MAX_BYTES = 8 * 1024 * 1024;
export const SCREENSHOT_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'] as const;

/**
 * The target as the form names it: by its name (a user's display name, else username, as the
 * opener gives it), and only a target without a name by its kind and number, since a number
 * means nothing to the reporter beside a name.
 */
export function reportTargetText(target: ReportTarget, kindLabel: string): string {
  const name = target.label?.trim();
  if (name) return name;
  return target.id !== undefined && target.id !== null && target.id !== '' ? `${kindLabel} #${target.id}` : kindLabel;
}

export function reportTitleKey(type: ReportTargetType): DictionaryKey {
  switch (type) {
    case 'user':
      return 'reports.reportUser';
    case 'guild':
      return 'reports.reportGuild';
    case 'message':
      return 'reports.reportMessage';
    case 'photo':
      return 'reports.reportPhoto';
    case 'host':
      return 'reports.reportHost';
    default:
      return 'reports.title';
  }
}

const STATUS_KEYS: Record<string, DictionaryKey> = {
  open: 'reports.statusOpen',
  in_review: 'reports.statusInReview',
  resolved: 'reports.statusResolved',
  dismissed: 'reports.statusDismissed',
};

/** The label of a report state; an unknown state is shown as it is. */
export function reportStatusText(status: string, t: (key: DictionaryKey) => string): string {
  const key = STATUS_KEYS[status];
  return key ? t(key) : status;
}

export interface ReportForm {
  category: string;
  description: string;
  includeAttachment: boolean;
  fileIds: number[];
}

/** The body of POST /api/reports. */
export function buildReportBody(target: ReportTarget, form: ReportForm): Record<string, unknown> {
  const privateMessage = target.privateMessage ?? null;
  const body: Record<string, unknown> = {
    target_type: target.type,
    target_id: privateMessage ? null : (target.id ?? null),
    target_label: target.label ?? null,
    target_ref: target.reference ?? null,
    category: form.category,
    description: form.description.trim(),
  };
  if (privateMessage) {
    const disclosure: Record<string, unknown> = { ...privateMessage };
    if (form.includeAttachment && target.protectedAttachment?.attachment_commitment !== undefined) disclosure.attachment = target.protectedAttachment;
    body.private_message = disclosure;
  } else if (target.type === 'message' && target.messageContent) {
    body.evidence = { message_content: target.messageContent };
  } else if (target.evidence) {
    body.evidence = target.evidence;
  }
  if (form.fileIds.length > 0) body.file_ids = form.fileIds;
  return body;
}

export type Rejection = 'type' | 'size' | 'limit';

/** Splits offered files into the accepted ones and the reasons of the rest, in order. */
export function checkScreenshots<F extends { type: string; size: number }>(files: readonly F[], activeCount: number): { accepted: F[]; rejected: Set<Rejection> } {
  const accepted: F[] = [];
  const rejected = new Set<Rejection>();
  for (const file of files) {
    if (!(SCREENSHOT_TYPES as readonly string[]).includes(file.type)) rejected.add('type');
    else if (file.size > SCREENSHOT_MAX_BYTES) rejected.add('size');
    else if (activeCount + accepted.length >= SCREENSHOT_LIMIT) rejected.add('limit');
    else accepted.push(file);
  }
  return { accepted, rejected };
}

/** The one line naming every reason some file was refused, or "". */
export function rejectionText(rejected: ReadonlySet<Rejection>, t: (key: DictionaryKey) => string): string {
  const parts: string[] = [];
  if (rejected.has('type')) parts.push(t('bugReport.attachmentWrongType'));
  if (rejected.has('size')) parts.push(t('bugReport.attachmentTooBig'));
  if (rejected.has('limit')) parts.push(t('bugReport.attachmentLimit').replace('{count}', String(SCREENSHOT_LIMIT)));
  return parts.join(' ');
}

/** A pasted or unnamed screenshot takes the numbered name ("Скриншот 2"); a named file keeps its own. */
export function screenshotName(name: string, position: number, t: (key: DictionaryKey) => string): string {
  return !name || name === 'image.png' || name === 'blob' ? formatTranslation(t('bugReport.screenshotName'), { n: position }) : name;
}

/** Whole bytes, whole kibibytes below 1 MiB, else mebibytes with one decimal, in the language's units. */
export function formatReportSize(bytes: number, language: string): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '—';
  const [value, unit, digits] = bytes < 1024 ? [Math.round(bytes), 'byte', 0] : bytes < 1024 * 1024 ? [Math.round(bytes / 1024), 'kilobyte', 0] : [bytes / (1024 * 1024), 'megabyte', 1];
  return formatNumber(value, language, { style: 'unit', unit, unitDisplay: 'short', minimumFractionDigits: digits, maximumFractionDigits: digits });
}

/** The server and sign-in a private-message report belongs to; it is sent only within it. */
export interface ReportSession {
  apiBase: string;
  token: string | null;
}

export const sameSession = (a: ReportSession, b: ReportSession) => a.apiBase === b.apiBase && a.token === b.token;

