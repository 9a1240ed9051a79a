import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerBackHandler } from '../../shell/mobile/backNavigation';
import { rememberedKeyboardHeight, resetComposerPanelMemory, useComposerPanel, type ComposerPanelController } from './useComposerPanel';
import { useComposerPanelResize } from './useComposerPanelResize';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
let panel: ComposerPanelController;
const doc = document.documentElement;

function Composer() {
  const [input, setInput] = useState<HTMLDivElement | null>(null);
  panel = useComposerPanel(true, input);
  const resize = useComposerPanelResize(panel.panel !== 'none', panel.height, panel.setHeight, panel.containerRef);
  return (
    <div className="message-input-container">
      <div ref={panel.containerRef}>
        <div ref={setInput} className="input" contentEditable suppressContentEditableWarning />
        <div className="mobile-composer-panel" hidden>
          <button type="button" className="handle" onClick={resize.onClick} />
          <input type="search" />
        </div>
      </div>
    </div>
  );
}

const events: string[] = [];
const count = () => events.push('change');

beforeEach(() => {
  resetComposerPanelMemory();
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: 800 });
  host = document.createElement('div');
  document.body.append(host);
  const viewport = document.createElement('div');
  viewport.className = 'chat-messages-viewport';
  viewport.innerHTML = '<p class="row">hello</p>';
  document.body.append(viewport);
  root = createRoot(host);
  act(() => root.render(<Composer />));
  events.length = 0;
  window.addEventListener('tuvimo:composer-panel-change', count);
});

afterEach(() => {
  act(() => root.unmount());
  document.body.innerHTML = '';
  doc.removeAttribute('style');
  doc.className = '';
  delete window.TuvimoBridge;
  window.removeEventListener('tuvimo:composer-panel-change', count);
  vi.useRealTimers();
});

const input = () => host.querySelector<HTMLElement>('.input')!;
const panelEl = () => host.querySelector<HTMLElement>('.mobile-composer-panel')!;

describe('opening and closing', () => {
  it('opens at the height of its kind, keeps it when switching, and clears every trace on close', () => {
    act(() => panel.open('attachments'));
    expect(panel.height).toBe(384);
    expect(panelEl().hidden).toBe(false);
    expect(input().dataset.composerPanelOpen).toBe('true');
    expect(doc.classList.contains('android-composer-panel-open')).toBe(true);
    expect(panel.containerRef.current!.style.getPropertyValue('--composer-panel-height')).toBe('384px');
    expect(doc.style.getPropertyValue('--app-composer-occlusion')).toMatch(/px$/);
    act(() => panel.open('emoji'));
    expect([panel.panel, panel.height]).toEqual(['emoji', 384]);
    act(() => panel.close());
    expect(panel.panel).toBe('none');
    expect(panelEl().hidden).toBe(true);
    expect(input().dataset.composerPanelOpen).toBeUndefined();
    expect(doc.className).toBe('');
    expect(doc.style.getPropertyValue('--app-composer-occlusion')).toBe('');
    expect(events).toHaveLength(3);
  });

  it('takes the keyboard\'s place and remembers its height', () => {
    doc.style.setProperty('--app-ime-inset', '300px');
    doc.style.setProperty('--app-safe-bottom', '24px');
    const hideKeyboard = vi.fn();
    window.TuvimoBridge = { hideKeyboard };
    act(() => panel.open('emoji'));
    expect(panel.height).toBe(276);
    expect(rememberedKeyboardHeight()).toBe(300);
    expect(hideKeyboard).toHaveBeenCalled();
    act(() => panel.close());
    doc.style.removeProperty('--app-ime-inset');
    act(() => panel.open('emoji'));
    expect(panel.height).toBe(276);
  });

  it('closes when another composer opens its panel, not for its own', () => {
    act(() => panel.open('emoji'));
    act(() => void window.dispatchEvent(new CustomEvent('tuvimo:close-composer', { detail: { except: panel.containerRef.current } })));
    expect(panel.panel).toBe('emoji');
    act(() => void window.dispatchEvent(new CustomEvent('tuvimo:close-composer', { detail: { except: document.createElement('div') } })));
    expect(panel.panel).toBe('none');
  });

  it('a tap on the handle toggles between full height and 320', () => {
    act(() => panel.open('emoji'));
    act(() => host.querySelector<HTMLElement>('.handle')!.click());
    expect(panel.height).toBe(640);
    act(() => host.querySelector<HTMLElement>('.handle')!.click());
    expect(panel.height).toBe(320);
  });
});

describe('handing over to the keyboard', () => {
  it('without inset reports the panel closes at once', () => {
    act(() => panel.open('emoji'));
    act(() => panel.restoreKeyboard());
    expect(panel.panel).toBe('none');
  });

  it('with inset reports it restores, and without an announcement ends after 1000 ms', () => {
    vi.useFakeTimers();
    window.TuvimoBridge = { getWindowInsets: () => '{}' };
    act(() => panel.open('attachments'));
    act(() => panel.restoreKeyboard());
    expect(doc.classList.contains('android-composer-restoring-keyboard')).toBe(true);
    expect(input().dataset.composerPanelOpen).toBeUndefined();
    act(() => void vi.advanceTimersByTime(999));
    expect(panel.panel).toBe('attachments');
    act(() => void vi.advanceTimersByTime(1));
    expect(panel.panel).toBe('none');
    expect(doc.className).toBe('');
  });

  it('a settled inset announcement finishes the restore and is remembered', () => {
    window.TuvimoBridge = { getWindowInsets: () => '{}' };
    act(() => panel.open('emoji'));
    act(() => panel.restoreKeyboard());
    act(() => void window.dispatchEvent(new CustomEvent('tuvimo:window-insets', { detail: { imeBottom: 280, animating: false } })));
    expect(panel.panel).toBe('none');
    expect(rememberedKeyboardHeight()).toBe(280);
  });

  it('marks the search field of the panel as searching', () => {
    act(() => panel.open('attachments'));
    act(() => host.querySelector<HTMLInputElement>('input[type="search"]')!.focus());
    expect(doc.classList.contains('android-composer-searching')).toBe(true);
    expect(panel.containerRef.current!.style.getPropertyValue('--composer-search-ime-height')).toBe('320px');
  });
});

describe('back, Escape and taps on the messages', () => {
  const escape = () => {
    const event = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    act(() => void window.dispatchEvent(event));
    return event;
  };

  it('Escape closes the panel unless an overlay of back priority is open', () => {
    act(() => panel.open('emoji'));
    const release = registerBackHandler(() => {}, 5);
    expect(escape().defaultPrevented).toBe(false);
    expect(panel.panel).toBe('emoji');
    release();
    expect(escape().defaultPrevented).toBe(true);
    expect(panel.panel).toBe('none');
  });

  it('a still tap closes the panel; one that scrolled the list by 3 px does not', () => {
    const viewport = document.querySelector<HTMLElement>('.chat-messages-viewport')!;
    const row = viewport.querySelector('.row')!;
    // jsdom has no PointerEvent: a mouse event with the pointer's fields.
    const pointer = (type: string, x: number, y: number) =>
      Object.assign(new MouseEvent(type, { bubbles: true, button: 0, clientX: x, clientY: y }), { pointerId: 1, isPrimary: true });
    const tap = (scroll: number) => {
      act(() => void row.dispatchEvent(pointer('pointerdown', 10, 10)));
      viewport.scrollTop += scroll;
      act(() => void row.dispatchEvent(pointer('pointerup', 12, 11)));
    };
    act(() => panel.open('emoji'));
    tap(3);
    expect(panel.panel).toBe('emoji');
    tap(0);
    expect(panel.panel).toBe('none');
  });
});
