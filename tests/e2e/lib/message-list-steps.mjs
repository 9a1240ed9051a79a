// Page-side steps of the message list tests, shared by the browser and the desktop shell: each is
// a function run inside the page (Playwright's evaluate, or its source over CDP).

/** The list's offset, its end, and the place of the last message. */
export const listGeometry = () => {
  const list = document.querySelector('.message-list');
  const texts = [...list.querySelectorAll('.chat-message__text')];
  return { top: list.scrollTop, max: list.scrollHeight - list.clientHeight, listBottom: list.getBoundingClientRect().bottom, lastBottom: texts.at(-1)?.getBoundingClientRect().bottom };
};

/**
 * Scrolls near the top so that the list asks for the next older page, and follows the first
 * message in view frame by frame until the page is in and the rows have settled. Answers the
 * largest move of that message, the page's size and when the loading pill showed.
 */
export const prependOnce = async () => {
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const list = document.querySelector('.message-list');
  const count = () => window.__tuvimoChat.state().messages.length;
  list.scrollTop = 400;
  for (let k = 0; k < 10; k++) await frame();
  const before = count();
  let pillAt = null;
  const pill = new MutationObserver(() => {
    const p = document.querySelector('.message-list-loading-pill');
    if (p && pillAt === null) pillAt = { at: performance.now(), text: p.textContent };
  });
  pill.observe(document.querySelector('.message-list-frame'), { childList: true, subtree: true });
  const started = performance.now();
  list.scrollTop = 150;
  const top = list.getBoundingClientRect().top;
  const tracked = [...list.querySelectorAll('[data-message-id]')].find((e) => e.getBoundingClientRect().top >= top);
  const id = tracked.dataset.messageId;
  const base = tracked.getBoundingClientRect().top - top;
  let worst = 0;
  let grownAt = null;
  while (performance.now() - started < 15000) {
    await frame();
    const el = list.querySelector(`[data-message-id="${id}"]`);
    worst = Math.max(worst, el ? Math.abs(el.getBoundingClientRect().top - top - base) : Infinity);
    if (grownAt === null && count() > before) grownAt = performance.now();
    if (grownAt !== null && performance.now() - grownAt > 400) break;
  }
  pill.disconnect();
  return { worst, added: count() - before, pill: pillAt && { after: pillAt.at - started, text: pillAt.text } };
};
