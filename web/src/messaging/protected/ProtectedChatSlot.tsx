// The lock in a direct or group conversation's header, switching between the ordinary and the
// protected chat; shown when this host offers protected chats, or while the protected chat is open.
import { lazy, Suspense, useEffect, useState, type ReactNode } from 'react';
import { useDmEncryptionAvailability } from '../dmEncryptionAvailability';
import { surfaceText } from './surfaceTexts';

const ProtectedChat = lazy(() => import('./ProtectedChat'));

/** A direct conversation with its peer (`peerHost` when the peer lives on another host), or a group conversation (no peer). */
type Target = { channelId: number; userId: number | null; userName: string; peerHost?: string };
export type ProtectedChatSlot = { open: boolean; offered: boolean; toggle: () => void; surface: ReactNode };

export function useProtectedChat(direct: Target | null, ownName: string): ProtectedChatSlot {
  const availability = useDmEncryptionAvailability();
  const [openFor, setOpenFor] = useState<number | null>(null);
  const channelId = direct?.channelId ?? null;
  useEffect(() => {
    if (openFor !== null && openFor !== channelId) setOpenFor(null);
  }, [channelId, openFor]);
  const open = direct !== null && openFor === direct.channelId;
  return {
    open,
    offered: direct !== null && (availability === 'available' || open),
    toggle: () => setOpenFor(open ? null : channelId),
    surface: open ? (
      <Suspense fallback={null}>
        <ProtectedChat channelId={direct.channelId} peerUserId={direct.userId} peerName={direct.userName} ownName={ownName}
          federated={!!direct.peerHost} />
      </Suspense>
    ) : null,
  };
}

export function ProtectedChatToggle({ chat }: { chat: ProtectedChatSlot }) {
  if (!chat.offered) return null;
  const label = chat.open ? surfaceText.close() : surfaceText.open();
  return (
    <button type="button" className="chat-open__protected-toggle" data-testid="protected-toggle" aria-pressed={chat.open}
      title={label} aria-label={label} onClick={chat.toggle}>
      {chat.open ? '🔓' : '🔒'}
    </button>
  );
}
