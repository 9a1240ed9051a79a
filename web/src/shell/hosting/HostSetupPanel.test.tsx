import { IDBFactory } from 'fake-indexeddb';
import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import de from '../../locales/de.json';
import en from '../../locales/en.json';
import { loadRemoteTranslations } from '../i18n';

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
import { mountedRoot } from '../testing/mountedRoot';

const mounted = mountedRoot();

async function render() {
  await act(async () => mounted.root.render(<HostSetupPanel onRequestClose={() => {}} />));
}

function input(label: string): HTMLInputElement {
  const span = [...mounted.container.querySelectorAll('label span, label')].find((el) => el.textContent?.trim() === label);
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
  const found = [...mounted.container.querySelectorAll('button')].find((b) =>
    typeof name === 'string' ? b.textContent?.trim() === name : name.test(b.textContent ?? ''),
  );
  if (!found) throw new Error(`no button ${name}`);
  return found as HTMLButtonElement;
}

/** A host installed on the platform, as the job list returns it. */
const installedJob = (over: Record<string, unknown>) => ({
  id: 5,
  status: 'succeeded',
  sshHost: '203.0.113.10',
  sshPort: 22,
  sshUser: 'root',
  hostDisplayName: 'Alpha',
  publicHostname: 'a.example.com',
  depth: 1,
  ...over,
});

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

describe('host setup wizard', () => {
  it('walks the steps, previews the login and lists only the roles that are on', async () => {
    await render();
    await type(input('Server address'), '203.0.113.10');
    await type(input('SSH password'), 'pw');
    await click(button('Next →'));
    await type(input('Host name'), '%%%');
    expect(mounted.container.textContent).toContain('Host login: —');
    await type(input('Host name'), 'Мой сервер');
    expect(mounted.container.textContent).toContain('Host login: @#moy-server');
    await click(button(/^Voice/));
    await click(button('Next →'));
    await click(button('Next →'));
    expect(mounted.container.querySelector('[data-review-services]')?.textContent).toBe('Messages, Files, Video');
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
        installedJob({
          roles: { messages: true, files: true, voice: false, video: false, webUi: false },
          infrastructure: {
            installed: true,
            mail: { provider: 'smtp', host: 'smtp', port: 465, secure: true, user: 'u', password: 'stored-mail-secret', from: 'f@x.io' },
            storage: { endpoint: 'e', publicUrl: 'p', bucket: 'b', region: 'r', accessKey: 'stored-ak', secretKey: 'stored-sk' },
          },
        }),
      ],
    });
    await render();
    await click([...mounted.container.querySelectorAll('.host-job button')].find((b) => b.textContent === 'Edit') as HTMLButtonElement);
    expect(mounted.container.textContent).toContain('Host settings');
    expect(input('Server address').readOnly).toBe(true);
    expect(input('Public address').disabled).toBe(true);
    const values = [...mounted.container.querySelectorAll('input')].map((i) => i.value);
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
    expect(mounted.container.querySelector('.host-management [role="status"]')?.textContent).toBe('Could not load transferred hosts from: down.example');
    await click(button('Managing servers'));
    expect([...mounted.container.querySelectorAll('.host-sources li > span:first-child')].map((el) => el.textContent)).toEqual([
      'up.example',
      'down.example · unavailable',
    ]);
    await click(button('Accept host transfer'));
    expect(input('Offer code')).toBeTruthy();
  });
});

describe('the host screens in German', () => {
  const CYRILLIC = /\p{Script=Cyrillic}/u;
  /** English texts of the section that German writes differently. */
  const englishOnly = new Set(
    Object.entries(en.hostAdd)
      .filter(([key, text]) => text.length > 3 && de.hostAdd[key as keyof typeof de.hostAdd] !== text)
      .map(([, text]) => text),
  );

  /** Each text node, label, title and placeholder on the page that is English or Cyrillic. */
  function strayTexts(): string[] {
    const found: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) found.push(node.textContent ?? '');
    for (const el of document.body.querySelectorAll('[aria-label], [title], [placeholder]')) {
      for (const name of ['aria-label', 'title', 'placeholder']) found.push(el.getAttribute(name) ?? '');
    }
    return found.map((text) => text.trim()).filter((text) => text && (CYRILLIC.test(text) || englishOnly.has(text)));
  }

  beforeEach(async () => {
    localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'de' }));
    await loadRemoteTranslations('de');
  });

  it('walks the new host wizard without a Russian or English text', async () => {
    await render();
    const seen: string[] = [];
    await type(input(de.hostAdd.sshHostLabel), '203.0.113.10');
    await type(input(de.hostAdd.sshPasswordLabel), 'pw');
    seen.push(...strayTexts());
    await click(button(`${de.hostAdd.next} →`));
    await type(input(de.hostAdd.publicAddressLabel), 'chat.example.com');
    seen.push(...strayTexts());
    await click(button(`${de.hostAdd.next} →`));
    await type(input(de.hostAdd.mailProvider) as unknown as HTMLSelectElement, 'smtp');
    await click(input(de.hostAdd.externalStorage));
    await click(input(de.hostAdd.separateMedia));
    await click(button(de.hostAdd.addStorage));
    await click(button(de.hostAdd.addMedia));
    expect(mounted.container.textContent).toContain(de.hostAdd.extraMediaTitle.replace('{number}', '2'));
    seen.push(...strayTexts());
    await click(button(`${de.hostAdd.next} →`));
    expect(mounted.container.querySelector('.host-review')?.textContent).toContain(de.hostAdd.reviewNameAddress);
    seen.push(...strayTexts());
    expect(seen).toEqual([]);
  });

  it('shows an edited host with its web app and the admin panel dialog in German', async () => {
    api.listProvisionJobs.mockResolvedValue({
      jobs: [
        installedJob({
          managementHost: 'platform.example',
          roles: { messages: true, files: true, voice: true, video: false, webUi: true },
          infrastructure: { installed: true, mail: { provider: 'tuvimo' } },
        }),
      ],
    });
    await render();
    await click([...mounted.container.querySelectorAll('.host-job button')].find((b) => b.textContent === de.common.edit) as HTMLButtonElement);
    expect(mounted.container.textContent).toContain(de.hostAdd.webUiInstalledNote);
    expect(mounted.container.textContent).toContain('Verwaltender Server: platform.example');
    const seen = strayTexts();
    await click([...mounted.container.querySelectorAll('.host-job button')].find((b) => b.textContent === de.hostAdd.adminPanel) as HTMLButtonElement);
    expect(document.body.textContent).toContain(de.hostAdd.panelIntro);
    seen.push(...strayTexts());
    expect(seen).toEqual([]);
  });
});
