// The one-line notice a call leaves in its conversation: a missed call, a call with its length, a
// call nobody answered or one the called person declined, with the other person's name in bold and the time of day.
import { memo, type ReactNode } from 'react';
import { useTimeFormat } from '../shell/core/useTimeFormat';
import { useTranslation, type Dictionary } from '../shell/i18n';
import { formatTranslation } from '../shell/i18n/useTranslation';

export interface CallEventMessage {
  message_subtype?: string | null;
  user_id: number | null;
  display_name?: string | null;
  username?: string | null;
  email?: string | null;
  content?: string | null;
  created_at?: string | null;
}

type Texts = Dictionary['app'];

const LOCALES: Record<string, string> = { ru: 'ru-RU', uk: 'uk-UA', de: 'de-DE', fr: 'fr-FR', es: 'es-ES', zh: 'zh-CN', ja: 'ja-JP' };

export function callTimeOfDay(iso: string | null | undefined, language: string, format: string): string {
  const time = iso ? Date.parse(iso) : NaN;
  if (!Number.isFinite(time)) return '';
  return new Intl.DateTimeFormat(LOCALES[language] ?? 'en-US', { hour: '2-digit', minute: '2-digit', hour12: format === '12' }).format(time);
}

export function callDuration(content: string | null | undefined, app: Texts): string {
  const p = /^\s*\d+/.test(content ?? '') ? parseInt(content!, 10) : 0;
  if (p < 5) return app.callDurationFewSeconds;
  if (p < 60) return formatTranslation(app.callDurationSeconds, { n: p });
  const m = Math.floor(p / 60);
  const s = p % 60;
  if (m < 60) return formatTranslation(app.callDurationMinutesSeconds, { m, s });
  const h = Math.floor(m / 60);
  const r = m % 60;
  const hours = formatTranslation(app.callDurationHours, { h });
  return r === 0 ? hours : `${hours} ${formatTranslation(app.callDurationMinutesSeconds, { m: r, s })}`;
}

/** The line and its bold name; null for a message that is not a call event. */
export function callEventLine(message: CallEventMessage, currentUserId: number | null, app: Texts, dateTime: string): { text: string; name: string; missed: boolean } | null {
  const author = [message.display_name, message.username, message.email].find((v) => typeof v === 'string' && v !== '') ?? '';
  const mine = currentUserId !== null && currentUserId !== undefined && currentUserId === message.user_id;
  const content = message.content ?? '';
  const line = (key: string, name: string, extra: Record<string, unknown> = {}) => formatTranslation(key, { name, ...extra, dateTime });
  switch (message.message_subtype) {
    case 'call_missed':
      if (mine) return { text: line(app.callMissedNotificationLine, content), name: content, missed: true };
      return { text: author ? line(app.callUserDidNotAnswerNotificationLine, author) : line(app.callNoAnswerNotificationLine, ''), name: author, missed: true };
    case 'call_ended':
      return { text: formatTranslation(app.callCompletedNotificationLine, { name: author, duration: callDuration(content, app), dateTime }), name: author, missed: false };
    case 'call_no_answer': {
      const name = mine ? content : author;
      const key = name ? (mine ? app.callUserDidNotAnswerNotificationLine : app.callMissedNotificationLine) : app.callNoAnswerNotificationLine;
      return { text: line(key, name), name, missed: true };
    }
    case 'call_declined':
      // Written by the one who declined; the content is the caller's name.
      if (mine) return { text: line(app.callDeclinedNotificationLine, content), name: content, missed: true };
      return { text: author ? line(app.callUserDeclinedNotificationLine, author) : line(app.callNoAnswerNotificationLine, ''), name: author, missed: true };
    default:
      return null;
  }
}

/** The line with every occurrence of the name in bold. */
export function boldName(text: string, name: string): ReactNode[] {
  if (!name) return [text];
  const parts = text.split(name);
  const out: ReactNode[] = [];
  parts.forEach((part, i) => {
    if (i > 0) out.push(<strong key={i} style={{ color: 'var(--text-primary)' }}>{name}</strong>);
    if (part) out.push(part);
  });
  return out;
}

function Handset({ crossed }: { crossed: boolean }) {
  return (
    <svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" style={{ flexShrink: 0 }} aria-hidden="true">
      <path d="M22 16.9v3a2 2 0 0 1-2.2 2 19.8 19.8 0 0 1-8.6-3.1 19.5 19.5 0 0 1-6-6A19.8 19.8 0 0 1 2.1 4.2 2 2 0 0 1 4.1 2h3a2 2 0 0 1 2 1.7c.1 1 .4 1.9.7 2.8a2 2 0 0 1-.5 2.1L8 9.9a16 16 0 0 0 6 6l1.3-1.3a2 2 0 0 1 2.1-.4c.9.3 1.8.6 2.8.7a2 2 0 0 1 1.7 2z" />
      {crossed ? <line x1="2" y1="2" x2="22" y2="22" /> : null}
    </svg>
  );
}

function CallEventNotificationImpl({ message, currentUserId }: { message: CallEventMessage; currentUserId: number | null }) {
  const { t, language } = useTranslation();
  const format = useTimeFormat();
  const line = callEventLine(message, currentUserId, t.app, callTimeOfDay(message.created_at, language, format));
  if (!line) return null;
  return (
    <span className="call-event-notice" style={{ display: 'inline-flex', alignItems: 'center', gap: 5, borderRadius: 12, padding: '3px 10px' }}>
      <Handset crossed={line.missed} />
      <span>{boldName(line.text, line.name)}</span>
    </span>
  );
}

export const CallEventNotification = memo(CallEventNotificationImpl, (a, b) => a.message === b.message && a.currentUserId === b.currentUserId);
