import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog, appConfirm } from './confirm';
import { mountedRoot } from '../testing/mountedRoot';

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(async () => {
  // Answer whatever is still open so the module queue is free for the next test.
  for (let i = 0; i < 5 && document.querySelector('.confirm-dialog'); i++) await press('Escape');
  await settle(1000);
  document.body.innerHTML = '';
  vi.useRealTimers();
});

// In steps, so that effects scheduled by one step (the entry frames) run in the next.
async function settle(ms = 0) {
  let left = ms;
  do {
    const step = Math.min(10, left);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(step);
    });
    left -= step;
  } while (left > 0);
}

async function press(key: string) {
  await act(async () => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  });
}

const dialogs = () => Array.from(document.querySelectorAll<HTMLElement>('[role="dialog"]'));
const surface = () => document.querySelector<HTMLElement>('.confirm-dialog');

function mouseDown(target: Element) {
  act(() => {
    target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
  });
}

describe('appConfirm', () => {
  it('shows one dialog at a time, in call order, each answered on its own', async () => {
    const first = appConfirm({ title: 'First?', message: 'One' });
    const second = appConfirm({ title: 'Second?', confirmLabel: 'Yes', cancelLabel: 'No' });
    await settle(50);
    expect(dialogs().map((d) => d.getAttribute('aria-label'))).toEqual(['First?']);
    expect(surface()?.textContent).toContain('One');
    expect(surface()?.textContent).toContain('Подтвердить');
    expect(surface()?.textContent).toContain('Отмена');

    await press('Enter');
    await expect(first).resolves.toBe(true);
    await settle(50);
    const shown = dialogs().filter((d) => d.querySelector('.is-open'));
    expect(shown.map((d) => d.getAttribute('aria-label'))).toEqual(['Second?']);
    expect(shown[0].textContent).toContain('Yes');

    await press('Escape');
    await expect(second).resolves.toBe(false);
  });

  it('a press on the dimmed area cancels; a press on the surface does not', async () => {
    const answer = appConfirm({ title: 'Leave?' });
    await settle(50);
    mouseDown(surface()!);
    mouseDown(surface()!.querySelector('h2')!);
    await settle(0);
    expect(dialogs()).toHaveLength(1);
    let settled = false;
    void answer.then(() => (settled = true));
    await settle(0);
    expect(settled).toBe(false);

    mouseDown(dialogs()[0]);
    await expect(answer).resolves.toBe(false);
  });

  it('counts only the first answer, stacks above the page and fades out before it is removed', async () => {
    const answer = appConfirm({ title: 'Delete?', variant: 'danger' });
    await settle(50);
    const overlay = dialogs()[0];
    expect(overlay.style.zIndex).toBe('1200');
    expect(overlay.getAttribute('aria-modal')).toBe('true');
    expect(surface()?.classList.contains('is-open')).toBe(true);
    const buttons = surface()!.querySelectorAll('button');
    expect(buttons[1].className).toContain('kit-button--danger');

    act(() => buttons[1].click());
    act(() => buttons[0].click());
    await press('Escape');
    await expect(answer).resolves.toBe(true);

    // Still on screen, closing: faded, then gone after 150 ms.
    expect(surface()?.classList.contains('is-open')).toBe(false);
    await settle(149);
    expect(surface()).not.toBeNull();
    await settle(1);
    expect(surface()).toBeNull();
    expect(document.querySelector('.app-confirm-root')).toBeNull();
  });

  it('Enter on a focused button presses that button; Enter elsewhere confirms', async () => {
    const enterOn = async (target: EventTarget) => {
      await act(async () => {
        target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      });
    };
    const cases: Array<[string, (buttons: NodeListOf<HTMLButtonElement>) => EventTarget, boolean]> = [
      ['the cancel button', (buttons) => buttons[0], false],
      ['the confirm button', (buttons) => buttons[1], true],
      ['the page', () => window, true],
    ];
    for (const [where, target, expected] of cases) {
      const answer = appConfirm({ title: `Open the address? (${where})`, cancelLabel: 'Отмена' });
      await settle(50);
      const buttons = surface()!.querySelectorAll('button');
      const focused = target(buttons);
      if (focused instanceof HTMLElement) focused.focus();
      await enterOn(focused);
      await expect(answer).resolves.toBe(expected);
      await settle(200);
    }
  });

  it('uses the primary look unless asked for danger', async () => {
    const answer = appConfirm({ title: 'Go?' });
    await settle(50);
    expect(surface()!.querySelectorAll('button')[1].className).toContain('kit-button--primary');
    await press('Enter');
    await expect(answer).resolves.toBe(true);
  });
});

describe('ConfirmDialog', () => {
  const mounted = mountedRoot();

  it('with confirmOnEnter off, Enter does nothing and the cancel button has the focus', async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    act(() =>
      mounted.root.render(<ConfirmDialog isOpen title="Sure?" confirmOnEnter={false} onConfirm={onConfirm} onCancel={onCancel} confirmLabel="OK" cancelLabel="Back" />),
    );
    await settle(50);
    expect(document.activeElement?.textContent).toBe('Back');
    await press('Enter');
    expect(onConfirm).not.toHaveBeenCalled();
    await press('Escape');
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('enters two frames after opening and keeps rendering for 150 ms after closing', async () => {
    function Harness() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <button type="button" id="toggle" onClick={() => setOpen((o) => !o)} />
          <ConfirmDialog isOpen={open} title="Sure?" onConfirm={() => setOpen(false)} onCancel={() => setOpen(false)} />
        </>
      );
    }
    mounted.render(<Harness />);
    expect(surface()?.classList.contains('is-open')).toBe(false); // the closed look is painted first
    await settle(40);
    expect(surface()?.classList.contains('is-open')).toBe(true);

    await press('Escape');
    expect(surface()?.classList.contains('is-open')).toBe(false);
    await settle(100);
    expect(surface()).not.toBeNull();
    await press('Escape'); // no longer listening while it leaves
    await settle(50);
    expect(surface()).toBeNull();
  });

  it('hands the focus back to what had it when it closes', async () => {
    const opener = document.createElement('button');
    document.body.appendChild(opener);
    opener.focus();
    mounted.render(<ConfirmDialog isOpen title="Sure?" onConfirm={() => {}} onCancel={() => {}} />);
    await settle(50);
    expect(surface()?.contains(document.activeElement)).toBe(true);
    mounted.render(<ConfirmDialog isOpen={false} title="Sure?" onConfirm={() => {}} onCancel={() => {}} />);
    await settle(200);
    expect(document.activeElement).toBe(opener);
  });
});
