// The page side of the shell's command transport: invoke, callbacks and ordered channels.
// Only ever imported on demand, after the caller has checked that it runs inside the shell.
import type { TuvimoInternals } from '../bridge/shellGlobals';
import type { ChannelParcel } from './parcel';

export type InvokeArgs = Record<string, unknown> | unknown[] | ArrayBuffer | Uint8Array;

export const CHANNEL_PREFIX = '__CHANNEL__:';

function internals(): TuvimoInternals {
  const found = typeof window === 'undefined' ? undefined : window.__TUVIMO_INTERNALS__;
  if (!found) throw new Error('The shell script interface is not available');
  return found;
}

/** Calls a shell command or built-in service ("plugin:<service>|<command>"). Rejects with the error text. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return internals().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Registers a callback with the shell and answers its id. */
export function transformCallback<T = unknown>(callback: (payload: T) => void, once = false, parcels = false): number {
  return internals().transformCallback(callback as (payload: unknown) => void, once, parcels);
}

export function unregisterCallback(id: number): void {
  try {
    internals().unregisterCallback(id);
  } catch {
    // The page is going away; nothing is left to forget.
  }
}

type ChannelFrame<T> =
  | { index: number; message: T }
  | { index: number; parcel: ChannelParcel }
  | { index: number; end: true }
  | { index: number; lost: true };

export interface ChannelOptions {
  /** Large binary messages come unread, as a ChannelParcel, for a worker of the page to read (see parcel.ts). */
  parcels?: boolean;
}

/**
 * A channel handed to a command as an argument. The shell numbers its messages from 0; a message
 * that arrives early waits until every earlier one was delivered. The end mark carries the number
 * after the last message and closes the channel once everything before it was delivered. A
 * binary message that could not be read from the shell is skipped with a warning, so the ones
 * after it still arrive.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  onclose: (() => void) | null = null;

  private nextIndex = 0;
  private endIndex: number | null = null;
  private readonly pending = new Map<number, { message: T } | null>();
  private closed = false;

  constructor(onmessage?: (message: T) => void, options: ChannelOptions = {}) {
    this.onmessage = onmessage ?? (() => {});
    this.id = transformCallback<ChannelFrame<T>>((frame) => this.receive(frame), false, options.parcels === true);
  }

  get isClosed(): boolean {
    return this.closed;
  }

  private receive(frame: ChannelFrame<T>): void {
    if (this.closed || !frame || typeof frame.index !== 'number') return;
    if ('end' in frame && frame.end === true) {
      this.endIndex = frame.index;
    } else if (frame.index >= this.nextIndex && 'message' in frame) {
      this.pending.set(frame.index, { message: frame.message });
    } else if (frame.index >= this.nextIndex && 'parcel' in frame) {
      this.pending.set(frame.index, { message: frame.parcel as T });
    } else if (frame.index >= this.nextIndex && 'lost' in frame) {
      this.pending.set(frame.index, null);
    }
    this.drain();
  }

  private drain(): void {
    while (this.pending.has(this.nextIndex)) {
      const entry = this.pending.get(this.nextIndex);
      this.pending.delete(this.nextIndex);
      this.nextIndex += 1;
      if (!entry) {
        console.warn('[Channel] a binary message could not be read and was skipped');
        continue;
      }
      try {
        this.onmessage(entry.message);
      } catch (error) {
        console.error('[Channel] message handler failed:', error);
      }
    }
    if (this.endIndex !== null && this.nextIndex >= this.endIndex) this.close();
  }

  /** Stops delivery and forgets the callback; later frames are dropped. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.pending.clear();
    unregisterCallback(this.id);
    this.onclose?.();
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}

/** Bytes as the shell takes them: a JSON array of numbers 0 to 255. */
export function bytesToJson(bytes: Uint8Array | ArrayBuffer): number[] {
  return Array.from(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
}

/** Bytes as the shell answers them (a number array or an ArrayBuffer) as a Uint8Array. */
export function bytesFromJson(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value) && value.every((n) => Number.isInteger(n) && n >= 0 && n <= 255)) {
    return Uint8Array.from(value as number[]);
  }
  throw new Error('Expected bytes');
}
