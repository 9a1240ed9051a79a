// Types of the objects the shells put on the page. Types only: importing this file loads nothing.

/** The script interface our desktop shell injects into every page of its own origin. */
export interface TuvimoInternals {
  readonly metadata?: {
    readonly currentWindow?: { readonly label?: string };
    readonly currentWebview?: { readonly label?: string };
  };
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

/** The Android shell's native object; every method may be missing. */
export type TuvimoAndroidBridge = Partial<Record<string, (...args: unknown[]) => unknown>>;

declare global {
  interface Window {
    __TUVIMO_INTERNALS__?: TuvimoInternals;
    /** The shell's global script object; our shell does not add it, but its presence still means "inside". */
    __TUVIMO__?: unknown;
    TuvimoBridge?: TuvimoAndroidBridge;
    TuvimoCalls?: TuvimoAndroidBridge;
    __tuvimoWindowInsets?: unknown;
  }
}

export {};
