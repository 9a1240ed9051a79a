import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The shell's drop reports, and the element found under each report's point.
let report: ((payload: unknown) => void) | null = null;
let under: Element | null = null;
vi.mock('../../shell/bridge/native', async (original) => ({
  ...(await original<typeof import('../../shell/bridge/native')>()),
  listenShellEvent: async (_event: string, handler: (payload: unknown) => void) => {
    report = handler;
    return () => (report = null);
  },
}));
vi.mock('./uploads', async (original) => ({
  ...(await original<typeof import('./uploads')>()),
  elementAtDrop: () => under,
  readDroppedFiles: async (paths: string[]) => paths.map((p) => new File(['x'], p.split('/').pop()!)),
}));
const { useFileDrops } = await import('./PendingAttachments');
const { PACK_DROP_EVENT } = await import('./uploads');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Probe({ attach }: { attach: (files: File[]) => void }) {
  const dragging = useFileDrops(true, attach);
  return <p data-dragging={String(dragging)} />;
}

describe('files dragged over the chat', () => {
  let root: ReturnType<typeof createRoot> | null = null;
  let pack: HTMLElement;
  let plain: HTMLElement;
  const attach = vi.fn();
  const packDrops: string[][] = [];
  const onPackDrop = (e: Event) => packDrops.push((e as CustomEvent<{ files: File[] }>).detail.files.map((f) => f.name));
  const band = () => document.querySelector('[data-dragging]')!.getAttribute('data-dragging');

  beforeEach(() => {
    document.body.innerHTML = '<section data-expression-pack-id="7"><b>Cats</b></section><div class="messages"><i>text</i></div>';
    pack = document.querySelector('b')!;
    plain = document.querySelector('i')!;
    document.addEventListener(PACK_DROP_EVENT, onPackDrop);
  });
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
    document.removeEventListener(PACK_DROP_EVENT, onPackDrop);
    delete (window as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__;
    attach.mockReset();
    packDrops.length = 0;
    under = null;
  });
  const mount = async () => {
    const host = document.body.appendChild(document.createElement('div'));
    root = createRoot(host);
    await act(async () => root!.render(<Probe attach={attach} />));
  };

  // Over a pack, the composer's band stays hidden (it would move the pack from under the pointer)
  // and the files go to the pack alone; elsewhere the band shows and the composer takes them.
  it.each([
    ['a pack', 'pack', 'false', [], [['a.png', 'b.png']]],
    ['the messages', 'plain', 'true', [['a.png', 'b.png']], []],
  ] as const)('inside the shell, a drop on %s', async (_where, on, shown, attached, toPack) => {
    (window as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__ = {};
    await mount();
    under = on === 'pack' ? pack : plain;
    const paths = ['/home/u/a.png', '/home/u/b.png'];
    await act(async () => report!({ type: 'enter', paths, position: { x: 10, y: 10 } }));
    await act(async () => report!({ type: 'over', paths, position: { x: 11, y: 10 } }));
    expect(band()).toBe(shown);
    await act(async () => report!({ type: 'drop', paths, position: { x: 11, y: 10 } }));
    await act(async () => {});
    expect(band()).toBe('false');
    expect(attach.mock.calls.map(([files]) => files.map((f: File) => f.name))).toEqual(attached);
    expect(packDrops).toEqual(toPack);
  });

  it.each([
    ['a pack', 'pack', 'false', 0],
    ['the messages', 'plain', 'true', 1],
  ] as const)('in a browser, a drop on %s', async (_where, on, shown, attachedTimes) => {
    await mount();
    const target = on === 'pack' ? pack : plain;
    const files = [new File(['a'], 'a.png')];
    const fire = (type: string) => {
      const e = new Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(e, 'dataTransfer', { value: { files, types: ['Files'] } });
      act(() => void target.dispatchEvent(e));
    };
    fire('dragenter');
    fire('dragover');
    expect(band()).toBe(shown);
    fire('drop');
    expect(band()).toBe('false');
    expect(attach).toHaveBeenCalledTimes(attachedTimes);
  });
});
