// Hosts handed over by another owner: accepting a transfer, and the managing servers whose hosts
// this account follows.

import { useState } from 'react';
import { api } from '../api/api';
import { formatTranslation, useTranslation } from '../i18n';
import { messageOf } from './provisioning';

export interface ManagementSource {
  id: number | string;
  hostname?: string;
  host?: string;
}

export interface ManagementControlsProps {
  sources: ManagementSource[];
  unavailable: string[];
  onChanged: () => void;
  onError: (message: string) => void;
}

const sourceName = (source: ManagementSource) => String(source.hostname ?? source.host ?? source.id);

export function ManagementControls({ sources, unavailable, onChanged, onError }: ManagementControlsProps) {
  const { t: dictionary } = useTranslation();
  const h = dictionary.hostAdd;
  const [transferOpen, setTransferOpen] = useState(false);
  const [managingHost, setManagingHost] = useState('');
  const [offerCode, setOfferCode] = useState('');
  const [sourcesOpen, setSourcesOpen] = useState(false);
  const [newSource, setNewSource] = useState('');
  const [confirming, setConfirming] = useState<number | string | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async (work: () => Promise<unknown>, after?: () => void) => {
    setBusy(true);
    try {
      await work();
      after?.();
      onChanged();
    } catch (error) {
      onError(messageOf(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="host-management">
      <div className="host-actions host-actions--wrap">
        <button type="button" className="host-button" aria-expanded={transferOpen} onClick={() => setTransferOpen((open) => !open)}>
          {h.acceptTransfer}
        </button>
        <button type="button" className="host-button" aria-expanded={sourcesOpen} onClick={() => setSourcesOpen((open) => !open)}>
          {h.managingServers}
        </button>
      </div>

      {transferOpen && (
        <form
          className="host-card"
          onSubmit={(event) => {
            event.preventDefault();
            void run(
              () => api.claimHostOwnership(managingHost.trim(), offerCode.trim()),
              () => {
                setOfferCode('');
                setTransferOpen(false);
              },
            );
          }}
        >
          <p className="host-note">
            {h.transferNote}
          </p>
          <label className="host-field">
            <span>{h.managingHost}</span>
            <input className="host-input" required value={managingHost} onChange={(event) => setManagingHost(event.target.value)} />
          </label>
          <label className="host-field">
            <span>{h.offerCode}</span>
            <input className="host-input" required value={offerCode} autoComplete="off" onChange={(event) => setOfferCode(event.target.value)} />
          </label>
          <button type="submit" className="host-button host-button--primary" disabled={busy}>
            {h.confirmTransfer}
          </button>
        </form>
      )}

      {unavailable.length > 0 && (
        <div className="host-note host-note--warning" role="status">
          {formatTranslation(h.transferredHostsFailed, { servers: unavailable.join(', ') })}
        </div>
      )}

      {sourcesOpen && (
        <div className="host-card">
          <p className="host-note">
            {h.removeConnectionNote}
          </p>
          <ul className="host-sources">
            {sources.map((source) => {
              const name = sourceName(source);
              return (
                <li key={String(source.id)}>
                  <span>{unavailable.includes(name) ? formatTranslation(h.sourceUnavailable, { name }) : name}</span>
                  {confirming === source.id ? (
                    <span className="host-actions">
                      <button
                        type="button"
                        className="host-button host-button--danger"
                        disabled={busy}
                        onClick={() => void run(() => api.removeHostManagementSource(source.id), () => setConfirming(null))}
                      >
                        {h.confirmRemoval}
                      </button>
                      <button type="button" className="host-button" onClick={() => setConfirming(null)}>
                        {dictionary.common.cancel}
                      </button>
                    </span>
                  ) : (
                    <button type="button" className="host-button" onClick={() => setConfirming(source.id)}>
                      {h.removeSource}
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
          <form
            className="host-inline-form"
            onSubmit={(event) => {
              event.preventDefault();
              void run(() => api.addHostManagementSource(newSource.trim()), () => setNewSource(''));
            }}
          >
            <label className="host-field">
              <span>{h.managingServerName}</span>
              <input className="host-input" required value={newSource} onChange={(event) => setNewSource(event.target.value)} />
            </label>
            <button type="submit" className="host-button" disabled={busy}>
              {h.addConnection}
            </button>
          </form>
        </div>
      )}
    </div>
  );
}
