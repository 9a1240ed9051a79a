// What users may create, e-mail delivery, file storage and voice/video servers of a host.
// Every input is required; port inputs keep numbers; password inputs never autofill old secrets.

import type { ReactNode } from 'react';
import {
  CREATION_FLAGS,
  MAX_EXTRA_NODES,
  defaultMedia,
  defaultStorage,
  type CreationFlag,
  type InfrastructureRecord,
  type MailRecord,
  type MediaRecord,
  type StorageRecord,
} from './provisioning';
import { useHostTexts, type HostTextKey } from './texts';

export interface HostInfrastructureFormProps {
  value: InfrastructureRecord;
  onChange: (value: InfrastructureRecord) => void;
  files: boolean;
  media: boolean;
}

const CREATION_LABELS: Record<CreationFlag, HostTextKey> = {
  guilds: 'creationGuilds',
  channels: 'creationChannels',
  groups: 'creationGroups',
  emoji: 'creationEmoji',
  stickers: 'creationStickers',
  bots: 'creationBots',
};

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="host-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

function TextInput({
  label,
  value,
  onChange,
  type = 'text',
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  type?: 'text' | 'password' | 'email' | 'url';
}) {
  return (
    <Field label={label}>
      <input
        className="host-input"
        required
        type={type}
        value={value}
        autoComplete={type === 'password' ? 'new-password' : 'off'}
        onChange={(event) => onChange(event.target.value)}
      />
    </Field>
  );
}

function PortInput({ label, value, onChange }: { label: string; value: number; onChange: (value: number) => void }) {
  return (
    <Field label={label}>
      <input
        className="host-input"
        required
        type="number"
        min={1}
        max={65535}
        value={Number.isFinite(value) ? value : ''}
        onChange={(event) => onChange(event.target.value === '' ? Number.NaN : Number(event.target.value))}
      />
    </Field>
  );
}

function StorageFields({ value, onChange, labels }: { value: StorageRecord; onChange: (v: StorageRecord) => void; labels: [string, string, string, string, string, string] }) {
  const set = (patch: Partial<StorageRecord>) => onChange({ ...value, ...patch });
  return (
    <div className="host-grid">
      <TextInput label={labels[0]} value={value.endpoint} onChange={(endpoint) => set({ endpoint })} />
      <TextInput label={labels[1]} value={value.publicUrl} onChange={(publicUrl) => set({ publicUrl })} />
      <TextInput label={labels[2]} value={value.bucket} onChange={(bucket) => set({ bucket })} />
      <TextInput label={labels[3]} value={value.region} onChange={(region) => set({ region })} />
      <TextInput label={labels[4]} value={value.accessKey} onChange={(accessKey) => set({ accessKey })} />
      <TextInput label={labels[5]} type="password" value={value.secretKey} onChange={(secretKey) => set({ secretKey })} />
    </div>
  );
}

function MediaFields({ value, onChange, labels }: { value: MediaRecord; onChange: (v: MediaRecord) => void; labels: [string, string, string, string] }) {
  const set = (patch: Partial<MediaRecord>) => onChange({ ...value, ...patch });
  return (
    <div className="host-grid">
      <TextInput label={labels[0]} value={value.sshHost} onChange={(sshHost) => set({ sshHost })} />
      <PortInput label={labels[1]} value={value.sshPort} onChange={(sshPort) => set({ sshPort })} />
      <TextInput label={labels[2]} type="password" value={value.sshPassword} onChange={(sshPassword) => set({ sshPassword })} />
      <TextInput label={labels[3]} value={value.publicHostname} onChange={(publicHostname) => set({ publicHostname })} />
    </div>
  );
}

export function HostInfrastructureForm({ value, onChange, files, media }: HostInfrastructureFormProps) {
  const { text } = useHostTexts();
  const set = (patch: Partial<InfrastructureRecord>) => onChange({ ...value, ...patch });
  const setMail = (patch: Partial<MailRecord>) => set({ mail: { ...value.mail, ...patch } });
  const provider = value.mail.provider || 'smtp';
  const storageLabels: [string, string, string, string, string, string] = [
    text('storageEndpoint'),
    text('storagePublicUrl'),
    text('storageBucket'),
    text('storageRegion'),
    text('storageAccessKey'),
    text('storageSecretKey'),
  ];
  const mediaLabels: [string, string, string, string] = [
    text('mediaSshHost'),
    text('mediaSshPort'),
    text('mediaRootPassword'),
    text('mediaPublicHost'),
  ];
  const replaceAt = <T,>(list: T[], index: number, item: T | null): T[] =>
    item === null ? list.filter((_, i) => i !== index) : list.map((entry, i) => (i === index ? item : entry));

  return (
    <div className="host-infrastructure">
      <section className="host-section">
        <h4>{text('creationTitle')}</h4>
        <div className="host-checks">
          {CREATION_FLAGS.map((flag) => (
            <label key={flag} className="host-check">
              <input
                type="checkbox"
                checked={value.creation[flag] !== false}
                onChange={(event) => set({ creation: { ...value.creation, [flag]: event.target.checked } })}
              />
              {text(CREATION_LABELS[flag])}
            </label>
          ))}
        </div>
      </section>

      <section className="host-section">
        <h4>{text('mailTitle')}</h4>
        <Field label={text('mailProvider')}>
          <select
            className="host-input"
            value={provider}
            onChange={(event) => setMail({ provider: event.target.value as MailRecord['provider'] })}
          >
            <option value="tuvimo">{text('mailTuvimo')}</option>
            <option value="smtp">{text('mailSmtp')}</option>
          </select>
        </Field>
        {provider === 'tuvimo' ? (
          <p className="host-note">{text('mailTuvimoNote')}</p>
        ) : (
          <>
            <p className="host-note">{text('mailSmtpNote')}</p>
            <div className="host-grid">
              <TextInput label={text('smtpHost')} value={value.mail.host} onChange={(host) => setMail({ host })} />
              <PortInput label={text('mailPort')} value={value.mail.port} onChange={(port) => setMail({ port })} />
              <TextInput label={text('smtpUser')} value={value.mail.user} onChange={(user) => setMail({ user })} />
              <TextInput label={text('smtpPassword')} type="password" value={value.mail.password} onChange={(password) => setMail({ password })} />
              <TextInput label={text('mailFrom')} type="email" value={value.mail.from} onChange={(from) => setMail({ from })} />
            </div>
            <label className="host-check">
              <input type="checkbox" checked={value.mail.secure} onChange={(event) => setMail({ secure: event.target.checked })} />
              {text('mailImplicitTls')}
            </label>
          </>
        )}
      </section>

      {files && (
        <section className="host-section">
          <h4>{text('roleFiles')}</h4>
          <label className="host-check">
            <input
              type="checkbox"
              checked={!!value.storage}
              onChange={(event) => {
                const next = { ...value };
                if (event.target.checked) next.storage = defaultStorage();
                else delete next.storage;
                onChange(next);
              }}
            />
            {text('externalStorage')}
          </label>
          {value.storage ? (
            <>
              <StorageFields value={value.storage} onChange={(storage) => set({ storage })} labels={storageLabels} />
              <p className="host-note">{text('externalStorageNote')}</p>
            </>
          ) : (
            <p className="host-note">{text('localStorageNote')}</p>
          )}
        </section>
      )}

      {media && (
        <section className="host-section">
          <h4>{text('mediaTitle')}</h4>
          <label className="host-check">
            <input
              type="checkbox"
              checked={!!value.media}
              onChange={(event) => {
                const next = { ...value };
                if (event.target.checked) next.media = defaultMedia();
                else delete next.media;
                onChange(next);
              }}
            />
            {text('separateMedia')}
          </label>
          {value.media ? (
            <>
              <p className="host-note">{text('separateMediaNote')}</p>
              <MediaFields value={value.media} onChange={(m) => set({ media: m })} labels={mediaLabels} />
            </>
          ) : (
            <p className="host-note">{text('localMediaNote')}</p>
          )}
        </section>
      )}

      {(files || media) && (
        <section className="host-section">
          <h4>{text('extraServersTitle')}</h4>
          <p className="host-note">{text('extraServersNote')}</p>
          {files &&
            value.additionalStorage.map((entry, index) => (
              <div key={`s${index}`} className="host-node">
                <div className="host-node__head">
                  <strong>{text('extraStorageTitle', { number: index + 2 })}</strong>
                  <button type="button" className="host-link-button" onClick={() => set({ additionalStorage: replaceAt(value.additionalStorage, index, null) })}>
                    {text('removeStorage')}
                  </button>
                </div>
                <StorageFields
                  value={entry}
                  onChange={(next) => set({ additionalStorage: replaceAt(value.additionalStorage, index, next) })}
                  labels={['endpoint', 'publicUrl', 'bucket', 'region', 'accessKey', 'secretKey']}
                />
              </div>
            ))}
          {files && (
            <button
              type="button"
              className="host-button"
              disabled={value.additionalStorage.length >= MAX_EXTRA_NODES}
              onClick={() => set({ additionalStorage: [...value.additionalStorage, defaultStorage()] })}
            >
              {text('addStorage')}
            </button>
          )}
          {media &&
            value.additionalMedia.map((entry, index) => (
              <div key={`m${index}`} className="host-node">
                <div className="host-node__head">
                  <strong>{text('extraMediaTitle', { number: index + 2 })}</strong>
                  <button type="button" className="host-link-button" onClick={() => set({ additionalMedia: replaceAt(value.additionalMedia, index, null) })}>
                    {text('drainMedia')}
                  </button>
                </div>
                <MediaFields value={entry} onChange={(next) => set({ additionalMedia: replaceAt(value.additionalMedia, index, next) })} labels={mediaLabels} />
              </div>
            ))}
          {media && (
            <button
              type="button"
              className="host-button"
              disabled={value.additionalMedia.length >= MAX_EXTRA_NODES}
              onClick={() => set({ additionalMedia: [...value.additionalMedia, defaultMedia()] })}
            >
              {text('addMedia')}
            </button>
          )}
        </section>
      )}
    </div>
  );
}
