// The provisioning model: jobs as the hosts API returns them, the host's infrastructure record,
// the rules for addresses and logins, the request bodies, and the texts of steps, states and
// error codes.

type Json = Record<string, unknown>;

export type JobStatus = 'pending' | 'running' | 'succeeded' | 'failed' | 'cancelled';

export interface HostRoles {
  messages: boolean;
  files: boolean;
  voice: boolean;
  video: boolean;
  webUi: boolean;
}

export interface Position {
  x: number;
  y: number;
}

export interface HostLayout {
  main?: Position;
  storage?: Position;
  media?: Position;
  network?: Position;
}

export interface StorageRecord {
  endpoint: string;
  publicUrl: string;
  bucket: string;
  region: string;
  accessKey: string;
  secretKey: string;
}

export interface MediaRecord {
  sshHost: string;
  sshPort: number;
  sshPassword: string;
  publicHostname: string;
}

export interface MailRecord {
  provider: 'tuvimo' | 'smtp' | '';
  host: string;
  port: number;
  secure: boolean;
  user: string;
  password: string;
  from: string;
}

export type CreationFlag = 'guilds' | 'channels' | 'groups' | 'emoji' | 'stickers' | 'bots';
export const CREATION_FLAGS: readonly CreationFlag[] = ['guilds', 'channels', 'groups', 'emoji', 'stickers', 'bots'];

export interface InfrastructureRecord {
  creation: Partial<Record<CreationFlag, boolean>>;
  mail: MailRecord;
  storage?: StorageRecord;
  media?: MediaRecord;
  additionalStorage: StorageRecord[];
  additionalMedia: MediaRecord[];
  relayPercent: number;
  relayMbps: number;
}

export interface AdminPanelInfo {
  url?: string;
  login?: string | null;
  ownerCreated?: boolean;
}

export interface ProvisionJob {
  id: number;
  status: JobStatus | string;
  step?: string | null;
  error?: string | null;
  progressLog?: string | null;
  sshHost?: string;
  sshPort?: number;
  sshUser?: string;
  hostDisplayName?: string | null;
  publicHostname?: string | null;
  roles?: Partial<HostRoles>;
  isPublic?: boolean;
  infrastructure?: Partial<InfrastructureRecord> & { installed?: boolean; adminPanel?: AdminPanelInfo };
  layout?: HostLayout;
  depth?: number;
  createdAt?: string;
  managementHost?: string;
}

export const MAX_EXTRA_NODES = 8;

// ---------------------------------------------------------------------------------------------
// Defaults

export function defaultStorage(): StorageRecord {
  return { endpoint: '', publicUrl: '', bucket: '', region: 'us-east-1', accessKey: '', secretKey: '' };
}

export function defaultMedia(): MediaRecord {
  return { sshHost: '', sshPort: 22, sshPassword: '', publicHostname: '' };
}

export function defaultMail(provider: MailRecord['provider'] = 'tuvimo'): MailRecord {
  return { provider, host: '', port: 465, secure: true, user: '', password: '', from: '' };
}

export function defaultInfrastructure(): InfrastructureRecord {
  return { creation: {}, mail: defaultMail(), additionalStorage: [], additionalMedia: [], relayPercent: 5, relayMbps: 100 };
}

export function defaultRoles(): HostRoles {
  return { messages: true, files: true, voice: true, video: true, webUi: false };
}

// ---------------------------------------------------------------------------------------------
// Addresses and logins

const LABEL = '[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?';
const DOTTED_NAME = new RegExp(`^${LABEL}(?:\\.${LABEL})*$`);
const FOUR_GROUPS = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/;
const DOMAIN = new RegExp(`^(?:${LABEL}\\.)+[a-z]{2,}$`);

/** A dotted name of labels, or four dot-separated groups of 1 to 3 digits. */
export function isValidSshHost(value: string): boolean {
  const host = value.trim().toLowerCase();
  return DOTTED_NAME.test(host) || FOUR_GROUPS.test(host);
}

/** A domain name whose last label has at least two letters (certificates need one). */
export function isDomain(value: string): boolean {
  return DOMAIN.test(value.trim().toLowerCase());
}

/** Ports outside 1 to 65535 (or not numbers) become 22. */
export function sshPortNumber(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(String(value ?? '').trim());
  return Number.isInteger(n) && n >= 1 && n <= 65535 ? n : 22;
}

export function sshUserName(value: unknown): string {
  return String(value ?? '').trim() || 'root';
}

const CYRILLIC: Record<string, string> = {
  а: 'a', б: 'b', в: 'v', г: 'g', д: 'd', е: 'e', ё: 'e', ж: 'zh', з: 'z', и: 'i', й: 'y', к: 'k', л: 'l', м: 'm',
  н: 'n', о: 'o', п: 'p', р: 'r', с: 's', т: 't', у: 'u', ф: 'f', х: 'h', ц: 'c', ч: 'ch', ш: 'sh', щ: 'sch', ъ: '',
  ы: 'y', ь: '', э: 'e', ю: 'yu', я: 'ya', і: 'i', ї: 'yi', є: 'e', ґ: 'g',
};

/** The host login a name gives: Latin letters, digits, "_" and "-", at most 64 characters. */
export function toHostLogin(name: string): string {
  const latin = [...name.toLowerCase()].map((ch) => CYRILLIC[ch] ?? ch).join('');
  return latin
    .replace(/[^a-z0-9_-]+/g, '-')
    .replace(/-{2,}/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 64);
}

// ---------------------------------------------------------------------------------------------
// Jobs

export function isActive(job: Pick<ProvisionJob, 'status'> | null | undefined): boolean {
  return !!job && (job.status === 'pending' || job.status === 'running');
}

export function isInstalled(job: ProvisionJob): boolean {
  return job.infrastructure?.installed === true;
}

export function jobName(job: ProvisionJob): string {
  return job.hostDisplayName || job.publicHostname || job.sshHost || '';
}

export function jobPublicAddress(job: ProvisionJob): string {
  return job.publicHostname || job.sshHost || '';
}

export function jobDepth(job: ProvisionJob | null | undefined): number {
  return typeof job?.depth === 'number' ? job.depth : 0;
}

export function adminPanelUrl(job: ProvisionJob): string {
  const url = job.infrastructure?.adminPanel?.url;
  return typeof url === 'string' ? url : '';
}

/** The web app can go on a child of the main host with a domain as its public address. */
export function webUiAllowed(depth: number, publicAddress: string): boolean {
  return depth === 1 && isDomain(publicAddress);
}

// ---------------------------------------------------------------------------------------------
// The form and the bodies sent

export interface HostForm {
  sshHost: string;
  sshPort: string;
  sshUser: string;
  sshPassword: string;
  sshHostFingerprint: string;
  displayName: string;
  publicHostname: string;
  roles: HostRoles;
  isPublic: boolean;
  infrastructure: InfrastructureRecord;
  layout: HostLayout;
}

export function newHostForm(): HostForm {
  return {
    sshHost: '',
    sshPort: '22',
    sshUser: 'root',
    sshPassword: '',
    sshHostFingerprint: '',
    displayName: '',
    publicHostname: '',
    roles: defaultRoles(),
    isPublic: true,
    infrastructure: defaultInfrastructure(),
    layout: {},
  };
}

function withoutStorageKeys(record: Partial<StorageRecord>): StorageRecord {
  return { ...defaultStorage(), ...record, accessKey: '', secretKey: '' };
}

function withoutMediaPassword(record: Partial<MediaRecord>): MediaRecord {
  return { ...defaultMedia(), ...record, sshPassword: '' };
}

/** The infrastructure of an existing job for editing: defaults filled in, every secret emptied. */
export function editableInfrastructure(value: ProvisionJob['infrastructure']): InfrastructureRecord {
  const source = (value ?? {}) as Partial<InfrastructureRecord>;
  const mail = { ...defaultMail('smtp'), ...(source.mail ?? {}) };
  if (!mail.provider) mail.provider = 'smtp';
  const out: InfrastructureRecord = {
    creation: { ...(source.creation ?? {}) },
    mail: { ...mail, password: '' },
    additionalStorage: (Array.isArray(source.additionalStorage) ? source.additionalStorage : []).map(withoutStorageKeys),
    additionalMedia: (Array.isArray(source.additionalMedia) ? source.additionalMedia : []).map(withoutMediaPassword),
    relayPercent: typeof source.relayPercent === 'number' ? source.relayPercent : 5,
    relayMbps: typeof source.relayMbps === 'number' ? source.relayMbps : 100,
  };
  if (source.storage) out.storage = withoutStorageKeys(source.storage);
  if (source.media) out.media = withoutMediaPassword(source.media);
  return out;
}

/** The edit form of a job: its address, name, roles and infrastructure, no secret. */
export function formFromJob(job: ProvisionJob): HostForm {
  const roles = { ...defaultRoles(), ...(job.roles ?? {}), messages: true };
  const layout: HostLayout = { ...(job.layout ?? {}) };
  delete layout.network;
  return {
    sshHost: job.sshHost ?? '',
    sshPort: String(job.sshPort ?? 22),
    sshUser: job.sshUser ?? 'root',
    sshPassword: '',
    sshHostFingerprint: '',
    displayName: job.hostDisplayName ?? '',
    publicHostname: job.publicHostname ?? '',
    roles,
    isPublic: job.isPublic !== false,
    infrastructure: editableInfrastructure(job.infrastructure),
    layout,
  };
}

export function mediaRoleOn(roles: HostRoles): boolean {
  return roles.voice || roles.video;
}

/** The body of an install or a reconfiguration. */
export function installBody(form: HostForm, language: string, webUiPermitted: boolean): Json {
  const infrastructure: Json = { ...form.infrastructure, language };
  if (!form.roles.files) delete infrastructure.storage;
  if (!mediaRoleOn(form.roles)) delete infrastructure.media;
  const body: Json = {
    sshHost: form.sshHost.trim().toLowerCase(),
    sshPort: sshPortNumber(form.sshPort),
    sshUser: sshUserName(form.sshUser),
    sshPassword: form.sshPassword,
    roles: { ...form.roles, messages: true, webUi: webUiPermitted && form.roles.webUi },
    infrastructure,
    isPublic: form.isPublic,
  };
  const fingerprint = form.sshHostFingerprint.trim();
  if (fingerprint) body.sshHostFingerprint = fingerprint;
  const displayName = form.displayName.trim();
  if (displayName) body.displayName = displayName;
  const publicHostname = form.publicHostname.trim().toLowerCase();
  if (publicHostname) body.publicHostname = publicHostname;
  return body;
}

export function checkBody(form: HostForm, editedJobId: number | null): Json {
  const body: Json = {
    sshHost: form.sshHost.trim().toLowerCase(),
    sshPort: sshPortNumber(form.sshPort),
    sshUser: sshUserName(form.sshUser),
    sshPassword: form.sshPassword,
    sshHostFingerprint: form.sshHostFingerprint.trim(),
  };
  if (editedJobId !== null) body.jobId = editedJobId;
  return body;
}

/** SMTP mail needs its host, user, password and sender before anything is sent. */
export function mailIncomplete(mail: MailRecord): boolean {
  if ((mail.provider || 'smtp') !== 'smtp') return false;
  return [mail.host, mail.user, mail.password, mail.from].some((v) => !String(v ?? '').trim());
}

// ---------------------------------------------------------------------------------------------
// Texts

export type HostAddTexts = Record<string, string | undefined>;

function text(t: HostAddTexts, key: string, fallback: string): string {
  const value = t[key];
  return typeof value === 'string' && value ? value : fallback;
}

export const STEP_FALLBACKS: Record<string, string> = {
  preflight: 'Connecting and checking root',
  docker: 'Installing Docker',
  node: 'Installing Node.js',
  postgres: 'Starting PostgreSQL',
  media: 'Starting storage (MinIO) and voice (LiveKit)',
  upload: 'Uploading the app',
  config: 'Writing configuration',
  deps: 'Building the app',
  schema: 'Creating the database schema',
  service: 'Starting the service',
  verify: 'Verifying the host',
};

const capitalised = (name: string): string => name.charAt(0).toUpperCase() + name.slice(1);

/** The step line of a job: its current step, or how it ended. */
export function stepText(job: ProvisionJob, t: HostAddTexts): string {
  if (job.status === 'succeeded') return text(t, 'stepDone', 'Done');
  if (job.status === 'failed') return text(t, 'stepFailed', 'Error');
  if (job.status === 'cancelled') return text(t, 'stepCancelled', 'Cancelled');
  const step = typeof job.step === 'string' ? job.step : '';
  const fallback = STEP_FALLBACKS[step];
  if (!fallback) return '…';
  return text(t, `step${capitalised(step)}`, fallback);
}

const STATUS_FALLBACKS: Record<string, [key: string, text: string]> = {
  pending: ['statusPending', 'Queued'],
  running: ['statusRunning', 'Installing…'],
  succeeded: ['statusSucceeded', 'Ready'],
  failed: ['statusFailed', 'Failed'],
  cancelled: ['statusCancelled', 'Cancelled'],
};

export function statusText(status: string, t: HostAddTexts): string {
  const known = STATUS_FALLBACKS[status];
  return known ? text(t, known[0], known[1]) : status;
}

export type StatusTone = 'success' | 'danger' | 'muted' | 'accent';

export function statusTone(status: string): StatusTone {
  if (status === 'succeeded') return 'success';
  if (status === 'failed') return 'danger';
  if (status === 'cancelled') return 'muted';
  return 'accent';
}

/** Codes whose texts are literal pairs, in the order in which they are matched. */
const PROVISION_ERRORS: [code: string, ru: string, en: string][] = [
  ['ssh_host_key_untrusted', 'Сервер установки требует прежнюю проверку ключа. Обновите сервер Tuvimo и повторите.', 'The provisioning server requires the previous key verification. Update the Tuvimo server and retry.'],
  ['ssh_host_key_changed', 'Ключ SSH сервера изменился. Проверьте адрес и сервер у провайдера.', 'The server SSH key changed. Verify the address and server with your provider.'],
  ['ssh_host_key_conflict', 'Указанный ключ не совпадает с доверенным.', 'The SSH key conflicts with the trusted key.'],
  ['invalid_infrastructure', 'Проверьте параметры подключения: адреса, порты и обязательные поля. Кавычки, обратные слеши и переносы строк в настройках не поддерживаются.', 'Check connection addresses, ports and required fields. Quotes, backslashes and line breaks are unsupported.'],
  ['mail_configuration_required', 'Выберите почту Tuvimo или собственный SMTP.', 'Choose Tuvimo mail or your own SMTP.'],
  ['managed_mail_unavailable', 'Почта Tuvimo недоступна у этого оператора. Настройте собственный SMTP.', 'Managed mail is unavailable on this operator. Configure your own SMTP.'],
  ['managed_mail_requires_https', 'Для связи с почтой Tuvimo оператору нужен HTTPS.', 'Managed mail requires an HTTPS operator endpoint.'],
  ['smtp_connection_failed', 'Не удалось подключиться к SMTP. Проверьте адрес, порт, TLS, логин и пароль.', 'SMTP connection failed. Check the address, port, TLS and credentials.'],
  ['s3_connection_failed', 'Нет доступа к бакету S3. Проверьте адрес и ключи доступа.', 'S3 bucket is unavailable. Check the endpoint and credentials.'],
  ['dependency_verification_failed', 'Основной хост не может подключиться к SMTP, S3 или LiveKit. Проверьте адреса и сетевой доступ.', 'The main host cannot reach SMTP, S3 or LiveKit. Check addresses and network access.'],
  ['media_host_must_be_separate', 'Укажите другой сервер для голоса и видео или выберите установку на основном хосте.', 'Choose a separate media server or use local installation.'],
  ['media_host_already_in_use', 'На сервере уже работает другой хост или LiveKit. Укажите свободный сервер.', 'This server already hosts another Tuvimo or LiveKit installation. Choose a free server.'],
  ['host_already_installed_use_edit', 'На сервере уже установлен Tuvimo. Используйте редактирование хоста.', 'Tuvimo is already installed. Use Edit host.'],
  ['configuration_failed_restored', 'Не удалось применить изменения. Предыдущая конфигурация восстановлена.', 'Changes failed. The previous configuration was restored.'],
  ['configuration_failed', 'Не удалось применить настройки. Проверьте доступ к серверу.', 'Configuration failed. Check server access.'],
];

/** Codes whose texts come from the dictionary section. */
const PROVISION_KEYED_ERRORS: [code: string, key: string, en: string][] = [
  ['invalid_ssh_host', 'codeInvalidSshHost', 'Invalid server address.'],
  ['ssh_password_required', 'codePasswordRequired', 'SSH password is required.'],
  ['already_running', 'codeAlreadyRunning', 'An installation is already in progress.'],
  ['server_restarted', 'codeServerRestarted', 'The server was restarted and the installation was interrupted.'],
  ['cancelled_by_user', 'codeCancelled', 'Installation cancelled.'],
  ['provision_disabled', 'provisioningDisabled', 'Adding hosts is not enabled on this server.'],
];

/** The text of a provisioning error: the first code found in the message, else the message. */
export function provisionErrorText(message: unknown, t: HostAddTexts, ru: boolean): string {
  const raw = typeof message === 'string' ? message : message === null || message === undefined ? '' : String(message);
  if (!raw.trim()) return text(t, 'connectError', 'Something went wrong. Try again.');
  const lower = raw.toLowerCase();
  for (const [code, ruText, enText] of PROVISION_ERRORS) if (lower.includes(code)) return ru ? ruText : enText;
  for (const [code, key, enText] of PROVISION_KEYED_ERRORS) if (lower.includes(code)) return text(t, key, enText);
  return raw;
}

const TASK_ERRORS: Record<string, [en: string, ru: string]> = {
  ssh_password_required: ['Enter the server SSH password.', 'Введите пароль SSH от сервера.'],
  host_not_installed: ['The host is not installed yet.', 'Хост ещё не установлен — дождитесь окончания установки.'],
  already_running: ['Another task is already running for this host.', 'По этому хосту уже идёт задача. Дождитесь её окончания.'],
  ssh_failed: ['SSH connection failed: check the password and port 22.', 'Не удалось подключиться по SSH: проверьте пароль и доступ к порту 22.'],
  provision_disabled: ['Provisioning is disabled on this server.', 'Установка на этом сервере отключена.'],
  panel_install_failed: ['The panel was not installed. Open the host log for details.', 'Панель не установилась. Откройте журнал хоста — там подробности.'],
  panel_sources_missing: ['The platform server has no admin/ sources — update the platform server.', 'На сервере платформы нет каталога admin/ с исходниками панели — обновите сервер платформы.'],
  panel_sources_unreadable: ['The platform service cannot read admin/ — run: chmod -R a+rX /opt/tuvimo/admin.', 'У сервиса платформы нет прав на чтение каталога admin/ — включите чтение: chmod -R a+rX /opt/tuvimo/admin.'],
  host_depth_exceeded: ['The host tree is already at its deepest level: main → child → sub-child, no further.', 'Ветка хостов уже максимальной глубины: основной → дочерний → поддочерний, дальше нельзя.'],
  web_ui_depth_exceeded: ['The web app can only be installed on a child of the main host — this host is deeper.', 'Веб-приложение можно поставить только дочернему хосту основного — этот хост глубже.'],
  web_ui_domain_required: ['The web app needs a domain: certificates are not issued for IP addresses.', 'Для веб-приложения нужен домен: на IP сертификат не выдаётся.'],
  tls_required: ['No HTTPS yet. Get a certificate for the domain first, otherwise a browser cannot open the app.', 'Нет HTTPS. Сначала получите сертификат для домена — иначе браузер не откроет приложение.'],
  web_ui_install_failed: ['The web app was not installed. Open the host log for details.', 'Веб-приложение не установилось. Откройте журнал хоста — там подробности.'],
  web_client_build_missing: ['The platform server has no built web client — update the platform server.', 'На сервере платформы нет собранного веб-клиента — обновите сервер платформы.'],
};

/** The text of a host task's error: an exact code, else the text itself. */
export function hostTaskErrorText(message: unknown, ru: boolean): string {
  const raw = typeof message === 'string' ? message : String(message ?? '');
  const known = Object.prototype.hasOwnProperty.call(TASK_ERRORS, raw) ? TASK_ERRORS[raw] : undefined;
  return known ? (ru ? known[1] : known[0]) : raw;
}

/** The message of anything thrown. */
export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as Json).message === 'string') return (error as Json).message as string;
  return '';
}

/** Whether a check's message is shown with its provisioning error text. */
export function isKeyCheckMessage(message: string): boolean {
  return message.startsWith('ssh_host_key_') || message === 'ssh_trust_configuration_invalid';
}
