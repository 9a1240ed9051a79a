// The building blocks every settings section uses: the card, the switch, drop-down, select and
// "soon" rows, the section grid, the hint paragraph, and the memo that ignores callbacks.
import { memo, useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type ComponentType, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Icon } from '../../shell/kit/Icon';
import { ToggleSwitch } from '../../shell/kit/ModalForm';
import { getSettingsCopy } from './catalogue';

/** Equal when every property is identical or both values are functions. */
export function propsEqualIgnoringCallbacks<P extends object>(prev: Readonly<P>, next: Readonly<P>): boolean {
  const keys = new Set([...Object.keys(prev), ...Object.keys(next)]);
  for (const key of keys) {
    const a = (prev as Record<string, unknown>)[key];
    const b = (next as Record<string, unknown>)[key];
    if (a === b) continue;
    if (typeof a === 'function' && typeof b === 'function') continue;
    return false;
  }
  return true;
}

/** A section component that re-renders only when a property other than a callback changed. */
export function memoIgnoringCallbacks<P extends object>(component: ComponentType<P>) {
  return memo(component, propsEqualIgnoringCallbacks);
}

export interface SettingsCardProps {
  id?: string;
  title?: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  children?: ReactNode;
  highlighted?: boolean;
  muted?: boolean;
}

export function SettingsCard({ id, title, description, action, children, highlighted = false, muted = false }: SettingsCardProps) {
  return (
    <section id={id} className={`settings-card${highlighted ? ' is-highlighted' : ''}${muted ? ' is-muted' : ''}`} data-highlighted={highlighted || undefined}>
      {(title || description || action) && (
        <div className="settings-card-header">
          <div className="settings-card-header__text">
            {title && <h3>{title}</h3>}
            {description && <p className="settings-card-description">{description}</p>}
          </div>
          {action && <div className="settings-card-header__action">{action}</div>}
        </div>
      )}
      <div className="settings-card-body">{children}</div>
    </section>
  );
}

function InfoTip({ text }: { text: string }) {
  const [shown, setShown] = useState(false);
  return (
    <span className="settings-info-tip">
      <button
        type="button"
        className="settings-info-tip__button"
        aria-label={text}
        onMouseEnter={() => setShown(true)}
        onMouseLeave={() => setShown(false)}
        onFocus={() => setShown(true)}
        onBlur={() => setShown(false)}
        onClick={(e) => e.preventDefault()}
      >
        i
      </button>
      {shown && (
        <span role="tooltip" className="settings-info-tip__text">
          {text}
        </span>
      )}
    </span>
  );
}

function ControlLabel({ label, description, tooltip, htmlFor }: { label: ReactNode; description?: ReactNode; tooltip?: string; htmlFor?: string }) {
  return (
    <div className="settings-control__text">
      <div className="settings-control__label-row">
        <label className="settings-control__label" htmlFor={htmlFor}>
          {label}
        </label>
        {tooltip && <InfoTip text={tooltip} />}
      </div>
      {description && <p className="settings-control__description">{description}</p>}
    </div>
  );
}

const rowClass = (highlighted?: boolean, extra = '') => `settings-control${highlighted ? ' is-highlighted' : ''}${extra ? ` ${extra}` : ''}`;

export interface SettingsToggleProps {
  label: ReactNode;
  description?: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  tooltip?: string;
  size?: 'default' | 'sm';
  highlighted?: boolean;
}

export function SettingsToggle({ label, description, checked, onChange, disabled, tooltip, size = 'default', highlighted }: SettingsToggleProps) {
  return (
    <div className={rowClass(highlighted, 'settings-control--toggle')}>
      <ControlLabel label={label} description={description} tooltip={tooltip} />
      <ToggleSwitch checked={checked} onChange={onChange} disabled={disabled} size={size} ariaLabel={typeof label === 'string' ? label : undefined} />
    </div>
  );
}

export interface DropdownOption {
  value: string;
  label: string;
}

export interface SettingsDropdownProps {
  label?: ReactNode;
  description?: ReactNode;
  value: string;
  onChange: (value: string) => void;
  options: DropdownOption[];
  disabled?: boolean;
  tooltip?: string;
  highlighted?: boolean;
  bare?: boolean;
}

interface ListPlace {
  top: number;
  left: number;
  width: number;
}

export function SettingsDropdown({ label, description, value, onChange, options, disabled, tooltip, highlighted, bare }: SettingsDropdownProps) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<ListPlace | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const id = useId();
  const current = options.find((o) => o.value === value);

  const follow = useCallback(() => {
    const rect = buttonRef.current?.getBoundingClientRect();
    if (rect) setPlace({ top: rect.bottom + 4, left: rect.left, width: rect.width });
  }, []);

  useLayoutEffect(() => {
    if (open) follow();
  }, [open, follow]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (rootRef.current?.contains(target) || listRef.current?.contains(target)) return;
      setOpen(false);
    };
    window.addEventListener('scroll', follow, true);
    window.addEventListener('resize', follow);
    document.addEventListener('mousedown', onPress);
    return () => {
      window.removeEventListener('scroll', follow, true);
      window.removeEventListener('resize', follow);
      document.removeEventListener('mousedown', onPress);
    };
  }, [open, follow]);

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  const choose = (next: string) => {
    onChange(next);
    setOpen(false);
    buttonRef.current?.focus();
  };

  return (
    <div ref={rootRef} className={rowClass(highlighted, `settings-control--dropdown${bare ? ' is-bare' : ''}`)}>
      {label !== undefined && <ControlLabel label={label} description={description} tooltip={tooltip} htmlFor={id} />}
      <button
        ref={buttonRef}
        id={id}
        type="button"
        className="settings-dropdown__button"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => {
          if (!disabled) setOpen((v) => !v);
        }}
      >
        <span className="settings-dropdown__value">{current ? current.label : value}</span>
        <span className={`settings-dropdown__chevron${open ? ' is-open' : ''}`} aria-hidden="true">
          ⌄
        </span>
      </button>
      {open &&
        place &&
        createPortal(
          <div
            ref={listRef}
            role="listbox"
            data-settings-dropdown-list=""
            className="settings-dropdown__list"
            style={{ position: 'fixed', top: place.top, left: place.left, width: place.width, maxHeight: '15rem', overflowY: 'auto', zIndex: 10010 }}
          >
            {options.map((option) => (
              <div
                key={option.value}
                role="option"
                tabIndex={0}
                aria-selected={option.value === value}
                className={`settings-dropdown__option${option.value === value ? ' is-selected' : ''}`}
                onClick={() => choose(option.value)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' || event.key === ' ') {
                    event.preventDefault();
                    choose(option.value);
                  }
                }}
              >
                {option.label}
              </div>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}

export interface SettingsSelectProps {
  label: ReactNode;
  description?: ReactNode;
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  tooltip?: string;
  highlighted?: boolean;
  children?: ReactNode;
}

export function SettingsSelect({ label, description, value, onChange, disabled, tooltip, highlighted, children }: SettingsSelectProps) {
  const id = useId();
  return (
    <div className={rowClass(highlighted, 'settings-control--select')}>
      <ControlLabel label={label} description={description} tooltip={tooltip} htmlFor={id} />
      <select id={id} className="settings-select" value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        {children}
      </select>
    </div>
  );
}

export function SettingsSoonRow({ label, description }: { label: ReactNode; description?: ReactNode }) {
  return (
    <div className={rowClass(false, 'settings-control--soon')}>
      <ControlLabel label={label} description={description} />
      <span className="settings-soon-pill">{getSettingsCopy().common.soon}</span>
    </div>
  );
}

export function SettingsSectionGrid({ stackedOnMobile = false, children }: { stackedOnMobile?: boolean; children?: ReactNode }) {
  return <div className={`settings-section-grid pb-6${stackedOnMobile ? ' settings-section-grid--stacked-mobile' : ''}`}>{children}</div>;
}

export function SettingsHint({ children }: { children?: ReactNode }) {
  return <p className="settings-hint">{children}</p>;
}

export { Icon };
