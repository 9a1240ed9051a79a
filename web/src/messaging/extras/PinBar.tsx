// The bar above the messages that shows one pin of the open conversation at a time: pressing it
// opens the pinned message and moves on to the next pin; its close button hides the bar until
// the set of pins changes. Also the "pin-message" submenu of the message menu.
import { useEffect, useRef, useState } from 'react';
import { dictionaryText } from '../../shell/api/deps';
import type { ContextMenuItem } from '../../shell/contextMenu/types';
import { translate, useTranslation } from '../../shell/i18n';
import { pinIdentity, setMessagePin, type Pin, type PinKind, type PinScope } from './api';
import { getPinState, hideCurrentPins, pinsHidden, reloadPins, usePins } from './pins';

export function PinBar({ onOpen }: { onOpen: (pin: Pin) => void }) {
  const { messages } = useTranslation().t;
  const s = usePins();
  const [position, setPosition] = useState(0);
  const [closing, setClosing] = useState(false);
  const bar = useRef<HTMLDivElement>(null);
  const newest = s.pins[0] ? pinIdentity(s.pins[0]) : null;
  useEffect(() => setPosition(0), [newest, s.key]);
  useEffect(() => setClosing(false), [s.key, s.hiddenRevision]);
  if (s.pins.length === 0 || pinsHidden(s)) return null;

  const count = s.pins.length;
  const pin = s.pins[position % count];
  const label = messages.pinnedMessage;
  const hide = messages.pin.hide;
  const only = messages.pin.onlyYou;
  const text = pin.content ? pin.content : messages.pin.attachment;

  const startClosing = () => {
    const el = bar.current;
    if (!el || closing) return;
    // The bar leaves the flow where it stands, and the list keeps its first visible message put.
    const rect = el.getBoundingClientRect();
    const list = el.parentElement?.querySelector<HTMLElement>('.message-list');
    el.style.setProperty('--pin-bar-top', `${el.offsetTop}px`);
    setClosing(true);
    if (list) list.scrollTop -= rect.height;
  };

  return (
    <div
      ref={bar}
      className={`pin-bar${closing ? ' pinned-message-hide' : ''}`}
      data-pin-scope={pin.scope}
      onAnimationEnd={(e) => e.animationName === 'pinned-message-hide' && hideCurrentPins()}
    >
      <button
        type="button"
        className="pin-bar__open"
        data-message-id={pin.id}
        onClick={() => {
          onOpen(pin);
          setPosition((p) => (p + 1) % count);
        }}
      >
        <span className="pin-bar__icon" aria-hidden="true">
          📌
        </span>
        {pin.scope === 'personal' && (
          <span className="pin-bar__personal" aria-label={only} title={only}>
            🙈
          </span>
        )}
        <span className="pin-bar__text">
          <span className="pin-bar__label">{count > 1 ? `${label} · ${(position % count) + 1}/${count}` : label}</span>
          <span className="pin-bar__content">{text}</span>
        </span>
      </button>
      <button type="button" className="pin-bar__close" aria-label={hide} title={hide} disabled={closing} onClick={startClosing}>
        ✕
      </button>
    </div>
  );
}

export interface PinMenuContext {
  kind: PinKind;
  id: number;
  /** The viewer may pin for everyone here (direct and group chats; guild rights otherwise). */
  mayPinForEveryone: boolean;
  onError: (text: string) => void;
}

/** Pins or unpins, then reads the pins again; a failure shows "failed to save". */
export async function togglePin(ctx: PinMenuContext, messageId: number, scope: PinScope, pinned: boolean): Promise<void> {
  try {
    await setMessagePin(ctx.kind, ctx.id, messageId, pinned, scope);
  } catch {
    ctx.onError(dictionaryText('errors.failedToSave'));
  }
  await reloadPins();
}

/** The "pin-message" submenu for a stored, not deleted message; null for any other. */
export function pinMenuItem(message: { id: number; is_deleted?: boolean }, ctx: PinMenuContext): ContextMenuItem | null {
  if (!(message.id > 0) || message.is_deleted) return null;
  const s = getPinState();
  const shared = s.pins.some((p) => p.id === message.id && p.scope === 'shared');
  const personal = s.pins.some((p) => p.id === message.id && p.scope === 'personal');
  const texts = translate().messages.pin;
  return {
    id: 'pin-message',
    icon: 'pin',
    label: shared || personal ? texts.menuPinned : texts.menuPin,
    onClick: () => {},
    submenu: [
      {
        id: 'pin-for-everyone',
        label: shared ? texts.unpinAll : texts.pinAll,
        disabled: !ctx.mayPinForEveryone,
        ...(ctx.mayPinForEveryone ? {} : { description: texts.needRights }),
        onClick: () => void togglePin(ctx, message.id, 'shared', !shared),
      },
      {
        id: 'pin-for-me',
        label: personal ? texts.unpinMe : texts.pinMe,
        disabled: !s.personalSupported,
        ...(s.personalSupported ? {} : { description: texts.serverUpdate }),
        onClick: () => void togglePin(ctx, message.id, 'personal', !personal),
      },
    ],
  };
}
