// The form dialog: a titled surface with a close button, a scrolling body of sections and toggle
// rows, and an optional footer. Embedded, it sits inside another panel as a region.
import type { ReactNode } from 'react';
import { useTranslation } from '../i18n';
import { DialogFooter, DialogHeader, DialogOverlay, DialogSurface, useDialogKeys } from './Dialog';
import { Icon } from './Icon';
import { ScrollArea } from './ScrollArea';

export interface ModalFormProps {
  title: string;
  subtitle?: ReactNode;
  icon?: string;
  onClose: () => void;
  isAnimating?: boolean;
  disableTransparency?: boolean;
  zIndex?: number;
  footer?: ReactNode;
  children?: ReactNode;
  embedded?: boolean;
  /** Added to the surface's classes. */
  className?: string;
}

export function ModalForm({
  title,
  subtitle,
  icon,
  onClose,
  isAnimating = true,
  disableTransparency,
  zIndex = 100,
  footer,
  children,
  embedded = false,
  className = '',
}: ModalFormProps) {
  const { t } = useTranslation();
  useDialogKeys(!embedded, zIndex, (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    onClose();
  });
  const closeLabel = t.common?.close ?? 'Close';
  const header = (
    <DialogHeader
      className="modal-form-header"
      title={
        <span className="modal-form-title">
          {icon && (
            <span className="modal-form-icon">
              <Icon name={icon} size={16} />
            </span>
          )}
          <span>{title}</span>
        </span>
      }
      subtitle={subtitle ? <span className="modal-form-subtitle">{subtitle}</span> : undefined}
      action={
        <button type="button" className="modal-form-close" aria-label={closeLabel} title={closeLabel} onClick={onClose}>
          <Icon name="close" size={16} />
        </button>
      }
    />
  );
  return (
    <DialogOverlay
      className={embedded ? 'modal-form-overlay modal-form-overlay--embedded' : 'modal-form-overlay android-edge-settings'}
      embedded={embedded}
      role={embedded ? 'region' : 'dialog'}
      ariaModal={!embedded}
      ariaLabel={title}
      isAnimating={isAnimating}
      zIndex={zIndex}
      onMouseDown={
        embedded
          ? undefined
          : (event) => {
              if (event.target === event.currentTarget) onClose();
            }
      }
    >
      <DialogSurface className={`modal-form ${className}`.trim()} disableTransparency={disableTransparency} isAnimating={embedded || isAnimating}>
        {header}
        {embedded ? (
          <div className="modal-form-body">{children}</div>
        ) : (
          <ScrollArea className="modal-form-scroll" viewportClassName="modal-form-body" fadeEdges>
            {children}
          </ScrollArea>
        )}
        {footer && <DialogFooter>{footer}</DialogFooter>}
      </DialogSurface>
    </DialogOverlay>
  );
}

export function ModalFormSection({ title, hint, children }: { title?: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <section className="modal-form-section">
      {title && <h3>{title}</h3>}
      {hint && <p className="modal-form-hint">{hint}</p>}
      {children}
    </section>
  );
}

export interface ToggleSwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  className?: string;
  size?: 'default' | 'sm';
  ariaLabel?: string;
}

export function ToggleSwitch({ checked, onChange, disabled = false, className = '', size = 'default', ariaLabel }: ToggleSwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={ariaLabel}
      disabled={disabled}
      className={`toggle-switch toggle-switch--${size} ${checked ? 'theme-control-active is-checked' : 'theme-control-idle'} ${className}`.trim()}
      onClick={() => onChange(!checked)}
    >
      <span className="toggle-switch__knob" aria-hidden="true" />
    </button>
  );
}

export interface ModalFormToggleProps {
  label: string;
  hint?: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
}

export function ModalFormToggle({ label, hint, checked, onChange, disabled }: ModalFormToggleProps) {
  return (
    <div className="modal-form-toggle">
      <div className="modal-form-toggle__text">
        <span>{label}</span>
        {hint && <p className="modal-form-hint">{hint}</p>}
      </div>
      <ToggleSwitch checked={checked} onChange={onChange} disabled={disabled} ariaLabel={label} />
    </div>
  );
}
