// The call-event row's content, registered by the calls layer; a plain line until it does. Kept
// apart from the list so that the registration does not load the list.
import type { ReactNode } from 'react';
import type { MessageRecord } from '../records';

export type CallEventRow = (props: { message: MessageRecord; currentUserId: number | null }) => ReactNode;

let row: CallEventRow = ({ message }) => message.content || message.message_subtype;

export function registerCallEventRow(next: CallEventRow): void {
  row = next;
}

export const callEventRow: CallEventRow = (props) => row(props);
