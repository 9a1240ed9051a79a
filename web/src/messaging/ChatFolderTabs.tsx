// The folder strip above the conversation list: one tab per folder with its unread count, the
// "+" that creates a folder, and each tab's menu (rename, rules, move, delete).
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useDictionaryText } from '../shell/api/deps';
import {
  ALL_FOLDER_ID,
  FOLDER_RULES,
  FOLDERS_CHANGED_EVENT,
  activeFolderKey,
  createFolder,
  deleteFolder,
  firstSync,
  folderUnread,
  foldersKey,
  loadLocalFolders,
  moveFolder,
  readActiveFolder,
  setActiveFolder,
  updateFolder,
  type ChatFacts,
  type ChatFolder,
  type FolderRule,
  type FoldersState,
} from './folders';
import { useFolderStripGestures } from './folderStripGestures';

const RULE_LABELS: Record<FolderRule, string> = {
  personal: 'folders.rulePersonal',
  groups: 'folders.ruleGroups',
  publics: 'folders.rulePublics',
  unread: 'folders.ruleUnread',
  pinned: 'folders.rulePinned',
  muted: 'folders.ruleMuted',
};

/** The folders state and the active folder, following saves in this tab and in others. */
export function useChatFolders(): { state: FoldersState; activeId: string; active: ChatFolder } {
  const [state, setState] = useState(loadLocalFolders);
  const [activeId, setActiveId] = useState(() => readActiveFolder());
  useEffect(() => {
    const reload = () => {
      const next = loadLocalFolders();
      setState(next);
      setActiveId(readActiveFolder(next));
    };
    const storage = (e: StorageEvent) => {
      if (e.key === null || e.key === foldersKey() || e.key === activeFolderKey()) reload();
    };
    window.addEventListener(FOLDERS_CHANGED_EVENT, reload);
    window.addEventListener('storage', storage);
    const online = () => void firstSync();
    window.addEventListener('online', online);
    void firstSync().then(reload);
    return () => {
      window.removeEventListener(FOLDERS_CHANGED_EVENT, reload);
      window.removeEventListener('storage', storage);
      window.removeEventListener('online', online);
    };
  }, []);
  const active = state.folders.find((f) => f.id === activeId) ?? state.folders[0]!;
  return { state, activeId: active.id, active };
}

const badge = (n: number) => (n > 99 ? '99+' : String(n));

type Dialog = { kind: 'create' } | { kind: 'rename' | 'rules' | 'delete'; folder: ChatFolder } | null;

export function ChatFolderTabs({ state, activeId, chats }: { state: FoldersState; activeId: string; chats: readonly ChatFacts[] }) {
  const text = useDictionaryText();
  const [menu, setMenu] = useState<{ folder: ChatFolder; x: number; y: number } | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const strip = useRef<HTMLDivElement>(null);
  const pins = state.folders.find((f) => f.id === activeId)?.pinnedChatKeys ?? [];

  useEffect(() => {
    strip.current?.querySelector<HTMLElement>('[aria-pressed="true"]')?.scrollIntoView?.({ block: 'nearest', inline: 'nearest', behavior: 'smooth' });
  }, [activeId]);

  const onlyAll = state.folders.length <= 1;
  useFolderStripGestures(strip, !onlyAll, (id, x, y) => {
    const folder = state.folders.find((f) => f.id === id);
    if (folder && !folder.isSystem) setMenu({ folder, x, y });
  });
  return (
    <div className="chat-folders">
      {onlyAll ? (
        <button type="button" className="chat-folders__new" onClick={() => setDialog({ kind: 'create' })}>
          {text('folders.createFolder')}
        </button>
      ) : (
        <div className="chat-folders__strip" ref={strip} role="tablist">
          {state.folders.map((folder) => {
            const unread = folderUnread(folder, chats, pins);
            return (
              <button
                key={folder.id}
                type="button"
                className="chat-folders__tab"
                data-folder-id={folder.id}
                aria-pressed={folder.id === activeId}
                onClick={() => setActiveFolder(folder.id)}
                onContextMenu={(e) => {
                  if (folder.isSystem) return;
                  e.preventDefault();
                  setMenu({ folder, x: e.clientX, y: e.clientY });
                }}
              >
                {folder.isSystem ? null : <span className="chat-folders__emoji">{folder.emoji || '📁'}</span>}
                <span className="chat-folders__label">{folder.isSystem ? text('folders.all') : folder.name}</span>
                {unread > 0 && <span className="chat-folders__count">{badge(unread)}</span>}
              </button>
            );
          })}
          <button type="button" className="chat-folders__add" aria-label={text('folders.createFolder')} onClick={() => setDialog({ kind: 'create' })}>
            +
          </button>
        </div>
      )}
      {menu && (
        <FolderMenu
          at={menu}
          items={[
            ['folders.rename', () => setDialog({ kind: 'rename', folder: menu.folder })],
            ['folders.changeEmoji', () => setDialog({ kind: 'rename', folder: menu.folder })],
            ['folders.configureAuto', () => setDialog({ kind: 'rules', folder: menu.folder })],
            ...(menu.folder.position > 1 ? [['folders.moveLeft', () => void moveFolder(menu.folder.id, 'left')] as const] : []),
            ...(menu.folder.position < state.folders.length - 1 ? [['folders.moveRight', () => void moveFolder(menu.folder.id, 'right')] as const] : []),
            ['folders.delete', () => setDialog({ kind: 'delete', folder: menu.folder })],
          ]}
          onClose={() => setMenu(null)}
        />
      )}
      {dialog && <FolderDialog dialog={dialog} onClose={() => setDialog(null)} />}
    </div>
  );
}

function FolderMenu({ at, items, onClose }: { at: { x: number; y: number }; items: ReadonlyArray<readonly [string, () => void]>; onClose(): void }) {
  const text = useDictionaryText();
  useEffect(() => {
    const close = () => onClose();
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, [onClose]);
  return (
    <ul className="chat-folders__menu" role="menu" style={{ left: at.x, top: at.y }}>
      {items.map(([label, run]) => (
        <li key={label}>
          <button type="button" role="menuitem" className={label === 'folders.delete' ? 'is-danger' : undefined} onClick={run}>
            {text(label as never)}
          </button>
        </li>
      ))}
    </ul>
  );
}

function Modal({ title, children, onClose }: { title: string; children: ReactNode; onClose(): void }) {
  return (
    <div className="chat-folders__layer" onMouseDown={(e) => e.target === e.currentTarget && onClose()} onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      <div className="chat-folders__dialog" role="dialog" aria-modal="true" aria-label={title}>
        <h3>{title}</h3>
        {children}
      </div>
    </div>
  );
}

const PRESETS: Array<{ label: string; emoji: string; rule: FolderRule }> = [
  { label: 'folders.presetPersonal', emoji: '👤', rule: 'personal' },
  { label: 'folders.presetGroups', emoji: '👥', rule: 'groups' },
  { label: 'folders.presetPublics', emoji: '📢', rule: 'publics' },
  { label: 'folders.presetUnread', emoji: '🔴', rule: 'unread' },
];

function FolderDialog({ dialog, onClose }: { dialog: NonNullable<Dialog>; onClose(): void }) {
  const text = useDictionaryText();
  const folder = dialog.kind === 'create' ? null : dialog.folder;
  const [name, setName] = useState(folder?.name ?? '');
  const [emoji, setEmoji] = useState(folder?.emoji ?? '');
  const [rules, setRules] = useState<FolderRule[]>(folder?.autoRules ?? []);
  const toggleRule = (rule: FolderRule) => setRules((now) => (now.includes(rule) ? now.filter((r) => r !== rule) : [...now, rule]));
  const ruleGrid = (
    <fieldset className="chat-folders__rules">
      <legend>{text('folders.autoDistribution')}</legend>
      {FOLDER_RULES.map((rule) => (
        <label key={rule}>
          <input type="checkbox" checked={rules.includes(rule)} onChange={() => toggleRule(rule)} /> {text(RULE_LABELS[rule] as never)}
        </label>
      ))}
    </fieldset>
  );
  const nameFields = (
    <>
      <label>
        {text('folders.folderName')}
        <input className="chat-folders__name" value={name} maxLength={32} placeholder={text('folders.folderNamePlaceholder')} onChange={(e) => setName(e.target.value)} autoFocus />
      </label>
      <label>
        {text('folders.emoji')}
        <input className="chat-folders__emoji-field" value={emoji} maxLength={16} onChange={(e) => setEmoji(e.target.value)} />
      </label>
    </>
  );
  const finish = (work: Promise<unknown>) => {
    onClose();
    void work;
  };

  if (dialog.kind === 'delete') {
    return (
      <Modal title={text('folders.delete')} onClose={onClose}>
        <p>{text('folders.deleteConfirm').replace('{name}', dialog.folder.name)}</p>
        <button type="button" className="kit-button kit-button--danger" onClick={() => finish(deleteFolder(dialog.folder.id))}>
          {text('folders.delete')}
        </button>
      </Modal>
    );
  }
  if (dialog.kind === 'rules') {
    return (
      <Modal title={text('folders.autoDistribution')} onClose={onClose}>
        <p className="chat-folders__subtitle">{dialog.folder.name}</p>
        {ruleGrid}
        <button type="button" className="kit-button" onClick={() => finish(updateFolder(dialog.folder.id, { autoRules: rules }))}>
          {text('common.save')}
        </button>
      </Modal>
    );
  }
  if (dialog.kind === 'rename') {
    return (
      <Modal title={text('folders.rename')} onClose={onClose}>
        <form onSubmit={(e) => (e.preventDefault(), name.trim() && finish(updateFolder(dialog.folder.id, { name, emoji })))}>
          {nameFields}
          <button type="submit" className="kit-button" disabled={!name.trim()}>
            {text('common.save')}
          </button>
        </form>
      </Modal>
    );
  }
  return (
    <Modal title={text('folders.createFolder')} onClose={onClose}>
      <form onSubmit={(e) => (e.preventDefault(), name.trim() && finish(createFolder(name, emoji || undefined, rules)))}>
        {nameFields}
        <div className="chat-folders__presets" aria-label={text('folders.quickPresets')}>
          {PRESETS.map((p) => {
            const label = text(p.label as never);
            const pressed = name === label && emoji === p.emoji && rules.length === 1 && rules[0] === p.rule;
            return (
              <button
                key={p.rule}
                type="button"
                aria-pressed={pressed}
                onClick={() => {
                  setName(label);
                  setEmoji(p.emoji);
                  setRules([p.rule]);
                }}
              >
                {p.emoji} {label}
              </button>
            );
          })}
        </div>
        {ruleGrid}
        <button type="submit" className="kit-button chat-folders__create" disabled={!name.trim()}>
          {text('folders.createFolder')}
        </button>
      </form>
    </Modal>
  );
}

export { ALL_FOLDER_ID };
