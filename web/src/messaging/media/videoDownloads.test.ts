import { afterEach, describe, expect, it, vi } from 'vitest';
import { createLocalUrl } from './localBlobs';
import { getMediaCache } from './mediaCache';
import {
  VIDEO_DOWNLOAD_ENTRIES,
  downloadMode,
  pressVideoDownload,
  rememberVideoDownload,
  videoDownloadKey,
  videoDownloadState,
  type VideoDownloadState,
} from './downloads';

type Shell = { __TUVIMO_INTERNALS__?: unknown };
const SAVED_PATH = '/home/u/Tuvimo Desktop/clip.webm';

/** The desktop shell's commands as a table of answers; a missing one rejects. */
function insideShell(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  (window as Shell).__TUVIMO_INTERNALS__ = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      const answer = answers[command];
      if (!answer) throw new Error(`${command} refused`);
      return answer(args);
    },
    transformCallback: () => 1,
    unregisterCallback: () => {},
  };
  return calls;
}

let nextId = 1000;
const video = (url = 'http://127.0.0.1:7001/api/files/7/proxy') => ({ file: { id: (nextId += 1), file_name: 'clip.webm', mime_type: 'video/webm' }, url });
const stateOf = (file: { id: number; file_name: string }) => videoDownloadState(videoDownloadKey(file.id, file.file_name));
const served = (status = 200) => vi.fn(async () => new Response(status === 200 ? new Uint8Array([1, 2, 3]) : 'no', { status }));

afterEach(() => {
  delete (window as Shell).__TUVIMO_INTERNALS__;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the video viewer downloads', () => {
  it('gives each road its mode, and a press on a stored file opens it only where it can', () => {
    const cases: [Parameters<typeof downloadMode>[0], boolean, string][] = [
      [null, false, 'download'],
      [{ kind: 'folder', target: SAVED_PATH }, false, 'folder'],
      [{ kind: 'android', target: 'content://x' }, false, 'open'],
      [{ kind: 'browser' }, false, 'saved'],
      [{ kind: 'folder', target: SAVED_PATH }, true, 'saved'],
    ];
    for (const [stored, openFailed, mode] of cases) expect([stored?.kind, openFailed, downloadMode(stored, openFailed)]).toEqual([stored?.kind, openFailed, mode]);
  });

  it('in a browser: fetches, hands the file over, caches the bytes, and then stays saved', async () => {
    const fetch = served();
    vi.stubGlobal('fetch', fetch);
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:http://localhost/x');
    const cached = vi.spyOn(getMediaCache(), 'set').mockResolvedValue(true);
    const { file, url } = video();
    await pressVideoDownload(file, url, async () => true);
    expect(stateOf(file)).toEqual({ busy: false, failed: false, stored: { kind: 'browser' }, openFailed: false });
    expect(cached).toHaveBeenCalledWith(file.id, expect.anything(), 'video/webm', 'clip.webm');
    await pressVideoDownload(file, url, async () => true);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('inside the shell: saves to the media folder, shows the folder, and a file gone from it turns saved', async () => {
    let revealed = true;
    const calls = insideShell({
      download_file_from_url: () => SAVED_PATH,
      reveal_in_folder: () => {
        if (!revealed) throw new Error('missing');
        return null;
      },
    });
    const { file, url } = video();
    await pressVideoDownload(file, url);
    expect(downloadMode(stateOf(file).stored, stateOf(file).openFailed)).toBe('folder');
    await pressVideoDownload(file, url);
    revealed = false;
    await pressVideoDownload(file, url);
    expect(stateOf(file)).toMatchObject({ openFailed: true, failed: false });
    await pressVideoDownload(file, url);
    expect(calls.map(([command]) => command)).toEqual(['download_file_from_url', 'reveal_in_folder', 'reveal_in_folder']);
    expect(calls[1]![1]).toEqual({ path: SAVED_PATH });
  });

  it('saves a local copy through the shell without giving its address away, and keeps it out of the media cache', async () => {
    const calls = insideShell({ save_file_to_downloads: () => SAVED_PATH });
    vi.stubGlobal('fetch', served());
    const cached = vi.spyOn(getMediaCache(), 'set').mockResolvedValue(true);
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:http://localhost/local');
    const url = createLocalUrl(new Blob([new Uint8Array([9, 9])], { type: 'video/webm' }));
    const { file } = video(url);
    await pressVideoDownload(file, url);
    expect(calls.map(([command]) => command)).toEqual(['save_file_to_downloads']);
    expect(stateOf(file).stored).toEqual({ kind: 'folder', target: SAVED_PATH });
    expect(cached).not.toHaveBeenCalled();
  });

  it('marks a failed download for the failure text and lets the next press try again; a refused confirmation does nothing', async () => {
    const fetch = served(500);
    vi.stubGlobal('fetch', fetch);
    const { file, url } = video();
    await pressVideoDownload(file, url);
    expect(stateOf(file)).toEqual({ busy: false, failed: true, stored: null, openFailed: false });
    await pressVideoDownload(file, url, async () => false);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(stateOf(file).failed).toBe(true);
    fetch.mockImplementation(async () => new Response(new Uint8Array([1])));
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:http://localhost/y');
    await pressVideoDownload(file, url);
    expect(stateOf(file)).toMatchObject({ failed: false, stored: { kind: 'browser' } });
  });

  it('ignores a second press while the first download runs', async () => {
    let release: (r: Response) => void = () => {};
    const fetch = vi.fn(() => new Promise<Response>((resolve) => (release = resolve)));
    vi.stubGlobal('fetch', fetch);
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:http://localhost/z');
    const { file, url } = video();
    const first = pressVideoDownload(file, url);
    await vi.waitFor(() => expect(stateOf(file).busy).toBe(true));
    await pressVideoDownload(file, url);
    release(new Response(new Uint8Array([1])));
    await first;
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(stateOf(file).busy).toBe(false);
  });

  it(`remembers ${VIDEO_DOWNLOAD_ENTRIES} files, an update keeping its file the newest`, () => {
    const saved: VideoDownloadState = { busy: false, failed: false, stored: { kind: 'browser' }, openFailed: false };
    const keys = Array.from({ length: VIDEO_DOWNLOAD_ENTRIES + 2 }, (_, i) => videoDownloadKey(i + 1, `v${i}.mp4`));
    for (const key of keys.slice(0, VIDEO_DOWNLOAD_ENTRIES)) rememberVideoDownload(key, saved);
    rememberVideoDownload(keys[0]!, { ...saved, openFailed: true });
    for (const key of keys.slice(VIDEO_DOWNLOAD_ENTRIES)) rememberVideoDownload(key, saved);
    expect(videoDownloadState(keys[0]!).openFailed).toBe(true);
    expect(videoDownloadState(keys[1]!).stored).toBeNull();
    expect(videoDownloadState(keys[2]!).stored).toBeNull();
    expect(videoDownloadState(keys[3]!).stored).toEqual({ kind: 'browser' });
    expect(videoDownloadState(keys.at(-1)!).stored).toEqual({ kind: 'browser' });
  });
});
