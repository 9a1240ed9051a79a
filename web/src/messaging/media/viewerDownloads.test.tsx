import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileRecord } from '../records';
import { cacheDownloadButton, pressDownload, videoDownloadKey } from './downloads';
import { ImageViewerModal } from './ImageViewerModal';
import { downloadShown } from './MessageMedia';
import { getMediaCache } from './mediaCache';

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
