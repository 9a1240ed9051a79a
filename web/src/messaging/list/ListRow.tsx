// One virtualizer row of the message list, drawn again only when something it shows changed.
import { memo, type ReactNode } from 'react';
import type { MessageRecord } from '../records';
import type { ListItem, MessageIndex, Row } from './rows';

interface ListRowProps {
  row: Row;
  before: ListItem | undefined;
  after: ListItem | undefined;
  /** The loaded message each of the row's messages answers, where it names one by id. */
  replies: readonly (MessageRecord | undefined)[];
  inputs: readonly unknown[];
  render: (row: Row, before: ListItem | undefined, after: ListItem | undefined) => ReactNode[];
}

export const sameValues = (a: readonly unknown[], b: readonly unknown[]) => a === b || (a.length === b.length && a.every((x, i) => x === b[i]));

// What every render asks of each mounted row, read from its messages once per row object
// instead of from every mounted message on every render.
const rowFacts = new WeakMap<Row, { temporary: boolean; answers: boolean }>();
function factsOf(row: Row): { temporary: boolean; answers: boolean } {
  let facts = rowFacts.get(row);
  if (!facts) {
    let temporary = false;
    let answers = false;
    for (const item of row.items) {
      if (item.kind !== 'message') continue;
      if (item.message.id <= 0) temporary = true;
      if (item.message.reply_to_id) answers = true;
    }
    rowFacts.set(row, (facts = { temporary, answers }));
  }
  return facts;
}

/** A message still being sent changes its controls with time alone: its row is always drawn. */
export const hasTemporary = (row: Row) => factsOf(row).temporary;

const NO_REPLIES: readonly (MessageRecord | undefined)[] = [];

/** The reply targets of a row's messages; a row answering nothing gets one shared array. */
export function replyTargetsOf(row: Row, index: MessageIndex): readonly (MessageRecord | undefined)[] {
  if (!factsOf(row).answers) return NO_REPLIES;
  return row.items.map((item) => (item.kind === 'message' && item.message.reply_to_id ? index.get(item.message.reply_to_id) : undefined));
}

/** One row's messages in their day sections, drawn again only when something it shows changed. */
export const ListRow = memo(
  function ListRow({ row, before, after, render }: ListRowProps) {
    return <>{render(row, before, after)}</>;
  },
  (a, b) => a.row === b.row && a.before === b.before && a.after === b.after && !hasTemporary(b.row) && sameValues(a.replies, b.replies) && sameValues(a.inputs, b.inputs),
);
