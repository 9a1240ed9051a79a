import { afterEach, describe, expect, it } from 'vitest';
import { getApiUrl } from '../../shell/api/addresses';
import { installFakeShell } from '../../shell/testing/fakeShell';
import { openImageViewer } from './viewer';

afterEach(() => {
  document.body.innerHTML = '';
});

describe('a picture opened with no viewer registered', () => {
  // A file's address carries the account's read ticket (or a legacy host's token); the desktop
  // browser gets the file's own address, never the ticket.
  it.each([
    [`${getApiUrl()}/api/files/5/proxy?ticket=t1`, `${getApiUrl()}/api/files/5/proxy`],
    [`${getApiUrl()}/api/files/5/proxy?token=t2&size=small`, `${getApiUrl()}/api/files/5/proxy?size=small`],
    ['https://tuvimo.app/pictures/a.png?ticket=kept', 'https://tuvimo.app/pictures/a.png?ticket=kept'],
  ])('%s reaches the opener as %s', async (src, opened) => {
    const shell = installFakeShell('main');
    shell.handle('plugin:opener|open_url', () => null);
    openImageViewer({ src });
    await expect.poll(() => shell.calls.filter((c) => c.cmd === 'plugin:opener|open_url').map((c) => c.args.url)).toEqual([opened]);
    shell.remove();
  });
});
