// The picker takes its places: the composer's emoji button and the reaction bar's "+" chip; the
// user's packs fill its tabs, and the pack dialogs open from anywhere in the signed-in client.
import { createElement, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { EMOJI_PICKER_MAX_HEIGHT, EMOJI_PICKER_MIN_HEIGHT, loadSettings, updateSettings } from '../../shell/core/settings';
import { registerComposerPicker, type ComposerPickerProps } from '../composer/picker';
import { registerReactionPicker, type ReactionPickerProps } from '../reactions/MessageReactions';
import { EmojiPicker } from './EmojiPicker';
import { ExpressionPicker, registerPickerPacks } from './ExpressionPicker';
import { PackOverlays } from './PackDialogs';
import { PACKS_CHANGED_EVENT, cachedExpressionPacks, itemAddress, loadExpressionPacks, packKey, type ExpressionPack } from './packs';
import type { PackForPicker } from './pickerModel';
import { registerAppOverlay } from '../../shell/routing/registry';

const PANEL_HEIGHT = 360;

/** The panel in its popover, closed by Escape or a press outside. */
function useCloseOutside(onClose: () => void) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // A confirmation asked from inside the panel (revoking a link, deleting a pack) lives in its
    // own root: pressing or escaping there must not take the panel and its dialog away.
    const onPress = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node) && !(e.target as Element).closest?.('.message-composer__picker, .message-reaction-add, .confirm-dialog-overlay')) onClose();
    };
    // A dialog opened inside the panel takes its own Escape (the import stops on it, it must not vanish).
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && !document.querySelector('.confirm-dialog-overlay') && !box.current?.querySelector('.modal-form-overlay') && onClose();
    document.addEventListener('mousedown', onPress, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [onClose]);
  return box;
}

export const COMPOSER_PICKER_WIDTH = 450;

export const pickerHeightAfterDrag = (startHeight: number, startY: number, y: number) =>
  Math.round(Math.min(EMOJI_PICKER_MAX_HEIGHT, Math.max(EMOJI_PICKER_MIN_HEIGHT, startHeight + (startY - y))));

/** The composer's panel: 450 px wide, as high as the user last dragged its top edge (kept in the settings). */
function ComposerPicker({ emojiOnly, onPick, onClose, onBackspace }: ComposerPickerProps) {
  const box = useCloseOutside(onClose);
  const [height, setHeight] = useState(() => loadSettings().emojiPickerHeight);
  const startResize = (down: ReactPointerEvent<HTMLDivElement>) => {
    down.preventDefault();
    const startY = down.clientY;
    const startHeight = height;
    let last = startHeight;
    const move = (e: PointerEvent) => setHeight((last = pickerHeightAfterDrag(startHeight, startY, e.clientY)));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
      if (last !== startHeight) updateSettings({ emojiPickerHeight: last });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
  };
  return createElement(
    'div',
    { ref: box, className: 'expression-popover expression-popover--composer', style: { width: COMPOSER_PICKER_WIDTH, height } },
    createElement('div', { className: 'expression-popover__resize', role: 'separator', 'aria-orientation': 'horizontal', onPointerDown: startResize }),
    createElement(ExpressionPicker, { onSelect: onPick, onlyKind: emojiOnly ? 'emoji' : undefined, onBackspace }),
  );
}

function ReactionPicker({ onPick, onClose, anchor }: ReactionPickerProps) {
  // Above the chip where it fits, else below; always inside the window.
  const point = anchor ? { x: anchor.left, y: anchor.top - PANEL_HEIGHT - 8 >= 8 ? anchor.top - PANEL_HEIGHT - 8 : anchor.top + anchor.height + 8 } : null;
  return createElement(EmojiPicker, {
    open: true,
    hideTrigger: true,
    anchorPoint: point,
    expressionKind: 'emoji',
    panelHeight: PANEL_HEIGHT,
    onChange: onPick,
    onOpenChange: (open: boolean) => !open && onClose(),
  });
}

registerComposerPicker(ComposerPicker);
registerReactionPicker(ReactionPicker);

const forPicker = (packs: ExpressionPack[]): PackForPicker[] =>
  packs.map((p) => ({ key: packKey(p), title: p.title, kind: p.kind, items: p.items.map((item) => ({ name: item.name, url: itemAddress(p, item) })) }));

registerPickerPacks({
  cached: () => {
    const packs = cachedExpressionPacks();
    return packs ? forPicker(packs) : null;
  },
  load: () => loadExpressionPacks().then(forPicker),
  events: [PACKS_CHANGED_EVENT],
});
registerAppOverlay((props) => createElement(PackOverlays, props));
