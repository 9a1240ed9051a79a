// The notification policy, free of any delivery: whether a live message, a public post or its
// sound goes out, and the texts a notice shows. Each rule is a plain function of what the caller
// read, so the decision tables test it without a shell or a browser.
import { markupToPlainText } from '../../messaging/markup';
import { formatTranslation, getTranslations } from '../../shell/i18n';

export const BODY_LENGTH = 100;

/** A live message raises a notice unless it is one's own or in view, and only as its level allows. */
export function messageWanted(m: { own: boolean; open: boolean; level: string; mentioned: boolean }): boolean {
  if (m.own || m.open) return false;
  return m.level === 'all' || (m.level === 'mentions' && m.mentioned);
}

/** The delivery's own gate: nothing under do-not-disturb, with notices off, or in view while "only when minimized" holds. */
export function deliveryAllowed(g: { open: boolean; doNotDisturb: boolean; enabled: boolean; onlyWhenMinimized: boolean; visible: boolean }): boolean {
  if (g.open || g.doNotDisturb || !g.enabled) return false;
  return !(g.onlyWhenMinimized && g.visible);
}

/** A notice's sound plays for what is not in view, without the Android call bridge (it rings itself), with sound on and no do-not-disturb. */
export function soundWanted(s: { open: boolean; androidCallBridge: boolean; sound: boolean; doNotDisturb: boolean }): boolean {
  return !s.open && !s.androidCallBridge && s.sound && !s.doNotDisturb;
}

/** A public post notifies when the subscription has its notifications on, the post has a title and a body, and the public is not in view. */
export function publicPostWanted(p: { notificationsEnabled: boolean; title: unknown; body: unknown; open: boolean }): boolean {
  return p.notificationsEnabled && typeof p.title === 'string' && typeof p.body === 'string' && !p.open;
}

/** "New message in #channel" when the channel's name is known, else "New message". */
export function messageTitle(channelName: string | null | undefined): string {
  const t = getTranslations();
  return channelName ? formatTranslation(t.app.notificationNewMessageIn, { channel: channelName }) : t.app.notificationNewMessage;
}

/** "<sender>: " and the first 100 UTF-16 units of the text, "..." after a longer one. */
export function messageBody(sender: string, text: string): string {
  return `${sender}: ${text.slice(0, BODY_LENGTH)}${text.length > BODY_LENGTH ? '...' : ''}`;
}

const STICKER_LINK = /https?:\/\/[^\s/?#]+\/api\/expressions\/sticker\/\d+\/image(?:\?\S*)?/gi;
const EMOJI_LINK = /https?:\/\/[^\s/?#]+\/api\/expressions\/emoji\/\d+\/image(?:\?\S*)?/gi;
const CUSTOM_EMOJI = /<a?:[A-Za-z0-9_~-]+:\d+>/g;

/** Custom emoji and sticker links as words. */
export function replaceExpressionTokens(text: string): string {
  const packs = getTranslations().emoji.packs;
  return text.replace(STICKER_LINK, packs.tabStickers).replace(EMOJI_LINK, packs.tabEmoji).replace(CUSTOM_EMOJI, packs.tabEmoji);
}

/** The shown text of a message: its plain text, else its attachments, else "New message". */
export function notificationText(content: string, fallback: string): string {
  const plain = replaceExpressionTokens(markupToPlainText(content)).trim();
  if (plain) return plain;
  if (content.trim()) return content.trim();
  return fallback || getTranslations().app.notificationNewMessage;
}

