// The side of a menu in `main` while it is drawn in the message-menu window: main shows only the
// highlight backdrop; the in-page menu takes over when the window path fails.
import { isValidElement, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { HighlightBackdrop } from '../contextMenu/HighlightBackdrop';
import type { ReactionBarProps } from '../contextMenu/ReactionBar';
import type { ContextMenuProps } from '../contextMenu/types';
import { menuItemData, runNativeMessageMenu, type NativeMenuRun } from './nativeMenuRun';
import { serializeMenuContent } from './serialize';

export interface NativeMessageMenuProps extends ContextMenuProps {
  /** The in-page menu, drawn instead when the window path fails. */
  fallback: ReactNode;
}

function reactionBarProps(content: ReactNode): ReactionBarProps | null {
  return isValidElement(content) ? (content.props as ReactionBarProps) : null;
}

export function NativeMessageMenu(props: NativeMessageMenuProps) {
  const [fellBack, setFellBack] = useState(false);
  const latest = useRef(props);
  latest.current = props;
  const serialized = useMemo(() => serializeMenuContent(props.customContent ?? null), [props.customContent]);
  const serializedRef = useRef(serialized);
  serializedRef.current = serialized;
  const run = useRef<NativeMenuRun | null>(null);

  const content = () => {
    const bar = latest.current.reactionContent ? reactionBarProps(latest.current.reactionContent) : null;
    return {
      items: menuItemData(latest.current.items),
      ...(bar ? { reactionLabel: bar.addReactionLabel } : {}),
      customContent: serializedRef.current?.nodes ?? [],
    };
  };
  const contentKey = JSON.stringify(content());

  const { x, y } = props;
  const above = props.aboveAnchor === true;
  useEffect(() => {
    if (fellBack) return undefined;
    const current = runNativeMessageMenu({
      x,
      y,
      above,
      items: () => latest.current.items,
      content,
      customHandler: (key) => serializedRef.current?.handlers.get(key),
      onReaction: (emoji) => reactionBarProps(latest.current.reactionContent)?.onReaction(emoji),
      onMore: () => reactionBarProps(latest.current.reactionContent)?.onAddReaction(),
      onClose: () => latest.current.onClose(),
      onFallback: () => setFellBack(true),
    });
    run.current = current;
    return () => {
      current.end();
      if (run.current === current) run.current = null;
    };
    // The content is read through refs; a new position is a new run.
  }, [x, y, above, fellBack]);

  useEffect(() => {
    run.current?.contentChanged();
  }, [contentKey]);

  if (fellBack) return <>{props.fallback}</>;
  return props.highlightTarget ? <HighlightBackdrop target={props.highlightTarget} visible /> : null;
}
