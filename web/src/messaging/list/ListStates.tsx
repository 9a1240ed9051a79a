// What the message list shows with no messages: the empty state once a chat turns out empty,
// and message placeholders while an uncached chat loads.
import { useEffect, useState } from 'react';
import { EmptyState } from '../emptyState/EmptyState';

/** The empty state, shown 120 ms after a list turns out empty. */
export function EmptyList({ direct }: { direct: boolean }) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setShown(true), 120);
    return () => clearTimeout(timer);
  }, []);
  if (!shown) return null;
  return (
    <div className="message-list-empty">
      <EmptyState kind={direct ? 'direct' : 'chat'} />
    </div>
  );
}

const PLACEHOLDERS = 8;
const PLACEHOLDERS_AFTER_MS = 140;

/** While an uncached chat loads: eight message placeholders under the loading label, after 140 ms. */
export function LoadingList({ label }: { label: string }) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setShown(true), PLACEHOLDERS_AFTER_MS);
    return () => clearTimeout(timer);
  }, []);
  if (!shown) return null;
  return (
    <div className="message-list-placeholders" role="status" aria-label={label}>
      {Array.from({ length: PLACEHOLDERS }, (_, i) => (
        <div key={i} className={`message-placeholder${i % 3 === 1 ? ' message-placeholder--out' : ''}`} aria-hidden="true">
          <span className="message-placeholder__avatar" />
          <span className="message-placeholder__bubble" style={{ width: `${38 + ((i * 17) % 34)}%` }} />
        </div>
      ))}
    </div>
  );
}
