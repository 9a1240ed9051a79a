// The dialogs around packs: sharing an own pack, opening a pack link, a pack by its server and id,
// an expression's details, and the card a pack link shows (in messages and dialogs).
import { useEffect, useRef, useState } from 'react';
import { currentSession, errorText } from '../../shell/api/requestCore';
import { useTranslation } from '../../shell/i18n';
import { appConfirm } from '../../shell/kit/confirm';
import { ModalForm } from '../../shell/kit/ModalForm';
import {
  cachedExpressionInfo,
  cachedExpressionPacks,
  cachedPackShare,
  EXPRESSION_INFO_EVENT,
  OPEN_PACK_LINK_EVENT,
  PENDING_PACK_LINK_KEY,
  createPackShare,
  findPackLinks,
  expressionAddress,
  lookupExpressionInfo,
  packLinkFor,
  parseExpressionAddress,
  parsePackLink,
  previewRemotePack,
  resolvePackShare,
  revokePackShare,
  subscribeToPack,
  type ExpressionInfo,
  type ExpressionPack,
  type PackLink,
  type PackShare,
} from './packs';
import { decodeTokenClaims } from '../../shell/api/jwt';
import { sessionGet, sessionRemove, sessionSet } from '../../shell/core/storage';
import { ExpressionImage } from './ExpressionImage';

type Dict = Record<string, unknown>;
/** The texts of the pack dialogs (the dictionary's pack group), each with its fallback. */
export const useTx = () => {
  const { t } = useTranslation() as { t: Dict };
  return (key: string, fallback: string) => {
    const v = ((t.emoji as Dict | undefined)?.packs as Dict | undefined)?.[key];
    return typeof v === 'string' ? v : fallback;
  };
};

export interface PackShareCardProps {
  share: Pick<PackShare, 'title' | 'kind' | 'authorName' | 'items' | 'itemCount'>;
  host: string;
  base: string;
  showAuthor?: boolean;
  /** How many images to show; all when absent. */
  limit?: number;
}

export function PackShareCard({ share, host, base, showAuthor = true, limit }: PackShareCardProps) {
  const tx = useTx();
  const items = limit === undefined ? share.items : share.items.slice(0, limit);
  const more = share.itemCount - items.length;
  return (
    <div className="pack-share-card" data-kind={share.kind}>
      <div className="pack-share-card__head">
        <span className="pack-share-card__title">{share.title}</span>
        <span className="pack-share-card__kind">{tx(share.kind === 'emoji' ? 'tabEmoji' : 'tabStickers', share.kind)}</span>
      </div>
      {showAuthor && <div className="pack-share-card__author">{share.authorName || tx('unknownAuthor', 'Unknown author')}</div>}
      <div className="pack-share-card__images">
        {share.items.length === 0 && <span className="pack-share-card__empty">{tx('previewEmpty', 'The pack has no images')}</span>}
        {items.map((item) => (
          <span key={item.id} title={item.name}>
            <ExpressionImage src={expressionAddress(base, share.kind, item.id)} alt={item.name} />
          </span>
        ))}
        {more > 0 && limit !== undefined && <span className="pack-share-card__more">{tx('previewMore', 'and %s more').replace('%s', String(more))}</span>}
      </div>
      <div className="pack-share-card__host">{host}</div>
    </div>
  );
}

/** Adding a pack by reference, or the note that it is in the user's list. */
function AddPackRow({ added, onAdd }: { added: boolean; onAdd: () => void }) {
  const tx = useTx();
  return (
    <>
      <p className="pack-dialog__hint">{tx('referenceHint', '')}</p>
      {added ? (
        <div className="pack-dialog__done">{tx('packAdded', 'Pack added')}</div>
      ) : (
        <button type="button" className="pack-dialog__add" onClick={onAdd}>
          {tx('addPack', 'Add pack')}
        </button>
      )}
    </>
  );
}

/** The card of a pack link inside a message: resolving, the pack, or not found. */
export function PackLinkCard({ link }: { link: PackLink }) {
  const tx = useTx();
  const [state, setState] = useState<{ share: PackShare; base: string } | null | undefined>(() => cachedPackShare(link));
  useEffect(() => {
    let live = true;
    resolvePackShare(link).then((v) => live && setState(v), () => live && setState(null));
    return () => {
      live = false;
    };
  }, [link.host, link.token]); // eslint-disable-line react-hooks/exhaustive-deps
  const open = () => window.dispatchEvent(new CustomEvent(OPEN_PACK_LINK_EVENT, { detail: { link } }));
  return (
    <button type="button" className="pack-link-card" onClick={open}>
      {state === undefined ? (
        <span className="pack-link-card__pending">{tx('linkLoading', 'Loading…')}</span>
      ) : state === null ? (
        <span className="pack-link-card__missing">{tx('linkNotFound', 'Pack not found')}</span>
      ) : (
        <PackShareCard share={state.share} host={link.host} base={state.base} limit={4} />
      )}
    </button>
  );
}

export function PackShareDialog({ pack, onClose, onSendToChat }: { pack: ExpressionPack; onClose: () => void; onSendToChat?: (link: string) => void }) {
  const tx = useTx();
  const [token, setToken] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [copied, setCopied] = useState(false);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);
  const ask = async (rotate: boolean) => {
    setError('');
    try {
      const { share } = await createPackShare(pack.id, rotate);
      if (live.current) setToken(share.token);
    } catch (e) {
      if (live.current) setError(errorText(e) || tx('failed', 'Something went wrong'));
    }
  };
  useEffect(() => {
    void ask(false);
  }, [pack.id]); // eslint-disable-line react-hooks/exhaustive-deps
  const link = token ? packLinkFor(token) : '';
  const revoke = async () => {
    if (!(await appConfirm({ title: tx('revokeConfirmTitle', 'Revoke link?'), message: tx('revokeConfirmMessage', ''), variant: 'danger' }))) return;
    try {
      await revokePackShare(pack.id);
      setToken(null);
      await ask(false);
    } catch (e) {
      setError(errorText(e) || tx('failed', 'Something went wrong'));
    }
  };
  const host = new URL(currentSession().apiBase).host;
  return (
    <ModalForm title={tx('shareTitle', 'Share pack')} onClose={onClose} zIndex={1100}>
      <div className="pack-dialog">
        <p className="pack-dialog__hint">{tx('shareHint', '')}</p>
        <input className="pack-dialog__link" readOnly value={token ? link : tx('linkLoading', 'Loading…')} onFocus={(e) => e.currentTarget.select()} aria-label={tx('linkPlaceholder', 'Pack link')} />
        {error && <div className="pack-dialog__error">{error}</div>}
        <div className="pack-dialog__actions">
          <button
            type="button"
            disabled={!token}
            onClick={() => {
              void navigator.clipboard?.writeText(link).catch(() => {});
              setCopied(true);
              setTimeout(() => live.current && setCopied(false), 2000);
            }}
          >
            {copied ? tx('linkCopied', 'Link copied') : tx('copyLink', 'Copy link')}
          </button>
          <button type="button" className="pack-dialog__rotate" title={tx('rotateHint', '')} onClick={() => void ask(true)}>
            {tx('rotateLink', 'New link')}
          </button>
          <button type="button" className="pack-dialog__revoke" onClick={() => void revoke()}>
            {tx('revokeLink', 'Revoke link')}
          </button>
          {onSendToChat && token && (
            <button type="button" onClick={() => onSendToChat(link)}>
              {tx('sendToChat', 'Send to chat')}
            </button>
          )}
        </div>
        <div className="pack-dialog__hint">{tx('sharePreviewHint', '')}</div>
        <PackShareCard share={{ title: pack.title, kind: pack.kind, authorName: pack.owner_name ?? '', items: pack.items, itemCount: pack.items.length }} host={host} base={new URL(currentSession().apiBase).origin} showAuthor={false} />
      </div>
    </ModalForm>
  );
}

const inMyList = (base: string, id: number) => (cachedExpressionPacks() ?? []).some((p) => (p.source_base || new URL(currentSession().apiBase).origin) === base && p.id === id);

export function PackLinkDialog({ initialLink, onClose, onImported }: { initialLink?: PackLink | null; onClose: () => void; onImported?: (title: string, count: number) => void }) {
  const tx = useTx();
  const [text, setText] = useState(initialLink ? `pack/${initialLink.host}/${initialLink.token}` : '');
  const [state, setState] = useState<{ phase: 'idle' | 'loading' | 'invalid' | 'missing' } | { phase: 'found'; share: PackShare; base: string; link: PackLink }>({ phase: 'idle' });
  const [added, setAdded] = useState(false);
  const [error, setError] = useState('');
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);
  const open = (link: PackLink | null) => {
    setAdded(false);
    setError('');
    if (!link) return setState({ phase: 'invalid' });
    const cached = cachedPackShare(link);
    if (cached) return setState({ phase: 'found', ...cached, link });
    setState({ phase: 'loading' });
    void resolvePackShare(link).then((found) => {
      if (!live.current) return;
      if (!found) return setState({ phase: 'missing' });
      setState({ phase: 'found', ...found, link });
      setAdded(inMyList(found.base, found.share.packId));
    });
  };
  useEffect(() => {
    if (initialLink) open(initialLink);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const add = async () => {
    if (state.phase !== 'found') return;
    try {
      await subscribeToPack({ id: state.share.packId, kind: state.share.kind, title: state.share.title }, state.base);
      if (!live.current) return;
      setAdded(true);
      onImported?.(state.share.title, state.share.itemCount);
    } catch (e) {
      setError(errorText(e) || tx('failed', 'Something went wrong'));
    }
  };
  return (
    <ModalForm title={tx('openByLink', 'Open by link')} onClose={onClose} zIndex={1100}>
      <form
        className="pack-dialog"
        onSubmit={(e) => {
          e.preventDefault();
          open(parsePackLink(text));
        }}
      >
        <div className="pack-dialog__row">
          <input className="pack-dialog__link" value={text} placeholder={tx('linkPlaceholder', 'Pack link')} onChange={(e) => setText(e.target.value)} />
          <button type="submit">{tx('open', 'Open')}</button>
        </div>
        {state.phase === 'invalid' && <div className="pack-dialog__error">{tx('linkInvalid', 'Invalid pack link')}</div>}
        {state.phase === 'loading' && <div className="pack-dialog__hint">{tx('linkLoading', 'Loading…')}</div>}
        {state.phase === 'missing' && <div className="pack-dialog__error">{tx('linkNotFound', 'Pack not found')}</div>}
        {state.phase === 'found' && (
          <>
            <PackShareCard share={state.share} host={state.link.host} base={state.base} />
            <AddPackRow added={added} onAdd={() => void add()} />
          </>
        )}
        {error && <div className="pack-dialog__error">{error}</div>}
      </form>
    </ModalForm>
  );
}

export function ExpressionPackDialog({ sourceBase, packId, itemAddress, onClose }: { sourceBase: string; packId: number; itemAddress?: string; onClose: () => void }) {
  const tx = useTx();
  const words = useTranslation().t.messages.packs;
  const [pack, setPack] = useState<ExpressionPack | null | 'failed'>(null);
  const [added, setAdded] = useState(() => inMyList(sourceBase, packId));
  const [error, setError] = useState('');
  useEffect(() => {
    const abort = new AbortController();
    previewRemotePack(sourceBase, packId, abort.signal).then(setPack, () => !abort.signal.aborted && setPack('failed'));
    return () => abort.abort();
  }, [sourceBase, packId]);
  const add = async () => {
    if (!pack || pack === 'failed') return;
    try {
      await subscribeToPack(pack, sourceBase);
      setAdded(true);
    } catch (e) {
      setError(errorText(e) || tx('failed', 'Something went wrong'));
    }
  };
  return (
    <ModalForm title={words.pack} onClose={onClose} zIndex={1100}>
      <div className="pack-dialog">
        {itemAddress && <img className="pack-dialog__item" src={itemAddress} alt="" />}
        {pack === 'failed' && <div className="pack-dialog__error">{words.openFailed}</div>}
        {pack === null && <div className="pack-dialog__hint">{tx('linkLoading', 'Loading…')}</div>}
        {pack && pack !== 'failed' && (
          <>
            <PackShareCard share={{ title: pack.title, kind: pack.kind, authorName: pack.owner_name ?? '', items: pack.items, itemCount: pack.items.length }} host={new URL(sourceBase).host} base={sourceBase} />
            <AddPackRow added={added} onAdd={() => void add()} />
          </>
        )}
        {error && <div className="pack-dialog__error">{error}</div>}
      </div>
    </ModalForm>
  );
}

/** An expression's card: its image, name, pack and author, opening its pack. */
export function ExpressionInfoCard({ address, onClose, onOpenPack }: { address: string; onClose: () => void; onOpenPack: (base: string, packId: number) => void }) {
  const tx = useTx();
  const parsed = parseExpressionAddress(address);
  const [state, setState] = useState<{ state: 'pending' } | { state: 'ok'; item: ExpressionInfo } | { state: 'missing' } | { state: 'unreachable' }>(() => {
    const hit = cachedExpressionInfo(address);
    return hit ? { state: 'ok', item: hit } : { state: 'pending' };
  });
  const [imageFailed, setImageFailed] = useState(false);
  useEffect(() => {
    let live = true;
    if (state.state === 'pending') void lookupExpressionInfo(address).then((r) => live && setState(r));
    return () => {
      live = false;
    };
  }, [address]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!parsed) return null;
  const me = Number(decodeTokenClaims(currentSession().token)?.userId);
  const item = state.state === 'ok' ? state.item : null;
  return (
    <ModalForm title={item?.name ?? tx('info', 'Details')} onClose={onClose} zIndex={1100}>
      <div className="pack-dialog expression-info">
        {imageFailed ? (
          <div className="pack-dialog__error">{tx(parsed.kind === 'emoji' ? 'missingEmoji' : 'missingSticker', 'Unavailable')}</div>
        ) : (
          <img className="pack-dialog__item" src={address} alt={item?.name ?? ''} onError={() => setImageFailed(true)} />
        )}
        {state.state === 'pending' && <div className="pack-dialog__hint">{tx('linkLoading', 'Loading…')}</div>}
        {state.state === 'missing' && <div className="pack-dialog__error">{tx(parsed.kind === 'emoji' ? 'missingEmoji' : 'missingSticker', 'Unavailable')}</div>}
        {state.state === 'unreachable' && <div className="pack-dialog__error">{tx('failed', 'Something went wrong')}</div>}
        {item && (
          <>
            <div>
              {tx('fromPack', 'From pack')}:{' '}
              <button type="button" className="pack-dialog__pack-link" onClick={() => item.packId && onOpenPack(parsed.host, item.packId)}>
                {item.packTitle}
              </button>
            </div>
            <div>
              {tx('author', 'Author')}: {item.ownerId === me && parsed.host === new URL(currentSession().apiBase).origin ? tx('you', 'You') : item.ownerName || tx('unknownAuthor', 'Unknown author')}
            </div>
            {item.packId > 0 && (
              <button type="button" onClick={() => onOpenPack(parsed.host, item.packId)}>
                {tx('openPack', 'Open pack')}
              </button>
            )}
          </>
        )}
      </div>
    </ModalForm>
  );
}

/** The cards of the pack links in a message's text. */
export function PackLinkCards({ content }: { content: string }) {
  const links = findPackLinks(content);
  if (links.length === 0) return null;
  return (
    <div className="pack-link-cards">
      {links.map((link) => (
        <PackLinkCard key={`${link.host}/${link.token}`} link={link} />
      ))}
    </div>
  );
}

type Overlay = { type: 'link'; link: PackLink | null } | { type: 'info'; address: string } | { type: 'pack'; base: string; packId: number; item?: string } | null;

function linkOf(value: unknown): PackLink | null {
  if (typeof value === 'string') return parsePackLink(value);
  const v = value as PackLink | null;
  return v && typeof v.host === 'string' && typeof v.token === 'string' ? parsePackLink(`pack/${v.host}/${v.token}`) : null;
}

/** Opens the pack dialogs from anywhere: pack links (clicked, sent as events, in the page address) and expression details. */
export function PackOverlays({ signedIn }: { signedIn: boolean }) {
  const [overlay, setOverlay] = useState<Overlay>(null);
  useEffect(() => {
    if (!signedIn) {
      // Kept until the signed-in view is ready.
      const hash = typeof location !== 'undefined' ? location.hash : '';
      const link = hash.includes('#/pack/') ? parsePackLink(hash) : null;
      if (link) sessionSet(PENDING_PACK_LINK_KEY, JSON.stringify(link));
      return;
    }
    let stored: unknown = null;
    try {
      stored = JSON.parse(sessionGet(PENDING_PACK_LINK_KEY) ?? 'null');
    } catch {
      // a damaged entry is dropped
    }
    const pending = linkOf(stored);
    sessionRemove(PENDING_PACK_LINK_KEY);
    const fromHash = location.hash.includes('#/pack/') ? parsePackLink(location.hash) : null;
    if (fromHash || pending) setOverlay({ type: 'link', link: fromHash ?? pending });
    const onHash = () => {
      if (!location.hash.includes('#/pack/')) return;
      const link = parsePackLink(location.hash);
      if (link) setOverlay({ type: 'link', link });
    };
    const onLink = (e: Event) => setOverlay({ type: 'link', link: linkOf((e as CustomEvent<{ link?: unknown }>).detail?.link) });
    const onInfo = (e: Event) => {
      const url = (e as CustomEvent<{ url?: unknown }>).detail?.url;
      if (typeof url === 'string' && parseExpressionAddress(url)) setOverlay({ type: 'info', address: url });
    };
    const onClick = (e: MouseEvent) => {
      const a = (e.target as Element | null)?.closest?.('a[href]');
      const href = a?.getAttribute('href') ?? '';
      if (!href.includes('pack/')) return;
      const link = parsePackLink(href);
      if (!link) return;
      e.preventDefault();
      e.stopPropagation();
      setOverlay({ type: 'link', link });
    };
    window.addEventListener('hashchange', onHash);
    window.addEventListener(OPEN_PACK_LINK_EVENT, onLink);
    window.addEventListener(EXPRESSION_INFO_EVENT, onInfo);
    document.addEventListener('click', onClick, true);
    return () => {
      window.removeEventListener('hashchange', onHash);
      window.removeEventListener(OPEN_PACK_LINK_EVENT, onLink);
      window.removeEventListener(EXPRESSION_INFO_EVENT, onInfo);
      document.removeEventListener('click', onClick, true);
    };
  }, [signedIn]);
  if (!signedIn || !overlay) return null;
  const close = () => {
    setOverlay(null);
    if (location.hash.includes('#/pack/')) location.hash = '/';
  };
  if (overlay.type === 'link') return <PackLinkDialog key={overlay.link ? `${overlay.link.host}/${overlay.link.token}` : ''} initialLink={overlay.link} onClose={close} />;
  if (overlay.type === 'pack') return <ExpressionPackDialog sourceBase={overlay.base} packId={overlay.packId} itemAddress={overlay.item} onClose={close} />;
  return <ExpressionInfoCard address={overlay.address} onClose={close} onOpenPack={(base, packId) => setOverlay({ type: 'pack', base, packId, item: overlay.address })} />;
}
