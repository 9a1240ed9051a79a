// End-to-end tests decide what a further language's module answers: a dictionary (after an
// optional delay) or a failure. Installed only on pages the tests mark.
import { overrideRemoteModule, type RemoteLanguage } from '../../shell/i18n';

declare global {
  interface Window {
    __tuvimoLanguage?: { provide(code: RemoteLanguage, dictionary: unknown, delayMs?: number): void; fail(code: RemoteLanguage): void };
  }
}

if (typeof window !== 'undefined' && (window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) {
  window.__tuvimoLanguage = {
    provide: (code, dictionary, delayMs = 0) =>
      overrideRemoteModule(code, () => new Promise((resolve) => setTimeout(() => resolve(dictionary), delayMs))),
    fail: (code) => overrideRemoteModule(code, () => Promise.reject(new Error(`No dictionary module for ${code}`))),
  };
}
