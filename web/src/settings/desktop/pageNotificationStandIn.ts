// For tests: the browser's Notification, recording what was shown, its permission settable.
import { vi } from 'vitest';

export class PageNotification {
  static permission = 'granted';
  static shown: Array<{ title: string; options: unknown }> = [];
  /** The notifications themselves, for their click. */
  static made: PageNotification[] = [];
  static requestPermission = vi.fn(async () => 'granted');
  onclick: (() => void) | null = null;
  constructor(
    readonly title: string,
    options: unknown,
  ) {
    PageNotification.shown.push({ title, options });
    PageNotification.made.push(this);
  }
  close() {}
}

/** A fresh stand-in as the page's Notification, granted, nothing shown yet. */
export function installPageNotification(): void {
  PageNotification.shown = [];
  PageNotification.made = [];
  PageNotification.permission = 'granted';
  vi.stubGlobal('Notification', PageNotification);
}
