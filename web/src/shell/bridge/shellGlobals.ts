// Types of the objects the shells put on the page. Types only: importing this file loads nothing.

/** The script interface our desktop shell injects into every page of its own origin. */
export interface TuvimoInternals {
  readonly metadata?: {
    readonly currentWindow?: { readonly label?: string };
    readonly currentWebview?: { readonly label?: string };
    /** Test builds' unattended runs: how the page answers its own questions. */
    readonly unattendedDialogs?: 'accept' | 'dismiss' | null;
  };
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  /** `parcels`: the callback's large binary messages come unread, as {index, parcel: {url, doc}}. */
  transformCallback(fn: (payload: unknown) => void, once?: boolean, parcels?: boolean): number;
  unregisterCallback(id: number): void;
  /** The window's label; in the shell's spare window, once the shell has made it a window. */
  awaitWindow?(): Promise<string>;
}

/** Our desktop shell's hand-over of outside addresses that a page's links or window.open would open. */
export interface TuvimoOutsideAddresses {
  /** The page's question before an outside address opens; without one nothing opens. */
  setHandler(handler: ((address: string) => unknown) | null): void;
  /** Opens an address the user has agreed to, past the question. */
  openConfirmed(address: string): void;
}

/** The Android shell's native object; every method may be missing. */
export type TuvimoAndroidBridge = Partial<Record<string, (...args: unknown[]) => unknown>>;

declare global {
  interface Window {
    __TUVIMO_INTERNALS__?: TuvimoInternals;
    __TUVIMO_OUTSIDE_ADDRESSES__?: TuvimoOutsideAddresses;
    /** The shell's global script object; our shell does not add it, but its presence still means "inside". */
    __TUVIMO__?: unknown;
    TuvimoBridge?: TuvimoAndroidBridge;
    TuvimoCalls?: TuvimoAndroidBridge;
    __tuvimoWindowInsets?: unknown;
  }
}

export {};
