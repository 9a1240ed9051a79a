import { IDBFactory } from 'fake-indexeddb';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const api = vi.hoisted(() => ({
  listProvisionJobs: vi.fn(),
  listHostLinks: vi.fn(async () => ({ links: [] })),
  provisionHost: vi.fn(),
  reconfigureHost: vi.fn(),
  checkHostSsh: vi.fn(),
  getProvisionJob: vi.fn(),
}));
vi.mock('../api/api', () => ({ api }));

const credentials = vi.hoisted(() => ({ deleted: [] as unknown[] }));
vi.mock('./sshCredentials', async (original) => {
  const real = await original<typeof import('./sshCredentials')>();
  return {
    ...real,
    deletePassword: vi.fn(async (address: unknown) => void credentials.deleted.push(address)),
  };
});

import { HostSetupPanel } from './HostSetupPanel';

let root: Root;
let container: HTMLDivElement;

async function render() {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root.render(<HostSetupPanel onRequestClose={() => {}} />));
}

function input(label: string): HTMLInputElement {
  const span = [...container.querySelectorAll('label span, label')].find((el) => el.textContent?.trim() === label);
  const field = span?.closest('label');
  const found = field?.querySelector('input, select') as HTMLInputElement | null;
  if (!found) throw new Error(`no field ${label}`);
  return found;
}

async function type(element: HTMLInputElement | HTMLSelectElement, value: string) {
  const proto = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(element, value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}

function button(name: string | RegExp): HTMLButtonElement {
  const found = [...container.querySelectorAll('button')].find((b) =>
    typeof name === 'string' ? b.textContent?.trim() === name : name.test(b.textContent ?? ''),
  );
  if (!found) throw new Error(`no button ${name}`);
  return found as HTMLButtonElement;
}

async function click(element: HTMLElement) {
  await act(async () => element.click());
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
  localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'en' }));
  credentials.deleted = [];
  api.listProvisionJobs.mockResolvedValue({ jobs: [] });
  HTMLFormElement.prototype.reportValidity = () => true;
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe('host setup wizard', () => {
  it('walks the steps, previews the login and lists only the roles that are on', async () => {
    await render();
    await type(input('Server address'), '203.0.113.10');
    await type(input('SSH password'), 'pw');
    await click(button('Next →'));
    await type(input('Host name'), '%%%');
    expect(container.textContent).toContain('Host login: —');
    await type(input('Host name'), 'Мой сервер');
    expect(container.textContent).toContain('Host login: @#moy-server');
    await click(button(/^Voice/));
    await click(button('Next →'));
    await click(button('Next →'));
    expect(container.querySelector('[data-review-services]')?.textContent).toBe('Messages, Files, Video');
  });

  it('keeps the install button disabled with SMTP mail until the sender is given', async () => {
    await render();
    await type(input('Server address'), '203.0.113.10');
    await type(input('SSH password'), 'pw');
    await click(button('Next →'));
    await click(button('Next →'));
    await type(input('Email provider') as unknown as HTMLSelectElement, 'smtp');
    await type(input('SMTP'), 'smtp.example.com');
    await type(input('SMTP username'), 'mailer');
    await type(input('SMTP password'), 'secret');
    await click(button('Next →'));
    expect(button('Install host').disabled).toBe(true);
    await click(button('← Back'));
    await type(input('Sender email'), 'noreply@example.com');
    await click(button('Next →'));
    expect(button('Install host').disabled).toBe(false);
    await click(button('← Back'));
    await type(input('Email provider') as unknown as HTMLSelectElement, 'tuvimo');
    await click(button('Next →'));
    expect(button('Install host').disabled).toBe(false);
  });

  it('deletes the remembered password when remember is unchecked, without a check', async () => {
    await render();
    await type(input('Server address'), ' Host.Example.com ');
    const remember = input('Remember password on this device');
    await click(remember);
    await click(remember);
    expect(credentials.deleted).toEqual([{ sshHost: ' Host.Example.com ', sshPort: 22, sshUser: 'root' }]);
  });

  it('edits a job without any stored secret and with the address read only', async () => {
    api.listProvisionJobs.mockResolvedValue({
      jobs: [
        {
          id: 5,
          status: 'succeeded',
          sshHost: '203.0.113.10',
          sshPort: 22,
          sshUser: 'root',
          hostDisplayName: 'Alpha',
          publicHostname: 'a.example.com',
          depth: 1,
          roles: { messages: true, files: true, voice: false, video: false, webUi: false },
          infrastructure: {
            installed: true,
            mail: { provider: 'smtp', host: 'smtp', port: 465, secure: true, user: 'u', password: 'stored-mail-secret', from: 'f@x.io' },
            storage: { endpoint: 'e', publicUrl: 'p', bucket: 'b', region: 'r', accessKey: 'stored-ak', secretKey: 'stored-sk' },
          },
        },
      ],
    });
    await render();
    await click([...container.querySelectorAll('.host-job button')].find((b) => b.textContent === 'Edit') as HTMLButtonElement);
    expect(container.textContent).toContain('Host settings');
    expect(input('Server address').readOnly).toBe(true);
    expect(input('Public address').disabled).toBe(true);
    const values = [...container.querySelectorAll('input')].map((i) => i.value);
    for (const secret of ['stored-mail-secret', 'stored-ak', 'stored-sk']) expect(values).not.toContain(secret);
    expect(input('SMTP password').value).toBe('');
    expect(input('Secret key').value).toBe('');
    expect(button('Apply settings').disabled).toBe(true);
  });
});

describe('managing servers', () => {
  it('names the servers whose hosts could not be loaded, in the interface language', async () => {
    api.listProvisionJobs.mockResolvedValue({
      jobs: [],
      managementSources: [{ id: 1, hostname: 'up.example' }, { id: 2, hostname: 'down.example' }],
      unavailableSources: ['down.example'],
    });
    await render();
    expect(container.querySelector('.host-management [role="status"]')?.textContent).toBe('Could not load transferred hosts from: down.example');
    await click(button('Managing servers'));
    expect([...container.querySelectorAll('.host-sources li > span:first-child')].map((el) => el.textContent)).toEqual([
      'up.example',
      'down.example · unavailable',
    ]);
    await click(button('Accept host transfer'));
    expect(input('Offer code')).toBeTruthy();
  });
});
