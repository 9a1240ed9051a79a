import { afterEach, describe, expect, it, vi } from 'vitest';

const session = { apiBase: 'http://api.test', token: 't0' as string | null };
vi.mock('../../shell/api/requestCore', () => ({ currentSession: () => ({ ...session }) }));

import { checkUploadSize, compressedSize, jpegName, uploadAttachment } from './uploads';

describe('size check', () => {
  it.each([
    [524_288_000, 524_288_000, true],
    [524_288_001, 524_288_000, false],
    [104_857_601, undefined, false],
    [600_000_000, 10 ** 12, false],
  ])('%i bytes against %s', (size, limit, valid) => {
    const check = checkUploadSize({ size }, limit);
    expect(check.valid).toBe(valid);
    if (!check.valid) expect(check.error).toMatch(/^File size exceeds maximum allowed size of (500|100)MB$/);
  });
});

describe('names and sizes', () => {
  it.each([
    ['shot.png', 'shot.jpg'],
    ['archive.tar.gz', 'archive.tar.jpg'],
    ['noext', 'noext.jpg'],
  ])('%s → %s', (name, out) => expect(jpegName(name)).toBe(out));
  it('scales the longer side to 1920 and keeps small images', () => {
    expect(compressedSize(3000, 1500)).toEqual({ width: 1920, height: 960 });
    expect(compressedSize(800, 600)).toEqual({ width: 800, height: 600 });
  });
});

class FakeXhr {
  static next: { status: number; body: string } | 'network' = { status: 200, body: '{}' };
  static last: FakeXhr | null = null;
  upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null };
  status = 0;
  responseText = '';
  headers: Record<string, string> = {};
  form: FormData | null = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  open() {}
  setRequestHeader(k: string, v: string) {
    this.headers[k] = v;
  }
  abort() {
    this.onabort?.();
  }
  send(form: FormData) {
    this.form = form;
    FakeXhr.last = this;
    queueMicrotask(() => {
      this.upload.onprogress?.({ lengthComputable: true, loaded: 100, total: 100 });
      const next = FakeXhr.next;
      if (next === 'network') return this.onerror?.();
      this.status = next.status;
      this.responseText = next.body;
      this.onload?.();
    });
  }
}

describe('uploadAttachment', () => {
  afterEach(() => vi.unstubAllGlobals());
  const file = new File(['abc'], 'notes.txt', { type: 'text/plain' });

  it.each([
    [{ status: 413, body: '{"error":"File exceeds the upload limit"}' }, 'File exceeds the upload limit'],
    [{ status: 500, body: '<html>oops</html>' }, 'HTTP 500'],
    [{ status: 200, body: 'not json' }, 'Invalid response'],
    ['network' as const, 'Network error'],
  ])('fails on %j with %s', async (answer, message) => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    FakeXhr.next = answer;
    await expect(uploadAttachment(file, { category: 'attachment' })).rejects.toThrow(message);
  });

  it('sends the fields and the token, and reports 100 only with the answer', async () => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    FakeXhr.next = { status: 200, body: '{"file":{"id":7},"s3_url":"http://s3/x"}' };
    const seen: number[] = [];
    const result = await uploadAttachment(file, { category: 'attachment', displayInline: false, onProgress: (p) => seen.push(p) });
    expect(result).toEqual({ fileId: 7, s3Url: 'http://s3/x' });
    expect(seen).toEqual([0, 99, 100]);
    const form = FakeXhr.last!.form!;
    expect([form.get('category'), form.get('display_inline'), (form.get('file') as File).name]).toEqual(['attachment', 'false', 'notes.txt']);
    expect(FakeXhr.last!.headers.Authorization).toBe('Bearer t0');
  });

  it('sends an image unchanged and not inline when compression is off; a GIF is never compressed', async () => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    FakeXhr.next = { status: 200, body: '{"file":{"id":1}}' };
    const png = new File(['png'], 'a.png', { type: 'image/png' });
    await uploadAttachment(png, { compressImage: false });
    expect(FakeXhr.last!.form!.get('display_inline')).toBe('false');
    expect((FakeXhr.last!.form!.get('file') as File).name).toBe('a.png');
    const gif = new File(['gif'], 'a.gif', { type: 'image/gif' });
    await uploadAttachment(gif);
    expect((FakeXhr.last!.form!.get('file') as File).name).toBe('a.gif');
    expect(FakeXhr.last!.form!.get('display_inline')).toBe('true');
  });
});
