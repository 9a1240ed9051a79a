import { afterEach, describe, expect, it, vi } from 'vitest';

const calls = vi.hoisted(() => ({ uploads: [] as File[], posts: [] as unknown[], uploadFails: false, postFails: false }));

vi.mock('../../messaging/composer/uploads', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  uploadAttachment: async (file: File) => {
    calls.uploads.push(file);
    if (calls.uploadFails) throw new Error('network down');
    return { fileId: 77 };
  },
}));
vi.mock('./publicsApi', async (importOriginal) => {
  const real = await importOriginal<{ publicsApi: Record<string, unknown> }>();
  return {
    ...real,
    publicsApi: {
      ...real.publicsApi,
      createPublicMessage: async (id: number, post: unknown) => {
        calls.posts.push([id, post]);
        if (calls.postFails) throw new Error('');
        return { message: {} };
      },
      getPublicMessages: async () => ({ messages: [] }),
      getPublicSubscriptions: async () => ({ publics: [] }),
    },
  };
});

const store = await import('./publicStore');

afterEach(() => {
  Object.assign(calls, { uploads: [], posts: [], uploadFails: false, postFails: false });
  store.resetPublicStoreForTests();
});

describe('recordings and picker posts of the owner', () => {
  it.each([
    ['voice', 'audio/ogg;codecs=opus', 0, 'audio-5-1700.ogg'],
    ['voice', 'audio/webm', 0, 'audio-5-1700.webm'],
    ['video', 'video/mp4', 2.6, 'video-note-5-1700-dur3.mp4'],
    ['video', 'video/webm', 0.2, 'video-note-5-1700-dur1.webm'],
  ] as const)('a %s recording of %s (%s s) travels as %s', (kind, mime, seconds, name) => expect(store.recordingName(kind, 5, 1700, mime, seconds)).toBe(name));

  it('a voice message posts its one file with empty text; a round video carries the subtype', async () => {
    expect(await store.sendRecordingPost(3, new Blob(['a'], { type: 'audio/webm' }), 'audio/webm', 'voice')).toBe(true);
    expect(await store.sendRecordingPost(3, new Blob(['v'], { type: 'video/webm' }), 'video/webm', 'video', 4)).toBe(true);
    expect(calls.uploads.map((f) => f.name)).toEqual([expect.stringMatching(/^audio-\w+-\d+\.webm$/), expect.stringMatching(/^video-note-\w+-\d+-dur4\.webm$/)]);
    expect(calls.posts).toEqual([
      [3, { content: '', file_ids: [77], message_subtype: null }],
      [3, { content: '', file_ids: [77], message_subtype: 'video_note' }],
    ]);
  });

  it.each([
    ['voice', 'upload', 'Ошибка загрузки голосового сообщения'],
    ['video', 'upload', 'Ошибка загрузки видео-сообщения'],
    ['voice', 'post', 'Ошибка отправки'],
  ] as const)('a failed %s %s shows "%s" in the composer, nothing more is posted', async (kind, step, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    if (step === 'upload') calls.uploadFails = true;
    else calls.postFails = true;
    expect(await store.sendRecordingPost(3, new Blob(['x']), 'audio/webm', kind)).toBe(false);
    expect(store.getPublicState().composerError).toEqual({ publicId: 3, text });
    expect(calls.posts.length).toBe(step === 'upload' ? 0 : 1);
  });

  it('a sticker or GIF goes out at once as a post of its markup; a failure reads "Ошибка отправки сообщения"', async () => {
    expect(await store.sendMarkupPost(3, 'https://media.example/cat.gif')).toBe(true);
    expect(calls.posts).toEqual([[3, expect.objectContaining({ content: 'https://media.example/cat.gif', file_ids: [] })]]);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    calls.postFails = true;
    expect(await store.sendMarkupPost(3, 'x')).toBe(false);
    expect(store.getPublicState().composerError?.text).toBe('Ошибка отправки сообщения');
  });
});
