// The moment a signed-out start's sign-in screen has been drawn. The signed-in client's layers are
// loaded after it, so that none of their code is fetched or evaluated before that screen paints.
let noteDrawn: () => void = () => {};

export const firstScreenDrawn = new Promise<void>((resolve) => {
  noteDrawn = resolve;
});

/** Called by the sign-in screen once its first frame has been drawn. */
export function noteFirstScreenDrawn(): void {
  noteDrawn();
}
