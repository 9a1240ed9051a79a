// The danger card's panel: a confirmation dialog that first asks the server whether the account
// can be deleted here, then takes the password and a tick.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { deleteAccount, getAccountDeletionStatus, type AccountDeletionStatus } from '../../shell/api/accountDeletion';
import { useTranslation, type Dictionary } from '../../shell/i18n';
import { useDialogKeys } from '../../shell/kit/Dialog';

const DELETE_DIALOG_LAYER = 10050;

export function DeleteAccountPanel() {
  const tx = (useTranslation().t as Dictionary).settings.deleteAccount;
  const [open, setOpen] = useState(false);
  const [checking, setChecking] = useState(false);
  const [check, setCheck] = useState<AccountDeletionStatus | null>(null);
  const [error, setError] = useState('');
  const [password, setPassword] = useState('');
  const [confirmed, setConfirmed] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const run = useRef(0);
  const cancelRef = useRef<HTMLButtonElement>(null);

  const runCheck = async () => {
    const mine = ++run.current;
    setError('');
    setCheck(null);
    setChecking(true);
    try {
      const answer = await getAccountDeletionStatus();
      if (mine === run.current) setCheck(answer);
    } catch (e) {
      if (mine === run.current) setError(e instanceof Error && e.message ? e.message : tx.checkError);
    } finally {
      if (mine === run.current) setChecking(false);
    }
  };

  const show = () => {
    setOpen(true);
    void runCheck();
  };

  const close = () => {
    if (deleting) return;
    run.current += 1;
    setOpen(false);
    setChecking(false);
    setPassword('');
    setConfirmed(false);
    setError('');
  };

  useEffect(() => {
    if (open) cancelRef.current?.focus();
  }, [open]);

  useDialogKeys(open, DELETE_DIALOG_LAYER, (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  });

  const canDelete = check?.can_delete === true;
  const ready = canDelete && !deleting && confirmed && password !== '';

  const submit = async () => {
    if (!ready) return;
    setDeleting(true);
    setError('');
    try {
      await deleteAccount(password);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : tx.checkError);
      setDeleting(false);
      setPassword('');
    }
  };

  const owners = Array.isArray(check?.owners) ? check!.owners : [];
  const unavailable = Array.isArray(check?.unavailable_hosts) ? check!.unavailable_hosts : [];

  return (
    <>
      <p className="settings-hint">{tx.history}</p>
      <div>
        <button type="button" className="settings-button-danger" onClick={show}>
          {tx.open}
        </button>
      </div>
      {open &&
        createPortal(
          <div
            className="settings-delete-layer"
            onMouseDown={(e) => {
              if (e.target === e.currentTarget) close();
            }}
          >
            <div role="dialog" aria-modal="true" aria-labelledby="settings-delete-title" aria-describedby="settings-delete-intro" className="settings-delete-dialog">
              <h2 id="settings-delete-title">{tx.title}</h2>
              {check?.username && <div className="settings-delete-user">@{check.username}</div>}
              <p id="settings-delete-intro">{tx.intro}</p>
              <p className="settings-delete-history">{tx.history}</p>
              {checking && <p className="settings-delete-loading">{tx.loading}</p>}
              {check?.home_host && (
                <p>
                  {tx.home} <strong>{check.home_host}</strong>
                </p>
              )}
              {owners.length > 0 && (
                <div>
                  <p>{tx.owners}</p>
                  <ul className="settings-delete-owners">
                    {owners.map((o) => (
                      <li key={`${o.type}-${o.id}`}>
                        {o.type === 'guild' ? tx.guild : tx.public} · {o.name}
                        {o.host ? ` · ${o.host}` : ''}
                      </li>
                    ))}
                  </ul>
                </div>
              )}
              {unavailable.length > 0 && (
                <p>
                  {tx.unavailable} <strong>{unavailable.join(', ')}</strong>
                </p>
              )}
              {canDelete && (
                <form
                  className="settings-delete-form"
                  onSubmit={(e) => {
                    e.preventDefault();
                    void submit();
                  }}
                >
                  <input type="text" name="username" autoComplete="username" value={check?.username ?? ''} readOnly hidden />
                  <label className="settings-field">
                    <span>{tx.password}</span>
                    <input
                      type="password"
                      autoComplete="current-password"
                      required
                      maxLength={1024}
                      value={password}
                      disabled={deleting}
                      onChange={(e) => setPassword(e.target.value)}
                      onKeyDown={(e) => {
                        if (e.key === 'Enter') {
                          e.preventDefault();
                          void submit();
                        }
                      }}
                    />
                  </label>
                  <label className="settings-checkbox">
                    <input type="checkbox" checked={confirmed} disabled={deleting} onChange={(e) => setConfirmed(e.target.checked)} />
                    <span>{tx.confirm}</span>
                  </label>
                </form>
              )}
              {error && (
                <p role="alert" className="settings-error-box">
                  {error}
                </p>
              )}
              <div className="settings-delete-buttons">
                <button ref={cancelRef} type="button" className="settings-button-secondary" disabled={deleting} onClick={close}>
                  {tx.cancel}
                </button>
                {!canDelete && !check?.home_host && (
                  <button type="button" className="settings-button-secondary" disabled={checking} onClick={() => void runCheck()}>
                    {tx.retry}
                  </button>
                )}
                {canDelete && (
                  <button type="button" className="settings-button-danger" disabled={!ready} onClick={() => void submit()}>
                    {deleting ? tx.busy : tx.title}
                  </button>
                )}
              </div>
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
