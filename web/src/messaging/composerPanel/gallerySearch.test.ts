import { afterEach, describe, expect, it } from 'vitest';
import { PINNED_FOLDERS_KEY, loadPinnedFolders, matchesGalleryFilter, parseGalleryQuery, togglePinnedFolder, type GalleryItemFacts } from './gallerySearch';

const item = (over: Partial<GalleryItemFacts> = {}): GalleryItemFacts => ({ name: 'IMG_0001.jpg', mime: 'image/jpeg', video: false, size: 2_000_000, time: new Date(2024, 2, 1).getTime(), width: 4000, height: 3000, ...over });

describe('gallery query', () => {
  it('после:01.02.2024 >1.5mb finds items from 1 February 2024 larger than 1,572,864 bytes', () => {
    const f = parseGalleryQuery('после:01.02.2024 >1.5mb');
    expect(f).toEqual({ words: [], from: new Date(2024, 1, 1).getTime(), minSize: 1_572_865 });
    expect(matchesGalleryFilter(item({ size: 1_572_865, time: new Date(2024, 1, 1).getTime() }), f)).toBe(true);
    expect(matchesGalleryFilter(item({ size: 1_572_864 }), f)).toBe(false);
    expect(matchesGalleryFilter(item({ time: new Date(2024, 0, 31, 23, 59).getTime() }), f)).toBe(false);
    expect(matchesGalleryFilter(item({ size: undefined }), f)).toBe(false);
  });

  it.each([
    ['1:30', 90_000, 90_999],
    ['<1:30', undefined, 89_999],
    ['>1:30', 90_001, undefined],
    ['duration:1:02:03', 3_723_000, 3_723_999],
    ['90s', 90_000, 90_999],
    ['<2мин', undefined, 119_999],
    ['длительность:>=1,5m', 90_000, undefined],
  ])('%s → %s to %s ms', (text, min, max) => {
    const f = parseGalleryQuery(text);
    expect([f.minDuration, f.maxDuration]).toEqual([min, max]);
    expect(f.words).toEqual([]);
  });

  it('a duration limit passes videos of that length only', () => {
    const f = parseGalleryQuery('1:30');
    const clip = item({ name: 'clip.mp4', mime: 'video/mp4', video: true });
    expect(matchesGalleryFilter({ ...clip, duration: 90_999 }, f)).toBe(true);
    expect(matchesGalleryFilter({ ...clip, duration: 91_000 }, f)).toBe(false);
    expect(matchesGalleryFilter({ ...item(), duration: 90_500 }, f)).toBe(false);
  });

  it.each([
    ['31.02.2024', ['31.02.2024']],
    ['2024-13-01', ['2024-13-01']],
    ['1:75', ['1:75']],
    ['Отпуск 2023', ['отпуск', '2023']],
    ['100', ['100']],
  ])('%s is a search word', (text, words) => {
    expect(parseGalleryQuery(text).words).toEqual(words);
  });

  it('reads dates, sizes and formats in either language', () => {
    const day = (d: number, end = false) => new Date(2024, 4, d + (end ? 1 : 0)).getTime() - (end ? 1 : 0);
    expect(parseGalleryQuery('2024-05-03')).toMatchObject({ from: day(3), to: day(3, true) });
    expect(parseGalleryQuery('до:03.05.2024')).toEqual({ words: [], to: day(3, true) });
    expect(parseGalleryQuery('размер:<=2кб')).toEqual({ words: [], maxSize: 2048 });
    expect(parseGalleryQuery('<1gb')).toEqual({ words: [], maxSize: 1024 ** 3 - 1 });
    expect(parseGalleryQuery('.JPEG').format).toBe('jpeg');
    expect(parseGalleryQuery('формат:mov').format).toBe('mov');
  });

  it('formats match the extension, the subtype or the format\'s type', () => {
    expect(matchesGalleryFilter(item({ name: 'a.jpeg' }), parseGalleryQuery('jpg'))).toBe(true);
    expect(matchesGalleryFilter(item({ name: 'noext', mime: 'image/png' }), parseGalleryQuery('png'))).toBe(true);
    expect(matchesGalleryFilter(item({ name: 'noext', mime: 'video/quicktime', video: true }), parseGalleryQuery('mov'))).toBe(true);
    expect(matchesGalleryFilter(item({ name: 'a.png', mime: 'image/png' }), parseGalleryQuery('jpg'))).toBe(false);
  });

  it('chips, folders and the type narrow down as well', () => {
    const now = new Date(2024, 5, 10, 15);
    expect(parseGalleryQuery('', ['week'], '', undefined, now).from).toBe(new Date(2024, 5, 4).getTime());
    expect(parseGalleryQuery('', ['today', 'large', '4k', 'gif'], 'folder:42', 'video', now)).toEqual({
      words: [],
      from: new Date(2024, 5, 10).getTime(),
      to: new Date(2024, 5, 11).getTime() - 1,
      minSize: 100 * 1024 ** 2 + 1,
      fourK: true,
      format: 'gif',
      folderId: '42',
      mediaType: 'video',
    });
    const fourK = parseGalleryQuery('', ['4k']);
    expect(matchesGalleryFilter(item({ width: 2160, height: 3840 }), fourK)).toBe(true);
    expect(matchesGalleryFilter(item({ width: 3840, height: 2000 }), fourK)).toBe(false);
    const shots = parseGalleryQuery('', [], 'screenshots');
    expect(matchesGalleryFilter(item({ folderName: 'Screen_Capture' }), shots)).toBe(true);
    expect(matchesGalleryFilter(item({ folderPath: '/Pictures/Скриншоты' }), shots)).toBe(true);
    expect(matchesGalleryFilter(item({ folderName: 'Camera' }), shots)).toBe(false);
    expect(matchesGalleryFilter(item({ folderPath: 'DCIM/100' }), parseGalleryQuery('', [], 'camera'))).toBe(true);
    expect(matchesGalleryFilter(item(), parseGalleryQuery('img', [], '', 'video'))).toBe(false);
  });
});

describe('pinned folders', () => {
  afterEach(() => localStorage.clear());

  it('pinning a thirteenth folder drops the first; pinning again unpins', () => {
    for (let i = 1; i <= 13; i += 1) togglePinnedFolder({ id: `f${i}`, name: `Folder ${i}` });
    const pinned = loadPinnedFolders();
    expect(pinned).toHaveLength(12);
    expect(pinned[0]!.id).toBe('f2');
    expect(togglePinnedFolder({ id: 'f5', name: 'Folder 5' }).map((f) => f.id)).not.toContain('f5');
  });

  it.each(['{"id":"a"}', 'not json', '[{"id":1,"name":"x"},{"id":"b"},null,{"id":"c","name":"C","count":3}]'])('reads %s as only its well-formed entries', (stored) => {
    localStorage.setItem(PINNED_FOLDERS_KEY, stored);
    expect(loadPinnedFolders()).toEqual(stored.includes('"c"') ? [{ id: 'c', name: 'C', count: 3 }] : []);
  });
});
