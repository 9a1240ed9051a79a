import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { handleBack } from '../mobile/backNavigation';
import { DialogOverlay, DialogSurface } from './Dialog';
import { useDelayedVisibility } from './confirm';
import { ModalForm, ModalFormToggle } from './ModalForm';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  localStorage.clear();
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
  delete (window as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__;
});

describe('dialog primitives', () => {
  it('the back button closes only the top-most dialog: highest level, then the one opened last', () => {
    const closed: string[] = [];
    const dialog = (name: string, zIndex: number) => (
      <DialogOverlay key={name} zIndex={zIndex} ariaLabel={name} onMouseDown={(e) => e.target === e.currentTarget && closed.push(name)} />
    );
    act(() => root.render([dialog('low', 100), dialog('high', 200), dialog('also-high', 200)]));
    act(() => void handleBack());
    expect(closed).toEqual(['also-high']);
    act(() => root.render([dialog('low', 100), dialog('high', 200)]));
    act(() => void handleBack());
    expect(closed).toEqual(['also-high', 'high']);
    const back = vi.fn();
    act(() => root.render(<DialogOverlay zIndex={300} onAndroidBack={back} onMouseDown={() => closed.push('never')} />));
    act(() => void handleBack());
    expect(back).toHaveBeenCalledTimes(1);
    expect(closed).toEqual(['also-high', 'high']);
  });

  it('is opaque without the highlight when transparency is off, and embeds without a backdrop', () => {
    act(() => root.render(<DialogSurface disableTransparency>x</DialogSurface>));
    expect(container.querySelector('.app-dialog-highlight')).toBeNull();
    expect(container.firstElementChild?.className).toContain('kit-opaque--secondary');
    act(() => root.render(<DialogSurface>x</DialogSurface>));
    expect(container.querySelector('.app-dialog-highlight')).not.toBeNull();
    expect(container.firstElementChild?.className).toContain('modal-glass-surface glass-blur-ready');
    act(() => root.render(<DialogOverlay embedded role="region">in flow</DialogOverlay>));
    const embedded = container.firstElementChild as HTMLElement;
    expect([embedded.hasAttribute('data-tuvimo-modal'), !!embedded.querySelector('.app-dialog-backdrop')]).toEqual([false, false]);
  });

  it('Escape closes the form on top and leaves the one beneath', () => {
    const closed: string[] = [];
    act(() =>
      root.render(
        <>
          <ModalForm title="Outer" onClose={() => closed.push('outer')} zIndex={100} />
          <ModalForm title="Inner" onClose={() => closed.push('inner')} zIndex={110} />
        </>,
      ),
    );
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(closed).toEqual(['inner']);
    expect(container.querySelector('[aria-label="Outer"] .modal-form-close')?.getAttribute('aria-label')).toBe('Закрыть');
  });

  it('a toggle row is a named switch', () => {
    const onChange = vi.fn();
    act(() => root.render(<ModalFormToggle label="Sounds" checked onChange={onChange} />));
    const toggle = container.querySelector<HTMLButtonElement>('[role="switch"]')!;
    expect([toggle.getAttribute('aria-checked'), toggle.getAttribute('aria-label')]).toEqual(['true', 'Sounds']);
    expect(toggle.className).toContain('theme-control-active');
    act(() => toggle.click());
    expect(onChange).toHaveBeenCalledWith(false);
  });

  it('in the Android shell with instantOnAndroid there is no exit animation', () => {
    window.__TUVIMO_INTERNALS__ = { invoke: async () => null, transformCallback: () => 1, unregisterCallback: () => {} };
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; Android 14)');
    let state!: ReturnType<typeof useDelayedVisibility>;
    function Probe({ open }: { open: boolean }) {
      state = useDelayedVisibility(open, 150, { instantOnAndroid: true });
      return null;
    }
    act(() => root.render(<Probe open />));
    expect([state.shouldRender, state.isAnimating]).toEqual([true, true]);
    const done = vi.fn();
    act(() => state.closeWithAnimation(done));
    expect([state.shouldRender, done.mock.calls.length]).toEqual([false, 1]);
    act(() => root.render(<Probe open={false} />));
    act(() => root.render(<Probe open />));
    expect(state.shouldRender).toBe(true);
  });
});
