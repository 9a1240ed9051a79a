// A deterministic stand-in for a scrolling element: settable viewport and content heights, the
// browser's clamping of scrollTop, scroll events delivered at the next frame, and a frame clock.
import { observeElementOffset } from './domBindings';
import { ListVirtualizer, type VirtualizerOptions } from './ListVirtualizer';

export class FakeWindow {
  now = 0;
  private nextId = 1;
  private frames = new Map<number, FrameRequestCallback>();
  readonly performance = { now: () => this.now };
  beforeFrame: Array<() => void> = [];

  requestAnimationFrame(cb: FrameRequestCallback): number {
    const id = this.nextId++;
    this.frames.set(id, cb);
    return id;
  }

  cancelAnimationFrame(id: number): void {
    this.frames.delete(id);
  }

  /** Delivers pending scroll events, then runs this frame's callbacks; 16 ms pass. */
  frame(): void {
    this.now += 16;
    for (const step of this.beforeFrame) step();
    const due = [...this.frames.values()];
    this.frames.clear();
    for (const cb of due) cb(this.now);
  }
}

export class FakeScroller {
  clientHeight = 600;
  clientWidth = 320;
  /** Height of the scrolled content; by default the list's total size plus its margin. */
  content: () => number = () => 0;
  private top = 0;
  private listeners = new Map<string, Set<EventListener>>();
  private eventPending = false;
  readonly style = new FakeStyle();
  readonly ownerDocument: { defaultView: FakeWindow };
  isConnected = true;
  writes: number[] = [];

  constructor(readonly win: FakeWindow) {
    this.ownerDocument = { defaultView: win };
    win.beforeFrame.push(() => this.deliver());
  }

  get scrollHeight(): number {
    return Math.max(this.content(), this.clientHeight);
  }

  get scrollWidth(): number {
    return this.clientWidth;
  }

  get scrollTop(): number {
    return this.top;
  }

  set scrollTop(value: number) {
    const clamped = Math.max(0, Math.min(value, this.scrollHeight - this.clientHeight));
    if (clamped !== this.top) this.eventPending = true;
    this.top = clamped;
  }

  scrollLeft = 0;

  scrollTo(options: { top?: number }): void {
    if (options.top === undefined) return;
    this.writes.push(options.top);
    this.scrollTop = options.top;
  }

  /** The user (or the browser) moves the content, as a wheel or a finger would. */
  userScroll(to: number): void {
    this.scrollTop = to;
    this.eventPending = true;
  }

  deliver(): void {
    if (!this.eventPending) return;
    this.eventPending = false;
    this.dispatch('scroll');
  }

  dispatch(type: string): void {
    for (const listener of [...(this.listeners.get(type) ?? [])]) listener(new Event(type));
  }

  addEventListener(type: string, listener: EventListener): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }

  removeEventListener(type: string, listener: EventListener): void {
    this.listeners.get(type)?.delete(listener);
  }
}

class FakeStyle {
  private values = new Map<string, [string, string]>();
  getPropertyValue(name: string): string {
    return this.values.get(name)?.[0] ?? '';
  }
  getPropertyPriority(name: string): string {
    return this.values.get(name)?.[1] ?? '';
  }
  setProperty(name: string, value: string, priority = ''): void {
    this.values.set(name, [value, priority]);
  }
  removeProperty(name: string): void {
    this.values.delete(name);
  }
}

export interface Harness {
  win: FakeWindow;
  el: FakeScroller;
  v: ListVirtualizer<Element, Element>;
  sizes: number[];
  /** Runs frames (and the update step after every change) until nothing is pending or n frames passed. */
  frames: (n?: number) => void;
  /** The update step a render would run. */
  render: (options?: Partial<VirtualizerOptions<Element, Element>>) => void;
  /** Where row `index` sits on screen: its start less the offset. */
  onScreen: (index: number) => number;
}

export function createHarness(options: Partial<VirtualizerOptions<Element, Element>> & { sizes: number[]; keys?: Array<string | number> }): Harness {
  const win = new FakeWindow();
  const el = new FakeScroller(win);
  const { sizes, keys, ...rest } = options;
  let dirty = false;
  let current: VirtualizerOptions<Element, Element>;
  const build = (extra: Partial<VirtualizerOptions<Element, Element>> = {}): VirtualizerOptions<Element, Element> => ({
    count: h.sizes.length,
    estimateSize: (i) => h.sizes[i],
    getItemKey: keys ? (i) => h.keys![i] : (i) => i,
    getScrollElement: () => el as unknown as Element,
    scrollMargin: 0,
    observeElementRect: (_inst, cb) => cb({ width: el.clientWidth, height: el.clientHeight }),
    observeElementOffset,
    onChange: () => {
      dirty = true;
    },
    ...rest,
    ...extra,
  });
  const h = {
    win,
    el,
    sizes,
    keys,
    v: null as unknown as ListVirtualizer<Element, Element>,
    frames(n = 30) {
      for (let i = 0; i < n; i++) {
        win.frame();
        if (dirty) {
          dirty = false;
          h.v._willUpdate();
        }
      }
    },
    render(extra?: Partial<VirtualizerOptions<Element, Element>>) {
      current = { ...current, ...build(extra) };
      h.v.setOptions(current);
      h.v._willUpdate();
      dirty = false;
    },
    onScreen(index: number) {
      return h.v.getMeasurements().startOf(index) - h.v.getScrollOffset();
    },
  } as Harness & { keys?: Array<string | number> };
  current = build();
  h.v = new ListVirtualizer<Element, Element>(current);
  el.content = () => h.v.getTotalSize() + (h.v.options.scrollMargin ?? 0);
  h.v._willUpdate();
  return h;
}
