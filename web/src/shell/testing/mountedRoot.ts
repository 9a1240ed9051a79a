// A fresh container and React root for each test: created in the page before every test of the
// file or describe block that asks for it, unmounted and taken out after each one.
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface MountedRoot {
  /** The current test's container. */
  readonly container: HTMLDivElement;
  /** The current test's root; `remount()` replaces it. */
  readonly root: Root;
  /** Renders into the root inside act(). */
  render(node: ReactNode): void;
  /** Unmounts the root and starts a new one in the same container, as a page drawn again would. */
  remount(): void;
}

/**
 * Registers the hooks; call it once at the top of a file or describe block. Hooks registered
 * before it run their set-up before the mounting and, vitest running after-hooks in reverse, their
 * tear-down after the unmounting; hooks registered after it, the other way round.
 * `parent` says where the container goes (the page body unless told).
 */
export function mountedRoot(parent: () => HTMLElement = () => document.body): MountedRoot {
  let container: HTMLDivElement | null = null;
  let root: Root | null = null;
  const current = <T>(value: T | null): T => {
    if (value === null) throw new Error('mountedRoot is used outside a test');
    return value;
  };
  beforeEach(() => {
    container = document.createElement('div');
    parent().appendChild(container);
    root = createRoot(container);
  });
  afterEach(() => {
    const done = current(root);
    act(() => done.unmount());
    current(container).remove();
    root = null;
    container = null;
  });
  return {
    get container() {
      return current(container);
    },
    get root() {
      return current(root);
    },
    render(node) {
      const into = current(root);
      act(() => into.render(node));
    },
    remount() {
      act(() => current(root).unmount());
      root = createRoot(current(container));
    },
  };
}
