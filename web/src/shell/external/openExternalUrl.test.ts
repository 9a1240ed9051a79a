import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../testing/fakeShell';
import { hasOpenableScheme, isTrustedUrl, openExternalUrl } from './openExternalUrl';

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('trusted destinations', () => {
  it.each([
    ['http://localhost:3000/x', true],
    ['http://127.0.0.1/', true],
    ['tuvimo-app://tuvimo.localhost/index.html', true],
    ['https://tuvimo.app/terms', true],
    ['https://docs.tuvimo.ru/a', true],
    ['https://open.spotify.com/track/1', true],
    ['https://spotify.link/abc', true],
    ['https://music.yandex.kz/album/1', true],
    ['https://spotify.com.evil.example/', false],
    ['https://evilspotify.com/', false],
    ['https://notuvimo.app/', false],
    ['www.example.com', false],
    ['https://example.com/', false],
  ])('%s → %s', (address, trusted) => {
    expect(isTrustedUrl(address)).toBe(trusted);
  });
});

function pressInDialog(label: string) {
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent === label);
  button!.click();
}

async function dialogShown() {
  await vi.waitFor(() => expect(document.querySelector('[role="dialog"]')).not.toBeNull());
}

async function dialogGone() {
  await vi.waitFor(() => expect(document.querySelector('[role="dialog"]')).toBeNull());
}

describe('opening', () => {
  it('asks before an untrusted address; cancelling opens nothing', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const done = openExternalUrl('https://example.com/page');
    await dialogShown();
    expect(document.body.textContent).toContain('Вы переходите на сторонний сайт.');
    pressInDialog('Отмена');
    await done;
    expect(open).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(document.querySelector('[role="dialog"]')).toBeNull());

    const again = openExternalUrl('https://example.com/page');
    await dialogShown();
    pressInDialog('Перейти');
    await again;
    expect(open).toHaveBeenCalledWith('https://example.com/page', '_blank', 'noopener,noreferrer');
    await dialogGone();
  });

  it('inside the shell uses the opener, and a new window when the opener refuses', async () => {
    const shell = installFakeShell('message-menu-1');
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    let refuse = false;
    shell.handle('plugin:opener|open_url', () => {
      if (refuse) throw new Error('Command plugin:opener|open_url not allowed by ACL');
      return null;
    });
    await openExternalUrl('https://tuvimo.app/privacy');
    expect(shell.calls.map((c) => c.cmd)).toContain('plugin:opener|open_url');
    expect(open).not.toHaveBeenCalled();
    refuse = true;
    await openExternalUrl('https://tuvimo.app/privacy');
    expect(open).toHaveBeenCalledTimes(1);
    shell.remove();
  });

  it('never hands other schemes to a new window, whether asked or trusted', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const asked = openExternalUrl('javascript:alert(1)');
    await dialogShown();
    pressInDialog('Перейти');
    await asked;
    await dialogGone();
    // Trusted by host, but not an address that may leave the client.
    await openExternalUrl('tuvimo-app://tuvimo.localhost/index.html');
    const shell = installFakeShell('main');
    shell.handle('plugin:opener|open_url', (args) => {
      throw new Error(`Not allowed to open url ${String(args.url)}`);
    });
    await openExternalUrl('file://127.0.0.1/etc/passwd');
    expect(shell.calls.map((c) => c.args.url)).toEqual(['file://127.0.0.1/etc/passwd']);
    shell.remove();
    expect(open).not.toHaveBeenCalled();
  });
});

describe('schemes that may leave the client', () => {
  it.each([
    ['https://example.com/', true],
    ['http://example.com/', true],
    ['mailto:a@example.com?subject=Hi', true],
    ['tel:+79990000000', true],
    ['javascript:alert(1)', false],
    ['data:text/html,<b>x</b>', false],
    ['file:///etc/passwd', false],
    ['tuvimo://invite/abc', false],
    ['www.example.com', false],
  ])('%s → %s', (address, openable) => {
    expect(hasOpenableScheme(address)).toBe(openable);
  });
});
