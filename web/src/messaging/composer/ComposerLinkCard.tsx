// The compact card above the composer's input that previews the first link of the text the way
// the message will show it: a GIF plays, an image shows, another page shows its title and picture.
import { useEffect, useState } from 'react';
import { getLinkPreview } from '../../shell/api/snapshotCache';
import { readLinkPreview, type LinkPreview } from '../records';
import { GifPlayer } from '../render/ChatMarkdownRenderer';
import { classifyLink, safeMediaAddress } from '../render/links';

/** Waits this long after the address last changed before asking the server about it. */
export const LINK_CARD_DELAY_MS = 400;

/** The first http or https address of a text, with trailing punctuation removed. */
export function firstAddress(text: string): string | null {
  const match = /https?:\/\/[^\s<>]+/i.exec(text ?? '');
  if (!match) return null;
  const address = match[0].replace(/[),.!?;]+$/, '');
  return /^https?:\/\/[^/?#\s]/i.test(address) ? address : null;
}

export type LinkCardKind = 'gif' | 'image' | 'page';

/** What the card shows for an address; null for links the message renderer does not preview. */
export function linkCardKind(address: string | null): LinkCardKind | null {
  if (!address) return null;
  const kind = classifyLink(address);
  if (kind === 'gif') return 'gif';
  if (kind === 'image') return safeMediaAddress(address) ? 'image' : null;
  return kind === 'external' ? 'page' : null;
}

const hasContent = (p: LinkPreview | null): p is LinkPreview => !!p && !!(p.title || p.description || p.image);

export function ComposerLinkCard({ text }: { text: string }) {
  const address = firstAddress(text);
  const kind = linkCardKind(address);
  const [settled, setSettled] = useState<string | null>(null);
  const [preview, setPreview] = useState<{ address: string; data: LinkPreview | null } | null>(null);

  useEffect(() => {
    if (!address || !kind) return setSettled(null);
    const timer = setTimeout(() => setSettled(address), LINK_CARD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [address, kind]);

  useEffect(() => {
    if (!settled || linkCardKind(settled) !== 'page') return;
    let live = true;
    getLinkPreview(settled).then(
      (raw) => live && setPreview({ address: settled, data: readLinkPreview(raw) }),
      () => live && setPreview({ address: settled, data: null }),
    );
    return () => {
      live = false;
    };
  }, [settled]);

  if (!settled || settled !== address || !kind) return null;
  if (kind === 'gif') {
    return (
      <div className="composer-link-card" data-kind="gif">
        <GifPlayer address={settled} compact />
      </div>
    );
  }
  if (kind === 'image') {
    return (
      <div className="composer-link-card" data-kind="image">
        <img className="composer-link-card__image" src={safeMediaAddress(settled)!} alt="" loading="lazy" />
        <span className="composer-link-card__address">{settled}</span>
      </div>
    );
  }
  const data = preview?.address === settled ? preview.data : null;
  if (!hasContent(data)) return null;
  const image = safeMediaAddress(data.image);
  return (
    <div className="composer-link-card" data-kind="page">
      {image && <img className="composer-link-card__image" src={image} alt="" loading="lazy" />}
      <span className="composer-link-card__text">
        {data.title && <strong className="composer-link-card__title">{data.title}</strong>}
        {data.description && <span className="composer-link-card__description">{data.description}</span>}
        <span className="composer-link-card__address">{settled}</span>
      </span>
    </div>
  );
}
