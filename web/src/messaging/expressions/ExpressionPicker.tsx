// The emoji and sticker panel: recent expressions, the built-in emoji by category and the user's
// packs as tabs, and a search over all of them in the interface language (merged with English).
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type WheelEvent } from 'react';
import { currentSession } from '../../shell/api/requestCore';
import { getCurrentLanguage, useTranslation } from '../../shell/i18n';
import { EmojiValue } from '../../shell/contextMenu/EmojiValue';
import { keywordsFor, type EmojiCategoryId, type KeywordTable } from './emojiData';
import { FIRST_ITEMS, MORE_ITEMS, NEAR_END_PX, builtInSections, limitSections, orderTabs, packSections, recentItems, searchSections, type PackForPicker, type PickerItem, type PickerSection } from './pickerModel';
import { RECENT_CHANGED_EVENT, expressionOwner, readRecentExpressions, readRecentSections, recordRecentExpression, type ExpressionKind } from './recentExpressions';
import { ExpressionPacks } from './ExpressionPacks';
import './picker.css';
import { ExpressionImage } from './ExpressionImage';

/** Where the picker reads the user's packs; the pack client fills it. */
export interface PickerPackSource {
  cached(): PackForPicker[] | null;
  load(): Promise<PackForPicker[]>;
  /** Window events after which the list is read again. */
  events: string[];
}

let packSource: PickerPackSource | null = null;
export function registerPickerPacks(source: PickerPackSource): void {
  packSource = source;
}

export interface ExpressionPickerProps {
  onSelect(value: string): void;
  onBackspace?: () => boolean;
  canBackspace?: boolean;
  allowPacks?: boolean;
  onlyKind?: ExpressionKind;
  onManage?: () => void;
  visible?: boolean;
}

type Dict = Record<string, unknown>;
const textAt = (t: Dict, path: string, fallback: string) => {
  const v = path.split('.').reduce<unknown>((o, k) => (o as Dict | undefined)?.[k], t);
  return typeof v === 'string' ? v : fallback;
};

export const ERASE_FIRST_MS = 380;
export const ERASE_EVERY_MS = 75;
export const ERASE_FAST_MS = 35;
export const ERASE_FAST_AFTER_MS = 1100;

/** Holds the erase key: once at once, then after 380 ms every 75 ms, every 35 ms after 1.1 s. */
function useEraseRepeat(erase: (() => boolean) | undefined, enabled: boolean) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stop = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  }, []);
  useEffect(() => stop, [stop]);
  useEffect(() => {
    if (!enabled) stop();
  }, [enabled, stop]);
  const start = useCallback(() => {
    if (!erase || !enabled) return;
    stop();
    const began = Date.now();
    if (!erase()) return;
    const next = (delay: number) => {
      timer.current = setTimeout(() => {
        if (!erase()) return stop();
        next(Date.now() - began >= ERASE_FAST_AFTER_MS ? ERASE_FAST_MS : ERASE_EVERY_MS);
      }, delay);
    };
    next(ERASE_FIRST_MS);
  }, [erase, enabled, stop]);
  return { start, stop };
}

export function ExpressionPicker({ onSelect, onBackspace, canBackspace = true, allowPacks = true, onlyKind, onManage, visible = true }: ExpressionPickerProps) {
  const { t } = useTranslation() as { t: Dict };
  const language = getCurrentLanguage();
  const owner = expressionOwner(currentSession());
  const [kind, setKind] = useState<ExpressionKind>(onlyKind ?? 'emoji');
  const [tab, setTab] = useState<string | null>(null);
  const [category, setCategory] = useState<EmojiCategoryId>('smileys');
  const [query, setQuery] = useState('');
  const [limit, setLimit] = useState(FIRST_ITEMS);
  const [table, setTable] = useState<KeywordTable | null>(null);
  const [recents, setRecents] = useState(() => readRecentExpressions(owner));
  const [recentTabs, setRecentTabs] = useState(() => readRecentSections(owner));
  const [packs, setPacks] = useState<PackForPicker[] | null>(() => (allowPacks ? (packSource?.cached() ?? null) : null));
  const [packState, setPackState] = useState<'idle' | 'loading' | 'failed'>('idle');
  const [managing, setManaging] = useState(false);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setKind(onlyKind ?? 'emoji');
  }, [onlyKind]);
  useEffect(() => {
    setQuery('');
    setTab(null);
  }, [kind, owner]);
  useEffect(() => {
    const reread = () => {
      setRecents(readRecentExpressions(owner));
      setRecentTabs(readRecentSections(owner));
    };
    reread();
    window.addEventListener(RECENT_CHANGED_EVENT, reread);
    return () => window.removeEventListener(RECENT_CHANGED_EVENT, reread);
  }, [owner]);

  const loadPacks = useCallback(() => {
    const source = packSource;
    if (!source) return;
    setPacks((p) => p ?? source.cached());
    setPackState('loading');
    source.load().then(
      (next) => {
        setPacks(next);
        setPackState('idle');
      },
      () => setPackState('failed'),
    );
  }, []);
  useEffect(() => {
    if (!allowPacks || !visible || !packSource || managing) return;
    loadPacks();
    const events = [...packSource.events, 'tuvimo_host_changed', 'storage'];
    for (const e of events) window.addEventListener(e, loadPacks);
    return () => {
      for (const e of events) window.removeEventListener(e, loadPacks);
    };
  }, [allowPacks, visible, loadPacks, managing]);

  // The keyword tables load with the first search.
  const searching = query.trim() !== '';
  useEffect(() => {
    if (!searching || table) return;
    let live = true;
    keywordsFor(language).then((loaded) => live && setTable(loaded), () => {});
    return () => {
      live = false;
    };
  }, [searching, table, language]);

  const categoryName = useCallback((id: EmojiCategoryId) => textAt(t, `emoji.categories.${id}`, id), [t]);
  const builtIn = useMemo(() => (kind === 'emoji' ? builtInSections(categoryName, table) : []), [kind, categoryName, table]);
  const own = useMemo(() => (allowPacks && packs ? packSections(packs, kind) : []), [allowPacks, packs, kind]);
  const all = useMemo(() => [...builtIn, ...own], [builtIn, own]);
  const recent = useMemo(() => recentItems(recents, kind, all), [recents, kind, all]);

  const tabs = useMemo(() => {
    const rest: Array<{ id: string; icon?: string; cover?: string; title: string }> = [
      ...(kind === 'emoji' ? [{ id: 'standard', icon: '😊', title: textAt(t, 'emoji.picker.standard', 'Standard') }] : []),
      ...own.map((s) => ({ id: s.id, cover: s.cover, title: s.title })),
    ];
    return [{ id: 'recent', icon: '🕘', title: textAt(t, 'emoji.picker.recent', 'Recent') }, ...orderTabs(rest, recentTabs)];
  }, [kind, own, recentTabs, t]);
  const selected = tab && tabs.some((x) => x.id === tab) ? tab : recent.length > 0 ? 'recent' : (tabs[1]?.id ?? 'recent');

  useEffect(() => {
    setLimit(FIRST_ITEMS);
    if (list.current) list.current.scrollTop = 0;
  }, [query, selected, category]);

  const shown: PickerSection[] = useMemo(() => {
    if (searching) return searchSections(all, query, language);
    if (selected === 'recent') return recent.length ? [{ id: 'recent', title: textAt(t, 'emoji.picker.recent', 'Recent'), items: recent }] : [];
    if (selected === 'standard') return builtIn.filter((s) => s.category === category);
    return own.filter((s) => s.id === selected);
  }, [searching, all, query, language, selected, recent, builtIn, category, own, t]);
  const { sections: drawn, total } = useMemo(() => limitSections(shown, limit), [shown, limit]);
  const drawnCount = drawn.reduce((n, s) => n + s.items.length, 0);

  const pick = (item: PickerItem) => {
    recordRecentExpression(item.value, kind, owner, item.sectionId);
    onSelect(item.value);
  };
  const erase = useEraseRepeat(onBackspace, canBackspace);

  const onScroll = () => {
    const el = list.current;
    if (el && drawnCount < total && el.scrollHeight - el.scrollTop - el.clientHeight <= NEAR_END_PX) setLimit((n) => n + MORE_ITEMS);
  };
  const onTabWheel = (event: WheelEvent<HTMLDivElement>) => {
    if (event.ctrlKey) return;
    const bar = event.currentTarget;
    const unit = event.deltaMode === 1 ? 20 : event.deltaMode === 2 ? bar.clientWidth : 1;
    bar.scrollLeft += (Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY) * unit;
  };

  if (managing)
    return (
      <div className="expression-picker expression-picker--managing" data-kind={kind}>
        <div className="expression-picker__top">
          <button type="button" className="expression-picker__back" onClick={() => setManaging(false)}>
            ← {textAt(t, 'emoji.picker.back', 'Back')}
          </button>
          <span className="expression-picker__manage-title">{textAt(t, 'emoji.managePacks', 'Manage packs')}</span>
        </div>
        <ExpressionPacks
          onlyKind={onlyKind ?? kind}
          onSelect={(address) => {
            setManaging(false);
            onSelect(address);
          }}
        />
      </div>
    );

  let body: ReactNode;
  if (searching && drawn.length === 0)
    body = (
      <div className="expression-picker__empty">
        <div>{textAt(t, 'emoji.picker.noResults', 'Nothing found')}</div>
        <div className="expression-picker__hint">{textAt(t, 'emoji.picker.searchHint', 'Try another word')}</div>
      </div>
    );
  else if (!searching && selected === 'recent' && drawn.length === 0) body = <div className="expression-picker__empty">{textAt(t, 'emoji.picker.recentEmpty', 'Recently used show here')}</div>;
  else if (!searching && kind === 'sticker' && own.length === 0 && packState !== 'idle')
    body =
      packState === 'failed' ? (
        <button type="button" className="expression-picker__retry" onClick={loadPacks}>
          {textAt(t, 'emoji.couldNotLoadRetry', 'Could not load. Retry')}
        </button>
      ) : (
        <div className="expression-picker__empty">{textAt(t, 'emoji.loading', 'Loading...')}</div>
      );
  else if (!searching && drawn.length === 1 && drawn[0]!.items.length === 0) body = <div className="expression-picker__empty">{textAt(t, 'emoji.packs.packEmpty', 'This pack is empty')}</div>;
  else
    body = drawn.map((s) => (
      <section key={s.id} className="expression-picker__section" data-section={s.id}>
        {(searching || selected !== 'standard') && <h4 className="expression-picker__section-title">{s.title}</h4>}
        <div className={`expression-picker__grid${kind === 'sticker' ? ' expression-picker__grid--stickers' : ''}`}>
          {s.items.map((item) => (
            <button key={item.value} type="button" className="expression-picker__item" title={item.name} aria-label={item.name} data-value={item.value} onClick={() => pick(item)}>
              {item.image ? <ExpressionImage src={item.image} alt={item.name} /> : <EmojiValue value={item.value} size={kind === 'sticker' ? 64 : 28} showTooltip={false} />}
            </button>
          ))}
        </div>
      </section>
    ));

  return (
    <div className="expression-picker" data-kind={kind}>
      <div className="expression-picker__top">
        {!onlyKind && allowPacks && (
          <div className="expression-picker__kinds" role="tablist" aria-label={textAt(t, 'emoji.picker.expressionType', 'Type')}>
            {(['emoji', 'sticker'] as const).map((k) => (
              <button key={k} type="button" role="tab" aria-selected={kind === k} onClick={() => setKind(k)}>
                {textAt(t, k === 'emoji' ? 'emoji.packs.tabEmoji' : 'emoji.packs.tabStickers', k)}
              </button>
            ))}
          </div>
        )}
        <input
          className="expression-picker__search"
          type="search"
          value={query}
          placeholder={textAt(t, kind === 'emoji' ? 'emoji.picker.searchEmoji' : 'emoji.picker.searchStickers', 'Search')}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && query) {
              e.preventDefault();
              e.stopPropagation();
              setQuery('');
            }
          }}
        />
        {onBackspace && (
          <button
            type="button"
            className="expression-picker__erase"
            aria-label={textAt(t, 'emoji.picker.deleteBackward', 'Erase')}
            disabled={!canBackspace}
            onPointerDown={(e) => {
              e.preventDefault();
              erase.start();
            }}
            onPointerUp={erase.stop}
            onPointerLeave={erase.stop}
            onPointerCancel={erase.stop}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                if (!e.repeat) onBackspace();
              }
            }}
          >
            ⌫
          </button>
        )}
        {allowPacks && (onManage || packSource) && (
          <button type="button" className="expression-picker__manage" aria-label={textAt(t, 'emoji.managePacks', 'Manage packs')} title={textAt(t, 'emoji.managePacks', 'Manage packs')} onClick={onManage ?? (() => setManaging(true))}>
            ⚙
          </button>
        )}
      </div>
      <div className={`expression-picker__tabs${searching ? ' expression-picker__tabs--searching' : ''}`} role="tablist" aria-label={textAt(t, 'emoji.picker.packNavigation', 'Packs')} onWheel={onTabWheel}>
        {tabs.map((x) => (
          <button key={x.id} type="button" role="tab" className="expression-picker__tab" data-tab={x.id} title={x.title} aria-selected={!searching && selected === x.id} onClick={() => (setTab(x.id), setQuery(''))}>
            {x.cover ? <ExpressionImage src={x.cover} alt="" near="rail" /> : <span>{x.icon ?? x.title.slice(0, 1)}</span>}
          </button>
        ))}
      </div>
      {!searching && selected === 'standard' && (
        <div className="expression-picker__categories" role="tablist">
          {builtIn.map((s) => (
            <button key={s.id} type="button" role="tab" className="expression-picker__category" data-category={s.id} title={s.title} aria-selected={category === s.category} onClick={() => setCategory(s.category!)}>
              {s.icon}
            </button>
          ))}
        </div>
      )}
      <div className="expression-picker__list" ref={list} onScroll={onScroll}>
        {body}
        {drawnCount < total && (
          <button type="button" className="expression-picker__more" onClick={() => setLimit((n) => n + MORE_ITEMS)}>
            {textAt(t, 'emoji.picker.showMore', 'Show more')}
          </button>
        )}
      </div>
    </div>
  );
}
