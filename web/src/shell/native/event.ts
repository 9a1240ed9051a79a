// Shell events: listen, once, emit and emitTo over "plugin:event|…".
import { invoke, transformCallback, unregisterCallback } from './core';

export type EventTarget = { kind: 'Any' } | { kind: 'WebviewWindow'; label: string };

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

export interface ListenOptions {
  /** A window label or a target; the default hears the event wherever it is sent. */
  target?: string | EventTarget;
}

function toTarget(target: string | EventTarget | undefined): EventTarget {
  if (typeof target === 'string') return { kind: 'WebviewWindow', label: target };
  return target ?? { kind: 'Any' };
}

export async function listen<T>(event: string, handler: EventCallback<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
  const handlerId = transformCallback<ShellEvent<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: toTarget(options.target), handler: handlerId });
  } catch (error) {
    unregisterCallback(handlerId);
    throw error;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    unregisterCallback(handlerId);
    // The window may already be gone; the shell forgets its listeners with it.
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
  };
}

export async function once<T>(event: string, handler: EventCallback<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | null = null;
  let fired = false;
  unlisten = await listen<T>(
    event,
    (received) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(received);
    },
    options,
  );
  if (fired) unlisten();
  return unlisten;
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>('plugin:event|emit', { event, payload: payload ?? null });
}

/** Sends an event to one window (by label) or to a target. */
export function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void> {
  return invoke<void>('plugin:event|emit_to', { target: toTarget(target), event, payload: payload ?? null });
}
