// The welcome dialog shown once after an account was created.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { isAndroidShell } from '../bridge/platform';
import { useTranslation, type Dictionary } from '../i18n';
import { Icon, TuvimoLogo } from '../kit/Icon';
import { registerBackHandler } from '../mobile/backNavigation';
import { useViewportBreakpoint } from './viewport';
import './welcome.css';

export const WELCOME_LAYER = 10020;

type WelcomeKey = keyof Dictionary['welcome'];

interface Entry {
  icon: string;
  title: WelcomeKey;
  description: (compact: boolean) => WelcomeKey[];
  wide: boolean;
}

const ENTRIES: Entry[] = [
  { icon: 'messages', title: 'chatsTitle', description: () => ['chatsDescription'], wide: false },
  { icon: 'world', title: 'serversTitle', description: () => ['serversDescription'], wide: false },
  {
    icon: 'headphones',
    title: 'voiceTitle',
    description: (compact) => (compact ? ['mobileVoiceDescription', 'voiceDescription'] : ['voiceDescription']),
    wide: false,
  },
  { icon: 'theme', title: 'lookTitle', description: () => ['lookDescription'], wide: false },
  { icon: 'bot', title: 'botsTitle', description: () => ['botsDescription'], wide: true },
  { icon: 'lock', title: 'privacyTitle', description: () => ['privacyDescription'], wide: true },
];

export function WelcomeModal({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const viewport = useViewportBreakpoint();
  const compact = viewport.showDrawer || isAndroidShell();
  const closeRef = useRef<HTMLButtonElement>(null);
  const startRef = useRef<HTMLButtonElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  const text = (...keys: WelcomeKey[]): string => {
    for (const key of keys) {
      const value = t.welcome?.[key];
      if (typeof value === 'string' && value) return value;
    }
    return '';
  };

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const root = document.getElementById('root');
    const wasInert = root?.hasAttribute('inert') ?? false;
    root?.setAttribute('inert', '');
    document.documentElement.classList.add('welcome-open');
    closeRef.current?.focus({ preventScroll: true });
    const unregister = registerBackHandler(() => onCloseRef.current(), WELCOME_LAYER);
    return () => {
      unregister();
      if (root && !wasInert) root.removeAttribute('inert');
      document.documentElement.classList.remove('welcome-open');
      previous?.focus?.({ preventScroll: true });
    };
  }, []);

  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    } else if (event.key === 'Tab') {
      event.preventDefault();
      const next = document.activeElement === closeRef.current ? startRef.current : closeRef.current;
      next?.focus({ preventScroll: true });
    }
  };

  const entries = ENTRIES.filter((entry) => !compact || !entry.wide);

  return createPortal(
    <div className="welcome-backdrop" style={{ zIndex: WELCOME_LAYER }} onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className={`welcome-dialog${compact ? ' welcome-dialog--compact' : ''}`} role="dialog" aria-modal="true" aria-labelledby="welcome-title" onKeyDown={onKeyDown}>
        <div className="welcome-header">
          <span className="welcome-brand">
            <TuvimoLogo size={28} />
            <span>Tuvimo</span>
          </span>
          <button type="button" ref={closeRef} className="welcome-close" aria-label={t.common.close} onClick={onClose}>
            ×
          </button>
        </div>
        <h2 id="welcome-title" className="welcome-title">
          {text('title')} 🎉
        </h2>
        <p className="welcome-thanks">{compact ? text('mobileThanks', 'thanks') : text('thanks')}</p>
        <h3 className="welcome-guide-title">{text('guideTitle')}</h3>
        <ul className="welcome-entries">
          {entries.map((entry) => (
            <li key={entry.icon} className="welcome-entry" data-icon={entry.icon}>
              <span className="welcome-entry__icon">
                <Icon name={entry.icon} size={20} color="currentColor" />
              </span>
              <span className="welcome-entry__text">
                <strong>{text(entry.title)}</strong>
                <span>{text(...entry.description(compact))}</span>
              </span>
            </li>
          ))}
        </ul>
        <p className="welcome-tip">{compact ? text('mobileTip', 'tip') : text('tip')}</p>
        <button type="button" ref={startRef} className="welcome-start" onClick={onClose}>
          {text('start')}
        </button>
      </div>
    </div>,
    document.body,
  );
}

export default WelcomeModal;
