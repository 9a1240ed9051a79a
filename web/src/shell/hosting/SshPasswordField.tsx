// An SSH password input with "remember on this device": the remembered password is sealed in the
// credential store and filled in again for the same login.

import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from '../i18n';
import { deletePassword, readSavedPassword, savePassword, type SshAddress } from './sshCredentials';

export interface SshPasswordFieldProps {
  address: SshAddress;
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  autoFocus?: boolean;
}

export function addressIdentity(address: SshAddress): string {
  return JSON.stringify([String(address.sshHost ?? '').trim().toLowerCase(), String(address.sshPort ?? ''), String(address.sshUser ?? '').trim()]);
}

export function SshPasswordField({ address, value, onChange, disabled = false, autoFocus = false }: SshPasswordFieldProps) {
  const { t } = useTranslation();
  const id = useId();
  const [remember, setRemember] = useState(false);
  const [message, setMessage] = useState('');
  const edited = useRef(false);
  const identity = addressIdentity(address);
  const addressRef = useRef(address);
  addressRef.current = address;
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const failed = t.hostAdd.savedPasswordFailed;

  useEffect(() => {
    let current = true;
    edited.current = false;
    onChangeRef.current('');
    setMessage('');
    setRemember(false);
    void readSavedPassword(addressRef.current).then((saved) => {
      if (!current || edited.current || !saved) return;
      onChangeRef.current(saved);
      setRemember(true);
    });
    return () => {
      current = false;
    };
  }, [identity]);

  const store = (password: string) => {
    if (!password) return;
    savePassword(addressRef.current, password).then(
      () => setMessage(''),
      () => setMessage(failed),
    );
  };

  return (
    <div className="host-field host-password-field">
      <label htmlFor={id}>{t.hostAdd.sshPasswordLabel}</label>
      <input
        id={id}
        type="password"
        required
        autoComplete="new-password"
        className="host-input"
        value={value}
        disabled={disabled}
        autoFocus={autoFocus}
        onChange={(event) => {
          edited.current = true;
          onChange(event.target.value);
        }}
        onBlur={() => {
          if (remember) store(value);
        }}
      />
      <label className="host-check">
        <input
          type="checkbox"
          checked={remember}
          disabled={disabled}
          onChange={(event) => {
            const on = event.target.checked;
            setRemember(on);
            if (on) store(value);
            else
              deletePassword(addressRef.current).then(
                () => setMessage(''),
                () => setMessage(failed),
              );
          }}
        />
        {t.hostAdd.rememberPassword}
      </label>
      {message && <div className="host-note host-note--danger">{message}</div>}
    </div>
  );
}
