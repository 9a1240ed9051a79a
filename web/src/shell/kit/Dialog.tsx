// The pieces every dialog is built from: the overlay with its dimmed backdrop, the surface, the
// header and footer rows and a plain glass panel.
import './kit.css';
import {
  forwardRef,
  useEffect,
  useRef,
  type HTMLAttributes,
  type MouseEventHandler,
  type ReactNode,
} from 'react';
import { registerBackHandler } from '../mobile/backNavigation';
import { glassClass, useDisableTransparency } from './glass';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !el.closest('[inert]'));
}

/**
 * A Tab (or Shift+Tab) that would leave `root` goes round to its other end instead; with nothing
 * focusable inside, the focus stays where it is. Other keys are left alone.
 */
export function keepTabInside(root: HTMLElement, event: KeyboardEvent): void {
  if (event.key !== 'Tab') return;
  const items = focusables(root);
  if (items.length === 0) {
    event.preventDefault();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  // The root itself (focused when it opened) counts as outside: Shift+Tab would leave from it.
  const outside = active === root || !root.contains(active);
  if (event.shiftKey && (active === first || outside)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || outside)) {
    event.preventDefault();
    first.focus();
  }
}

/**
 * Keeps the keyboard inside a modal dialog: focus moves in when it opens (to `[data-autofocus]`,
 * else the first control), Tab cycles within, and the focus goes back where it was on close.
 */
function useModalFocus(ref: React.RefObject<HTMLElement | null>, enabled: boolean): void {
  useEffect(() => {
    const root = ref.current;
    if (!enabled || !root) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const frame = requestFrame(() => {
      if (root.contains(document.activeElement)) return;
      const target = root.querySelector<HTMLElement>('[data-autofocus]') ?? focusables(root)[0] ?? root;
      target.focus({ preventScroll: true });
    });
    const onKey = (event: KeyboardEvent) => keepTabInside(root, event);
    root.addEventListener('keydown', onKey);
    return () => {
      cancelFrame(frame);
      root.removeEventListener('keydown', onKey);
      const active = document.activeElement;
      const lost = !active || active === document.body || root.contains(active);
      if (before && before.isConnected && lost) before.focus({ preventScroll: true });
    };
  }, [ref, enabled]);
}

// A timer stands in for animation frames where the page has none. Frame and timer handles are
// numbered apart, so a cancel clears only the kind it was asked for: clearing a frame's number as
// a timer too took whatever timer shared it (a closed dialog's removal among them, which then
// stayed over the page for good).
const hasFrames = () => typeof window.requestAnimationFrame === 'function' && typeof window.cancelAnimationFrame === 'function';

export function requestFrame(callback: () => void): number {
  return hasFrames() ? window.requestAnimationFrame(callback) : window.setTimeout(callback, 16);
}

export function cancelFrame(id: number): void {
  if (hasFrames()) window.cancelAnimationFrame(id);
  else window.clearTimeout(id);
}

export interface DialogOverlayProps {
  children?: ReactNode;
  isAnimating?: boolean;
  className?: string;
  zIndex?: number;
  onMouseDown?: MouseEventHandler<HTMLDivElement>;
  onClick?: MouseEventHandler<HTMLDivElement>;
  onContextMenu?: MouseEventHandler<HTMLDivElement>;
  /** The mobile back button; without it a back press acts as a press outside the surface. */
  onAndroidBack?: () => void;
  role?: string;
  ariaModal?: boolean;
  ariaLabel?: string;
  ariaLabelledBy?: string;
  /** Drawn in the page's flow (inside another panel) instead of over the window. */
  embedded?: boolean;
}

export function DialogOverlay({
  children,
  isAnimating = false,
  className = '',
  zIndex = 100,
  onMouseDown,
  onClick,
  onContextMenu,
  onAndroidBack,
  role = 'dialog',
  ariaModal = true,
  ariaLabel,
  ariaLabelledBy,
  embedded = false,
}: DialogOverlayProps) {
  const ref = useRef<HTMLDivElement>(null);
  const handlers = useRef({ onMouseDown, onClick, onAndroidBack });
  handlers.current = { onMouseDown, onClick, onAndroidBack };
  const modal = ariaModal && !embedded;
  useModalFocus(ref, modal);

  useEffect(() => {
    if (!modal) return;
    const element = ref.current;
    const computed = element ? Number.parseInt(window.getComputedStyle(element).zIndex, 10) : Number.NaN;
    const priority = Number.isFinite(computed) ? computed : zIndex;
    return registerBackHandler(() => {
      const { onMouseDown: down, onClick: click, onAndroidBack: back } = handlers.current;
      if (back) {
        back();
        return;
      }
      const node = ref.current;
      if (!node) return;
      if (down) node.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
      else if (click) node.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    }, priority);
  }, [modal, zIndex]);

  const common = {
    ref,
    role,
    'aria-modal': role === 'dialog' || role === 'alertdialog' ? ariaModal : undefined,
    'aria-label': ariaLabel,
    'aria-labelledby': ariaLabelledBy,
    onMouseDown,
    onClick,
    onContextMenu,
  };

  if (embedded) {
    return (
      <div {...common} className={`app-dialog-overlay app-dialog-overlay--embedded ${className}`.trim()}>
        {children}
      </div>
    );
  }
  return (
    <div
      {...common}
      className={`app-dialog-overlay ${className}`.trim()}
      style={{ zIndex }}
      data-tuvimo-modal={ariaModal ? 'true' : undefined}
      tabIndex={-1}
    >
      <div className="app-dialog-backdrop" style={{ opacity: isAnimating ? 1 : 0 }} aria-hidden="true" />
      <div className="app-dialog-center">{children}</div>
    </div>
  );
}

/** The caller's choice when it made one, else the user's transparency setting. */
function useOpaque(chosen: boolean | undefined): boolean {
  const setting = useDisableTransparency();
  return chosen ?? setting;
}

export interface DialogSurfaceProps extends HTMLAttributes<HTMLDivElement> {
  /** Opaque instead of glass; left out, the user's transparency setting decides. */
  disableTransparency?: boolean;
  isAnimating?: boolean;
}

export const DialogSurface = forwardRef<HTMLDivElement, DialogSurfaceProps>(function DialogSurface(
  { children, disableTransparency, isAnimating = false, className = '', style, ...rest },
  ref,
) {
  const opaque = useOpaque(disableTransparency);
  return (
    <div
      ref={ref}
      {...rest}
      className={`app-dialog-surface ${glassClass(opaque, 'dialog')} ${isAnimating ? 'is-open' : ''} ${className}`.trim()}
      style={style}
    >
      {!opaque && <div className="app-dialog-highlight" aria-hidden="true" />}
      <div className="app-dialog-content">{children}</div>
    </div>
  );
});

export interface DialogHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  action?: ReactNode;
  className?: string;
  titleId?: string;
}

export function DialogHeader({ title, subtitle, action, className = '', titleId }: DialogHeaderProps) {
  return (
    <div className={`app-dialog-header ${className}`.trim()}>
      <div className="app-dialog-header__text">
        <h2 className="app-dialog-title" id={titleId}>
          {title}
        </h2>
        {subtitle && <p className="app-dialog-subtitle">{subtitle}</p>}
      </div>
      {action && <div className="app-dialog-header__action">{action}</div>}
    </div>
  );
}

export function DialogFooter({ children, className = '' }: { children?: ReactNode; className?: string }) {
  return <div className={`app-dialog-footer ${className}`.trim()}>{children}</div>;
}

export interface GlassPanelProps extends HTMLAttributes<HTMLDivElement> {
  /** Opaque instead of glass; left out, the user's transparency setting decides. */
  disableTransparency?: boolean;
}

export function GlassPanel({ children, disableTransparency, className = '', ...rest }: GlassPanelProps) {
  const opaque = useOpaque(disableTransparency);
  return (
    <div {...rest} className={`kit-glass-panel ${glassClass(opaque, 'panel')} ${className}`.trim()}>
      {children}
    </div>
  );
}


// Keys of open dialogs: only the top-most (highest level; among equals the one opened last)
// hears Escape and Enter, so closing a dialog never closes the one beneath it as well.
interface KeyLayer {
  priority: number;
  order: number;
  onKey: (event: KeyboardEvent) => void;
}

const keyLayers: KeyLayer[] = [];
let keyOrder = 0;

function onWindowKey(event: KeyboardEvent): void {
  if (keyLayers.length === 0) return;
  const top = keyLayers.reduce((a, b) => (b.priority > a.priority || (b.priority === a.priority && b.order > a.order) ? b : a));
  top.onKey(event);
}

/** While `active`, hands the window's key presses to `onKey` when this dialog is on top. */
export function useDialogKeys(active: boolean, priority: number, onKey: (event: KeyboardEvent) => void): void {
  const latest = useRef(onKey);
  latest.current = onKey;
  useEffect(() => {
    if (!active) return;
    const layer: KeyLayer = { priority, order: keyOrder++, onKey: (event) => latest.current(event) };
    if (keyLayers.length === 0) window.addEventListener('keydown', onWindowKey);
    keyLayers.push(layer);
    return () => {
      const at = keyLayers.indexOf(layer);
      if (at >= 0) keyLayers.splice(at, 1);
      if (keyLayers.length === 0) window.removeEventListener('keydown', onWindowKey);
    };
  }, [active, priority]);
}
