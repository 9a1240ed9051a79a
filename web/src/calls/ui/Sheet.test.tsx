import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { InWindowFullscreen } from './fullscreen';
import { Sheet } from './Sheet';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const offset = () => document.documentElement.style.getPropertyValue('--fs-controls-offset');
const sheetOf = (kind: string) => document.querySelector<HTMLElement>(`.call-sheet--${kind}`)!;
/** Places an element's box: the sheet ends at 800 px, the controls start where given. */
function place(el: Element, top: number, bottom: number) {
  vi.spyOn(el, 'getBoundingClientRect').mockReturnValue({ top, bottom, left: 0, right: 400, width: 400, height: bottom - top, x: 0, y: top, toJSON: () => ({}) } as DOMRect);
}

let root: Root;
let host: HTMLElement;
beforeEach(() => {
  vi.stubGlobal('matchMedia', () => ({ matches: true, addEventListener() {}, removeEventListener() {} }));
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => InWindowFullscreen.leave());
  act(() => root.unmount());
  host.remove();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function render(sheets: { kind: 'voice' | 'call'; collapsed: boolean; controlsTop?: number }[], onCollapse = vi.fn()) {
  act(() =>
    root.render(
      <>
        {sheets.map((s) => (
          <Sheet key={s.kind} kind={s.kind} label={s.kind} collapsed={s.collapsed} onCollapse={onCollapse}>
            <div className="voice-channel-controls call-controls" data-top={s.controlsTop ?? ''} />
          </Sheet>
        ))}
      </>,
    ),
  );
  for (const s of sheets) {
    const el = sheetOf(s.kind);
    place(el, 0, 800);
    place(el.querySelector('.voice-channel-controls')!, s.controlsTop ?? 800, 800);
  }
  return onCollapse;
}

describe('a call sheet while a tile fills the window', () => {
  it('takes the window with an exit button instead of its handle; the button leaves the fullscreen', () => {
    render([{ kind: 'call', collapsed: false }]);
    expect(document.querySelector('.call-sheet__exit-fullscreen')).toBeNull();
    act(() => InWindowFullscreen.enter(document.createElement('div')));
    const sheet = sheetOf('call');
    expect(sheet.classList.contains('is-media-fullscreen')).toBe(true);
    expect(sheet.style.top).toBe('0px');
    expect(sheet.querySelector<HTMLButtonElement>('.call-sheet__handle')!.hidden).toBe(true);
    const exit = sheet.querySelector<HTMLButtonElement>('.call-sheet__exit-fullscreen')!;
    expect(exit.getAttribute('aria-label')).toBe('Выйти из полноэкранного режима');
    act(() => exit.click());
    expect(InWindowFullscreen.get().active).toBe(false);
    expect(sheet.classList.contains('is-media-fullscreen')).toBe(false);
  });

  it.each([
    ['the call sheet, when open', [{ kind: 'call', collapsed: false, controlsTop: 700 }, { kind: 'voice', collapsed: false, controlsTop: 650 }], '100px'],
    ['the voice sheet, when the call sheet is collapsed', [{ kind: 'call', collapsed: true, controlsTop: 700 }, { kind: 'voice', collapsed: false, controlsTop: 650 }], '150px'],
    ['the voice sheet, when it is the only one', [{ kind: 'voice', collapsed: false, controlsTop: 720 }], '80px'],
  ] as const)('keeps --fs-controls-offset from %s, and removes it when the fullscreen ends', (_name, sheets, expected) => {
    render(sheets.map((s) => ({ ...s })));
    expect(offset()).toBe('');
    act(() => InWindowFullscreen.enter(null));
    expect(offset()).toBe(expected);
    act(() => InWindowFullscreen.leave());
    expect(offset()).toBe('');
  });

  it('follows a window resize, and reads 0 without call controls', () => {
    render([{ kind: 'call', collapsed: false, controlsTop: 700 }]);
    act(() => InWindowFullscreen.enter(null));
    const controls = sheetOf('call').querySelector('.voice-channel-controls')!;
    place(controls, 640, 800);
    act(() => void window.dispatchEvent(new Event('resize')));
    expect(offset()).toBe('160px');
    controls.remove();
    act(() => void window.dispatchEvent(new Event('tuvimo:window-insets')));
    expect(offset()).toBe('0px');
  });

  it('collapsing the sheet leaves the fullscreen', () => {
    const onCollapse = render([{ kind: 'call', collapsed: false }]);
    act(() => InWindowFullscreen.enter(null));
    act(() => sheetOf('call').querySelector<HTMLButtonElement>('.call-sheet__handle')!.click());
    expect(onCollapse).toHaveBeenCalled();
    expect(InWindowFullscreen.get().active).toBe(false);
  });
});
