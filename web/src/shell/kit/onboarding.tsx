// Dismissible hints shown in empty places (no server yet, no conversation picked…).
import './kit.css';
import { useCallback, useEffect, useState } from 'react';
import { localGet, localRemove, localSet } from '../core/storage';
import { useTranslation } from '../i18n';
import { Icon } from './Icon';

export const ONBOARDING_DISMISSED_KEY = 'tuvimo_onboarding_dismissed';
export const ONBOARDING_SEEN_KEY = 'tuvimo_onboarding_seen';
export const ONBOARDING_CHANGED_EVENT = 'tuvimo:onboarding-changed';

export const ONBOARDING_ICONS: Record<string, string> = {
  welcome: 'notifications',
  createServer: 'plus',
  selectChannel: 'hashtag',
  friends: 'friends',
  dmEmpty: 'messages',
  publicEmpty: 'megaphone',
};

const ENTER_DELAY_MS = 80;
const EXIT_MS = 250;

interface OnboardingState {
  all: boolean;
  seen: string[];
}

function readState(): OnboardingState {
  let seen: string[] = [];
  try {
    const parsed: unknown = JSON.parse(localGet(ONBOARDING_SEEN_KEY) ?? '[]');
    if (Array.isArray(parsed)) seen = parsed.filter((id): id is string => typeof id === 'string');
  } catch {
    seen = [];
  }
  return { all: localGet(ONBOARDING_DISMISSED_KEY) === '1', seen };
}

function announce(): void {
  window.dispatchEvent(new Event(ONBOARDING_CHANGED_EVENT));
}

export function useOnboardingHints() {
  const [state, setState] = useState(readState);
  useEffect(() => {
    const update = () => setState(readState());
    window.addEventListener(ONBOARDING_CHANGED_EVENT, update);
    window.addEventListener('storage', update);
    return () => {
      window.removeEventListener(ONBOARDING_CHANGED_EVENT, update);
      window.removeEventListener('storage', update);
    };
  }, []);
  const isVisible = useCallback((id: string) => !state.all && !state.seen.includes(id), [state]);
  const dismiss = useCallback((id: string) => {
    const current = readState();
    if (!current.seen.includes(id)) localSet(ONBOARDING_SEEN_KEY, JSON.stringify([...current.seen, id]));
    announce();
  }, []);
  const dismissAll = useCallback(() => {
    localSet(ONBOARDING_DISMISSED_KEY, '1');
    announce();
  }, []);
  const reset = useCallback(() => {
    localRemove(ONBOARDING_DISMISSED_KEY);
    localRemove(ONBOARDING_SEEN_KEY);
    announce();
  }, []);
  return { isVisible, dismiss, dismissAll, reset, dismissedAll: state.all };
}

export interface OnboardingHintProps {
  id: string;
  visible: boolean;
  onDismiss: (id: string) => void;
  onDismissAll: () => void;
  steps?: string[];
  className?: string;
}

export function OnboardingHint({ id, visible, onDismiss, onDismissAll, steps, className = '' }: OnboardingHintProps) {
  const { t } = useTranslation();
  const group = (t.onboarding ?? {}) as Record<string, unknown>;
  const entry = group[id] as { title?: string; description?: string } | undefined;
  const [entered, setEntered] = useState(false);
  const [leaving, setLeaving] = useState(false);

  // A hint that takes another's place enters afresh.
  useEffect(() => {
    setLeaving(false);
    setEntered(false);
    if (!visible) return;
    const timer = window.setTimeout(() => setEntered(true), ENTER_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [visible, id]);

  const leave = (then: () => void) => {
    if (leaving) return;
    setLeaving(true);
    window.setTimeout(then, EXIT_MS);
  };

  if (!visible || !entry?.title) return null;
  const titleId = `onboarding-${id}-title`;
  return (
    <section className={`onboarding-hint${entered && !leaving ? ' is-visible' : ''} ${className}`.trim()} aria-labelledby={titleId}>
      <div className="onboarding-hint__tile" aria-hidden="true">
        <Icon name={ONBOARDING_ICONS[id] ?? 'info'} variant="accent" size={32} />
      </div>
      <h3 id={titleId} className="onboarding-hint__title">
        {entry.title}
      </h3>
      {entry.description && <p className="onboarding-hint__description">{entry.description}</p>}
      {steps && steps.length > 0 && (
        <ol className="onboarding-hint__steps">
          {steps.map((step, i) => (
            <li key={i}>
              <span className="onboarding-hint__step-number" aria-hidden="true">
                {i + 1}
              </span>
              <span>{step}</span>
            </li>
          ))}
        </ol>
      )}
      <div className="onboarding-hint__actions">
        <button type="button" className="kit-button kit-button--primary" onClick={() => leave(() => onDismiss(id))}>
          {t.onboarding.gotIt}
        </button>
        <button type="button" className="kit-button kit-button--link" onClick={() => leave(onDismissAll)}>
          {t.onboarding.hideAllHints}
        </button>
      </div>
    </section>
  );
}
