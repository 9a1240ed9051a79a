// The unread count on the window's taskbar entry. Inside our desktop shell the client draws the
// badge (set_taskbar_badge_icon puts it over the window icon) and also sends the count, which the
// desktop's launcher entry shows where there is one; other shells take the window's badge count.
import { invokeCommand, isWindowsUserAgent } from '../bridge/invoke';
import { isInsideShell } from '../bridge/platform';
import { loadNativeWindow } from '../bridge/native';

export const BADGE_SIZE = 16;
export const BADGE_COLOUR = '#dc2626';

export interface BadgeDrawing {
  text: string;
  font: string;
}

/** What the badge says and in which type: the count, or "99+" above 99. */
export function badgeDrawing(count: number): BadgeDrawing {
  const text = count > 99 ? '99+' : String(Math.trunc(count));
  const px = text.length === 1 ? 10 : text.length === 2 ? 8 : 7;
  return { text, font: `bold ${px}px system-ui, sans-serif` };
}

/** The 16 × 16 badge as PNG bytes (a JSON-ready array of numbers). */
export async function renderBadgePng(count: number): Promise<number[]> {
  const canvas = document.createElement('canvas');
  canvas.width = BADGE_SIZE;
  canvas.height = BADGE_SIZE;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Canvas 2d not available');
  const { text, font } = badgeDrawing(count);
  context.clearRect(0, 0, BADGE_SIZE, BADGE_SIZE);
  context.beginPath();
  context.arc(8, 8, 7, 0, Math.PI * 2);
  context.fillStyle = BADGE_COLOUR;
  context.fill();
  context.fillStyle = '#ffffff';
  context.font = font;
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.fillText(text, 8, 8.5);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png', 1));
  if (!blob) throw new Error('toBlob failed');
  return Array.from(new Uint8Array(await blobBytes(blob)));
}

function blobBytes(blob: Blob): Promise<ArrayBuffer> {
  if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error ?? new Error('toBlob failed'));
    reader.readAsArrayBuffer(blob);
  });
}

function windowsPlatform(): boolean {
  if (isWindowsUserAgent()) return true;
  if (typeof navigator === 'undefined') return false;
  return /win/i.test(navigator.userAgent || '') || /^(Win32|Win64|WOW64)$/.test(navigator.platform || '');
}

/** Shows the count on the taskbar entry; never rejects. */
export async function setAppIconBadge(count: number): Promise<void> {
  if (!isInsideShell() || !(count >= 0)) return;
  try {
    const shown = Math.trunc(count);
    if (windowsPlatform()) {
      await invokeCommand('set_taskbar_badge_icon', { pngBytes: shown === 0 ? null : await renderBadgePng(shown) });
      // The launcher entry of desktops that have one shows the count itself.
      if (isWindowsUserAgent()) {
        const { getCurrentWindow } = await loadNativeWindow();
        await getCurrentWindow().setBadgeCount(shown === 0 ? null : shown);
      }
      return;
    }
    const { getCurrentWindow } = await loadNativeWindow();
    await getCurrentWindow().setBadgeCount(shown === 0 ? null : shown);
  } catch (error) {
    console.error('[appBadge] setAppIconBadge failed:', error);
  }
}
