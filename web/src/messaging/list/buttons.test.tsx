import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ButtonRow } from '../records';
import { EphemeralReply, MessageButtons, buttonAddress } from './MessageButtons';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const button = (extra: Record<string, unknown>) => ({ label: 'b', emoji: null, style: 2 as const, disabled: false, custom_id: null, url: null, ...extra });
const rows: ButtonRow[] = [
  {
    components: [
      button({ label: 'Go', custom_id: 'go' }),
      button({ label: 'Boom', custom_id: 'boom', style: 4 }),
      button({ label: 'Off', custom_id: 'off', disabled: true }),
      button({ label: 'Site', url: 'https://x.example/a' }),
      button({ label: 'Evil', url: 'javascript:alert(1)' }),
    ],
  },
];

describe('message buttons', () => {
  let root: ReturnType<typeof createRoot> | null = null;
  let host: HTMLDivElement;
  const render = async (node: React.ReactNode) => {
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
    await act(async () => root!.render(node));
    return host;
  };
  afterEach(() => {
    act(() => root?.unmount());
    host?.remove();
    vi.useRealTimers();
  });

  it('opens only http and https addresses', () => {
    expect(buttonAddress('https://x.example/a')).toBe('https://x.example/a');
    expect(buttonAddress('javascript:alert(1)')).toBeNull();
    expect(buttonAddress('/relative')).toBeNull();
  });

  it('sends {message, custom id}; a failed press disables that button alone and shows the error; a javascript: link is no link', async () => {
    vi.useFakeTimers();
    const send = vi.fn((_m: number, id: string) => (id === 'boom' ? Promise.reject(new Error('')) : Promise.resolve({})));
    const el = await render(<MessageButtons messageId={9} rows={rows} send={send} />);
    const byId = (id: string) => el.querySelector<HTMLButtonElement>(`[data-custom-id="${id}"]`)!;
    await act(async () => byId('go').click());
    expect(send).toHaveBeenCalledWith(9, 'go');
    expect(byId('go').disabled).toBe(true);
    await act(async () => byId('boom').click()); // another press of the block is in flight
    expect(send).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(900));
    expect(byId('go').disabled).toBe(false);
    await act(async () => byId('boom').click());
    expect(byId('boom').disabled).toBe(true);
    expect(el.querySelector('[role="alert"]')?.textContent).toBe('Не удалось отправить нажатие');
    expect(byId('go').disabled).toBe(false);
    expect(byId('off').disabled).toBe(true);
    const links = [...el.querySelectorAll('a')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual(['https://x.example/a']);
    expect(links[0].rel).toBe('noopener noreferrer');
    expect(el.textContent).toContain('Evil');
  });

  it('draws an ephemeral reply with its text and valid embeds, and dismisses it', async () => {
    const dismiss = vi.fn();
    const el = await render(<EphemeralReply reply={{ id: 'e1', content: 'Only you', embeds: [{ title: 'Secret' }] }} onDismiss={dismiss} />);
    expect(el.textContent).toContain('Только для вас');
    expect(el.querySelector('.embed-title')?.textContent).toBe('Secret');
    await act(async () => el.querySelector<HTMLButtonElement>('[aria-label="Скрыть"]')!.click());
    expect(dismiss).toHaveBeenCalledWith('e1');
    const bad = await render(<EphemeralReply reply={{ id: 'e2', content: 'x', embeds: [{ color: 1 }] }} onDismiss={dismiss} />);
    expect(bad.querySelector('.embed-card')).toBeNull();
  });
});
