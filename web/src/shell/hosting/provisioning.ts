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

/** Codes of a provisioning error and the dictionary keys of their texts, in the order in which they are matched. */
const PROVISION_ERRORS: [code: string, key: string][] = [
  ['ssh_host_key_untrusted', 'codeSshHostKeyUntrusted'],
  ['ssh_host_key_changed', 'codeSshHostKeyChanged'],
  ['ssh_host_key_conflict', 'codeSshHostKeyConflict'],
  ['invalid_infrastructure', 'codeInvalidInfrastructure'],
  ['mail_configuration_required', 'codeMailConfigurationRequired'],
  ['managed_mail_unavailable', 'codeManagedMailUnavailable'],
  ['managed_mail_requires_https', 'codeManagedMailRequiresHttps'],
  ['smtp_connection_failed', 'codeSmtpConnectionFailed'],
  ['s3_connection_failed', 'codeS3ConnectionFailed'],
  ['dependency_verification_failed', 'codeDependencyVerificationFailed'],
  ['media_host_must_be_separate', 'codeMediaHostMustBeSeparate'],
  ['media_host_already_in_use', 'codeMediaHostAlreadyInUse'],
  ['host_already_installed_use_edit', 'codeHostAlreadyInstalled'],
  ['configuration_failed_restored', 'codeConfigurationFailedRestored'],
  ['configuration_failed', 'codeConfigurationFailed'],
  ['invalid_ssh_host', 'codeInvalidSshHost'],
  ['ssh_password_required', 'codePasswordRequired'],
  ['already_running', 'codeAlreadyRunning'],
  ['server_restarted', 'codeServerRestarted'],
  ['cancelled_by_user', 'codeCancelled'],
  ['provision_disabled', 'provisioningDisabled'],
];

/**
 * The text of a provisioning error in the given dictionary section: the first code found in the
 * message, else the message itself.
 */
export function provisionErrorText(message: unknown, t: HostAddTexts): string {
  const raw = typeof message === 'string' ? message : message === null || message === undefined ? '' : String(message);
  if (!raw.trim()) return t.connectError || raw;
  const lower = raw.toLowerCase();
  const known = PROVISION_ERRORS.find(([code]) => lower.includes(code));
  return (known && t[known[1]]) || raw;
}

/** Exact codes of a host task's error and the dictionary keys of their texts. */
const TASK_ERRORS: Record<string, string> = {
  ssh_password_required: 'taskSshPasswordRequired',
  host_not_installed: 'taskHostNotInstalled',
  already_running: 'taskAlreadyRunning',
  ssh_failed: 'taskSshFailed',
  provision_disabled: 'taskProvisionDisabled',
  panel_install_failed: 'taskPanelInstallFailed',
  panel_sources_missing: 'taskPanelSourcesMissing',
  panel_sources_unreadable: 'taskPanelSourcesUnreadable',
  host_depth_exceeded: 'taskHostDepthExceeded',
  web_ui_depth_exceeded: 'taskWebUiDepthExceeded',
  web_ui_domain_required: 'taskWebUiDomainRequired',
  tls_required: 'taskTlsRequired',
  web_ui_install_failed: 'taskWebUiInstallFailed',
  web_client_build_missing: 'taskWebClientBuildMissing',
};

/** The text of a host task's error in the given dictionary section: an exact code, else the text itself. */
export function hostTaskErrorText(message: unknown, t: HostAddTexts): string {
  const raw = typeof message === 'string' ? message : String(message ?? '');
  const key = Object.prototype.hasOwnProperty.call(TASK_ERRORS, raw) ? TASK_ERRORS[raw] : undefined;
  return (key && t[key]) || raw;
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
