// Choosing the host that holds the account: the public catalogue with latencies, a typed address
// and the recent hosts.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { getSelectedHost, hostEndpoint, type HostRecord } from '../api/hosts';
import { formatTranslation, translate, useTranslation, type Dictionary } from '../i18n';
import { Icon } from '../kit/Icon';
import {
  countryName,
  flagOf,
  latencyLabel,
  loadCatalogue,
  measureLatency,
  probeHost,
  readRecentHosts,
  type CatalogueEntry,
  type ProbeOutcome,
} from './hostDirectory';

export const REFRESH_SPINNER_MIN_MS = 3000;

export type AuthKey = keyof Dictionary['auth'];
export type AuthText = (key: AuthKey, values?: Record<string, unknown>) => string;

// Used when a dictionary lacks one of the picker's keys.
const ENGLISH: Partial<Record<AuthKey, string>> = {
  hostTitle: 'Choose a host',
  hostIntro: 'Tuvimo runs on independent hosts. Pick one from the catalogue or enter an address.',
  hostSubtitle: 'For example: tuvimo.example.com or 192.168.1.10:8080',
  hostAddress: 'Host address',
  hostAddressPlaceholder: 'tuvimo.example.com',
  hostConnect: 'Connect',
  hostChecking: 'Checking host…',
  hostInvalidAddress: 'Invalid host address',
  hostNoKey: 'The host {host} responds but does not provide a federation key',
  hostConnectError: 'Could not connect to the host {host}',
  hostConnectErrorDetail: 'Could not connect to the host {host}: {error}',
  hostPublicHosts: 'Public hosts',
  hostRefresh: 'Refresh',
  hostCatalogEmpty: 'The host catalogue is empty for now',
  hostRecentHosts: 'Recent hosts',
  hostRecentShowMore: 'Show more',
  hostRecentHide: 'Hide',
  hostLastUsed: 'Last used',
  hostRoleMessages: 'messages',
  hostRoleVoice: 'voice',
  hostRoleFiles: 'files',
};

export function useAuthText(): { text: AuthText; language: string } {
  const { t, language } = useTranslation();
  const text = (key: AuthKey, values?: Record<string, unknown>) => {
    const found = t.auth?.[key];
    return formatTranslation(typeof found === 'string' && found ? found : (ENGLISH[key] ?? key), values);
  };
  return { text, language };
}

export function probeErrorText(outcome: Exclude<ProbeOutcome, { kind: 'ok' }>, text: AuthText): string {
  if (outcome.kind === 'invalid') return text('hostInvalidAddress');
  if (outcome.kind === 'noKey') return text('hostNoKey', { host: outcome.host });
  const message = outcome.error ? text('hostConnectErrorDetail', { host: outcome.host, error: outcome.error }) : text('hostConnectError', { host: outcome.host });
  if (!outcome.plainHttpWithheld) return message;
  // Plain http is tried on the local network only; the user must ask for it elsewhere.
  return `${message}. ${text('plainHttpNotTried')}`;
}

function roleLabels(entry: CatalogueEntry, text: AuthText): string {
  const roles = entry.roles ?? {};
  return [roles.messages && text('hostRoleMessages'), roles.voice && text('hostRoleVoice'), roles.files && text('hostRoleFiles')]
    .filter(Boolean)
    .join(', ');
}

export function HostPicker({
  onChoose,
  onCancel,
  footer,
}: {
  onChoose: (host: HostRecord) => void;
  onCancel?: () => void;
  footer?: ReactNode;
}) {
  const { text, language } = useAuthText();
  const [recent, setRecent] = useState<HostRecord[]>(readRecentHosts);
  const [recentOpen, setRecentOpen] = useState(false);
  const [catalogue, setCatalogue] = useState<CatalogueEntry[] | null>(null);
  const [latency, setLatency] = useState<Record<string, number | null>>({});
  const [refreshing, setRefreshing] = useState(false);
  const [address, setAddress] = useState('');
  const [probing, setProbing] = useState(false);
  const [error, setError] = useState('');
  const alive = useRef(true);
  const selectedName = getSelectedHost()?.hostname ?? '';

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const entries = await loadCatalogue();
    if (!alive.current) return;
    setCatalogue(entries);
    setLatency({});
    await Promise.all(
      entries.map(async (entry) => {
        const ms = await measureLatency(entry);
        if (alive.current) setLatency((current) => ({ ...current, [entry.hostname]: ms }));
      }),
    );
  }, []);

  useEffect(() => {
    setRecent(readRecentHosts());
    void load();
  }, [load]);

  const refresh = async () => {
    if (refreshing) return;
    setRefreshing(true);
    const started = Date.now();
    await load().catch(() => undefined);
    const left = REFRESH_SPINNER_MIN_MS - (Date.now() - started);
    if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
    if (alive.current) setRefreshing(false);
  };

  const probe = async (target: string) => {
    if (probing) return;
    setProbing(true);
    setError('');
    try {
      const outcome = await probeHost(target);
      if (!alive.current) return;
      if (outcome.kind === 'ok') {
        onChoose(outcome.host);
        return;
      }
      setError(probeErrorText(outcome, text));
    } finally {
      if (alive.current) setProbing(false);
    }
  };

  const recentShown = recentOpen ? recent.slice(0, 5) : recent.slice(0, 1);

  return (
    <div className="host-picker">
      <div className="host-picker__head">
        <h2 className="host-picker__title">{text('hostTitle')}</h2>
        {onCancel && (
          <button type="button" className="host-picker__close" aria-label={translate().common.close} onClick={onCancel} disabled={probing}>
            <Icon name="close" size={14} color="currentColor" />
          </button>
        )}
      </div>
      <p className="host-picker__intro">{text('hostIntro')}</p>
      {error && (
        <div className="auth-error" role="alert">
          {error}
        </div>
      )}

      {catalogue !== null && (
        <section className="host-picker__section host-picker__catalogue">
          <div className="host-picker__section-head">
            <h3>
              {text('hostPublicHosts')}
              {catalogue.length > 0 && <span className="host-picker__count">{catalogue.length}</span>}
            </h3>
            <button type="button" className="host-picker__refresh" onClick={() => void refresh()} disabled={probing} aria-busy={refreshing}>
              <Icon name="refresh" size={14} color="currentColor" className={refreshing ? 'auth-spin' : undefined} />
              {text('hostRefresh')}
            </button>
          </div>
          {catalogue.length === 0 ? (
            <p className="host-picker__empty">{text('hostCatalogEmpty')}</p>
          ) : (
            <ul className="host-picker__list">
              {catalogue.map((entry) => {
                const shownLatency = latencyLabel(entry.hostname in latency ? latency[entry.hostname] : undefined);
                const second = [entry.hostname, countryName(entry.country, language), roleLabels(entry, text)].filter(Boolean).join(' · ');
                return (
                  <li key={entry.hostname}>
                    <button type="button" className="host-entry" disabled={probing} onClick={() => void probe(entry.api_base_url || entry.hostname)}>
                      <span className="host-entry__flag">{flagOf(entry.country)}</span>
                      <span className="host-entry__text">
                        <span className="host-entry__name">
                          {entry.display_name || entry.hostname}
                          {entry.verified && <Icon name="verified" size={13} variant="accent" className="host-entry__verified" />}
                        </span>
                        <span className="host-entry__detail">{second}</span>
                      </span>
                      <span className={`host-entry__latency host-entry__latency--${shownLatency.tone}`}>{shownLatency.text}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>
      )}

      <form
        className="host-picker__form"
        onSubmit={(event) => {
          event.preventDefault();
          void probe(address);
        }}
      >
        <label htmlFor="hostAddress">{text('hostAddress')}</label>
        <div className="host-picker__row">
          <input
            id="hostAddress"
            name="hostAddress"
            type="text"
            value={address}
            placeholder={text('hostAddressPlaceholder')}
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
            disabled={probing}
            onChange={(event) => setAddress(event.target.value)}
          />
          <button type="submit" className="auth-primary" disabled={probing}>
            {probing ? (
              <>
                <span className="auth-spinner" aria-hidden="true" />
                {text('hostChecking')}
              </>
            ) : (
              text('hostConnect')
            )}
          </button>
        </div>
        <p className="host-picker__hint">{text('hostSubtitle')}</p>
      </form>

      {recent.length > 0 && (
        <section className="host-picker__section host-picker__recent">
          <h3>{text('hostRecentHosts')}</h3>
          <ul className="host-picker__list">
            {recentShown.map((host) => (
              <li key={String(host.hostname)}>
                <button type="button" className="host-entry" disabled={probing} onClick={() => void probe(String(host.api_base_url || host.hostname))}>
                  <span className="host-entry__flag">{flagOf(host.country)}</span>
                  <span className="host-entry__text">
                    <span className="host-entry__name">
                      {host.display_name || host.hostname}
                      {host.hostname === selectedName && <span className="host-entry__badge">{text('hostLastUsed')}</span>}
                    </span>
                    <span className="host-entry__detail">{[countryName(host.country, language), hostEndpoint(host)].filter(Boolean).join(' · ')}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
          {recent.length > 1 && (
            <button type="button" className="host-picker__toggle" onClick={() => setRecentOpen((open) => !open)}>
              {recentOpen ? text('hostRecentHide') : `${text('hostRecentShowMore')} (${recent.length - 1})`}
            </button>
          )}
        </section>
      )}
      {footer}
    </div>
  );
}
