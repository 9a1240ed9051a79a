// For tests: the manager's event subscription as the views use it, and a way to fire its events.
type Handler = (...args: unknown[]) => void;

export function eventsDouble() {
  const listeners = new Map<string, Set<Handler>>();
  return {
    on: (name: string, fn: Handler) => {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name)!.add(fn);
      return () => void listeners.get(name)!.delete(fn);
    },
    fire: (name: string, ...args: unknown[]) => listeners.get(name)?.forEach((fn) => fn(...args)),
  };
}
