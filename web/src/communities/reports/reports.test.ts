import { describe, expect, it } from 'vitest';
import { buildReportBody, checkScreenshots, formatReportSize, rejectionText, reportStatusText, reportTargetText, screenshotName } from './reportBody';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';

const MiB = 1024 * 1024;
const t = (key: DictionaryKey) =>
  ((
    {
      'bugReport.attachmentWrongType': 'Приложить можно только картинку.',
      'bugReport.attachmentTooBig': 'Файл больше 8 МБ.',
      'bugReport.attachmentLimit': 'Можно приложить не больше {count} скриншотов.',
      'bugReport.screenshotName': 'Скриншот {n}',
      'reports.statusOpen': 'Новая',
    } as Record<string, string>
  )[key] ?? key);
const png = (size = 1000) => ({ type: 'image/png', size, name: 'image.png' });

describe('report screenshots', () => {
  it('six pasted at once: five accepted and the limit line', () => {
    const { accepted, rejected } = checkScreenshots(Array.from({ length: 6 }, () => png()), 0);
    expect(accepted).toHaveLength(5);
    expect(rejectionText(rejected, t)).toBe('Можно приложить не больше 5 скриншотов.');
  });

  it('a 9 MiB PNG is too big, a PDF is not an image; reasons join in order; failed ones do not count', () => {
    const { accepted, rejected } = checkScreenshots([{ type: 'application/pdf', size: 10, name: 'a.pdf' }, png(9 * MiB), png(8 * MiB), png(), png()], 3);
    expect(accepted).toHaveLength(2);
    expect(rejectionText(rejected, t)).toBe('Приложить можно только картинку. Файл больше 8 МБ. Можно приложить не больше 5 скриншотов.');
    expect(checkScreenshots([png()], 4).accepted).toHaveLength(1);
  });

  it.each([
    ['ru', ['—', '—', '512 Б', '2 кБ', '1,5 МБ']],
    ['en', ['—', '—', '512 byte', '2 kB', '1.5 MB']],
    ['de', ['—', '—', '512 Byte', '2 kB', '1,5 MB']],
  ])('sizes in %s: whole bytes and kibibytes, mebibytes with one decimal', (language, want) => {
    expect([0, -5, 512, 2048, 1.5 * MiB].map((n) => formatReportSize(n, language))).toEqual(want);
  });

  it('names and statuses', () => {
    expect([screenshotName('', 1, t), screenshotName('image.png', 2, t), screenshotName('blob', 3, t), screenshotName('cat.jpg', 4, t)]).toEqual(['Скриншот 1', 'Скриншот 2', 'Скриншот 3', 'cat.jpg']);
    expect([reportStatusText('open', t), reportStatusText('escalated', t)]).toEqual(['Новая', 'escalated']);
  });
});

describe('report bodies', () => {
  const form = { category: 'scam', description: '  he asks for money  ', includeAttachment: false, fileIds: [] as number[] };
  it.each([
    [
      'a user',
      { type: 'user', id: 7, label: 'Bob' },
      form,
      { target_type: 'user', target_id: 7, target_label: 'Bob', target_ref: null, category: 'scam', description: 'he asks for money' },
    ],
    [
      'a message with its text and two screenshots',
      { type: 'message', id: 42, label: null, reference: 'ch:3', messageContent: 'buy now', evidence: { ignored: true } },
      { ...form, fileIds: [5, 6] },
      { target_type: 'message', target_id: 42, target_label: null, target_ref: 'ch:3', category: 'scam', description: 'he asks for money', evidence: { message_content: 'buy now' }, file_ids: [5, 6] },
    ],
    [
      'a guild with the opener evidence',
      { type: 'guild', id: 2, label: 'Tea', evidence: { invite: 'x' } },
      form,
      { target_type: 'guild', target_id: 2, target_label: 'Tea', target_ref: null, category: 'scam', description: 'he asks for money', evidence: { invite: 'x' } },
    ],
    [
      'a private message with the file included',
      { type: 'message', id: 42, messageContent: 'caption', privateMessage: { frame: 'f' }, protectedAttachment: { name: 'a.png', attachment_commitment: 'c' } },
      { ...form, includeAttachment: true },
      {
        target_type: 'message',
        target_id: null,
        target_label: null,
        target_ref: null,
        category: 'scam',
        description: 'he asks for money',
        private_message: { frame: 'f', attachment: { name: 'a.png', attachment_commitment: 'c' } },
      },
    ],
    [
      'a private message whose attachment may not be disclosed',
      { type: 'message', privateMessage: { frame: 'f' }, protectedAttachment: { name: 'a.png' } },
      { ...form, includeAttachment: true },
      { target_type: 'message', target_id: null, target_label: null, target_ref: null, category: 'scam', description: 'he asks for money', private_message: { frame: 'f' } },
    ],
  ] as const)('%s', (_name, target, f, golden) => {
    expect(JSON.stringify(buildReportBody(target as never, { ...f, fileIds: [...f.fileIds] }))).toBe(JSON.stringify(golden));
  });
});

describe('the report target line', () => {
  it.each([
    ['a user by the name the opener gives, never with the number', { type: 'user', id: 6, label: 'Boris Petrov' }, 'Boris Petrov'],
    ['a name of blanks counts as none', { type: 'user', id: 6, label: '  ' }, 'User #6'],
    ['a target without a name by its kind and number', { type: 'message', id: 41, label: null }, 'User #41'],
    ['without either, the kind alone', { type: 'host', id: null }, 'User'],
  ] as const)('%s', (_case, target, shown) => {
    expect(reportTargetText(target, 'User')).toBe(shown);
  });
});
