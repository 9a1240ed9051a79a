// What live messaging hands to, and asks of, the layers above it: notifications and their policy,
// sounds, do-not-disturb, the direct-message list's previews and typing marks, hidden chats, the
// presence map, the call handlers, and uploads. Higher layers register their parts here; until
// they do, each one keeps a safe default, so a conversation works on messaging alone.
import type { ReactNode } from 'react';
import { hiddenDirectChannelIds } from './hiddenChats';
import { uploadAttachment } from './composer/uploads';

export interface NotificationSettings {
  level: 'all' | 'mentions' | 'nothing' | string;
  sound: boolean;
}

export type NotificationTarget = { type: 'message'; channelId: number } | { type: 'public'; publicId: number };

export type { LastMessagePreview } from './lastMessagePreview';

export interface UploadedFile {
  id: number;
  s3_url?: string;
}

export interface UploadOptions {
  category: string;
  compress: boolean;
  onProgress?: (fraction: number) => void;
}

/** The direct-call controller and the voice-channel state of the calls layer. */
export interface CallHandlers {
  handleIncomingCall(data: unknown): boolean | void;
  handleCallAnswered(data: unknown): void;
  handleParticipantLeft(data: unknown): void;
  handleCallEnded(data: unknown): void;
  handleMediaNodeChange(data: unknown): void;
  handleVoiceModeration(type: string, data: unknown): void;
}

export interface MessagingSeams extends CallHandlers {
  /** The system notification for a live message (policy in `defaultNotifyNewMessage`). */
  notifyNewMessage(message: Record<string, unknown>): void;
  showNotification(notification: { title: string; body: string; clickPayload?: unknown }): void;
  /** The system notification for a new post of a followed public (the server's inbox event). */
  notifyPublicPost(post: { source_id: number; title: string; body: string }): void;
  isNotificationForOpenConversation(target: NotificationTarget): boolean;
  getEffectiveNotificationSettings(guildId: number | null, channelId: number | null): NotificationSettings;
  pullSyncedPreferences(): void;
  isDoNotDisturb(): boolean;
  playUiSound(name: 'mention' | 'notification' | string, volume?: number): void;
  setTypingStatus(userId: number, typing: boolean): void;
  /** Channel ids of the direct chats the user hid. */
  hiddenChannelIds(): ReadonlySet<string>;
  /** Statuses of users to merge into the presence map. */
  mergePresence(statuses: Record<string, string>): void;
  /** A user's presence status ("online", "idle", …), null when unknown; and its change listener. */
  userStatus(userId: number): string | null;
  subscribeUserStatuses(listener: () => void): () => void;
  /** A message author's custom status beside their name (the presence layer draws and follows it). */
  authorCustomStatus(userId: number): ReactNode;
  /** Uploads one file and answers its id. */
  uploadAttachment(file: File, options: UploadOptions): Promise<UploadedFile>;
  /** Whether the user may send (or send files) in the open channel; the guild layer knows. */
  canSendInOpenChannel(action: 'send' | 'files'): boolean;
  /** Follows changes of those rights; answers the stop function. */
  subscribeSendRights(listener: () => void): () => void;
  /** The open channel's rights could not be read (then sending counts as refused). */
  sendRightsFailed(): boolean;
  /** Reads the open channel's rights again. */
  retrySendRights(): void;
  /** When the user's time-out in the open channel's guild ends (ms), or null. */
  openChannelTimeoutUntil(): number | null;
  /** Whether the user may pin for everyone in the open channel (the guild layer knows its rights). */
  canPinForEveryoneInOpenChannel(): boolean;
  /** Whether the user may delete others' messages in the open channel (a guild's delete right). */
  canDeleteOthersInOpenChannel(): boolean;
  /** Opens the report form for a target (the communities layer draws it). */
  openReport(target: ReportRequest): void;
  /** Opens a user's profile (a click on an author, avatar or mention; the communities layer draws it). */
  openUserProfile(userId: number, guildId: number | null): void;
  /** The open guild's address (slug), for links to its messages; null outside a guild or without one. */
  openGuildSlug(): string | null;
}

/** What a message menu hands to the report form; an encrypted message carries its disclosure. */
export interface ReportRequest {
  type: 'message' | 'photo';
  id: number | null;
  label: string | null;
  messageContent: string | null;
  privateMessage?: Record<string, unknown> | null;
  protectedAttachment?: Record<string, unknown> | null;
}

/** The composer's upload (progress, image compression) in the shape the send flow takes. */
export async function composerUpload(file: File, options: UploadOptions): Promise<UploadedFile> {
  const { fileId, s3Url } = await uploadAttachment(file, {
    category: options.category,
    compressImage: options.compress,
    onProgress: (percent) => options.onProgress?.(percent / 100),
  });
  return { id: fileId, s3_url: s3Url || undefined };
}

const nothing = () => undefined;

function visibleAndFocused(): boolean {
  if (typeof document === 'undefined') return false;
  return document.visibilityState !== 'hidden' && (typeof document.hasFocus !== 'function' || document.hasFocus());
}

// What is on screen, set by the chat view for the open-conversation test.
let viewed: { channelId: number | null; publicId: number | null } = { channelId: null, publicId: null };

export function setViewedConversation(channelId: number | null, publicId: number | null): void {
  viewed = { channelId, publicId };
}

export function viewedConversation(): { channelId: number | null; publicId: number | null } {
  return viewed;
}

export interface NotifyContext {
  ownUserId: number | null;
  guildOf(channelId: number): number | null;
  mentionsMe(content: string): boolean;
}

let notifyContext: NotifyContext = { ownUserId: null, guildOf: () => null, mentionsMe: () => false };

export function setNotifyContext(context: NotifyContext): void {
  notifyContext = context;
}

export function currentNotifyContext(): NotifyContext {
  return notifyContext;
}

/** Nothing for own messages, the chat on screen, or what the settings do not let through. */
export function defaultNotifyNewMessage(message: Record<string, unknown>): void {
  const s = seams();
  const channelId = typeof message.channel_id === 'number' ? message.channel_id : null;
  if (channelId === null || message.user_id === notifyContext.ownUserId) return;
  if (s.isNotificationForOpenConversation({ type: 'message', channelId })) return;
  const settings = s.getEffectiveNotificationSettings(notifyContext.guildOf(channelId), channelId);
  const mentioned = notifyContext.mentionsMe(typeof message.content === 'string' ? message.content : '');
  if (!(settings.level === 'all' || (settings.level === 'mentions' && mentioned))) return;
  if (s.isDoNotDisturb()) return;
  const author = [message.display_name, message.username].find((v) => typeof v === 'string' && v) as string | undefined;
  s.showNotification({ title: author ?? 'Tuvimo', body: typeof message.content === 'string' ? message.content : '', clickPayload: { type: 'message', channelId } });
  if (settings.sound) s.playUiSound(mentioned ? 'mention' : 'notification');
}

const DEFAULTS: MessagingSeams = {
  notifyNewMessage: defaultNotifyNewMessage,
  showNotification: nothing,
  notifyPublicPost: nothing,
  isNotificationForOpenConversation: (target) =>
    visibleAndFocused() && (target.type === 'message' ? viewed.channelId === target.channelId : viewed.publicId === target.publicId),
  getEffectiveNotificationSettings: () => ({ level: 'all', sound: true }),
  pullSyncedPreferences: nothing,
  isDoNotDisturb: () => false,
  playUiSound: nothing,
  setTypingStatus: nothing,
  hiddenChannelIds: hiddenDirectChannelIds,
  mergePresence: nothing,
  authorCustomStatus: () => null,
  userStatus: () => null,
  subscribeUserStatuses: () => nothing,
  uploadAttachment: composerUpload,
  canSendInOpenChannel: () => true,
  subscribeSendRights: () => nothing,
  sendRightsFailed: () => false,
  retrySendRights: nothing,
  openChannelTimeoutUntil: () => null,
  canPinForEveryoneInOpenChannel: () => true,
  canDeleteOthersInOpenChannel: () => false,
  openGuildSlug: () => null,
  openReport: nothing,
  openUserProfile: nothing,
  handleIncomingCall: nothing,
  handleCallAnswered: nothing,
  handleParticipantLeft: nothing,
  handleCallEnded: nothing,
  handleMediaNodeChange: nothing,
  handleVoiceModeration: nothing,
};

let current: MessagingSeams = { ...DEFAULTS };

/** A higher layer hands in its parts; answers a function that puts the defaults back. */
export function registerMessagingSeams(parts: Partial<MessagingSeams>): () => void {
  const before = { ...current };
  current = { ...current, ...parts };
  return () => {
    for (const key of Object.keys(parts) as (keyof MessagingSeams)[]) (current as unknown as Record<string, unknown>)[key] = (before as unknown as Record<string, unknown>)[key];
  };
}

export function seams(): MessagingSeams {
  return current;
}

export function resetMessagingSeamsForTests(): void {
  current = { ...DEFAULTS };
  viewed = { channelId: null, publicId: null };
}
