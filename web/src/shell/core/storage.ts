// Guarded access to local and session storage: a failure reads as absent and a write is dropped.

type Area = 'localStorage' | 'sessionStorage';

function area(name: Area): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window[name];
  } catch {
    return null;
  }
}

function read(name: Area, key: string): string | null {
  try {
    return area(name)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes; answers false when storage is unavailable or full. */
function write(name: Area, key: string, value: string): boolean {
  try {
    const storage = area(name);
    if (!storage) return false;
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

function remove(name: Area, key: string): void {
  try {
    area(name)?.removeItem(key);
  } catch {
    // Nothing to do: the entry stays or never existed.
  }
}

export const localGet = (key: string) => read('localStorage', key);
export const localSet = (key: string, value: string) => write('localStorage', key, value);
export const localRemove = (key: string) => remove('localStorage', key);
export const sessionGet = (key: string) => read('sessionStorage', key);
export const sessionSet = (key: string, value: string) => write('sessionStorage', key, value);
export const sessionRemove = (key: string) => remove('sessionStorage', key);

/** Parses stored JSON; anything unreadable is null. */
export function localGetJson(key: string): unknown {
  const raw = localGet(key);
  if (raw === null) return null;
  try {
    return JSON.parse(raw);
  } catch {
    return null;
  }
}
