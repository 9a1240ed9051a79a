// The bundled Chinese and Japanese faces are a long list of ranges: an interface in one of those
// languages takes them before its first page; every other interface takes them once that page is
// up, in idle time, for the Chinese and Japanese text of messages. A face file itself loads only
// when one of its characters is drawn.
const CJK_INTERFACE = /^(zh|ja)\b/;

export const loadCjkFaces = () => import('../../styles/cjk-faces.css');

/** Before the first page for a Chinese or Japanese interface; after it otherwise. */
export function cjkFacesForLanguage(language: string): Promise<unknown> | null {
  if (CJK_INTERFACE.test(language)) return loadCjkFaces();
  const later = () => void loadCjkFaces().catch(() => {});
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(later, { timeout: 5000 });
  else window.setTimeout(later, 2000);
  return null;
}
