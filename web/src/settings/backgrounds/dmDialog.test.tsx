// The conversation settings dialog and the chooser: the personal choice is stored before the
// shared one is sent, then the channel is read again; a failed send keeps the personal choice;
// "custom" without an image goes out as "default"; a GIF is refused by the uploader.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getDmBackground, SETTINGS_KEY } from '../../shell/core/settings';

const order: string[] = [];
const updateChannel = vi.hoisted(() => vi.fn());
vi.mock('../../communities/api', () => ({ guildApi: { updateChannel } }));
const upload = vi.hoisted(() => vi.fn());
vi.mock('../../messaging/composer/uploads', () => ({ uploadAttachment: upload }));

const { DmConversationSettingsDialog } = await import('./DmConversationSettingsDialog');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ language: 'en' }));
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  order.length = 0;
  updateChannel.mockReset();
  window.addEventListener('tuvimo_settings_changed', noteStored);
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  window.removeEventListener('tuvimo_settings_changed', noteStored);
  localStorage.clear();
});

function noteStored() {
  order.push(`stored ${JSON.stringify(getDmBackground(9))}`);
}

async function open(shared: unknown, saved = vi.fn(async () => void order.push('reread'))) {
  await act(async () =>
    root.render(<DmConversationSettingsDialog open channelId={9} sharedBackground={shared} onClose={() => {}} onSharedBackgroundSaved={saved} />),
  );
  return saved;
}

const sections = () => [...document.querySelectorAll('[data-chat-background-section]')];
const radio = (section: number, type: string) => sections()[section]!.querySelector<HTMLInputElement>(`input[value="${type}"]`)!;
const save = () => act(async () => document.querySelector<HTMLButtonElement>('[data-dm-settings-save]')!.click());

describe('conversation settings dialog', () => {
  it('stores the personal choice, then sends the shared one, then reads the channel again', async () => {
    updateChannel.mockImplementation(async (id: number, body: unknown) => {
      order.push(`patch ${id} ${JSON.stringify(body)}`);
      return {};
    });
    await open({ type: 'custom', image_url: 'https://cdn.test/shared.png', blur: 8 });
    // The shared chooser shows the channel's image with blur ticked.
    expect(radio(1, 'custom').checked).toBe(true);
    expect(sections()[1]!.querySelector<HTMLInputElement>('input[type="checkbox"]')!.checked).toBe(true);
    await act(async () => radio(0, 'none').click());
    // Custom without an image: sent as the default shape.
    await act(async () => radio(1, 'default').click());
    await act(async () => radio(1, 'custom').click());
    await save();
    expect(order).toEqual(['stored {"type":"none"}', 'patch 9 {"chat_background":{"type":"default","image_url":null}}', 'reread']);
    expect(document.querySelector('[role="status"]')!.textContent).toBe('Changes saved');
  });

  it('a failed shared save keeps the personal choice and shows the error', async () => {
    updateChannel.mockRejectedValue(new Error('Нет прав'));
    const saved = await open(null);
    await act(async () => radio(0, 'default').click());
    await save();
    expect(getDmBackground(9)).toEqual({ type: 'default' });
    expect(saved).not.toHaveBeenCalled();
    expect(document.querySelector('[role="alert"]')!.textContent).toBe('Нет прав');
  });

  it('the uploader refuses a GIF with "JPG, PNG" and a file over 10 MB, uploading nothing', async () => {
    await open(null);
    await act(async () => radio(0, 'custom').click());
    const input = sections()[0]!.querySelector<HTMLInputElement>('input[type="file"]')!;
    expect(input.accept).toBe('image/jpeg,image/jpg,image/png');
    const choose = (file: File) =>
      act(async () => {
        Object.defineProperty(input, 'files', { value: [file], configurable: true });
        input.dispatchEvent(new Event('change', { bubbles: true }));
      });
    await choose(new File(['GIF89a'], 'a.gif', { type: 'image/gif' }));
    expect(document.querySelector('[role="alert"]')!.textContent).toBe('Unsupported file type. Allowed: JPG, PNG');
    const big = new File(['x'], 'big.png', { type: 'image/png' });
    Object.defineProperty(big, 'size', { value: 10 * 1024 * 1024 + 1 });
    await choose(big);
    expect(document.querySelector('[role="alert"]')!.textContent).toBe('File size exceeds 10MB');
    expect(upload).not.toHaveBeenCalled();
  });
});
