// Forwarding a message to one or more conversations at once: a preview of what goes, a search,
// filter tabs by kind and the targets ordered by their last activity. The chosen targets are
// handed back in the order they were picked.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { getCurrentLanguage } from '../../shell/i18n';
import { embedSummary } from '../embeds';

export type TargetKind = 'dm' | 'group' | 'text' | 'public';
export type TargetValue = { type: 'channel'; channelId: number } | { type: 'public'; publicId: number };

export interface ForwardTarget {
  key: string;
  name: string;
  subtitle: string;
  avatar: string | null;
  lastActivity: string | null;
  kind: TargetKind;
  value: TargetValue;
}

export type Filter = 'all' | TargetKind;
const KINDS: TargetKind[] = ['dm', 'group', 'text', 'public'];
const ICONS: Record<TargetKind, string> = { dm: '👤', group: '👥', text: '#', public: '📣' };

const languageTag = (lang: string) => (lang === 'ua' ? 'uk' : lang || 'en');
const activityTime = (at: string | null) => {
  const t = at ? Date.parse(at) : NaN;
  return Number.isFinite(t) ? t : 0;
};

/** Matches of the filter and the search, newest activity first, then by name, subtitle and key. */
export function forwardMatches(targets: ForwardTarget[], filter: Filter, search: string, language = getCurrentLanguage()): ForwardTarget[] {
  const tag = languageTag(language);
  const lower = (s: string) => {
    try {
      return s.toLocaleLowerCase(tag);
    } catch {
      return s.toLowerCase();
    }
  };
  const needle = lower(search.trim());
  let collator: Intl.Collator;
  try {
    collator = new Intl.Collator(tag, { sensitivity: 'base', numeric: true });
  } catch {
    collator = new Intl.Collator('en', { sensitivity: 'base', numeric: true });
  }
  return targets
    .filter((t) => (filter === 'all' || t.kind === filter) && (!needle || lower(`${t.name} ${t.subtitle}`).includes(needle)))
    .sort(
      (a, b) =>
        activityTime(b.lastActivity) - activityTime(a.lastActivity) ||
        collator.compare(a.name, b.name) ||
        collator.compare(a.subtitle, b.subtitle) ||
        (a.key < b.key ? -1 : a.key > b.key ? 1 : 0),
    );
}

/** The preview line: the plain-text summary with line breaks (and the spaces around them) as " · ". */
export const forwardPreview = (content: string) => embedSummary(content).replace(/\s*(?:\r\n|\r|\n)\s*/g, ' · ');

export interface ForwardDialogProps {
  open: boolean;
  content: string;
  targets: ForwardTarget[];
  /** The conversation the message is in: never offered. */
  sourceChannelId: number | null;
  sourcePublicId?: number | null;
  loading: boolean;
  failed: boolean;
  title?: string;
  onForward: (targets: TargetValue[]) => void;
  onClose: () => void;
}

export function ForwardDialog(props: ForwardDialogProps) {
  const text = useDictionaryText();
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<Filter>('all');
  const [selected, setSelected] = useState<string[]>([]);
  const strip = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; left: number; moved: boolean } | null>(null);
  const swallowClick = useRef(false);

  useEffect(() => {
    if (!props.open) return;
    setSearch('');
    setFilter('all');
    setSelected([]);
  }, [props.open]);

  useEffect(() => {
    if (!props.open) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && props.onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props.open, props.onClose]);

  // The selected tab stays in view with 8 px to spare.
  useEffect(() => {
    const el = strip.current?.querySelector<HTMLElement>('[aria-selected="true"]');
    const box = strip.current;
    if (!el || !box) return;
    if (el.offsetLeft - 8 < box.scrollLeft) box.scrollLeft = el.offsetLeft - 8;
    else if (el.offsetLeft + el.offsetWidth + 8 > box.scrollLeft + box.clientWidth) box.scrollLeft = el.offsetLeft + el.offsetWidth + 8 - box.clientWidth;
  }, [filter]);

  const offered = useMemo(
    () =>
      props.targets.filter((t) =>
        t.value.type === 'channel' ? t.value.channelId !== props.sourceChannelId : t.value.publicId !== (props.sourcePublicId ?? null),
      ),
    [props.targets, props.sourceChannelId, props.sourcePublicId],
  );
  const matches = useMemo(() => forwardMatches(offered, filter, search), [offered, filter, search]);
  if (!props.open) return null;

  const labels: Record<TargetKind, string> = {
    dm: text('guilds.directMessages'),
    group: text('folders.ruleGroups'),
    text: text('channels.textChannels'),
    public: text('folders.rulePublics'),
  };
  const preview = forwardPreview(props.content) || text('app.attachmentPreview');
  const close = () => {
    setSelected([]);
    props.onClose();
  };
  const toggle = (key: string) => setSelected((s) => (s.includes(key) ? s.filter((k) => k !== key) : [...s, key]));

  const rows = (
    <ul className="forward-dialog__targets">
      {matches.map((t) => {
        const on = selected.includes(t.key);
        return (
          <li key={t.key}>
            <button type="button" className={`forward-target${on ? ' is-selected' : ''}`} data-target-key={t.key} aria-pressed={on} onClick={() => toggle(t.key)}>
              <span className="forward-target__icon" aria-hidden="true">
                {ICONS[t.kind]}
                {t.avatar && <img src={t.avatar} alt="" onError={(e) => (e.currentTarget.style.display = 'none')} />}
              </span>
              <span className="forward-target__text">
                <span className="forward-target__name">{t.kind === 'text' ? `# ${t.name}` : t.name}</span>
                <span className="forward-target__subtitle">{t.subtitle}</span>
              </span>
              <span className="forward-target__check" aria-hidden="true">
                {on ? '●' : '○'}
              </span>
            </button>
          </li>
        );
      })}
    </ul>
  );

  return (
    <div className="forward-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="forward-dialog" role="dialog" aria-modal="true" aria-label={props.title || text('app.forwardMessage')}>
        <h2 className="forward-dialog__title">{props.title || text('app.forwardMessage')}</h2>
        <div className="forward-dialog__preview">
          <span className="forward-dialog__preview-head">{text('app.forwardedHeader')}</span>
          <span className="forward-dialog__preview-text">{preview}</span>
        </div>
        <input className="forward-dialog__search" type="search" aria-label={text('app.search')} placeholder={text('app.search')} value={search} onChange={(e) => setSearch(e.target.value)} autoFocus />
        <div
          ref={strip}
          className="forward-dialog__tabs"
          role="tablist"
          onWheel={(e) => {
            if (!strip.current || e.deltaY === 0) return;
            const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? strip.current.clientWidth : 1;
            strip.current.scrollLeft += e.deltaY * unit;
          }}
          onMouseDown={(e) => strip.current && (drag.current = { x: e.clientX, left: strip.current.scrollLeft, moved: false })}
          onMouseMove={(e) => {
            const d = drag.current;
            if (!d || !strip.current || (e.buttons & 1) === 0) return;
            if (!d.moved && Math.abs(e.clientX - d.x) < 5) return;
            d.moved = true;
            strip.current.scrollLeft = d.left - (e.clientX - d.x);
          }}
          onMouseUp={() => {
            swallowClick.current = !!drag.current?.moved;
            drag.current = null;
          }}
          onClickCapture={(e) => {
            if (swallowClick.current) {
              e.stopPropagation();
              swallowClick.current = false;
            }
          }}
        >
          {(['all', ...KINDS] as Filter[]).map((f) => (
            <button key={f} type="button" role="tab" data-filter={f} aria-selected={filter === f} onClick={() => setFilter(f)}>
              {f === 'all' ? text('folders.all') : labels[f]}
            </button>
          ))}
        </div>
        <div className="forward-dialog__list">
          {props.loading ? (
            <p className="forward-dialog__status">{text('common.loading')}</p>
          ) : props.failed && matches.length === 0 ? (
            <p className="forward-dialog__status">{text('errors.failedToLoad')}</p>
          ) : matches.length === 0 ? (
            <p className="forward-dialog__status">{text('app.nothingFound')}</p>
          ) : filter === 'all' ? (
            rows
          ) : (
            <section>
              <h3 className="forward-dialog__section">{labels[filter]}</h3>
              {rows}
            </section>
          )}
        </div>
        <div className="forward-dialog__footer">
          <button type="button" onClick={close}>
            {text('common.cancel')}
          </button>
          <button
            type="button"
            className="forward-dialog__send"
            disabled={selected.length === 0}
            onClick={() => {
              const byKey = new Map(offered.map((t) => [t.key, t.value]));
              const values = selected.map((k) => byKey.get(k)).filter((v): v is TargetValue => !!v);
              setSelected([]);
              props.onForward(values);
              props.onClose();
            }}
          >
            {`${text('app.forward')} ${selected.length}`}
          </button>
        </div>
      </div>
    </div>
  );
}
