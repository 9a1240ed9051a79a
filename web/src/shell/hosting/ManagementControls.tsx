// Hosts handed over by another owner: accepting a transfer, and the managing servers whose hosts
// this account follows.

import { useState } from 'react';
import { api } from '../api/api';
import { messageOf } from './provisioning';

export interface ManagementSource {
  id: number | string;
  hostname?: string;
  host?: string;
}

export interface ManagementControlsProps {
  sources: ManagementSource[];
  unavailable: string[];
  ru: boolean;
  onChanged: () => void;
  onError: (message: string) => void;
}

const sourceName = (source: ManagementSource) => String(source.hostname ?? source.host ?? source.id);

export function ManagementControls({ sources, unavailable, ru, onChanged, onError }: ManagementControlsProps) {
  const pair = (r: string, e: string) => (ru ? r : e);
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
          {pair('Принять передачу хоста', 'Accept host transfer')}
        </button>
        <button type="button" className="host-button" aria-expanded={sourcesOpen} onClick={() => setSourcesOpen((open) => !open)}>
          {pair('Управляющие серверы', 'Managing servers')}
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
            {pair(
              'Введите управляющий хост и код, полученные от владельца. Подтверждайте на домашнем хосте аккаунта; для межхостового управления оба соединения требуют HTTPS.',
              'Enter the managing host and the code provided by the owner. Confirm on your account’s home host; HTTPS is required on both connections.',
            )}
          </p>
          <label className="host-field">
            <span>{pair('Управляющий хост', 'Managing host')}</span>
            <input className="host-input" required value={managingHost} onChange={(event) => setManagingHost(event.target.value)} />
          </label>
          <label className="host-field">
            <span>{pair('Код предложения', 'Offer code')}</span>
            <input className="host-input" required value={offerCode} autoComplete="off" onChange={(event) => setOfferCode(event.target.value)} />
          </label>
          <button type="submit" className="host-button host-button--primary" disabled={busy}>
            {pair('Подтвердить передачу', 'Confirm transfer')}
          </button>
        </form>
      )}

      {unavailable.length > 0 && (
        <div className="host-note host-note--warning" role="status">
          {pair('Не удалось получить переданные хосты с серверов: ', 'Could not load transferred hosts from: ')}
          {unavailable.join(', ')}
        </div>
      )}

      {sourcesOpen && (
        <div className="host-card">
          <p className="host-note">
            {pair(
              'Удаление подключения скрывает его хосты: владение не меняется, данные не удаляются.',
              'Removing a connection hides its hosts; ownership does not change and no data is deleted.',
            )}
          </p>
          <ul className="host-sources">
            {sources.map((source) => {
              const name = sourceName(source);
              return (
                <li key={String(source.id)}>
                  <span>
                    {name}
                    {unavailable.includes(name) ? pair(' · недоступен', ' · unavailable') : ''}
                  </span>
                  {confirming === source.id ? (
                    <span className="host-actions">
                      <button
                        type="button"
                        className="host-button host-button--danger"
                        disabled={busy}
                        onClick={() => void run(() => api.removeHostManagementSource(source.id), () => setConfirming(null))}
                      >
                        {pair('Подтвердить удаление подключения', 'Confirm removal')}
                      </button>
                      <button type="button" className="host-button" onClick={() => setConfirming(null)}>
                        {pair('Отмена', 'Cancel')}
                      </button>
                    </span>
                  ) : (
                    <button type="button" className="host-button" onClick={() => setConfirming(source.id)}>
                      {pair('Убрать', 'Remove')}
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
              <span>{pair('Имя управляющего сервера', 'Managing server name')}</span>
              <input className="host-input" required value={newSource} onChange={(event) => setNewSource(event.target.value)} />
            </label>
            <button type="submit" className="host-button" disabled={busy}>
              {pair('Добавить подключение', 'Add connection')}
            </button>
          </form>
        </div>
      )}
    </div>
  );
}
