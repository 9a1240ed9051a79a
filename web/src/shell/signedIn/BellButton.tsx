// The header's bell: the unread-notifications badge, and the popover with the inbox the
// communities layer registers. A press outside the popover or on the bell again closes it.
import { useEffect, useRef, useState } from 'react';
import { Icon } from '../kit/Icon';
import { signedInFeatures } from './features';
import { NotificationBadge } from './NotificationBadge';

export function BellButton({ title, count }: { title: string; count: number }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  const Panel = signedInFeatures().bellPanel;

  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node | null;
      // Dialogs raised from the popover (the delete-all confirmation) are not "outside".
      if (!target || box.current?.contains(target) || (target instanceof Element && target.closest('[role="dialog"], [role="alertdialog"], .app-confirm-root'))) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  return (
    <span className="signed-in-home__bell" ref={box}>
      <button
        type="button"
        className="signed-in-home__bell-button"
        title={title}
        aria-label={title}
        aria-haspopup="dialog"
        aria-expanded={open}
        data-testid="notification-bell"
        disabled={!Panel}
        onClick={() => setOpen((v) => !v)}
      >
        <Icon name="notifications" size={20} color="var(--text-secondary)" />
        <NotificationBadge count={count} />
      </button>
      {open && Panel && (
        <div className="inbox-popover" data-testid="notification-popover">
          <Panel onClose={() => setOpen(false)} />
        </div>
      )}
    </span>
  );
}
