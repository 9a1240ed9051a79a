import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileRecord } from '../records';
import { NO_VIDEO_DOWNLOAD, cacheDownloadButton, downloadFile, pressDownload, pressVideoDownload, rememberVideoDownload, videoDownloadKey, type StoredDownload, type VideoDownloadState } from './downloads';
import { getFileUrl } from './fileAddress';
import { ImageViewerModal } from './ImageViewerModal';
import { MessageAttachment, downloadShown } from './MessageMedia';
import { getMediaCache } from './mediaCache';
import { VideoViewer } from './Video';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Shell = { __TUVIMO_INTERNALS__?: unknown; TuvimoBridge?: unknown };
const SAVED_PATH = '/home/u/Tuvimo Desktop/photo.jpg';

let nextId = 5000;
const photo = (): FileRecord => ({ id: (nextId += 1), file_name: 'photo.jpg', mime_type: 'image/jpeg', file_size: 2048, s3_url: '' }) as FileRecord;
const served = () => vi.fn(async () => new Response(new Uint8Array([1, 2, 3])));

function insideShell(answers: Record<string, () => unknown>) {
  const calls: string[] = [];
  (window as Shell).__TUVIMO_INTERNALS__ = {
    invoke: async (command: string) => {
      calls.push(command);
      const answer = answers[command];
      if (!answer) throw new Error(`${command} refused`);
      return answer();
    },
    transformCallback: () => 1,
    unregisterCallback: () => {},
  };
  return calls;
}

afterEach(() => {
  delete (window as Shell).__TUVIMO_INTERNALS__;
  delete (window as Shell).TuvimoBridge;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the image viewer download button', () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  const button = () => document.querySelector<HTMLButtonElement>('.image-viewer__download')!;
  const open = (file: FileRecord) =>
    act(async () =>
      root.render(
        <ImageViewerModal
          items={[{ url: 'http://127.0.0.1:7001/api/files/1/proxy', fileName: file.file_name, fileSize: file.file_size, attachment: file, albumIndex: 0, albumCount: 1 }]}
          startIndex={0}
          onClose={() => {}}
          onDownload={(item) => void pressDownload(videoDownloadKey(file.id, file.file_name), file.file_name, () => downloadShown(item.url, item.attachment!))}
        />,
      ),
    );

  // Each road: how it is set up, the label after the download, and whether a second press opens the file.
  const roads: [string, () => () => number, string, boolean][] = [
    [
      'browser',
      () => {
        vi.stubGlobal('fetch', served());
        vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:http://localhost/p');
        return () => 0;
      },
      'Скачано',
      false,
    ],
    [
      'desktop shell',
      () => {
        const calls = insideShell({ download_file_from_url: () => SAVED_PATH, reveal_in_folder: () => null });
        return () => calls.filter((c) => c === 'reveal_in_folder').length;
      },
      'Открыть папку',
      true,
    ],
    [
      'Android app',
      () => {
        vi.stubGlobal('fetch', served());
        const opened = vi.fn(() => true);
        (window as Shell).TuvimoBridge = { beginDownload: () => 'd1', appendDownload: () => true, finishDownload: () => 'content://downloads/1', openDownloadedFile: opened };
        return () => opened.mock.calls.length;
      },
      'Открыть файл',
      true,
    ],
  ];

  it.each(roads)('in the %s reads "Скачать", then its state, which outlives the viewer', async (_road, setUp, label, opens) => {
    const openings = setUp();
    const file = photo();
    await open(file);
    expect(button().textContent).toBe('Скачать');
    await act(async () => button().click());
    await vi.waitFor(() => expect(button().textContent).toBe(label));
    expect(button().disabled).toBe(!opens);
    await act(async () => root.unmount());
    root = createRoot(host);
    await open(file);
    expect(button().textContent).toBe(label);
    await act(async () => button().click());
    expect(openings()).toBe(opens ? 1 : 0);
  });

  it('opened on a picture whose download runs, shows it busy at once and its state when it ends', async () => {
    let finish: (stored: StoredDownload) => void = () => {};
    const file = photo();
    const running = pressDownload(videoDownloadKey(file.id, file.file_name), file.file_name, () => new Promise<StoredDownload>((resolve) => (finish = resolve)));
    await open(file);
    expect([button().textContent, button().disabled]).toEqual(['Загрузка...', true]);
    await act(async () => {
      finish({ kind: 'folder', target: SAVED_PATH });
      await running;
    });
    expect([button().textContent, button().disabled]).toEqual(['Открыть папку', false]);
  });

  it('tries the file address after the shown one, then shows the failure line and stays ready to try again', async () => {
    const fetch = vi.fn(async () => new Response('no', { status: 404 }));
    vi.stubGlobal('fetch', fetch);
    const file = { ...photo(), s3_url: 'https://files.example/photo.jpg' } as FileRecord;
    await open(file);
    await act(async () => button().click());
    await vi.waitFor(() => expect(document.querySelector('.image-viewer__download-failed')?.textContent).toMatch(/Не удалось скачать файл|Could not download the file/));
    expect(fetch.mock.calls.length).toBe(2);
    expect(button().textContent).toBe('Скачать');
    expect(button().disabled).toBe(false);
  });
});

describe('the video viewer opened on a download already under way or done', () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  const clip = (): FileRecord => ({ id: (nextId += 1), file_name: 'clip.webm', mime_type: 'video/webm', file_size: 4096, s3_url: 'https://files.example/clip.webm' }) as FileRecord;
  const VIDEO_PATH = '/home/u/Tuvimo Desktop/clip.webm';
  const button = () => document.querySelector<HTMLButtonElement>('.video-viewer__download')!;
  const shown = () => [button().textContent, button().disabled];
  const view = (items: FileRecord[], initialDownload?: VideoDownloadState) =>
    act(async () =>
      root.render(<VideoViewer items={items.map((file) => ({ file, url: `http://127.0.0.1:7001/api/files/${file.id}/proxy` }))} startIndex={0} onClose={() => {}} confirmDownload={async () => true} initialDownload={initialDownload} />),
    );

  // The opener's state of the first video, what the table already holds of it, and the button shown.
  const cases: [string, VideoDownloadState, VideoDownloadState | null, [string, boolean]][] = [
    ['running', { ...NO_VIDEO_DOWNLOAD, busy: true }, null, ['Загрузка...', true]],
    ['saved to the folder', { ...NO_VIDEO_DOWNLOAD, stored: { kind: 'folder', target: VIDEO_PATH } }, null, ['Открыть папку', false]],
    ['handed to the browser', { ...NO_VIDEO_DOWNLOAD, stored: { kind: 'browser' } }, null, ['Скачано', true]],
    ['saved, but the table knows it could not be opened', { ...NO_VIDEO_DOWNLOAD, stored: { kind: 'folder', target: VIDEO_PATH } }, { ...NO_VIDEO_DOWNLOAD, stored: { kind: 'folder', target: VIDEO_PATH }, openFailed: true }, ['Скачано', true]],
  ];
  it.each(cases)('%s: shows it at once', async (_case, initial, table, button) => {
    const file = clip();
    if (table) rememberVideoDownload(videoDownloadKey(file.id, file.file_name), table);
    await view([file], initial);
    expect(shown()).toEqual(button);
  });

  it('opens the folder of a file the opener saved instead of downloading it again, and keeps it for the next video only', async () => {
    const calls = insideShell({ reveal_in_folder: () => null, download_file_from_url: () => VIDEO_PATH });
    const [saved, other] = [clip(), clip()];
    await view([saved, other], { ...NO_VIDEO_DOWNLOAD, stored: { kind: 'folder', target: VIDEO_PATH } });
    await act(async () => button().click());
    await vi.waitFor(() => expect(calls).toEqual(['reveal_in_folder']));
    await act(async () => document.querySelector<HTMLButtonElement>('[aria-label="Следующее видео"]')!.click());
    expect(shown()).toEqual(['Скачать', false]);
  });

  it('from a video attachment whose download runs: the viewer shows it busy at once, then the folder', async () => {
    let finish: (path: string) => void = () => {};
    const calls = insideShell({ download_file_from_url: () => new Promise<string>((resolve) => (finish = resolve)) });
    const file = clip();
    const running = pressVideoDownload(file, 'https://files.example/clip.webm');
    await act(async () => root.render(<MessageAttachment file={file} />));
    await act(async () => document.querySelector<HTMLButtonElement>('.inline-video__fullscreen')!.click());
    expect(shown()).toEqual(['Загрузка...', true]);
    // The shell's interface loads on first use: the download reaches the shell only then.
    await vi.waitFor(() => expect(calls).toContain('download_file_from_url'));
    await act(async () => {
      finish(VIDEO_PATH);
      await running;
    });
    expect(shown()).toEqual(['Открыть папку', false]);
  });

  it('an inline video that failed to play shows the download it started as busy until it ends', async () => {
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
    vi.spyOn(getMediaCache(), 'get').mockResolvedValue(null);
    vi.spyOn(getMediaCache(), 'has').mockResolvedValue(false);
    let finish: (path: string) => void = () => {};
    const calls = insideShell({ download_file_from_url: () => new Promise<string>((resolve) => (finish = resolve)) });
    await act(async () => root.render(<MessageAttachment file={clip()} />));
    await act(async () => document.querySelector<HTMLButtonElement>('.inline-video__start')!.click());
    const video = await vi.waitFor(() => document.querySelector<HTMLVideoElement>('video.inline-video__video')!);
    // An undecodable file goes to the error state at once.
    Object.defineProperty(video, 'error', { value: { code: 3 } });
    await act(async () => video.dispatchEvent(new Event('error')));
    const inline = () => document.querySelector<HTMLButtonElement>('.inline-video__download')!;
    expect([inline().textContent, inline().disabled]).toEqual(['Скачать', false]);
    await act(async () => inline().click());
    expect([inline().textContent, inline().disabled]).toEqual(['Загрузка...', true]);
    await vi.waitFor(() => expect(calls).toContain('download_file_from_url'));
    await act(async () => finish(VIDEO_PATH));
    await vi.waitFor(() => expect([inline().textContent, inline().disabled]).toEqual(['Скачать', false]));
  });
});

describe('a download from the image grid', () => {
  const shown = 'http://127.0.0.1:7001/api/files/1/proxy';
  const unreachable = () => Promise.reject(new TypeError('Failed to fetch'));
  const missing = async () => new Response('no', { status: 404 });
  const found = async () => new Response(new Uint8Array([1, 2, 3]));
  type Reply = () => Promise<Response>;

  // How the shown address and the file address answer, what is answered, and whether the shown
  // address went to a new tab.
  const cases: [string, Reply, Reply, string | null, boolean][] = [
    ['the shown address unreachable', unreachable, found, null, true],
    ['the shown address missing and the file address unreachable', missing, unreachable, null, true],
    ['the shown address missing and the file address served', missing, found, 'browser', false],
    ['both missing', missing, missing, null, false],
  ];
  it.each(cases)('%s', async (_case, atShown, atFile, kind, newTab) => {
    const file = { ...photo(), s3_url: 'https://files.example/photo.jpg' } as FileRecord;
    expect(getFileUrl(file)).not.toBe(shown);
    vi.stubGlobal('fetch', vi.fn((url: string) => (url === shown ? atShown() : atFile())));
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:http://localhost/g');
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    const result = await downloadShown(shown, file);
    expect(result?.kind ?? null).toBe(kind);
    expect(opened.mock.calls).toEqual(newTab ? [[shown, '_blank', 'noopener']] : []);
  });

  it('leaves the other callers answering none when the address cannot be reached', async () => {
    vi.stubGlobal('fetch', vi.fn(unreachable));
    await expect(downloadFile({ url: shown, fileName: 'photo.jpg' })).resolves.toBeNull();
  });
});

describe('the download button of a file the media cache may hold', () => {
  const file = { id: 7, file_name: 'clip.webm' };
  it.each([
    [true, true, 'Открыть папку', 'Открыть папку Tuvimo Desktop', 'cache'],
    [true, false, 'Скачать из кэша', 'Скачать из кэша', 'cache'],
    [false, true, 'Скачать', 'Скачать файл', 'handler'],
    [false, false, 'Скачать', 'Скачать файл', 'handler'],
  ] as const)('cached %s, native %s: "%s" titled "%s" runs the %s', (cached, native, label, title, runs) => {
    const fromCache = vi.spyOn(getMediaCache(), 'downloadFromCache').mockResolvedValue(true);
    const handler = vi.fn();
    const button = cacheDownloadButton(file, cached, native, handler)!;
    expect([button.label, button.title]).toEqual([label, title]);
    button.run();
    expect([fromCache.mock.calls.length, handler.mock.calls.length]).toEqual(runs === 'cache' ? [1, 0] : [0, 1]);
    if (runs === 'cache') expect(fromCache).toHaveBeenCalledWith(7, 'clip.webm');
  });

  it('offers nothing without a cached copy or a handler', () => {
    expect(cacheDownloadButton(file, false, true)).toBeNull();
  });
});
