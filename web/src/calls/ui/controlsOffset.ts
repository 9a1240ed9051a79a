// While a tile fills the window inside a call sheet, the page tells how much of the sheet's bottom
// its call controls take, as `--fs-controls-offset` on the document element, so the tile ends
// above them and they stay in reach.

const PROPERTY = '--fs-controls-offset';

/** The sheet measured: the voice sheet when the call sheet is collapsed, else the call sheet, else the voice sheet. */
function measuredSheet(doc: Document): HTMLElement | null {
  const call = doc.querySelector<HTMLElement>('.call-sheet--call');
  const voice = doc.querySelector<HTMLElement>('.call-sheet--voice');
  if (call?.dataset.collapsed === 'true') return voice;
  return call ?? voice;
}

/** From the top of the sheet's call controls to the sheet's bottom, in whole pixels; 0 without them. */
export function controlsOffset(doc: Document = document): number {
  const sheet = measuredSheet(doc);
  const controls = sheet?.querySelector<HTMLElement>('.voice-channel-controls:not(.is-fullscreen)');
  if (!sheet || !controls) return 0;
  return Math.max(0, Math.round(sheet.getBoundingClientRect().bottom - controls.getBoundingClientRect().top));
}

let followers = 0;
let stopFollowing: (() => void) | null = null;

function follow(): () => void {
  const root = document.documentElement;
  const update = () => root.style.setProperty(PROPERTY, `${controlsOffset()}px`);
  const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : null;
  document.querySelectorAll('.call-sheet').forEach((sheet) => resized?.observe(sheet));
  window.addEventListener('resize', update);
  window.addEventListener('tuvimo:window-insets', update);
  update();
  return () => {
    resized?.disconnect();
    window.removeEventListener('resize', update);
    window.removeEventListener('tuvimo:window-insets', update);
    root.style.removeProperty(PROPERTY);
  };
}

/** Keeps the offset while anyone follows it (each open sheet during the in-window fullscreen); removed after the last. */
export function followControlsOffset(): () => void {
  followers++;
  if (followers === 1) stopFollowing = follow();
  let done = false;
  return () => {
    if (done) return;
    done = true;
    followers--;
    if (followers === 0) {
      stopFollowing?.();
      stopFollowing = null;
    }
  };
}
