// Which video elements show which track, and how large: the call manager asks the media server for
// a camera's layer by the largest visible element that shows it (2 high, 1 medium, 0 low).

export type DisplayLevel = 0 | 1 | 2;

interface Shown {
  track: MediaStreamTrack;
  level: DisplayLevel;
  zoom: number;
  intersecting: boolean;
  cleanup: () => void;
}

/** The level for an element of that size: the smaller side × pixel ratio (at most 1.5) × zoom. */
export function displayLevelFor(width: number, height: number, pixelRatio: number, zoom = 1): DisplayLevel {
  const m = Math.min(width, height) * Math.min(1.5, pixelRatio > 0 ? pixelRatio : 1) * (zoom > 0 ? zoom : 1);
  return m > 400 ? 2 : m > 180 ? 1 : 0;
}

class Registry {
  private elements = new Map<HTMLVideoElement, Shown>();
  private subscribers = new Map<MediaStreamTrack, { fn: (level: DisplayLevel) => void; last: DisplayLevel }>();
  private docListening = false;

  private evaluate(element: HTMLVideoElement, shown: Shown): void {
    const visible =
      shown.intersecting &&
      (typeof document === 'undefined' || document.visibilityState !== 'hidden') &&
      getComputedStyle(element).visibility !== 'hidden' &&
      !!(element.srcObject as MediaStream | null)?.getVideoTracks().length;
    const rect = element.getBoundingClientRect();
    shown.level = visible ? displayLevelFor(rect.width, rect.height, window.devicePixelRatio || 1, shown.zoom) : 0;
  }

  levelOf(track: MediaStreamTrack): DisplayLevel {
    let best: DisplayLevel = 0;
    for (const shown of this.elements.values()) if (shown.track === track && shown.level > best) best = shown.level;
    return best;
  }

  private notify(track: MediaStreamTrack): void {
    const sub = this.subscribers.get(track);
    if (!sub) return;
    const level = this.levelOf(track);
    if (level === sub.last) return;
    sub.last = level;
    sub.fn(level);
  }

  private refresh(element: HTMLVideoElement): void {
    const shown = this.elements.get(element);
    if (!shown) return;
    this.evaluate(element, shown);
    this.notify(shown.track);
  }

  private refreshAll = () => {
    for (const element of [...this.elements.keys()]) this.refresh(element);
  };

  /** An element shows a track; answers the function that removes it. Showing another track replaces the old. */
  register(element: HTMLVideoElement, track: MediaStreamTrack, zoom = 1): () => void {
    const old = this.elements.get(element);
    if (old) {
      if (old.track === track) {
        this.setZoom(element, zoom);
        return () => this.unregister(element, track);
      }
      this.unregister(element, old.track);
    }
    if (!this.docListening && typeof document !== 'undefined') {
      this.docListening = true;
      document.addEventListener('visibilitychange', this.refreshAll);
      window.addEventListener('tuvimo:pip', this.refreshAll);
    }
    const refresh = () => this.refresh(element);
    const resize = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(refresh) : null;
    resize?.observe(element);
    const shown: Shown = { track, level: 0, zoom, intersecting: true, cleanup: () => {} };
    const intersection =
      typeof IntersectionObserver !== 'undefined'
        ? new IntersectionObserver((entries) => {
            for (const e of entries) shown.intersecting = e.isIntersecting;
            refresh();
          })
        : null;
    intersection?.observe(element);
    element.addEventListener('loadedmetadata', refresh);
    element.addEventListener('resize', refresh);
    shown.cleanup = () => {
      resize?.disconnect();
      intersection?.disconnect();
      element.removeEventListener('loadedmetadata', refresh);
      element.removeEventListener('resize', refresh);
    };
    this.elements.set(element, shown);
    this.refresh(element);
    return () => this.unregister(element, track);
  }

  private unregister(element: HTMLVideoElement, track: MediaStreamTrack): void {
    const shown = this.elements.get(element);
    if (!shown || shown.track !== track) return;
    shown.cleanup();
    this.elements.delete(element);
    this.notify(track);
  }

  setZoom(element: HTMLVideoElement, zoom: number): void {
    const shown = this.elements.get(element);
    if (!shown || shown.zoom === zoom) return;
    shown.zoom = zoom;
    this.refresh(element);
  }

  /** One subscriber per track, called at once and then on every change of the track's level. */
  subscribe(track: MediaStreamTrack, fn: (level: DisplayLevel) => void): () => void {
    const level = this.levelOf(track);
    const entry = { fn, last: level };
    this.subscribers.set(track, entry);
    fn(level);
    return () => {
      if (this.subscribers.get(track) === entry) this.subscribers.delete(track);
    };
  }
}

export const VideoDisplayRegistry = new Registry();
export type VideoDisplayRegistryType = Registry;
