// The shapes media take in a message: album spans, video boxes, video-message lengths and the
// ring's angle, file icons and size texts.
import { formatBytes, formatNumber, formatTranslation, getCurrentLanguage } from '../../shell/i18n';

/** Column spans (of 6) of an album's images in order. */
export function albumSpans(count: number): number[] {
  const fixed: Record<number, number[]> = { 1: [6], 2: [3, 3], 3: [6, 3, 3], 4: [3, 3, 3, 3], 5: [3, 3, 2, 2, 2] };
  if (count <= 0) return [];
  if (fixed[count]) return fixed[count]!;
  const out: number[] = [];
  let left = count;
  while (left > 0) {
    if (left === 1) {
      out.push(6);
      left -= 1;
    } else if (left === 2) {
      out.push(3, 3);
      left -= 2;
    } else {
      out.push(2, 2, 2);
      left -= 3;
    }
  }
  return out;
}

/** A cell's aspect ratio: its span over 2 from 7 images on, else over 3. */
export function cellRatio(span: number, count: number): number {
  return span / (count >= 7 ? 2 : 3);
}

/** The width of an inline video's box: min(360, 480 × width ÷ height) px, 16:9 when unknown. */
export function videoBoxWidth(size: { width: number; height: number } | null): number {
  const w = size && size.width > 0 && size.height > 0 ? size.width : 16;
  const h = size && size.width > 0 && size.height > 0 ? size.height : 9;
  return Math.min(360, (480 * w) / h);
}

/** "dur" and 1 to 4 digits in a video message's name, at the start or after "-" or "_". */
export function videoNoteDurationFromName(fileName: string): number | null {
  const m = /(?:^|[-_])dur(\d{1,4})(?=[._-]|$)/.exec(fileName);
  return m ? Number(m[1]) : null;
}

/** The time at a point of the ring: the angle from the top, clockwise, as a share of the duration. */
export function ringPointToTime(x: number, y: number, cx: number, cy: number, duration: number): number {
  let angle = Math.atan2(x - cx, -(y - cy));
  if (angle < 0) angle += 2 * Math.PI;
  return (angle / (2 * Math.PI)) * duration;
}

export function resolutionBadge(height: number): string {
  if (height >= 1080) return '1080p';
  for (const h of [720, 480, 360, 240]) if (height === h) return `${h}p`;
  return `${height}p`;
}

export function fileIcon(fileName: string): string {
  const ext = fileName.includes('.') ? fileName.slice(fileName.lastIndexOf('.') + 1).toLowerCase() : '';
  const groups: [string[], string][] = [
    [['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'svg'], '🖼️'],
    [['pdf'], '📄'],
    [['doc', 'docx'], '📝'],
    [['xls', 'xlsx'], '📊'],
    [['ppt', 'pptx'], '📑'],
    [['zip', 'rar', '7z', 'tar', 'gz'], '📦'],
    [['txt', 'md', 'json', 'xml', 'csv'], '📃'],
    [['js', 'ts', 'py', 'java', 'cpp', 'c', 'h', 'cs', 'php', 'rb', 'go', 'rs'], '💻'],
    [['html', 'css', 'scss', 'sass', 'less'], '🌐'],
    [['exe', 'msi', 'dmg', 'app'], '⚙️'],
    [['apk', 'ipa'], '📱'],
  ];
  return groups.find(([exts]) => exts.includes(ext))?.[1] ?? '📁';
}

/** A file's size in the largest fitting unit, written as the interface language writes it. */
export const attachmentSize = (bytes: number, language: string = getCurrentLanguage()) => formatBytes(bytes, language);

/** "В чате: 3 из 9" / "In chat: 3 of 9": the dictionary's counter with the numbers in the language. */
export function galleryCounter(position: number, total: number, counter: string, language: string): string {
  return formatTranslation(counter, { position: formatNumber(position, language), total: formatNumber(total, language) });
}

/** Video messages by name: "video", "-" or "_", "note", "-" or "_" at the start. */
export const isVideoNoteName = (name: string) => /^video[-_]note[-_]/i.test(name);
