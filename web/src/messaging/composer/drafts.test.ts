import 'fake-indexeddb/auto';
import { Blob as NodeBlob, File as NodeFile } from 'node:buffer';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// The database clones with the platform's structured clone, which knows Node's blobs, not jsdom's.
Object.assign(globalThis, { Blob: NodeBlob, File: NodeFile });

const session = { apiBase: 'http://host.test', token: null as string | null };
vi.mock('../../shell/api/requestCore', () => ({ currentSession: () => session }));

import {
  DRAFT_PREFIX,
  clearDraft,
  draftStorageStats,
  draftKey,
  finishSentDraft,
  getDraft,
  loadDraftAttachments,
  mergeRecentAttachments,
  resetDraftsForTests,
  setDraftFiles,
  setDraftOption,
  setDraftText,
  subscribeDraft,
  useMessageDraft,
  type MessageDraftView,
} from './drafts';
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';

const tokenFor = (userId: number) => `x.${btoa(JSON.stringify({ userId })).replace(/=+$/, '')}.y`;

beforeEach(async () => {
  localStorage.clear();
  resetDraftsForTests();
  session.token = tokenFor(1);
  await new Promise<void>((resolve) => {
    const r = indexedDB.deleteDatabase('tuvimo-message-drafts');
    r.onsuccess = r.onerror = () => resolve();
  });
});

describe('draft text part', () => {
  it('is written only when it says something, and removed when back to defaults', () => {
    const key = draftKey('channel', [5]);
    expect(key).toBe(`${DRAFT_PREFIX}v2:http://host.test:1:channel:5`);
    setDraftOption(key, 'compressImages', false);
    expect(JSON.parse(localStorage.getItem(key)!)).toEqual({ text: '', compressImages: false, spoilerForImages: false });
    setDraftOption(key, 'compressImages', true);
    expect(localStorage.getItem(key)).toBeNull();
    setDraftText(key, 'hi');
    expect(JSON.parse(localStorage.getItem(key)!).text).toBe('hi');
  });

  it('keeps two accounts of one server apart and moves the legacy key once', () => {
    localStorage.setItem(`${DRAFT_PREFIX}http://host.test:channel_7`, 'old words');
    const mine = draftKey('channel', [7]);
    expect(getDraft(mine).text).toBe('old words');
    expect(localStorage.getItem(`${DRAFT_PREFIX}http://host.test:channel_7`)).toBeNull();
    session.token = tokenFor(2);
    const theirs = draftKey('channel', [7]);
    expect(theirs).not.toBe(mine);
    expect(getDraft(theirs).text).toBe('');
  });

  it('reads a corrupt part as defaults with the error flag, and a failing storage keeps the draft in memory', () => {
    const key = draftKey('channel', [9]);
    localStorage.setItem(key, '{not json');
    expect(getDraft(key)).toMatchObject({ text: '', compressImages: true, storageError: true });
    const other = draftKey('channel', [10]);
    const stop = subscribeDraft(other, () => {});
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    setDraftText(other, 'kept');
    expect(getDraft(other)).toMatchObject({ text: 'kept', storageError: true });
    setItem.mockRestore();
    setDraftText(other, 'kept!');
    expect(getDraft(other).storageError).toBe(false);
    stop();
  });
});

describe('draft files', () => {
  it('survive a reload with names, types and bytes; a send removes what was sent and keeps newer text', async () => {
    const key = draftKey('channel', [3]);
    const stop = subscribeDraft(key, () => {});
    await loadDraftAttachments(key);
    const a = new File(['aaa'], 'a.txt', { type: 'text/plain' });
    const b = new File([new Uint8Array([1, 2, 3, 4])], 'b.png', { type: 'image/png' });
    await setDraftFiles(key, [a, b]);
    setDraftText(key, 'caption');
    await draftStorageStats();
    stop();
    resetDraftsForTests();

    const again = draftKey('channel', [3]);
    const stop2 = subscribeDraft(again, () => {});
    expect(getDraft(again).restoring).toBe(true);
    await loadDraftAttachments(again);
    const files = getDraft(again).files;
    expect(files.map((f) => [f.name, f.type, f.size])).toEqual([
      ['a.txt', 'text/plain', 3],
      ['b.png', 'image/png', 4],
    ]);
    expect(new Uint8Array(await files[1]!.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3, 4]));

    setDraftText(again, 'caption and more');
    await finishSentDraft(again, { text: 'caption', files: [files[0]!] });
    expect(getDraft(again).text).toBe('caption and more');
    expect(getDraft(again).files.map((f) => f.name)).toEqual(['b.png']);
    await finishSentDraft(again, { text: 'caption and more', files: [] });
    expect(getDraft(again).text).toBe('');
    stop2();
  });

  it('a file picked from the device gallery keeps its gallery address through a restored draft', async () => {
    const { deviceUriOf, markDeviceFile } = await import('../composerPanel/mediaBridge');
    const key = draftKey('channel', [4]);
    const stop = subscribeDraft(key, () => {});
    await loadDraftAttachments(key);
    await setDraftFiles(key, [markDeviceFile(new File(['jpg'], 'IMG_1.jpg', { type: 'image/jpeg' }), 'content://media/external/images/42'), new File(['x'], 'plain.txt')]);
    await draftStorageStats();
    stop();
    resetDraftsForTests();

    const stop2 = subscribeDraft(key, () => {});
    await loadDraftAttachments(key);
    expect(getDraft(key).files.map((f) => [f.name, deviceUriOf(f)])).toEqual([
      ['IMG_1.jpg', 'content://media/external/images/42'],
      ['plain.txt', null],
    ]);
    stop2();
  });

  it("the view's file change answers once applied, after a restoring draft's files: what the change saw is known then", async () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const key = draftKey('channel', [6]);
    const stop = subscribeDraft(key, () => {});
    await loadDraftAttachments(key);
    await setDraftFiles(key, [new File(['x'], 'kept.txt')]);
    await draftStorageStats();
    stop();
    resetDraftsForTests();

    let view: MessageDraftView | null = null;
    const Probe = () => ((view = useMessageDraft('channel', 6)), null);
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render(createElement(Probe)));
    expect(view!.restoring).toBe(true);
    let seen: string[] | null = null;
    const applied = view!.setFiles((old) => ((seen = old.map((f) => f.name)), [...old, new File(['y'], 'new.txt')]));
    expect(seen).toBeNull();
    await act(async () => applied);
    expect(seen).toEqual(['kept.txt']);
    expect(getDraft(key).files.map((f) => f.name)).toEqual(['kept.txt', 'new.txt']);
    act(() => root.unmount());
  });

  it('a clear voids a late load', async () => {
    const key = draftKey('channel', [4]);
    const stop = subscribeDraft(key, () => {});
    const load = loadDraftAttachments(key);
    clearDraft(key);
    await load;
    expect(getDraft(key)).toMatchObject({ restoring: false, files: [] });
    stop();
  });
});

describe('recent attachments', () => {
  const file = (name: string, size: number) => ({ name, size, lastModified: 1 }) as File;
  it('keeps at most 24 files and 128 MiB, without repeats, newest first', () => {
    const many = Array.from({ length: 30 }, (_, i) => file(`f${i}`, 10));
    expect(mergeRecentAttachments(many.slice(0, 20), many.slice(15)).map((f) => f.name)).toEqual(many.slice(0, 24).map((f) => f.name));
    expect(mergeRecentAttachments([file('huge', 200 * 1024 * 1024)], [])).toEqual([]);
  });
});
