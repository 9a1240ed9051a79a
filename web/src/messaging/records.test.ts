import { describe, expect, it } from 'vitest';
import { contrast } from '../shell/core/color';
import { ACCENT_PRESETS, buildThemeTokens } from '../shell/core/theme';
import { markupToPlainText } from './markup';
import {
  attachmentKind,
  attachmentLabel,
  AUTHOR_COLORS_ON_LIGHT,
  authorColor,
  authorColorOnLight,
  authorName,
  isStickerMessage,
  normalizeFile,
  previewText,
  readFile,
  readMessage,
  readMessageList,
} from './records';

const ru: Record<string, string> = {
  'app.filterPhotos': 'Фото',
  'app.filterVideos': 'Видео',
  'messages.voiceMessagePreview': 'Аудиосообщение',
  'app.filterMusic': 'Музыка',
  'app.filePreview': 'Файл',
  'app.attachmentPreview': 'Вложение',
  'app.videoNotePreview': 'Кружочек',
};
const t = (key: string) => ru[key] ?? key;
const preview = (m: Record<string, unknown>) => previewText(m, t, (c) => markupToPlainText(c));

describe('message and file records', () => {
  it('reads malformed records into the documented shape, leaving out records without an id', () => {
    const list = readMessageList([
      { id: '12', channel_id: '3', user_id: 7, content: 'hi', files: 'not a list', file_ids: [5, '6', 'x', 1.5] },
      { id: 'abc', content: 'no id' },
      { id: 1.5 },
      null,
      'text',
      { id: 13, content: null, username: null, reply_to: { id: 12, reply_to: { id: 11 } }, reactions: [{ emoji: '👍', count: '2', user_ids: [1] }, { count: 1 }] },
    ]);
    expect(list.map((m) => m.id)).toEqual([12, 13]);
    expect(list[0]).toMatchObject({ channel_id: 3, user_id: 7, content: 'hi', file_ids: [5, 6], is_deleted: false, reply_to: null });
    expect(list[0]).not.toHaveProperty('files'); // not a list: read later like missing files
    expect(list[1]).toMatchObject({ content: '', username: null, reactions: [{ emoji: '👍', count: 2, user_ids: [1] }] });
    expect(list[1].reply_to).toMatchObject({ id: 12, reply_to: null });
    expect(readMessage({ id: 4 })).not.toHaveProperty('files');
    expect(readMessage(undefined)).toBeNull();
  });

  it('normalises files: text sizes become numbers, defaults fill the rest', () => {
    expect(readFile({ id: 9, file_name: 'a.pdf', file_size: '2048' })).toMatchObject({ file_size: 2048, file_type: 'attachment', file_category: 'attachment', display_inline: true });
    for (const size of [undefined, null, 'big', -5, NaN]) expect(readFile({ id: 1, file_size: size })?.file_size).toBe(0);
    expect(readFile({ file_name: 'no id' })).toBeNull();
    expect(Object.keys(normalizeFile({ id: '3', mime_type: 'image/png', extra: 1, display_inline: false })!)).toEqual([
      'id', 'file_name', 'file_type', 'mime_type', 'file_size', 's3_url', 'file_category', 'is_spoiler',
    ]);
  });

  it('derives kinds, labels, previews, names and colours', () => {
    const kinds: Array<[string, string, string]> = [
      ['image/png', 'a.png', 'image'],
      ['video/mp4', 'a.mp4', 'video'],
      ['audio/mpeg', 'voice-123.mp3', 'voice'],
      ['audio/mpeg', 'AUDIO-17-x.mp3', 'voice'],
      ['audio/ogg', 'song.ogg', 'voice'],
      ['audio/mpeg', 'song.mp3', 'audio'],
      ['application/pdf', 'a.pdf', 'file'],
      ['', 'x', 'file'],
    ];
    for (const [mime_type, file_name, kind] of kinds) expect(attachmentKind({ mime_type, file_name })).toBe(kind);

    const files = [
      { id: 1, mime_type: 'image/png' },
      { id: 2, mime_type: 'image/jpeg' },
      { id: 3, mime_type: 'audio/ogg', file_name: 'voice-123.ogg' },
      { id: 4, mime_type: 'application/pdf' },
    ];
    expect(attachmentLabel({ files }, t)).toBe('Фото, Аудиосообщение, Файл');
    expect(attachmentLabel({ file_ids: [5, 6] }, t)).toBe('Вложение');
    expect(attachmentLabel({ message_subtype: 'video_note', files }, t)).toBe('Кружочек');
    expect(attachmentLabel({}, t)).toBeNull();

    expect(preview({ is_deleted: true, content: 'still here' })).toBe('Сообщение удалено');
    expect(preview({ content: 'x'.repeat(150) })).toBe(`${'x'.repeat(100)}...`);
    expect(preview({ content: '**a**\nb' })).toBe('a b');
    expect(preview({ content: '', file_ids: [1] })).toBe('Вложение');
    expect(preview({ content: '' })).toBe('Пустое сообщение');

    expect(authorName({ display_name: ' ', username: 'ann', email: 'a@x' })).toBe('ann');
    expect(authorName({ email: 'a@x' })).toBe('a@x');
    expect(authorName({}) || 'Неизвестный').toBe('Неизвестный');
    expect([authorColor(7), authorColor(14), authorColor(-3), authorColor(undefined), authorColor(Infinity)]).toEqual([
      '#E17076', '#E17076', '#72B37F', '#E17076', '#E17076',
    ]);

    expect(isStickerMessage({ content: ' HTTPS://h.test/api/expressions/sticker/12/image?x=1 ' })).toBe(true);
    expect(isStickerMessage({ content: 'see https://h.test/api/expressions/sticker/12/image' })).toBe(false);
  });
});

describe('author colours on the light theme', () => {
  it('each reads at 4.5 : 1 on every light surface and bubble, for every preset accent and tint', () => {
    const failures: string[] = [];
    for (const accent of Object.values(ACCENT_PRESETS)) {
      for (const tint of [0, 45, 100]) {
        for (const hc of [false, true]) {
          const tokens = buildThemeTokens('light', accent, true, tint, hc);
          for (const bg of ['--bg-primary', '--bg-secondary', '--bg-tertiary', '--bubble-out-bg', '--bubble-in-bg'] as const) {
            for (const colour of AUTHOR_COLORS_ON_LIGHT) {
              if (contrast(colour, tokens[bg]) < 4.5) failures.push(`${colour} on ${bg} (${accent}, tint ${tint}${hc ? ', hc' : ''})`);
            }
          }
        }
      }
    }
    expect(failures).toEqual([]);
  });

  it("an author's light colour is the darkened one from the same place in the palette", () => {
    expect([authorColor(7), authorColorOnLight(7), authorColor(-3), authorColorOnLight(-3)]).toEqual(['#E17076', '#A12228', '#72B37F', '#315B39']);
  });
});
