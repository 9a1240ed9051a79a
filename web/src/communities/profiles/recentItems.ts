// The recent messages and calls of a direct conversation as the profile window lists them: five of
// each, newest first, deleted ones left out; and the texts of a row.
import { markupToPlainText } from '../../messaging/markup';
import { isCallEventSubtype } from '../../messaging/records';
import { getTranslations } from '../../shell/i18n';
import { isRecord } from '../../shell/core/isRecord';

export interface RecentItem {
  id: number;
  user_id: number | null;
  created_at: string;
  content: string;
  message_subtype: string | null;
  has_attachments: boolean;
}

export const RECENT_EACH = 5;

function readItem(raw: unknown): RecentItem | null {
  if (!isRecord(raw) || typeof raw.id !== 'number' || raw.is_deleted === true || raw.is_deleted === 1 || raw.deleted === true) return null;
  const files = Array.isArray(raw.files) ? raw.files.length : Array.isArray(raw.file_ids) ? raw.file_ids.length : Array.isArray(raw.attachments) ? raw.attachments.length : 0;
  return {
    id: raw.id,
    user_id: typeof raw.user_id === 'number' ? raw.user_id : null,
    created_at: typeof raw.created_at === 'string' ? raw.created_at : '',
    content: typeof raw.content === 'string' ? raw.content : '',
    message_subtype: typeof raw.message_subtype === 'string' ? raw.message_subtype : null,
    has_attachments: raw.has_attachments === true || files > 0,
  };
}

const isCall = (i: RecentItem) => isCallEventSubtype(i.message_subtype);
const newestFirst = (a: RecentItem, b: RecentItem) => (b.created_at > a.created_at ? 1 : b.created_at < a.created_at ? -1 : b.id - a.id);

export interface RecentLists {
  messages: RecentItem[];
  calls: RecentItem[];
}

/** Messages of a store or an answer split into the newest five messages and the newest five calls. */
export function splitRecent(raw: readonly unknown[]): RecentLists {
  const items = raw.map(readItem).filter((i): i is RecentItem => i !== null).sort(newestFirst);
  return { messages: items.filter((i) => !isCall(i)).slice(0, RECENT_EACH), calls: items.filter(isCall).slice(0, RECENT_EACH) };
}

/** The server's answer {messages, calls}, each cut to five. */
export function readActivityAnswer(answer: unknown): RecentLists {
  const a = isRecord(answer) ? answer : {};
  const pick = (v: unknown) => (Array.isArray(v) ? v : []).map(readItem).filter((i): i is RecentItem => i !== null).sort(newestFirst).slice(0, RECENT_EACH);
  return { messages: pick(a.messages), calls: pick(a.calls) };
}

export interface RecentTexts {
  you: string;
  attachment: string;
  message: string;
  callEnded: string;
  missed: string;
  noAnswer: string;
}

export function recentTexts(language: string): RecentTexts {
  const a = getTranslations(language).app;
  return { you: a.recentYou, attachment: a.attachmentPreview, message: a.message, callEnded: a.callEnded, missed: a.callPreviewMissed, noAnswer: a.callPreviewNoAnswer };
}

/** A call row's text: ended, else missed when "missed" and "the viewer wrote it" agree, else no answer. */
export function callText(item: RecentItem, viewerId: number | null, texts: RecentTexts): string {
  if (item.message_subtype === 'call_ended') return texts.callEnded;
  return (item.message_subtype === 'call_missed') === (viewerId !== null && item.user_id === viewerId) ? texts.missed : texts.noAnswer;
}

/** A message row's text in plain form, else the attachment or message word. */
export function messageText(item: RecentItem, texts: RecentTexts): string {
  const plain = item.content ? markupToPlainText(item.content).trim() : '';
  return plain || (item.has_attachments ? texts.attachment : texts.message);
}
