// The composer's text field: an editable area that behaves like a plain multi-line text input
// towards its owner while it shows custom emoji and sticker tokens as small images.
import { forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useRef, type ClipboardEvent, type KeyboardEvent, type PointerEvent } from 'react';
import { currentSession } from '../../shell/api/requestCore';
import { createSpellHighlighter, SPELL_DELAY_CARET_MS, SPELL_DELAY_INPUT_MS, type SpellHighlighter } from '../../shell/desktop/spellcheck';
import { EditHistory, deleteBackward, deleteForward, isStickerAddress, splitValue, tokenImageSource, tokensOf, type EditState } from './editorModel';

export interface ComposerEditorHandle {
  readonly value: string;
  readonly selectionStart: number;
  readonly selectionEnd: number;
  setSelectionRange(start: number, end: number): void;
  select(): void;
  focus(): void;
  blur(): void;
  /** The emoji panel's erase key; answers whether text remains. */
  deleteBackward(): boolean;
  readonly element: HTMLDivElement | null;
}

export interface EditorChangeEvent {
  target: ComposerEditorHandle;
}

export interface ComposerEditorProps {
  value: string;
  placeholder?: string;
  disabled?: boolean;
  className?: string;
  /** The browser's own spell checking. */
  spellCheck?: boolean;
  /** Underlines from the shell's dictionaries. */
  spellHighlight?: boolean;
  suppressRemoteResources?: boolean;
  localEmojiImages?: Record<string, string>;
  /** The mobile layout: own undo history and grapheme-wise deletion. */
  mobileLayout?: boolean;
  onChange(event: EditorChangeEvent): void;
  onKeyDown?(event: KeyboardEvent<HTMLDivElement>): void;
  onPaste?(event: ClipboardEvent<HTMLDivElement>): void;
  onFocus?(): void;
  onBlur?(event: React.FocusEvent<HTMLDivElement>): void;
  onContextMenu?(event: React.MouseEvent<HTMLDivElement>): void;
  onPointerDown?(event: PointerEvent<HTMLDivElement>): void;
  onPointerUp?(event: PointerEvent<HTMLDivElement>): void;
  onPointerCancel?(event: PointerEvent<HTMLDivElement>): void;
  onCompositionChange?(composing: boolean): void;
}

// ---------------------------------------------------------------------------------------------
// Value ↔ displayed form

const TAIL = 'data-expression-tail';

export function renderValue(root: HTMLElement, value: string, apiBase: string, localImages: Record<string, string> | null): void {
  const doc = root.ownerDocument;
  root.replaceChildren();
  const trailing = value.endsWith('\n');
  const shown = trailing ? value.slice(0, -1) : value;
  for (const piece of splitValue(shown)) {
    const source = piece.kind === 'token' ? tokenImageSource(piece.text, apiBase, localImages) : null;
    if (piece.kind === 'text' || source === null) {
      const last = root.lastChild;
      if (last && last.nodeType === 3) (last as Text).appendData(piece.text);
      else root.appendChild(doc.createTextNode(piece.text));
      continue;
    }
    const holder = doc.createElement('span');
    holder.contentEditable = 'false';
    holder.setAttribute('data-expression', piece.text);
    holder.className = 'composer-editor__token';
    const img = doc.createElement('img');
    const size = isStickerAddress(piece.text) ? 48 : 24;
    img.src = source;
    img.alt = piece.text.startsWith('<:') ? piece.text : 'Emoji';
    img.draggable = false;
    img.width = size;
    img.height = size;
    img.className = 'composer-editor__image';
    holder.appendChild(img);
    root.appendChild(holder);
  }
  if (trailing) {
    root.appendChild(doc.createElement('br'));
    const tail = doc.createElement('br');
    tail.setAttribute(TAIL, '');
    root.appendChild(tail);
  }
}

/** Length of a node in value characters. */
function nodeLength(node: Node): number {
  if (node.nodeType === 3) return (node as Text).data.length;
  if (node.nodeType !== 1) return 0;
  const el = node as Element;
  if (el.hasAttribute(TAIL)) return 0;
  const token = el.getAttribute('data-expression');
  if (token !== null) return token.length;
  if (el.tagName === 'BR') return 1;
  let n = 0;
  for (let child = el.firstChild; child; child = child.nextSibling) n += nodeLength(child);
  return n;
}

export function readValue(node: Node): string {
  if (node.nodeType === 3) return (node as Text).data;
  if (node.nodeType !== 1) return '';
  const el = node as Element;
  if (el.hasAttribute(TAIL)) return '';
  const token = el.getAttribute('data-expression');
  if (token !== null) return token;
  if (el.tagName === 'BR') return '\n';
  let out = '';
  for (let child = el.firstChild; child; child = child.nextSibling) out += readValue(child);
  return out;
}

/** The value offset of a DOM position inside the root. */
function offsetOf(root: Node, node: Node, offset: number): number {
  let count = 0;
  let found = -1;
  const walk = (current: Node): boolean => {
    if (current === node) {
      if (current.nodeType === 3) found = count + offset;
      else {
        let n = count;
        let child = current.firstChild;
        for (let i = 0; i < offset && child; i += 1, child = child.nextSibling) n += nodeLength(child);
        found = n;
      }
      return true;
    }
    if (current !== root && (current.nodeType !== 1 || (current as Element).getAttribute('data-expression') !== null || (current as Element).tagName === 'BR')) {
      if (current.contains(node)) {
        found = count + nodeLength(current);
        return true;
      }
      count += nodeLength(current);
      return false;
    }
    for (let child = current.firstChild; child; child = child.nextSibling) if (walk(child)) return true;
    return false;
  };
  walk(root);
  return found < 0 ? nodeLength(root) : found;
}

/** The DOM position of a value offset (clamped). */
function positionOf(root: Node, target: number): { node: Node; offset: number } {
  let remaining = Math.max(0, target);
  const walk = (parent: Node): { node: Node; offset: number } | null => {
    const children = Array.from(parent.childNodes);
    for (let i = 0; i < children.length; i += 1) {
      const child = children[i]!;
      const length = nodeLength(child);
      if (child.nodeType === 3) {
        if (remaining <= length) return { node: child, offset: remaining };
        remaining -= length;
        continue;
      }
      const el = child as Element;
      const atomic = el.getAttribute('data-expression') !== null || el.tagName === 'BR';
      if (atomic) {
        if (remaining === 0) return { node: parent, offset: i };
        if (remaining <= length) return { node: parent, offset: i + 1 };
        remaining -= length;
        continue;
      }
      if (remaining <= length) {
        const inner = walk(child);
        if (inner) return inner;
      }
      remaining -= length;
    }
    return null;
  };
  return walk(root) ?? { node: root, offset: root.childNodes.length - (root.lastChild && (root.lastChild as Element).hasAttribute?.(TAIL) ? 1 : 0) };
}

function readSelection(root: HTMLElement): { start: number; end: number } | null {
  const selection = root.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (!root.contains(range.startContainer) || !root.contains(range.endContainer)) return null;
  const start = offsetOf(root, range.startContainer, range.startOffset);
  return { start, end: range.collapsed ? start : offsetOf(root, range.endContainer, range.endOffset) };
}

/**
 * Reading the field's value and selection out of the DOM walks the whole field, and one keystroke
 * asks for them several times (the input handler, the owner's change handler, the owner's value
 * check, the selection follower). This keeps the last answers until the field's contents change:
 * a mutation observer counts changes, and `takeRecords` makes the count exact at every read, so a
 * change is seen even before the observer's own callback runs.
 */
export function createFieldReader(root: HTMLElement) {
  let generation = 0;
  const observer = new MutationObserver(() => {
    generation += 1;
  });
  observer.observe(root, { childList: true, characterData: true, subtree: true, attributes: true, attributeFilter: ['data-expression', TAIL] });
  const current = () => {
    if (observer.takeRecords().length > 0) generation += 1;
    return generation;
  };
  let value: { generation: number; text: string } | null = null;
  let selected: { generation: number; range: StaticRangeInit; result: { start: number; end: number } } | null = null;
  return {
    value(): string {
      const at = current();
      if (value?.generation !== at) value = { generation: at, text: readValue(root) };
      return value.text;
    },
    selection(): { start: number; end: number } | null {
      const doc = root.ownerDocument;
      const selection = doc.getSelection();
      if (!selection || selection.rangeCount === 0) return null;
      const range = selection.getRangeAt(0);
      const at = current();
      const same = selected !== null && selected.generation === at && selected.range.startContainer === range.startContainer && selected.range.startOffset === range.startOffset && selected.range.endContainer === range.endContainer && selected.range.endOffset === range.endOffset;
      if (same) return { ...selected!.result };
      const result = readSelection(root);
      selected = result ? { generation: at, range: { startContainer: range.startContainer, startOffset: range.startOffset, endContainer: range.endContainer, endOffset: range.endOffset }, result } : null;
      return result ? { ...result } : null;
    },
    disconnect() {
      observer.disconnect();
    },
  };
}

function writeSelection(root: HTMLElement, start: number, end: number): void {
  const selection = root.ownerDocument.getSelection();
  if (!selection) return;
  const a = positionOf(root, start);
  const b = positionOf(root, end);
  const range = root.ownerDocument.createRange();
  range.setStart(a.node, a.offset);
  range.setEnd(b.node, b.offset);
  selection.removeAllRanges();
  selection.addRange(range);
}

// ---------------------------------------------------------------------------------------------

const SUPPRESS_AFTER_CLEAR_MS = 250;

export const ComposerEditor = forwardRef<ComposerEditorHandle, ComposerEditorProps>(function ComposerEditor(props, ref) {
  const root = useRef<HTMLDivElement | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const selection = useRef({ start: props.value.length, end: props.value.length });
  const composing = useRef(false);
  const suppressUntil = useRef(0);
  const heldDuringComposition = useRef<string | null>(null);
  const history = useRef(new EditHistory({ value: props.value, start: props.value.length, end: props.value.length }));
  const lastInputType = useRef('');

  const images = () => (latest.current.suppressRemoteResources ? (latest.current.localEmojiImages ?? {}) : null);
  const reader = useRef<{ el: HTMLElement; read: ReturnType<typeof createFieldReader> } | null>(null);
  const field = (el: HTMLElement) => {
    if (reader.current?.el !== el) {
      reader.current?.read.disconnect();
      reader.current = { el, read: createFieldReader(el) };
    }
    return reader.current.read;
  };
  useEffect(
    () => () => {
      reader.current?.read.disconnect();
      reader.current = null;
    },
    [],
  );
  const domValue = () => (root.current ? field(root.current).value() : '');
  const focused = () => !!root.current && root.current.ownerDocument.activeElement === root.current;

  const rebuild = (value: string, start: number, end: number) => {
    const el = root.current;
    if (!el) return;
    const scroll = el.scrollTop;
    renderValue(el, value, currentSession().apiBase, images());
    el.scrollTop = scroll;
    const s = Math.min(start, value.length);
    const e = Math.min(end, value.length);
    selection.current = { start: s, end: e };
    if (focused()) writeSelection(el, s, e);
  };

  const handle: ComposerEditorHandle = {
    get value() {
      return domValue();
    },
    get selectionStart() {
      const el = root.current;
      return (el && focused() ? field(el).selection()?.start : undefined) ?? selection.current.start;
    },
    get selectionEnd() {
      const el = root.current;
      return (el && focused() ? field(el).selection()?.end : undefined) ?? selection.current.end;
    },
    setSelectionRange(start, end) {
      const length = domValue().length;
      selection.current = { start: Math.min(start, length), end: Math.min(end, length) };
      if (root.current && focused()) writeSelection(root.current, selection.current.start, selection.current.end);
    },
    select() {
      this.setSelectionRange(0, domValue().length);
    },
    focus() {
      const el = root.current;
      if (!el) return;
      el.focus({ preventScroll: !!latest.current.mobileLayout });
      writeSelection(el, selection.current.start, selection.current.end);
    },
    blur() {
      root.current?.blur();
    },
    deleteBackward() {
      const el = root.current;
      if (!el) return false;
      const sel = (focused() && field(el).selection()) || selection.current;
      const next = deleteBackward({ value: domValue(), start: sel.start, end: sel.end });
      if (next) apply(next);
      return domValue().length > 0;
    },
    get element() {
      return root.current;
    },
  };
  useImperativeHandle(ref, () => handle);

  const spell = useRef<SpellHighlighter | null>(null);
  const repaints = useRef(0);
  spell.current ??= createSpellHighlighter({
    // A change of opacity repaints the whole box; two frames of 0.999 are not seen.
    repaint: () => {
      const el = root.current;
      if (!el) return;
      const mine = ++repaints.current;
      el.style.opacity = '0.999';
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          if (mine === repaints.current && root.current === el) el.style.opacity = '';
        }),
      );
    },
    alive: () => root.current !== null,
    enabled: () => !!latest.current.spellHighlight,
    composing: () => composing.current,
    text: () => domValue(),
    focused,
    caret: () => {
      const start = handle.selectionStart;
      return start === handle.selectionEnd ? start : null;
    },
    range: (start, end) => {
      const el = root.current;
      if (!el) return null;
      const a = positionOf(el, start);
      const b = positionOf(el, end);
      try {
        const range = el.ownerDocument.createRange();
        range.setStart(a.node, a.offset);
        range.setEnd(b.node, b.offset);
        return range;
      } catch {
        return null;
      }
    },
  });
  useEffect(() => {
    const highlighter = spell.current!;
    const el = root.current;
    if (!props.spellHighlight || !el) {
      highlighter.stop();
      return;
    }
    highlighter.schedule(0);
    const doc = el.ownerDocument;
    const onSelection = () => {
      if (focused()) highlighter.schedule(SPELL_DELAY_CARET_MS);
    };
    doc.addEventListener('selectionchange', onSelection);
    return () => {
      doc.removeEventListener('selectionchange', onSelection);
      highlighter.stop();
    };
  }, [!!props.spellHighlight]);

  /** A change the user made: shown, recorded and told to the owner. */
  const apply = (next: EditState) => {
    const before = domValue();
    rebuild(next.value, next.start, next.end);
    if (latest.current.mobileLayout && next.value !== before) history.current.record(next);
    latest.current.onChange({ target: handle });
  };

  // The owner's value.
  useLayoutEffect(() => {
    const el = root.current;
    if (!el) return;
    const value = props.value;
    const shown = field(el).value();
    if (composing.current) {
      if (value === '' && shown !== '') {
        // Sent during a composition: end it, and keep the input method's late text out.
        heldDuringComposition.current = null;
        composing.current = false;
        props.onCompositionChange?.(false);
        rebuild('', 0, 0);
        suppressUntil.current = performance.now() + SUPPRESS_AFTER_CLEAR_MS;
        el.blur();
        el.focus();
      } else if (value !== shown) heldDuringComposition.current = value;
      return;
    }
    if (shown === value && tokensOf(shown).join('\n') === Array.from(el.querySelectorAll('[data-expression]'), (n) => n.getAttribute('data-expression')).join('\n') && (!value.endsWith('\n') || el.lastElementChild?.hasAttribute(TAIL))) return;
    const atEnd = selection.current.start === shown.length && selection.current.end === shown.length;
    const start = !focused() && atEnd ? value.length : selection.current.start;
    const end = !focused() && atEnd ? value.length : selection.current.end;
    rebuild(value, start, end);
    spell.current?.schedule(SPELL_DELAY_INPUT_MS);
    if (props.mobileLayout && value !== history.current.current.value) history.current.reset({ value, start: value.length, end: value.length });
  }, [props.value, props.suppressRemoteResources, props.localEmojiImages]);

  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const doc = el.ownerDocument;
    const follow = () => {
      if (!focused()) return;
      const sel = field(el).selection();
      if (sel) selection.current = sel;
    };
    doc.addEventListener('selectionchange', follow);
    return () => doc.removeEventListener('selectionchange', follow);
  }, []);

  const currentState = (): EditState => {
    const el = root.current!;
    const sel = field(el).selection() ?? selection.current;
    return { value: field(el).value(), start: Math.min(sel.start, sel.end), end: Math.max(sel.start, sel.end) };
  };

  const insertText = (text: string) => {
    const s = currentState();
    apply({ value: s.value.slice(0, s.start) + text + s.value.slice(s.end), start: s.start + text.length, end: s.start + text.length });
  };

  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const beforeInput = (event: InputEvent) => {
      if (performance.now() < suppressUntil.current) {
        if (!event.isComposing) event.preventDefault();
        return;
      }
      const type = event.inputType;
      lastInputType.current = type;
      if (type === 'insertParagraph' || type === 'insertLineBreak') {
        event.preventDefault();
        insertText('\n');
        return;
      }
      if (type === 'insertFromDrop') {
        event.preventDefault();
        return;
      }
      if (!latest.current.mobileLayout || event.isComposing) return;
      if (type === 'historyUndo' || type === 'historyRedo') {
        event.preventDefault();
        const state = type === 'historyUndo' ? history.current.undo() : history.current.redo();
        if (state) {
          rebuild(state.value, state.start, state.end);
          latest.current.onChange({ target: handle });
        }
        return;
      }
      if (type === 'deleteContentBackward' || type === 'deleteContentForward') {
        event.preventDefault();
        const s = currentState();
        const next = type === 'deleteContentBackward' ? deleteBackward(s) : deleteForward(s);
        if (next) apply(next);
      }
    };
    el.addEventListener('beforeinput', beforeInput);
    return () => el.removeEventListener('beforeinput', beforeInput);
  }, []);

  const onInput = () => {
    const el = root.current;
    if (!el) return;
    if (performance.now() < suppressUntil.current) {
      rebuild(latest.current.value, latest.current.value.length, latest.current.value.length);
      return;
    }
    let value = field(el).value();
    const sel = field(el).selection() ?? selection.current;
    // A deletion can leave the browser's placeholder line break behind.
    const last = el.lastChild as Element | null;
    if (lastInputType.current.startsWith('delete') && value.endsWith('\n') && last?.nodeType === 1 && last.tagName === 'BR' && !last.hasAttribute(TAIL)) {
      value = value.slice(0, -1);
      rebuild(value, value.length, value.length);
    } else if (value.endsWith('\n') && !last?.hasAttribute?.(TAIL)) rebuild(value, sel.start, sel.end);
    else selection.current = sel;
    if (latest.current.mobileLayout && !composing.current) history.current.record({ value, start: sel.start, end: sel.end });
    latest.current.onChange({ target: handle });
    spell.current?.schedule(SPELL_DELAY_INPUT_MS);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (latest.current.mobileLayout && (event.ctrlKey || event.metaKey) && !event.altKey) {
      const key = event.key.toLowerCase();
      const redo = key === 'y' || (key === 'z' && event.shiftKey);
      if (key === 'z' || redo) {
        event.preventDefault();
        const state = redo ? history.current.redo() : history.current.undo();
        if (state) {
          rebuild(state.value, state.start, state.end);
          latest.current.onChange({ target: handle });
        }
        return;
      }
    }
    latest.current.onKeyDown?.(event);
  };

  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    latest.current.onPaste?.(event);
    if (event.defaultPrevented) return;
    event.preventDefault();
    const text = event.clipboardData.getData('text/plain');
    if (text) insertText(text.replace(/\r\n?/g, '\n'));
  };

  const selectedText = () => {
    const s = currentState();
    return { s, text: s.value.slice(s.start, s.end) };
  };

  return (
    <div
      ref={root}
      className={`composer-editor ${props.className ?? ''}`}
      contentEditable={props.disabled ? 'false' : 'true'}
      suppressContentEditableWarning
      role="textbox"
      aria-multiline="true"
      aria-label={props.placeholder}
      aria-disabled={props.disabled || undefined}
      data-placeholder={props.placeholder}
      data-empty={props.value === '' || undefined}
      spellCheck={props.spellCheck ?? true}
      onInput={onInput}
      onKeyDown={onKeyDown}
      onPaste={onPaste}
      onCopy={(event) => {
        const { text } = selectedText();
        event.preventDefault();
        event.clipboardData.setData('text/plain', text);
      }}
      onCut={(event) => {
        const { s, text } = selectedText();
        event.preventDefault();
        event.clipboardData.setData('text/plain', text);
        if (s.start !== s.end) apply({ value: s.value.slice(0, s.start) + s.value.slice(s.end), start: s.start, end: s.start });
      }}
      onDrop={(event) => event.preventDefault()}
      onDragOver={(event) => event.preventDefault()}
      onFocus={() => latest.current.onFocus?.()}
      onBlur={(event) => {
        const el = root.current;
        if (el) selection.current = field(el).selection() ?? selection.current;
        latest.current.onBlur?.(event);
        spell.current?.schedule(0);
      }}
      onContextMenu={props.onContextMenu}
      onPointerDown={props.onPointerDown}
      onPointerUp={props.onPointerUp}
      onPointerCancel={props.onPointerCancel}
      onCompositionStart={() => {
        composing.current = true;
        latest.current.onCompositionChange?.(true);
      }}
      onCompositionEnd={() => {
        const el = root.current;
        const wasComposing = composing.current;
        composing.current = false;
        latest.current.onCompositionChange?.(false);
        if (!el || !wasComposing) return;
        if (performance.now() < suppressUntil.current) {
          rebuild(latest.current.value, latest.current.value.length, latest.current.value.length);
          return;
        }
        heldDuringComposition.current = null;
        const value = field(el).value();
        if (value.endsWith('\n') && !el.lastElementChild?.hasAttribute(TAIL)) {
          const sel = field(el).selection() ?? selection.current;
          rebuild(value, sel.start, sel.end);
        }
        if (latest.current.value !== value) latest.current.onChange({ target: handle });
      }}
    />
  );
});
