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
  onClose(): void;
}

export function ComposerContextMenu({ anchor, editor, onReplace, onClose }: ComposerContextMenuProps) {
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
  items.push(
    { id: 'select-all', label: text('app.selectAll'), onClick: () => editor?.select() },
    { id: 'copy', label: text('app.copy'), onClick: run('copy') },
    { id: 'cut', label: text('app.cut'), onClick: run('cut') },
    {
      id: 'paste',
      label: text('app.paste'),
      onClick: () => {
        editor?.focus();
        void navigator.clipboard?.readText?.().then(
          (pasted) => pasted && document.execCommand('insertText', false, pasted.replace(/\r\n?/g, '\n')),
          () => {},
        );
      },
    },
    { id: 'undo', label: text('app.undo'), onClick: run('undo') },
    { id: 'redo', label: text('app.redo'), onClick: run('redo') },
  );
  return <ContextMenu x={anchor.x} y={anchor.y} items={items} onClose={onClose} />;
}
