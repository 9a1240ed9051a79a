import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { registerMessagingSeams, resetMessagingSeamsForTests } from '../seams';
import { SendRefusedStatus, useComposerRights } from './sendRights';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => resetMessagingSeamsForTests());

function mount(node: React.ReactNode) {
  const host = document.createElement('div');
  const root = createRoot(host);
  act(() => root.render(node));
  return { host, unmount: () => act(() => root.unmount()) };
}

describe('send rights in the composer', () => {
  it.each([
    [false, 'В этом чате вам нельзя отправлять сообщения.', 0],
    [true, 'Не удалось проверить права. Повторить', 1],
  ])('a refused chat (rights read failed: %s) says why; a failed read offers to read again', (failed, shown, retries) => {
    const retry = vi.fn();
    registerMessagingSeams({ sendRightsFailed: () => failed, retrySendRights: retry });
    const { host, unmount } = mount(<SendRefusedStatus />);
    expect(host.textContent).toBe(shown);
    host.querySelector('button')?.click();
    expect(retry).toHaveBeenCalledTimes(retries);
    unmount();
  });

  it('follows the rights: files and the end of a time-out', () => {
    let files = true;
    let until: number | null = null;
    const listeners = new Set<() => void>();
    registerMessagingSeams({
      canSendInOpenChannel: (action) => (action === 'files' ? files : true),
      openChannelTimeoutUntil: () => until,
      subscribeSendRights: (l) => (listeners.add(l), () => listeners.delete(l)),
    });
    const seen: Array<{ files: boolean; timeoutUntil: number | null }> = [];
    const Probe = () => {
      seen.push(useComposerRights());
      return null;
    };
    const { unmount } = mount(<Probe />);
    files = false;
    until = 123_000;
    act(() => listeners.forEach((l) => l()));
    expect(seen.at(0)).toEqual({ files: true, timeoutUntil: null });
    expect(seen.at(-1)).toEqual({ files: false, timeoutUntil: 123_000 });
    unmount();
  });
});
