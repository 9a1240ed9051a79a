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

export interface HostInfrastructureFormProps {
  value: InfrastructureRecord;
  onChange: (value: InfrastructureRecord) => void;
  files: boolean;
  media: boolean;
  ru: boolean;
}

const CREATION_LABELS: Record<CreationFlag, [string, string]> = {
  guilds: ['Серверы', 'Servers'],
  channels: ['Каналы и паблики', 'Channels and publics'],
  groups: ['Группы', 'Groups'],
  emoji: ['Паки emoji', 'Emoji packs'],
  stickers: ['Стикерпаки', 'Sticker packs'],
  bots: ['Боты', 'Bots'],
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

export function HostInfrastructureForm({ value, onChange, files, media, ru }: HostInfrastructureFormProps) {
  const pair = (r: string, e: string) => (ru ? r : e);
  const set = (patch: Partial<InfrastructureRecord>) => onChange({ ...value, ...patch });
  const setMail = (patch: Partial<MailRecord>) => set({ mail: { ...value.mail, ...patch } });
  const provider = value.mail.provider || 'smtp';
  const storageLabels: [string, string, string, string, string, string] = [
    'S3 endpoint (https://…)',
    pair('Публичный URL бакета', 'Public bucket URL'),
    'Bucket',
    'Region',
    'Access key',
    'Secret key',
  ];
  const mediaLabels: [string, string, string, string] = [
    pair('Адрес SSH', 'SSH address'),
    pair('Порт SSH', 'SSH port'),
    pair('Пароль root', 'Root password'),
    pair('Публичный домен / IP', 'Public domain / IP'),
  ];
  const replaceAt = <T,>(list: T[], index: number, item: T | null): T[] =>
    item === null ? list.filter((_, i) => i !== index) : list.map((entry, i) => (i === index ? item : entry));

  return (
    <div className="host-infrastructure">
      <section className="host-section">
        <h4>{pair('Что могут создавать пользователи', 'What users may create')}</h4>
        <div className="host-checks">
          {CREATION_FLAGS.map((flag) => (
            <label key={flag} className="host-check">
              <input
                type="checkbox"
                checked={value.creation[flag] !== false}
                onChange={(event) => set({ creation: { ...value.creation, [flag]: event.target.checked } })}
              />
              {pair(...CREATION_LABELS[flag])}
            </label>
          ))}
        </div>
      </section>

      <section className="host-section">
        <h4>{pair('Подтверждение почты · обязательно', 'Email verification · required')}</h4>
        <Field label={pair('Отправка писем', 'Email provider')}>
          <select
            className="host-input"
            value={provider}
            onChange={(event) => setMail({ provider: event.target.value as MailRecord['provider'] })}
          >
            <option value="tuvimo">{pair('Почта Tuvimo', 'Tuvimo mail')}</option>
            <option value="smtp">{pair('Свой SMTP', 'Own SMTP')}</option>
          </select>
        </Field>
        {provider === 'tuvimo' ? (
          <p className="host-note">
            {pair(
              'Хост получит отдельный токен для отправки кодов подтверждения. Данные SMTP Tuvimo на ваш сервер не передаются.',
              'Your host receives its own token for verification emails. Tuvimo SMTP credentials are never shared.',
            )}
          </p>
        ) : (
          <>
            <p className="host-note">
              {pair(
                'Коды подтверждения будут отправляться через ваш SMTP-сервер.',
                'Verification codes will be sent through your SMTP server.',
              )}
            </p>
            <div className="host-grid">
              <TextInput label="SMTP" value={value.mail.host} onChange={(host) => setMail({ host })} />
              <PortInput label={pair('Порт', 'Port')} value={value.mail.port} onChange={(port) => setMail({ port })} />
              <TextInput label={pair('Логин SMTP', 'SMTP username')} value={value.mail.user} onChange={(user) => setMail({ user })} />
              <TextInput label={pair('Пароль SMTP', 'SMTP password')} type="password" value={value.mail.password} onChange={(password) => setMail({ password })} />
              <TextInput label={pair('Адрес отправителя', 'Sender email')} type="email" value={value.mail.from} onChange={(from) => setMail({ from })} />
            </div>
            <label className="host-check">
              <input type="checkbox" checked={value.mail.secure} onChange={(event) => setMail({ secure: event.target.checked })} />
              {pair('TLS сразу (обычно порт 465)', 'Implicit TLS (usually port 465)')}
            </label>
          </>
        )}
      </section>

      {files && (
        <section className="host-section">
          <h4>{pair('Файлы', 'Files')}</h4>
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
            {pair('Подключить своё S3-хранилище', 'Connect external S3 storage')}
          </label>
          {value.storage ? (
            <>
              <StorageFields value={value.storage} onChange={(storage) => set({ storage })} labels={storageLabels} />
              <p className="host-note">
                {pair(
                  'Бакет должен существовать, а его публичный URL — разрешать чтение. Старые файлы остаются в прежнем хранилище.',
                  'The bucket must exist and its public URL must allow reads. Existing files stay in the previous storage.',
                )}
              </p>
            </>
          ) : (
            <p className="host-note">{pair('MinIO будет установлен на основном сервере.', 'MinIO will be installed on the main server.')}</p>
          )}
        </section>
      )}

      {media && (
        <section className="host-section">
          <h4>{pair('Голос и видео', 'Voice and video')}</h4>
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
            {pair('Установить на отдельном сервере', 'Install on a separate server')}
          </label>
          {value.media ? (
            <>
              <p className="host-note">
                {pair(
                  'Нужен отдельный Linux-сервер с root-доступом. Установщик развернёт LiveKit и откроет его порты.',
                  'Provide a separate Linux server with root access. The installer will deploy LiveKit and open its ports.',
                )}
              </p>
              <MediaFields value={value.media} onChange={(m) => set({ media: m })} labels={mediaLabels} />
            </>
          ) : (
            <p className="host-note">{pair('LiveKit будет установлен на основном сервере.', 'LiveKit will be installed on the main server.')}</p>
          )}
        </section>
      )}

      {(files || media) && (
        <section className="host-section">
          <h4>{pair('Дополнительные серверы', 'Additional servers')}</h4>
          <p className="host-note">
            {pair(
              'Новые файлы распределяются по узлам хранения, а комнаты — по медиасерверам, без копирования: узлы со старыми файлами должны оставаться подключёнными.',
              'New files are spread across storage nodes and rooms across media servers, without copying: nodes holding old files must stay connected.',
            )}
          </p>
          {files &&
            value.additionalStorage.map((entry, index) => (
              <div key={`s${index}`} className="host-node">
                <div className="host-node__head">
                  <strong>S3 · {index + 2}</strong>
                  <button type="button" className="host-link-button" onClick={() => set({ additionalStorage: replaceAt(value.additionalStorage, index, null) })}>
                    {pair('Убрать подключение (старые файлы не переносит)', 'Remove connection (does not migrate existing files)')}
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
              {pair('+ Добавить S3', '+ Add S3')}
            </button>
          )}
          {media &&
            value.additionalMedia.map((entry, index) => (
              <div key={`m${index}`} className="host-node">
                <div className="host-node__head">
                  <strong>
                    {pair('Голос / видео', 'Voice / video')} · {index + 2}
                  </strong>
                  <button type="button" className="host-link-button" onClick={() => set({ additionalMedia: replaceAt(value.additionalMedia, index, null) })}>
                    {pair('Не размещать новые комнаты на этом узле', 'Stop placing new rooms on this node')}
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
              {pair('+ Добавить сервер голоса и видео', '+ Add voice and video server')}
            </button>
          )}
        </section>
      )}
    </div>
  );
}
