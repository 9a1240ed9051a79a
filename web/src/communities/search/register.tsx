// Plugs the searches in: the global search as a modal over the signed-in client, opened from its
// buttons in the signed-in header and beside the chat list, and the conversation search as a
// popover of the conversation header's button. Picked results open through the chat view's openers.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { Icon } from '../../shell/kit';
import { registerSignedInFeatures } from '../../shell/signedIn/features';
import { openDirectChat } from '../../messaging/chatCounts';
import { openChannel } from '../../messaging/channelJump';
import { registerSearchView, type ConversationSearchProps } from '../../messaging/searchView';
import { enterDirectMessages, selectGuild } from '../guildSelection';
import { openPublic } from '../publics/publicStore';
import { openPublicAtPost } from '../publics/postJump';
import { ContextSearch } from './ContextSearch';
import { GlobalSearch } from './GlobalSearch';
import type { FileLink, MessageTarget } from './searchModel';

// ---------------------------------------------------------------------------------------------
// Whether the global search is open

let open = false;
const listeners = new Set<() => void>();
function setOpen(next: boolean): void {
  if (open === next) return;
  open = next;
  for (const l of listeners) l();
}
export const openGlobalSearch = () => setOpen(true);
export const closeGlobalSearch = () => setOpen(false);
const useOpen = () =>
  useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => open,
  );

// ---------------------------------------------------------------------------------------------
// Opening what was picked

const asId = (v: number | string) => {
  const n = Number(v);
  return Number.isSafeInteger(n) && n > 0 ? n : null;
};

export function openSearchUser(userId: number | string): void {
  const id = asId(userId);
  if (id === null) return;
  enterDirectMessages();
  void openDirectChat(id);
}

export function openSearchPublic(publicId: number | string): void {
  const id = asId(publicId);
  if (id === null) return;
  enterDirectMessages();
  openPublic(id);
}

export function openSearchGuild(guildId: number | string): void {
  const id = asId(guildId);
  if (id !== null) selectGuild(id);
}

/** A guild channel opens in its guild; a channel without a guild is a direct chat. */
export function openSearchChannel(guildId: number | null | undefined, channelId: number, messageId?: number): void {
  if (guildId) selectGuild(guildId);
  else enterDirectMessages();
  void openChannel(channelId, messageId);
}

/** A public's post opens the public scrolled to that post. */
function openSearchPost(publicId: number, postId: number): void {
  const id = asId(publicId);
  const post = asId(postId);
  if (id === null) return;
  if (post === null) return openSearchPublic(id);
  enterDirectMessages();
  void openPublicAtPost(id, post);
}

export function openSearchMessage(target: MessageTarget): void {
  if ('publicId' in target) openSearchPost(target.publicId, target.messageId);
  else openSearchChannel(target.guildId, target.channelId, target.messageId);
}

export function openSearchFile(_file: unknown, link: FileLink): void {
  if ('publicId' in link) openSearchPost(link.publicId, link.publicMessageId);
  else openSearchChannel(link.guildId, link.channelId, link.messageId);
}

// ---------------------------------------------------------------------------------------------
// The parts

function GlobalSearchLayer() {
  const isOpen = useOpen();
  return (
    <GlobalSearch
      isOpen={isOpen}
      onClose={closeGlobalSearch}
      onSelectUser={openSearchUser}
      onSelectPublic={openSearchPublic}
      onSelectGuild={openSearchGuild}
      onSelectChannel={(guildId, channelId) => openSearchChannel(guildId, channelId)}
      onSelectMessage={openSearchMessage}
      onSelectFile={openSearchFile}
    />
  );
}

function GlobalSearchButton() {
  const t = useDictionaryText();
  return (
    <button type="button" className="search-button" data-testid="global-search-button" aria-label={t('app.search')} title={t('app.search')} onClick={openGlobalSearch}>
      <Icon name="search" size={18} />
    </button>
  );
}

/** The header's button and its popover; a click outside closes it. */
export function ContextSearchButton(props: ConversationSearchProps) {
  const t = useDictionaryText();
  const [shown, setShown] = useState(false);
  const box = useRef<HTMLDivElement | null>(null);
  const key = `${props.guildId ?? ''}:${props.channelId ?? ''}:${props.publicId ?? ''}`;
  useEffect(() => setShown(false), [key]);
  useEffect(() => {
    if (!shown) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && e.target instanceof Node && !box.current.contains(e.target)) setShown(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [shown]);
  return (
    <div className="context-search-anchor" ref={box}>
      <button
        type="button"
        className="search-button"
        data-testid="context-search-button"
        aria-label={t('app.searchInContext')}
        title={t('app.searchInContext')}
        aria-expanded={shown}
        onClick={() => setShown((v) => !v)}
      >
        <Icon name="search" size={18} />
      </button>
      {shown && (
        <div className="context-search-popover" role="dialog" aria-label={t('app.searchInContext')}>
          <ContextSearch
            guildId={props.guildId}
            channelId={props.channelId}
            publicId={props.publicId}
            onClose={() => setShown(false)}
            onSelectMessage={openSearchMessage}
            onSelectFile={openSearchFile}
          />
        </div>
      )}
    </div>
  );
}

export function registerSearch(): void {
  registerSignedInFeatures({ overlays: [GlobalSearchLayer], headerActions: [GlobalSearchButton] });
  registerSearchView({ GlobalButton: GlobalSearchButton, ContextButton: ContextSearchButton });
}
