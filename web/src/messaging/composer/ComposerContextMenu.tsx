// The message box's own right-click menu: the spelling entry first (once the shell's suggestions
// have arrived), then select all, copy, cut, paste, undo and redo.
import { useEffect, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { ContextMenu, type ContextMenuItem } from '../../shell/contextMenu';
import {
  addWordToDictionary,
  findSpellWord,
  isNativeSpellcheckActive,
  requestSpellSuggestions,
  type SpellSuggestionState,
} from '../../shell/desktop/spellcheck';
import type { ComposerEditorHandle } from './ComposerEditor';

export interface ComposerMenuAnchor {
  x: number;
  y: number;
  start: number;
  end: number;
}

export interface ComposerContextMenuProps {
  anchor: ComposerMenuAnchor;
  editor: ComposerEditorHandle | null;
  /** Replaces value[start, end) with the text; the caret goes after it. */
  onReplace(start: number, end: number, text: string): void;
  /** Image files found on the clipboard by paste. */
  onPasteFiles?(files: File[]): void;
  onClose(): void;
}

/** Image files on the clipboard, when the page may read them. */
async function clipboardImages(): Promise<File[]> {
  const items = await navigator.clipboard?.read?.().catch(() => null);
  const files: File[] = [];
  for (const item of items ?? []) {
    const type = item.types.find((t) => t.startsWith('image/'));
    if (!type) continue;
    const blob = await item.getType(type).catch(() => null);
    if (blob) files.push(new File([blob], `image.${type.slice(6).split('+')[0]}`, { type }));
  }
  return files;
}

/** Puts text on the clipboard (the page's copy command when the clipboard interface refuses); answers whether it got there. */
async function writeClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return document.execCommand('copy');
  }
}

export function ComposerContextMenu({ anchor, editor, onReplace, onPasteFiles, onClose }: ComposerContextMenuProps) {
  const text = useDictionaryText();
  const [spelling, setSpelling] = useState<SpellSuggestionState | null>(null);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    if (editor && isNativeSpellcheckActive()) {
      const word = findSpellWord(editor.value, anchor.start, anchor.end);
      if (word) {
        void requestSpellSuggestions(word).then((state) => {
          if (open.current) setSpelling(state);
        });
      }
    }
    return () => {
      open.current = false;
    };
  }, [editor, anchor]);

  const run = (command: string) => () => {
    editor?.focus();
    document.execCommand(command);
  };
  const items: ContextMenuItem[] = [];
  const value = editor?.value ?? '';
  if (spelling && value.slice(spelling.start, spelling.end) === spelling.word) {
    const state = spelling;
    items.push({
      id: 'spellcheck',
      label: text('desktop.spellSectionTitle'),
      icon: 'edit',
      keepOpen: true,
      onClick: () => {},
      submenu: [
        ...state.suggestions.map((suggestion, index) => ({
          id: `spell-${index}`,
          label: suggestion,
          onClick: () => onReplace(state.start, state.end, suggestion),
        })),
        {
          id: 'spell-add',
          label: text('desktop.addToDictionary'),
          onClick: () => void addWordToDictionary(state.word, state.language),
        },
      ],
    });
  }
  const { start, end } = anchor;
  const selected = value.slice(start, end);
  items.push(
    { id: 'select-all', label: text('app.selectAll'), disabled: value === '', onClick: () => editor?.select() },
    { id: 'copy', label: text('app.copy'), disabled: start === end, onClick: () => void writeClipboard(selected) },
    {
      id: 'cut',
      label: text('app.cut'),
      disabled: start === end,
      // The text leaves the field only once it is on the clipboard.
      onClick: () => void writeClipboard(selected).then((copied) => copied && onReplace(start, end, '')),
    },
    {
      id: 'paste',
      label: text('app.paste'),
      onClick: () =>
        void (async () => {
          const images = onPasteFiles ? await clipboardImages() : [];
          if (images.length > 0) return onPasteFiles!(images);
          const pasted = await navigator.clipboard?.readText?.().catch(() => '');
          if (pasted) onReplace(start, end, pasted.replace(/\r\n?/g, '\n'));
        })(),
    },
    { id: 'undo', label: text('app.undo'), onClick: run('undo') },
    { id: 'redo', label: text('app.redo'), onClick: run('redo') },
  );
  return <ContextMenu x={anchor.x} y={anchor.y} items={items} onClose={onClose} />;
}
