// A button with a floating expression panel: placed by its trigger or an anchor point, following
// resizes and scrolling, closed by a press outside, resizable from the side away from the trigger.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from '../../shell/i18n';
import { EmojiValue } from '../../shell/contextMenu/EmojiValue';
import { ExpressionPicker } from './ExpressionPicker';
import { RESIZE_MAX, RESIZE_MIN, clampResized, placePanel, type Placement } from './placement';
import type { ExpressionKind } from './recentExpressions';

export { getEmojiCategories } from './emojiData';

export interface EmojiPickerProps {
  value?: string;
  placeholder?: string;
  onChange(value: string): void;
  allowPacks?: boolean;
  expressionKind?: ExpressionKind;
  disabled?: boolean;
  inline?: boolean;
  hideTrigger?: boolean;
  pickerId?: string;
  closeOnSelect?: boolean;
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  anchorPoint?: { x: number; y: number } | null;
  panelWidth?: number;
  panelHeight?: number;
  resizable?: boolean;
  panelDefaultHeight?: number;
  onPanelHeightChange?: (height: number) => void;
  onBackspace?: () => boolean;
  canBackspace?: boolean;
}

const RESIZE_STEP = 24;

export function EmojiPicker(props: EmojiPickerProps) {
  const { t } = useTranslation();
  const { closeOnSelect = true, panelWidth = 380, resizable = false } = props;
  const [ownOpen, setOwnOpen] = useState(false);
  const open = props.open ?? ownOpen;
  const setOpen = useCallback(
    (next: boolean) => {
      if (props.open === undefined) setOwnOpen(next);
      props.onOpenChange?.(next);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [props.open, props.onOpenChange],
  );
  const defaultHeight = props.panelDefaultHeight ?? props.panelHeight ?? 360;
  const [height, setHeight] = useState(props.panelHeight ?? 360);
  const trigger = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Placement | null>(null);

  const measure = useCallback(() => {
    const r = trigger.current?.getBoundingClientRect();
    const anchor = props.anchorPoint ?? null;
    setPlace(
      placePanel({
        trigger: !anchor && r ? { left: r.left, top: r.top, width: r.width, height: r.height } : null,
        point: anchor,
        width: panelWidth,
        height,
        viewport: { width: window.innerWidth, height: window.innerHeight },
      }),
    );
  }, [props.anchorPoint, panelWidth, height]);

  useLayoutEffect(() => {
    if (open && !props.inline) measure();
  }, [open, props.inline, measure]);

  useEffect(() => {
    if (!open || props.inline) return;
    const onPress = (e: MouseEvent) => {
      const target = e.target as Node;
      if (panel.current?.contains(target) || trigger.current?.contains(target) || (target as Element).closest?.('.confirm-dialog-overlay')) return;
      setOpen(false);
    };
    window.addEventListener('resize', measure);
    window.visualViewport?.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    document.addEventListener('mousedown', onPress, true);
    return () => {
      window.removeEventListener('resize', measure);
      window.visualViewport?.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
      document.removeEventListener('mousedown', onPress, true);
    };
  }, [open, props.inline, measure, setOpen]);

  const select = (value: string) => {
    props.onChange(value);
    if (closeOnSelect) setOpen(false);
  };

  const resizeTo = (next: number) => {
    const h = clampResized(next, place?.room ?? RESIZE_MAX);
    setHeight(h);
    props.onPanelHeightChange?.(h);
  };
  const drag = useRef<{ y: number; h: number } | null>(null);
  const onHandleDown = (e: PointerEvent<HTMLDivElement>) => {
    drag.current = { y: e.clientY, h: height };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onHandleMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    const dy = e.clientY - drag.current.y;
    setHeight(clampResized(drag.current.h + (place?.side === 'below' ? dy : -dy), place?.room ?? RESIZE_MAX));
  };
  const onHandleUp = () => {
    if (!drag.current) return;
    drag.current = null;
    props.onPanelHeightChange?.(height);
  };
  const onHandleKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const grow = place?.side === 'below' ? 'ArrowDown' : 'ArrowUp';
    const shrink = place?.side === 'below' ? 'ArrowUp' : 'ArrowDown';
    if (e.key === grow) resizeTo(height + RESIZE_STEP);
    else if (e.key === shrink) resizeTo(height - RESIZE_STEP);
    else if (e.key === 'Home') resizeTo(RESIZE_MIN);
    else if (e.key === 'End') resizeTo(Math.min(RESIZE_MAX, place?.room ?? RESIZE_MAX));
    else return;
    e.preventDefault();
  };

  const picker = (
    <ExpressionPicker
      onSelect={select}
      allowPacks={props.allowPacks ?? true}
      onlyKind={props.expressionKind}
      visible={open || !!props.inline}
      onBackspace={props.onBackspace}
      canBackspace={props.canBackspace}
    />
  );
  if (props.inline) return picker;

  const handle = resizable && place && place.side !== 'point' && (
    <div
      className={`emoji-picker-panel__handle emoji-picker-panel__handle--${place.side === 'above' ? 'top' : 'bottom'}`}
      role="separator"
      tabIndex={0}
      aria-orientation="horizontal"
      aria-label={t.emoji.resizeHandle}
      title={t.emoji.resizeHandleHint}
      onPointerDown={onHandleDown}
      onPointerMove={onHandleMove}
      onPointerUp={onHandleUp}
      onKeyDown={onHandleKey}
      onDoubleClick={() => resizeTo(defaultHeight)}
    />
  );

  return (
    <>
      {!props.hideTrigger && (
        <button ref={trigger} type="button" className="emoji-picker-trigger" id={props.pickerId} disabled={props.disabled} aria-expanded={open} onClick={() => setOpen(!open)}>
          <EmojiValue value={props.value || props.placeholder || '😊'} size={20} />
        </button>
      )}
      {open &&
        place &&
        createPortal(
          <div
            ref={panel}
            className={`emoji-picker-panel emoji-picker-panel--${place.side}`}
            style={{ left: place.left, top: place.top, width: place.width, height: place.height }}
          >
            {place.side === 'below' ? null : handle}
            {picker}
            {place.side === 'below' ? handle : null}
            {place.arrowLeft !== null && <span className="emoji-picker-panel__arrow" style={{ left: place.arrowLeft }} />}
          </div>,
          document.body,
        )}
    </>
  );
}
