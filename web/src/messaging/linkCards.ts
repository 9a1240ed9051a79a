// The page, invite and shared-channel links of a message, for the cards drawn below its text.
// The cards themselves belong to the guild layer, which registers them here; until it does, a
// message shows its links as text only.
import { createElement, useMemo, type ComponentType } from 'react';
import { parseShareLink, shareLinkKey, type ShareLink } from '../shell/links/shareLinks';

export interface MessageLinkCards {
  /** Page names: a slug, optionally "#" and its host. */
  pages: string[];
  /** Invite codes: a code, optionally "#" and its host, optionally "/" and a channel id. */
  invites: string[];
  /** Links to a channel of a guild by its page name. */
  channels: ShareLink[];
}

const TRAILING = /[),;!.]+$/;
const RUN = /[^\s/<>?"']+/y;
const PAGE = /^[a-z0-9_]{3,50}(?:#[a-z0-9_.:-]{1,253})?$/i;
const CODE = /^[a-z0-9_-]+(?:#[a-z0-9_.:-]{1,253})?$/i;

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** Every run after `marker` (up to white space, "/", "<", ">", "?" or a quote), decoded and trimmed. */
function runsAfter(text: string, marker: string, skip: (rest: string) => boolean): string[] {
  const found: string[] = [];
  for (let at = text.indexOf(marker); at !== -1; at = text.indexOf(marker, at + 1)) {
    const start = at + marker.length;
    if (skip(text.slice(start))) continue;
    // "#" and a host belong to the run too, so the run goes on past one "#".
    RUN.lastIndex = start;
    const match = RUN.exec(text);
    if (match) found.push(decoded(match[0]).replace(TRAILING, ''));
  }
  return found;
}

const addresses = (text: string) => [...text.matchAll(/https:\/\/[^\s<>"']+/g)].map((m) => m[0].replace(TRAILING, ''));

export function findMessageLinkCards(content: string): MessageLinkCards {
  const text = String(content ?? '');
  const pages = new Set<string>();
  const invites = new Set<string>();
  const channels = new Map<string, ShareLink>();
  for (const run of runsAfter(text, '#/', (rest) => rest.startsWith('invite/') || rest.startsWith('pack/'))) {
    const page = run.toLowerCase();
    if (PAGE.test(page)) pages.add(page);
  }
  for (const run of runsAfter(text, '#/invite/', () => false)) if (CODE.test(run)) invites.add(run);
  for (const address of addresses(text)) {
    const link = parseShareLink(address);
    if (!link) continue;
    if (link.type === 'slug' && link.channelId === undefined) pages.add(shareLinkKey(link));
    else if (link.type === 'code') invites.add(`${shareLinkKey(link)}${link.channelId !== undefined ? `/${link.channelId}` : ''}`);
    else if (!channels.has(address)) channels.set(address, link);
  }
  return { pages: [...pages], invites: [...invites], channels: [...channels.values()] };
}

export const hasLinkCards = (cards: MessageLinkCards) => cards.pages.length + cards.invites.length + cards.channels.length > 0;

let Cards: ComponentType<{ cards: MessageLinkCards }> | null = null;

export function registerMessageLinkCards(component: ComponentType<{ cards: MessageLinkCards }>): () => void {
  Cards = component;
  return () => {
    if (Cards === component) Cards = null;
  };
}

/** The cards of a message's links, when the guild layer draws them. */
export function MessageLinkCardsView({ content }: { content: string }) {
  const Drawn = Cards;
  // Read once per text: the message is drawn again whenever a neighbour arrives or leaves.
  const cards = useMemo(() => (Drawn && content ? findMessageLinkCards(content) : null), [Drawn, content]);
  return Drawn && cards && hasLinkCards(cards) ? createElement(Drawn, { cards }) : null;
}
