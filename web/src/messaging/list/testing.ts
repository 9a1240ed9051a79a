// For tests of the message list in jsdom, which lays nothing out: the list's viewport gets a
// height, so its rows mount. Answers the function that puts things back.
export function giveListViewportHeight(height = 600): () => void {
  const saved = Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight')!;
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains('message-list') ? height : 0;
    },
  });
  return () => {
    delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
    Object.defineProperty(Element.prototype, 'clientHeight', saved);
  };
}
