// The cue that a protected conversation has a new frame, so an open protected chat reads it at
// once rather than at its next periodic refresh. The sender, once the server has acknowledged a
// message, sends a "typing-stop" for the conversation's channel: the server passes it on to the
// other readers, and it tells the server nothing the frame it just took did not. A reader's
// dispatcher hands every such frame of another user here.
import { getChatSocket, socketOpen } from '../openChat';

const listeners = new Map<number, Set<() => void>>();

/** Calls `listener` on each cue for the channel; answers the function that stops it. */
export function onProtectedFrameCue(channelId: number, listener: () => void): () => void {
  const set = listeners.get(channelId) ?? new Set();
  set.add(listener);
  listeners.set(channelId, set);
  return () => {
    set.delete(listener);
    if (set.size === 0 && listeners.get(channelId) === set) listeners.delete(channelId);
  };
}

/** Another reader of the channel may have sent a frame. */
export function protectedFrameCue(channelId: number): void {
  for (const listener of [...(listeners.get(channelId) ?? [])]) listener();
}

/** Tells the channel's other readers that this device's frame is on the server. */
export function announceProtectedFrame(channelId: number): void {
  if (socketOpen()) getChatSocket()?.send('typing-stop', { channel_id: channelId });
}
