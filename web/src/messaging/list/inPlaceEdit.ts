// Editing a message in place in the list: the text being edited, and one set of handlers per
// message id, so the items' memo holds while the list re-renders for scrolling.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { MessageRecord } from '../records';
import type { MessageIndex } from './rows';

type EditHandlers = { change: (value: string) => void; cancel: () => void; submit: () => void };

/** The message being edited (null: none); an edit ends when its message goes or is deleted. */
export function useInPlaceEdit(
  index: MessageIndex,
  listId: string,
  messages: readonly MessageRecord[],
  onEditMessage: (message: MessageRecord, content: string) => unknown,
): { editing: { id: number; value: string } | null; handlers: ReadonlyMap<number, EditHandlers>; editHandlers(id: number): EditHandlers } {
  const [editing, setEditing] = useState<{ id: number; value: string } | null>(null);
  useEffect(() => {
    if (editing && (!index.get(editing.id) || index.get(editing.id)!.is_deleted)) setEditing(null);
  }, [messages, index, editing]);

  const editingRef = useRef(editing);
  editingRef.current = editing;
  const handlers = useMemo(() => new Map<number, EditHandlers>(), [listId]);
  const editHandlers = (id: number) => {
    let h = handlers.get(id);
    if (!h)
      handlers.set(
        id,
        (h = {
          change: (value: string) => setEditing({ id, value }),
          cancel: () => setEditing(null),
          submit: () => {
            const m = index.get(id);
            const text = (editingRef.current?.value ?? '').trim();
            if (!m || (!text && !(m.files?.length ?? 0))) return;
            void Promise.resolve(onEditMessage(m, text)).then(() => setEditing(null), () => {});
          },
        }),
      );
    return h;
  };
  return { editing, handlers, editHandlers };
}
