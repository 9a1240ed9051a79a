// A scriptable stand-in for the shell's injected script interface, for unit tests.
import type { TuvimoInternals } from '../bridge/shellGlobals';

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handle(cmd: string, handler: FakeHandler): void;
  /** Calls a registered callback the way the shell does. */
  callback(id: number, payload: unknown): void;
  /** Whether the callback asked for large binary messages as unread parcels. */
  takesParcels(id: number): boolean;
  /** Delivers an event to every page listener of that name. */
  emitEvent(event: string, payload: unknown): void;
  remove(): void;
}

export function installFakeShell(label = 'main'): FakeShell {
  const callbacks = new Map<number, { fn: (payload: unknown) => void; once: boolean; parcels: boolean }>();
  const handlers = new Map<string, FakeHandler>();
  const listeners: { event: string; eventId: number; handler: number }[] = [];
  let nextId = 1;
  let nextEventId = 1;
  const calls: FakeShell['calls'] = [];

  handlers.set('plugin:event|listen', (args) => {
    const eventId = nextEventId++;
    listeners.push({ event: String(args.event), eventId, handler: Number(args.handler) });
    return eventId;
  });
  handlers.set('plugin:event|unlisten', (args) => {
    const at = listeners.findIndex((l) => l.eventId === args.eventId);
    if (at >= 0) listeners.splice(at, 1);
    return null;
  });

  const shell: FakeShell = {
    calls,
    handle: (cmd, handler) => void handlers.set(cmd, handler),
    callback(id, payload) {
      const entry = callbacks.get(id);
      if (!entry) return;
      if (entry.once) callbacks.delete(id);
      entry.fn(payload);
    },
    takesParcels: (id) => callbacks.get(id)?.parcels === true,
    emitEvent(event, payload) {
      for (const l of listeners.filter((x) => x.event === event)) shell.callback(l.handler, { event, id: l.eventId, payload });
    },
    remove() {
      delete window.__TUVIMO_INTERNALS__;
    },
  };

  const internals: TuvimoInternals = {
    metadata: { currentWindow: { label }, currentWebview: { label } },
    invoke(cmd, args) {
      const plain = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
      calls.push({ cmd, args: plain });
      const handler = handlers.get(cmd);
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(plain));
      } catch (error) {
        return Promise.reject(error instanceof Error ? error.message : error);
      }
    },
    transformCallback(fn, once = false, parcels = false) {
      const id = nextId++;
      callbacks.set(id, { fn, once, parcels });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
  window.__TUVIMO_INTERNALS__ = internals;
  return shell;
}
