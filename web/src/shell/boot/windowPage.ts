// Which page a window draws, by its label: read by the entry before anything else loads.
export const MESSAGE_MENU_PREFIX = 'message-menu-';
export const FLOATING_AUDIO_LABEL = 'floating-audio-player';
/** The shell's hidden window kept loaded ahead; it learns which window it is when taken over. */
export const SPARE_WINDOW_LABEL = 'spare-window';

export type WindowPage = 'message-menu' | 'floating-audio' | 'client';

export function pageForLabel(label: string): WindowPage {
  if (label.startsWith(MESSAGE_MENU_PREFIX)) return 'message-menu';
  if (label === FLOATING_AUDIO_LABEL) return 'floating-audio';
  return 'client';
}

export function isSpareWindow(label: string): boolean {
  return label === SPARE_WINDOW_LABEL;
}
