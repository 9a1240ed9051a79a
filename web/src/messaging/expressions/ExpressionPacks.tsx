// The pack manager: the user's emoji and sticker packs by kind, each a section that opens and
// closes, with creating, renaming, deleting, adding images (chooser or drop), sharing and removing
// subscribed packs. A click on an image hands its address to the owner.
import { Icon } from '../../shell/kit/Icon';
import { useCallback, useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { currentSession, errorText } from '../../shell/api/requestCore';
import { localGetJson, localSet } from '../../shell/core/storage';
import { formatNumber, useTranslation } from '../../shell/i18n';
import { isDesktopShell } from '../../shell/bridge/platform';
import { appConfirm } from '../../shell/kit/confirm';
import { PACK_DROP_EVENT } from '../composer/uploads';
import {
  EXPRESSION_INFO_EVENT,
  PACKS_CHANGED_EVENT,
  PACK_IMAGE_BYTES,
  PACK_ITEMS,
  cachedExpressionPacks,
  createExpressionPack,
  deleteExpressionItem,
  deleteExpressionPack,
  invalidateExpressionPacks,
  isAcceptedPackFile,
  isOwnPack,
  itemAddress,
  loadExpressionPacks,
  packKey,
  pickPackFiles,
  renameExpressionItem,
  renameExpressionPack,
  takePackUploadMessage,
  unsubscribeExpressionPack,
  updateCachedPacks,
  uploadPackItems,
  type ExpressionPack,
  type PackItem,
} from './packs';
import { PackShareDialog, useTx } from './PackDialogs';
import { TelegramImportDialog } from './TelegramImportDialog';
import { expressionOwner, recordRecentExpression, type ExpressionKind } from './recentExpressions';
import './packs.css';
import { ExpressionImage } from './ExpressionImage';


const EXPANDED_KEY = 'tuvimo.expressionManagerExpanded:';
const EXPANDED_MAX = 200;
const readExpanded = (owner: string) => {
  const raw = localGetJson(EXPANDED_KEY + owner);
  return new Set(Array.isArray(raw) ? raw.filter((k): k is string => typeof k === 'string').slice(0, EXPANDED_MAX) : []);
};

/** Which of the files may go into a pack that holds `held` images, and why the others may not. */
export function planPackFiles(files: File[], held: number, text: { limits: string; typeError: string }): { accepted: File[]; refused: string[] } {
  const refused: string[] = [];
  if (held >= PACK_ITEMS) return { accepted: [], refused: [text.limits] };
  const fit: File[] = [];
  for (const f of files) {
    if (!isAcceptedPackFile(f)) refused.push(`${f.name}: ${text.typeError}`);
    else if (f.size > PACK_IMAGE_BYTES) refused.push(`${f.name}: ${text.limits}`);
    else fit.push(f);
  }
  const room = PACK_ITEMS - held;
  for (const f of fit.slice(room)) refused.push(`${f.name}: ${text.limits}`);
  return { accepted: fit.slice(0, room), refused };
}

export interface ExpressionPacksProps {
  onSelect?: (address: string) => void;
  onlyKind?: ExpressionKind;
}

export function ExpressionPacks({ onSelect, onlyKind }: ExpressionPacksProps) {
  const tx = useTx();
  const { t, language } = useTranslation();
  const n = (value: number) => formatNumber(value, language);
  const owner = expressionOwner(currentSession());
  const [kind, setKind] = useState<ExpressionKind>(onlyKind ?? 'emoji');
  const [packs, setPacks] = useState<ExpressionPack[] | null>(() => cachedExpressionPacks());
  const [expanded, setExpanded] = useState(() => readExpanded(owner));
  const [messages, setMessages] = useState<string>(() => takePackUploadMessage());
  const [newTitle, setNewTitle] = useState('');
  const [renaming, setRenaming] = useState<{ key: string; title: string } | null>(null);
  const [renamingItem, setRenamingItem] = useState<{ key: string; id: number; name: string } | null>(null);
  const [uploading, setUploading] = useState<{ key: string; done: number; total: number } | null>(null);
  const [highlight, setHighlight] = useState<string | null>(null);
  const [sharing, setSharing] = useState<ExpressionPack | null>(null);
  const [importing, setImporting] = useState(false);
  const itemRenameBusy = useRef(false);

  const reload = useCallback(() => {
    loadExpressionPacks(true).then(setPacks, (e: unknown) => setMessages(errorText(e)));
  }, []);
  useEffect(() => {
    // The cached list shows at once; the manager then reads the server, since packs made or
    // changed elsewhere within the cache's lifetime would otherwise be missing here.
    reload();
    window.addEventListener(PACKS_CHANGED_EVENT, reload);
    return () => window.removeEventListener(PACKS_CHANGED_EVENT, reload);
  }, [reload]);

  const shown = (packs ?? []).filter((p) => p.kind === kind);
  const saveExpanded = (next: Set<string>) => {
    setExpanded(next);
    localSet(EXPANDED_KEY + owner, JSON.stringify([...next].slice(0, EXPANDED_MAX)));
  };
  const toggle = (key: string) => {
    const next = new Set(expanded);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    saveExpanded(next);
  };
  const fail = (e: unknown) => {
    setMessages(errorText(e) || tx('failed', 'Something went wrong'));
    invalidateExpressionPacks();
    reload();
  };
  const patch = (change: (list: ExpressionPack[]) => ExpressionPack[]) => {
    updateCachedPacks(change);
    setPacks((p) => (p ? change(p) : p));
  };

  const create = async () => {
    const title = newTitle.trim().slice(0, 80);
    if (!title) return;
    try {
      const { pack } = await createExpressionPack(title, kind);
      setNewTitle('');
      saveExpanded(new Set([...expanded, packKey(pack)]));
      invalidateExpressionPacks();
      reload();
      window.dispatchEvent(new Event(PACKS_CHANGED_EVENT));
    } catch (e) {
      fail(e);
    }
  };

  const saveTitle = async (pack: ExpressionPack) => {
    const draft = renaming;
    setRenaming(null);
    const title = draft?.title.trim().slice(0, 80) ?? '';
    if (!title || title === pack.title) return;
    patch((list) => list.map((p) => (p.id === pack.id && !p.subscription_id ? { ...p, title } : p)));
    try {
      await renameExpressionPack(pack.id, title);
    } catch (e) {
      fail(e);
    }
  };

  const remove = async (pack: ExpressionPack) => {
    if (pack.subscription_id) {
      try {
        await unsubscribeExpressionPack(pack.subscription_id);
        reload();
      } catch (e) {
        fail(e);
      }
      return;
    }
    const ok = await appConfirm({ title: tx('deletePackConfirmTitle', 'Delete pack?'), message: tx('deletePackConfirmMessage', '%s').replace('%s', pack.title), variant: 'danger' });
    if (!ok) return;
    patch((list) => list.filter((p) => p !== pack && !(p.id === pack.id && !p.subscription_id)));
    invalidateExpressionPacks();
    try {
      await deleteExpressionPack(pack.id);
      window.dispatchEvent(new Event(PACKS_CHANGED_EVENT));
    } catch (e) {
      fail(e);
    }
  };

  const removeItem = async (pack: ExpressionPack, item: PackItem) => {
    const ok = await appConfirm({ title: tx('deleteItemConfirmTitle', 'Remove image?'), message: tx('deleteItemConfirmMessage', '%s').replace('%s', item.name), variant: 'danger' });
    if (!ok) return;
    patch((list) => list.map((p) => (p.id === pack.id && !p.subscription_id ? { ...p, items: p.items.filter((i) => i.id !== item.id) } : p)));
    invalidateExpressionPacks();
    try {
      await deleteExpressionItem(pack.id, item.id);
    } catch (e) {
      fail(e);
    }
  };

  const saveItemName = async (pack: ExpressionPack) => {
    const draft = renamingItem;
    if (!draft || itemRenameBusy.current) return;
    setRenamingItem(null);
    const name = draft.name.trim().slice(0, 40);
    if (!name || name === pack.items.find((i) => i.id === draft.id)?.name) return;
    itemRenameBusy.current = true;
    try {
      const { item } = await renameExpressionItem(pack.id, draft.id, name);
      patch((list) => list.map((p) => (p.id === pack.id && !p.subscription_id ? { ...p, items: p.items.map((i) => (i.id === item.id ? item : i)) } : p)));
    } catch (e) {
      fail(e);
    } finally {
      itemRenameBusy.current = false;
    }
  };

  const addFiles = async (pack: ExpressionPack, files: File[]) => {
    if (uploading || files.length === 0) return;
    const key = packKey(pack);
    const { accepted, refused } = planPackFiles(files, pack.items.length, { limits: tx('limits', 'Limits'), typeError: tx('typeError', 'unsupported file type') });
    let lines = refused;
    if (accepted.length > 0) {
      setUploading({ key, done: 0, total: accepted.length });
      const result = await uploadPackItems(pack.id, accepted, (done, total) => setUploading({ key, done, total }));
      takePackUploadMessage();
      setUploading(null);
      lines = result.error ? [...lines, result.error] : [...lines, ...result.rejected];
      reload();
      window.dispatchEvent(new Event(PACKS_CHANGED_EVENT));
    }
    setMessages(lines.join('\n'));
  };

  // Files dropped on a pack through the desktop shell arrive as an event.
  const packsRef = useRef(packs);
  packsRef.current = packs;
  useEffect(() => {
    const onDrop = (event: Event) => {
      const { packId, files } = (event as CustomEvent<{ packId: string; files: File[] }>).detail ?? {};
      const pack = packsRef.current?.find((p) => String(p.id) === String(packId) && isOwnPack(p));
      if (!pack || !Array.isArray(files)) return;
      setHighlight(packKey(pack));
      setTimeout(() => setHighlight((h) => (h === packKey(pack) ? null : h)), 600);
      void addFiles(pack, files);
    };
    document.addEventListener(PACK_DROP_EVENT, onDrop);
    return () => document.removeEventListener(PACK_DROP_EVENT, onDrop);
  });

  const insert = (pack: ExpressionPack, item: PackItem) => {
    const address = itemAddress(pack, item);
    recordRecentExpression(address, pack.kind, owner, packKey(pack));
    onSelect?.(address);
  };

  const onDropFiles = (pack: ExpressionPack) => (event: DragEvent) => {
    if (!isOwnPack(pack) || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    // Inside the shell the same drop also comes as the shell's report, with the files read from
    // their paths, and that report adds them (the event above).
    if (isDesktopShell()) return;
    void addFiles(pack, [...event.dataTransfer.files]);
  };
  const editKeys = (save: () => void, cancel: () => void) => (e: KeyboardEvent) => {
    if (e.key === 'Enter') (e.preventDefault(), save());
    if (e.key === 'Escape') (e.preventDefault(), e.stopPropagation(), cancel());
  };

  return (
    <div className="expression-packs">
      <div className="expression-packs__top">
        {!onlyKind && (
          <div className="expression-packs__kinds" role="tablist">
            {(['emoji', 'sticker'] as const).map((k) => (
              <button key={k} type="button" role="tab" aria-selected={kind === k} onClick={() => setKind(k)}>
                {tx(k === 'emoji' ? 'tabEmoji' : 'tabStickers', k)}
              </button>
            ))}
          </div>
        )}
        <button type="button" onClick={() => saveExpanded(new Set([...expanded, ...shown.map(packKey)]))}>
          {tx('expandAll', 'Expand all')}
        </button>
        <button type="button" onClick={() => saveExpanded(new Set([...expanded].filter((k) => !shown.some((p) => packKey(p) === k))))}>
          {tx('collapseAll', 'Collapse all')}
        </button>
        <button type="button" className="expression-packs__import" onClick={() => setImporting(true)}>
          {t.messages.telegramImport.title}
        </button>
      </div>
      <form
        className="expression-packs__create"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <input value={newTitle} maxLength={80} placeholder={tx('newPackPlaceholder', 'New pack name')} onChange={(e) => setNewTitle(e.target.value)} />
        <button type="submit" disabled={!newTitle.trim()}>
          {tx('create', 'Create pack')}
        </button>
      </form>
      <div className="expression-packs__list">
        {packs && shown.length === 0 && (
          <div className="expression-packs__empty">
            <div>{tx('empty', 'No packs yet')}</div>
            <div className="expression-packs__hint">{tx('emptyHint', '')}</div>
          </div>
        )}
        {shown.map((pack) => {
          const key = packKey(pack);
          const own = isOwnPack(pack);
          const open = expanded.has(key);
          const cover = pack.items[0];
          return (
            <section
              key={key}
              className={`expression-packs__pack${highlight === key ? ' expression-packs__pack--highlight' : ''}`}
              data-pack-key={key}
              data-expression-pack-id={own ? pack.id : undefined}
              onDragOver={(e) => own && e.dataTransfer.types.includes('Files') && e.preventDefault()}
              onDrop={onDropFiles(pack)}
            >
              <header className="expression-packs__head">
                <button type="button" className="expression-packs__toggle" aria-expanded={open} title={tx(open ? 'collapse' : 'expand', '')} onClick={() => toggle(key)}>
                  {cover ? <ExpressionImage src={itemAddress(pack, cover)} alt="" width={24} height={24} /> : <span>📦</span>}
                </button>
                {renaming?.key === key ? (
                  <input
                    className="expression-packs__rename"
                    autoFocus
                    maxLength={80}
                    value={renaming.title}
                    aria-label={tx('rename', 'Rename pack')}
                    onChange={(e) => setRenaming({ key, title: e.target.value })}
                    onBlur={() => void saveTitle(pack)}
                    onKeyDown={editKeys(() => void saveTitle(pack), () => setRenaming(null))}
                  />
                ) : (
                  <span className="expression-packs__title">{pack.title}</span>
                )}
                <span className="expression-packs__count">
                  {uploading?.key === key ? `${n(uploading.done)}/${n(uploading.total)}` : pack.unavailable ? t.messages.packs.unavailable : n(pack.items.length)}
                </span>
                {own ? (
                  <>
                    <button type="button" className="expression-packs__add" onClick={() => void pickPackFiles().then((files) => addFiles(pack, files))}>
                      {tx('addFiles', 'Add images')}
                    </button>
                    <button type="button" className="expression-packs__share" onClick={() => setSharing(pack)}>
                      {tx('share', 'Share')}
                    </button>
                    <button type="button" className="expression-packs__rename-button" onClick={() => setRenaming({ key, title: pack.title })}>
                      {tx('rename', 'Rename')}
                    </button>
                    <button type="button" className="expression-packs__delete" onClick={() => void remove(pack)}>
                      {tx('deletePack', 'Delete pack')}
                    </button>
                  </>
                ) : (
                  pack.subscription_id && (
                    <button type="button" className="expression-packs__unsubscribe" onClick={() => void remove(pack)}>
                      {t.messages.packs.removeFromMine}
                    </button>
                  )
                )}
              </header>
              {open && (
                <div className={`expression-packs__items expression-packs__items--${pack.kind}`}>
                  {pack.items.length === 0 && <div className="expression-packs__hint">{own ? tx('dropHint', 'Drop images here') : tx('packEmpty', 'This pack is empty')}</div>}
                  {pack.items.map((item) => (
                    <div key={item.id} className="expression-packs__item" data-item-id={item.id}>
                      <button type="button" className="expression-packs__image" title={item.name} onClick={() => insert(pack, item)}>
                        <ExpressionImage src={itemAddress(pack, item)} alt={item.name} />
                      </button>
                      {renamingItem?.key === key && renamingItem.id === item.id ? (
                        <input
                          autoFocus
                          maxLength={40}
                          value={renamingItem.name}
                          aria-label={tx('itemName', 'Name')}
                          onChange={(e) => setRenamingItem({ key, id: item.id, name: e.target.value })}
                          onBlur={() => setRenamingItem(null)}
                          onKeyDown={editKeys(() => void saveItemName(pack), () => setRenamingItem(null))}
                        />
                      ) : (
                        <span className="expression-packs__item-name">{item.name}</span>
                      )}
                      <span className="expression-packs__item-actions">
                        {own && (
                          <button type="button" title={tx('renameItem', 'Rename')} onClick={() => setRenamingItem({ key, id: item.id, name: item.name })}>
                            <Icon name="edit" size={14} color="currentColor" />
                          </button>
                        )}
                        <button type="button" title={tx('info', 'Details')} onClick={() => window.dispatchEvent(new CustomEvent(EXPRESSION_INFO_EVENT, { detail: { url: itemAddress(pack, item) } }))}>
                          ⓘ
                        </button>
                        {own && (
                          <button type="button" className="expression-packs__item-remove" title={tx('deleteItem', 'Remove')} onClick={() => void removeItem(pack, item)}>
                            ✕
                          </button>
                        )}
                      </span>
                    </div>
                  ))}
                </div>
              )}
            </section>
          );
        })}
      </div>
      {messages && (
        <div className="expression-packs__messages" role="status">
          {messages}
        </div>
      )}
      {sharing && <PackShareDialog pack={sharing} onClose={() => setSharing(null)} />}
      {importing && (
        <TelegramImportDialog
          onlyKind={onlyKind}
          onClose={() => setImporting(false)}
          onImported={(k) => {
            if (!onlyKind) setKind(k);
            reload();
            window.dispatchEvent(new Event(PACKS_CHANGED_EVENT));
          }}
        />
      )}
    </div>
  );
}
