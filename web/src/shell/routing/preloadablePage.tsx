// A page component loaded on demand that is drawn in the first render once its module has been
// loaded ahead. React's lazy suspends on its first render even when the module is already there,
// and the content of a boundary that showed its fallback is revealed only after a throttle of a
// few hundred milliseconds: a window drawn from a page loaded ahead would wait for nothing.
import { Suspense, lazy, type ComponentType } from 'react';

export interface PreloadablePage<P extends object> {
  /** The page: the loaded component itself once preload() has settled, else behind a boundary. */
  Page: ComponentType<P>;
  /** Loads the page's module; resolves once a render draws it without suspending. */
  preload(): Promise<void>;
}

export function preloadablePage<P extends object>(load: () => Promise<{ default: ComponentType<P> }>): PreloadablePage<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;

  const fetchPage = (): Promise<ComponentType<P>> => {
    pending ??= load().then(
      (module) => (loaded = module.default),
      (failure: unknown) => {
        // A failed load (a chunk not served) is tried again by the next preload.
        pending = null;
        throw failure;
      },
    );
    return pending;
  };
  const Lazy = lazy(() => fetchPage().then((component) => ({ default: component })));

  function Page(props: P) {
    const Loaded = loaded;
    if (Loaded) return <Loaded {...props} />;
    return (
      <Suspense fallback={null}>
        <Lazy {...props} />
      </Suspense>
    );
  }

  return { Page, preload: () => fetchPage().then(() => undefined) };
}
