// The bubble's shape and classes from what a message holds, and the message menu's copy entries.
import { isWebhookMessage, parseEmbedMessage } from '../embeds';
import type { ContextMenuItem } from '../../shell/contextMenu/types';
import { attachmentKind, isStickerMessage, type MessageRecord } from '../records';

export interface Radii {
  topLeft: number;
  topRight: number;
  bottomRight: number;
  bottomLeft: number;
  /** The CSS border-radius value: "12px" when all four are 12. */
  value: string;
}

export function bubbleRadii({ outgoing, consecutive, nextConsecutive, hasReply }: { outgoing: boolean; consecutive: boolean; nextConsecutive: boolean; hasReply: boolean }): Radii {
  const top = consecutive && !hasReply ? 4 : 12;
  const bottom = nextConsecutive && !hasReply ? 4 : 12;
  const r = outgoing
    ? { topLeft: 12, topRight: top, bottomRight: bottom, bottomLeft: 12 }
    : { topLeft: top, topRight: 12, bottomRight: 12, bottomLeft: bottom };
  const all12 = r.topLeft === 12 && r.topRight === 12 && r.bottomRight === 12 && r.bottomLeft === 12;
  return { ...r, value: all12 ? '12px' : `${r.topLeft}px ${r.topRight}px ${r.bottomRight}px ${r.bottomLeft}px` };
}

/**
 * The class that draws these radii (the style sheet has one per reachable shape), so a bubble
 * carries no inline style: elements of equal classes share their computed style.
 */
export const radiiClass = (r: Radii) => `bubble-r-${r.topLeft}-${r.topRight}-${r.bottomRight}-${r.bottomLeft}`;

export interface MessageParts {
  outgoing: boolean;
  inlineImages: NonNullable<MessageRecord['files']>;
  videos: NonNullable<MessageRecord['files']>;
  otherFiles: NonNullable<MessageRecord['files']>;
  kind: 'sticker' | 'embed' | 'media' | 'text';
}

export function messageParts(message: MessageRecord, viewerId: number | null, linkCards = 0): MessageParts {
  const files = Array.isArray(message.files) ? message.files.filter((f) => f && typeof f === 'object') : [];
  const webhook = isWebhookMessage(message);
  const inlineImages = files.filter((f) => typeof f.mime_type === 'string' && f.mime_type.startsWith('image/') && f.display_inline !== false);
  const videos = files.filter((f) => typeof f.mime_type === 'string' && f.mime_type.startsWith('video/'));
  const otherFiles = files.filter((f) => !inlineImages.includes(f) && !videos.includes(f));
  const content = typeof message.content === 'string' ? message.content : '';
  const kind = isStickerMessage(message)
    ? 'sticker'
    : parseEmbedMessage(content)
      ? 'embed'
      : files.length > 0 || linkCards > 0
        ? 'media'
        : 'text';
  return { outgoing: !webhook && viewerId !== null && message.user_id === viewerId, inlineImages, videos, otherFiles, kind };
}

export function bubbleClasses(parts: MessageParts, linkCards = 0): string[] {
  const out = [parts.outgoing ? 'bubble-out' : 'bubble-in'];
  if (parts.kind === 'sticker') out.push('message-sticker-only');
  else if (parts.kind === 'embed') out.push('message-embed-only');
  else if (parts.inlineImages.length === 1 && parts.videos.length === 0 && parts.otherFiles.length === 0) out.push('message-single-photo');
  else if (parts.kind === 'media') out.push('message-media-bubble');
  else out.push('message-text-bubble');
  if (linkCards > 0) out.push('message-link-card-bubble');
  return out;
}

export const fileKind = attachmentKind;

const COPY_ENTRIES = ['copy', 'copy-message-link', 'copy-channel-link', 'copy-id'];

/** Two or more copy entries of a message menu fold into one "copy-options" entry with a submenu. */
export function foldCopyEntries(entries: ContextMenuItem[], copyLabel: string, textLabel: string): ContextMenuItem[] {
  const copies = entries.filter((e) => COPY_ENTRIES.includes(e.id));
  if (copies.length < 2) return entries;
  const out: ContextMenuItem[] = [];
  for (const entry of entries) {
    if (!COPY_ENTRIES.includes(entry.id)) out.push(entry);
    else if (entry === copies[0])
      out.push({ id: 'copy-options', icon: 'clone', label: copyLabel, onClick: () => {}, submenu: copies.map((c) => (c.id === 'copy' ? { ...c, label: textLabel } : c)) });
  }
  return out;
}

