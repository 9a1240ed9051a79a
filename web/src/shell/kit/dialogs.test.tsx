// The dialog pieces, the surfaces' transparency and the file picker button.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { handleBack } from '../mobile/backNavigation';
import { cancelFrame, DialogOverlay, DialogSurface, GlassPanel, requestFrame } from './Dialog';
import { useDelayedVisibility } from './confirm';
import { ModalForm, ModalFormToggle } from './ModalForm';
import { SETTINGS_KEY } from '../core/settings';
import { LANGUAGE_CHANGE_EVENT, loadDictionaries } from '../i18n/useTranslation';
import { FilePickerButton } from './FilePickerButton';
import { mountedRoot } from '../testing/mountedRoot';

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.restoreAllMocks();
  delete (window as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__;
});
const mounted = mountedRoot();

describe('dialog primitives', () => {
  it('cancelling a frame leaves a timer of the same number running, and cancels the frame', async () => {
    expect(typeof window.requestAnimationFrame, 'the page has animation frames').toBe('function');
    // Frames and timers are numbered apart: a closing dialog's removal timer can share a number
    // with a frame that the dialog's focus trap cancels as it closes.
    let fired = false;
    const timer = window.setTimeout(() => (fired = true), 20);
    cancelFrame(timer);
    let frameRan = false;
    const frame = requestFrame(() => (frameRan = true));
    cancelFrame(frame);
    await new Promise((r) => setTimeout(r, 80));
    expect({ fired, frameRan }).toEqual({ fired: true, frameRan: false });
  });

  it('the back button closes only the top-most dialog: highest level, then the one opened last', () => {
    const closed: string[] = [];
    const dialog = (name: string, zIndex: number) => (
      <DialogOverlay key={name} zIndex={zIndex} ariaLabel={name} onMouseDown={(e) => e.target === e.currentTarget && closed.push(name)} />
    );
    mounted.render([dialog('low', 100), dialog('high', 200), dialog('also-high', 200)]);
    act(() => void handleBack());
    expect(closed).toEqual(['also-high']);
    mounted.render([dialog('low', 100), dialog('high', 200)]);
    act(() => void handleBack());
    expect(closed).toEqual(['also-high', 'high']);
    const back = vi.fn();
    mounted.render(<DialogOverlay zIndex={300} onAndroidBack={back} onMouseDown={() => closed.push('never')} />);
    act(() => void handleBack());
    expect(back).toHaveBeenCalledTimes(1);
    expect(closed).toEqual(['also-high', 'high']);
  });

  it('is opaque without the highlight when transparency is off, and embeds without a backdrop', () => {
    mounted.render(<DialogSurface disableTransparency>x</DialogSurface>);
    expect(mounted.container.querySelector('.app-dialog-highlight')).toBeNull();
    expect(mounted.container.firstElementChild?.className).toContain('kit-opaque--secondary');
    mounted.render(<DialogSurface disableTransparency={false}>x</DialogSurface>);
    expect(mounted.container.querySelector('.app-dialog-highlight')).not.toBeNull();
    expect(mounted.container.firstElementChild?.className).toContain('modal-glass-surface glass-blur-ready');
    mounted.render(<DialogOverlay embedded role="region">in flow</DialogOverlay>);
    const embedded = mounted.container.firstElementChild as HTMLElement;
    expect([embedded.hasAttribute('data-tuvimo-modal'), !!embedded.querySelector('.app-dialog-backdrop')]).toEqual([false, false]);
  });

  it('Escape closes the form on top and leaves the one beneath', () => {
    const closed: string[] = [];
    act(() =>
      mounted.root.render(
        <>
          <ModalForm title="Outer" onClose={() => closed.push('outer')} zIndex={100} />
          <ModalForm title="Inner" onClose={() => closed.push('inner')} zIndex={110} />
        </>,
      ),
    );
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(closed).toEqual(['inner']);
    expect(mounted.container.querySelector('[aria-label="Outer"] .modal-form-close')?.getAttribute('aria-label')).toBe('Закрыть');
  });

  it('a toggle row is a named switch', () => {
    const onChange = vi.fn();
    mounted.render(<ModalFormToggle label="Sounds" checked onChange={onChange} />);
    const toggle = mounted.container.querySelector<HTMLButtonElement>('[role="switch"]')!;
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
    mounted.render(<Probe open />);
    expect([state.shouldRender, state.isAnimating]).toEqual([true, true]);
    const done = vi.fn();
    act(() => state.closeWithAnimation(done));
    expect([state.shouldRender, done.mock.calls.length]).toEqual([false, 1]);
    mounted.render(<Probe open={false} />);
    mounted.render(<Probe open />);
    expect(state.shouldRender).toBe(true);
  });
});

describe('the surfaces follow the transparency setting unless told', () => {
  const inShell = (disableWindowTransparency: boolean) => {
    window.__TUVIMO_INTERNALS__ = { invoke: async () => null, transformCallback: () => 1, unregisterCallback: () => {} };
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ disableWindowTransparency }));
  };
  const surfaces = () =>
    ['.app-dialog-surface', '.modal-form', '.kit-glass-panel'].map((selector) => {
      const element = document.querySelector(selector)!;
      return [selector, element.classList.contains('kit-opaque--secondary'), element.querySelector('.app-dialog-highlight') !== null];
    });
  const draw = () =>
    act(() =>
      mounted.root.render(
        <>
          <DialogSurface isAnimating>one</DialogSurface>
          <ModalForm title="Form" onClose={() => {}}>two</ModalForm>
          <GlassPanel>three</GlassPanel>
        </>,
      ),
    );

  it.each([
    ['transparency off: opaque, no highlight', true, [true, false]],
    ['transparency on: glass with its highlight', false, [false, true]],
  ] as const)('%s', (_case, off, [opaque, highlight]) => {
    inShell(off);
    draw();
    expect(surfaces()).toEqual([
      ['.app-dialog-surface', opaque, highlight],
      ['.modal-form', opaque, highlight],
      ['.kit-glass-panel', opaque, false],
    ]);
  });
});

async function speak(language: string) {
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ language }));
  await act(async () => {
    await loadDictionaries(language);
    window.dispatchEvent(new Event(LANGUAGE_CHANGE_EVENT));
  });
}

const input = () => mounted.container.querySelector<HTMLInputElement>('input[type="file"]')!;
const button = () => mounted.container.querySelector<HTMLButtonElement>('button')!;

function choose(files: File[]) {
  Object.defineProperty(input(), 'files', { configurable: true, value: files });
  act(() => input().dispatchEvent(new Event('change', { bubbles: true })));
}

describe('the file picker button', () => {
  it('shows a button with the interface language text, never the browser input', async () => {
    await speak('ru');
    mounted.render(<FilePickerButton onFiles={() => {}} />);
    expect([button().textContent, input().hidden]).toEqual(['Выбрать файл', true]);
    await speak('en');
    expect(button().textContent).toBe('Choose file');
  });

  it('opens the chooser on a press and hands over what was chosen, ready to choose the same again', () => {
    const onFiles = vi.fn();
    mounted.render(<FilePickerButton accept="image/png" multiple onFiles={onFiles} inputTestId="shots">Add</FilePickerButton>);
    const opened = vi.spyOn(input(), 'click').mockImplementation(() => {});
    act(() => button().click());
    expect(opened).toHaveBeenCalledTimes(1);
    expect([input().accept, input().multiple, input().dataset.testid]).toEqual(['image/png', true, 'shots']);
    const file = new File(['x'], 'a.png', { type: 'image/png' });
    const reset = vi.spyOn(input(), 'value', 'set');
    choose([file]);
    expect(onFiles).toHaveBeenCalledWith([file]);
    expect(reset).toHaveBeenCalledWith('');
    choose([]);
    expect(onFiles).toHaveBeenCalledTimes(1);
  });

  it('a disabled picker opens nothing', () => {
    mounted.render(<FilePickerButton disabled onFiles={() => {}} />);
    const opened = vi.spyOn(input(), 'click');
    act(() => button().click());
    expect([opened.mock.calls.length, input().disabled]).toEqual([0, true]);
  });
});
