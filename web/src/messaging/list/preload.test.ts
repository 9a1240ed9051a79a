import { describe, expect, it } from 'vitest';
import { readMessage, type MessageRecord } from '../records';
import { preloadNewest, registerImagePreloaders, warmAvatars } from './preload';

const msg = (id: number, extra: Record<string, unknown> = {}): MessageRecord =>
  readMessage({ id, user_id: id % 3, content: 'x', created_at: '2026-03-01T10:00:00.000Z', avatar_url: `https://a.example/${id % 3}.png`, ...extra })!;
const file = (id: number, mime: string, url = `https://f.example/${id}`) => ({ id, file_name: `f${id}`, mime_type: mime, file_size: 1, s3_url: url });

describe('image preloading', () => {
  const seen = { avatar: [] as string[], image: [] as string[] };
  registerImagePreloaders({ avatar: (a) => seen.avatar.push(a), image: (a) => seen.image.push(a) });

  it('takes the distinct avatars and the still images of the newest 24 messages, at most 40 images', () => {
    const old = msg(1, { files: [file(1, 'image/png')] });
    const newest = Array.from({ length: 24 }, (_, i) =>
      msg(i + 2, { files: [file(100 + i, 'image/png'), file(200 + i, 'image/jpeg'), file(300 + i, 'image/gif'), file(400 + i, 'video/mp4'), file(500 + i, 'image/png', 'javascript:alert(1)')] }),
    );
    seen.avatar.length = seen.image.length = 0;
    preloadNewest([old, ...newest]);
    expect(seen.avatar.sort()).toEqual(['https://a.example/0.png', 'https://a.example/1.png', 'https://a.example/2.png']);
    expect(seen.image).toHaveLength(40);
    expect(seen.image.every((a) => /^https:\/\/f\.example\/[12]\d\d$/.test(a))).toBe(true);
  });

  it('warms at most 30 distinct avatars', () => {
    seen.avatar.length = 0;
    warmAvatars(Array.from({ length: 50 }, (_, i) => msg(i, { avatar_url: `https://a.example/u${i % 40}.png` })));
    expect(new Set(seen.avatar).size).toBe(30);
    expect(seen.avatar).toHaveLength(30);
  });
});
