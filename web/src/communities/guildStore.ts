// The signed-in view's guild state and what plugs into it: the store itself (read, patched,
// listened to), the calls layer's voice side and the preferences sync's rail mark. The parts that
// fill it live beside it: the guild list and selection (guildSelection), the selected guild's
// channels (guildChannels), members and rights (guildMembers), the voice tracker (voiceTracker),
// the rail (guildRail), the operations on a guild (guildOperations), the notices (guildNotices)
// and the socket frames (guildSocket).
import type { WsEnvelope } from '../shell/api/socket';
import type { Channel, VoiceParticipant } from './channelOrder';
import type { EventState } from './guildEvents';
import type { MemberLike } from './permissions';

export interface MemberSummary {
  user_id: number;
  username: string | null;
  display_name: string | null;
  avatar_url: string | null;
  nickname: string | null;
  /** What the member list shows beyond the name (absent when the server leaves it out). */
  banner_url?: string | null;
  roles?: { id: number; name: string; color?: string | null; priority?: number | null; display_in_list?: boolean | null; access_level?: number | null }[];
  permissions?: string | null;
  role?: string | null;
  is_bot?: boolean;
  bot_official?: boolean;
  host_login?: string | null;
  hostname?: string | null;
  home_host?: string | null;
}

export interface RoleSummary {
  id: number;
  name: string;
  color: string;
}

export interface RemovalNotice {
  id: number;
  title: string;
  message: string;
}

export interface OpenAccess {
  channelId: number;
  settings: unknown;
  can_send_messages?: boolean;
  can_send_files?: boolean;
  /** The read failed: guild channels count as not allowed to send. */
  failed: boolean;
}

export interface GuildState extends EventState {
  loading: boolean;
  error: string;
  guildOrder: number[] | null;
  pinnedChannelIds: number[];
  pinnedPublicIds: number[];
  channelsLoading: boolean;
  members: MemberSummary[];
  roles: RoleSummary[];
  myRoleIds: number[];
  myMember: MemberLike | null;
  selectedBits: bigint | null;
  notices: RemovalNotice[];
  openAccess: OpenAccess | null;
  /** Bumped when another device wrote a new rail order. */
  railRevision: number;
  mediaReady: { installing: boolean; media: boolean } | null;
  /** The public-link channel whose public the guild shows (while that public stays open). */
  publicLinkId: number | null;
}

const initial = (): GuildState => ({
  guilds: [],
  selectedGuildId: null,
  channels: [],
  categories: [],
  permissionsById: {},
  timeouts: {},
  counters: { channelRights: 0, roles: 0, bans: 0 },
  rolesChanged: null,
  voice: {},
  streamPreviews: {},
  loading: false,
  error: '',
  guildOrder: null,
  pinnedChannelIds: [],
  pinnedPublicIds: [],
  channelsLoading: false,
  members: [],
  roles: [],
  myRoleIds: [],
  myMember: null,
  selectedBits: null,
  notices: [],
  openAccess: null,
  railRevision: 0,
  mediaReady: null,
  publicLinkId: null,
});

let state: GuildState = initial();
const listeners = new Set<() => void>();

export const getGuildState = () => state;

export function updateGuildState(patch: Partial<GuildState>): void {
  state = { ...state, ...patch };
  for (const listener of [...listeners]) listener();
}

export function subscribeGuildState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const resets: (() => void)[] = [];
/** A module of the guild side that keeps state of its own has it cleared with the store's. */
export function onGuildStateReset(reset: () => void): void {
  resets.push(reset);
}

export function resetGuildStateForTests(): void {
  state = initial();
  for (const reset of resets) reset();
}

// ---------------------------------------------------------------------------------------------
// What the calls layer and the preferences sync plug in

export interface VoiceHooks {
  /** The connected voice channel of this host, and whether a call runs. */
  connectedVoice(): { guildId: number | null; channelId: number; inCall: boolean } | null;
  joinVoiceChannel(channel: Channel): void;
  leaveVoice(): void;
  voiceModeration(message: WsEnvelope): void;
  /** A participant under a voice row was clicked, or its context menu asked for. */
  participantClick(channel: Channel, participant: VoiceParticipant): void;
  participantMenu(channel: Channel, participant: VoiceParticipant, at: { x: number; y: number }): void;
}

const noVoice: VoiceHooks = {
  connectedVoice: () => null,
  joinVoiceChannel: () => {},
  leaveVoice: () => {},
  voiceModeration: () => {},
  participantClick: () => {},
  participantMenu: () => {},
};
let voice: VoiceHooks = noVoice;

/** The calls layer hands in its voice side; answers a function that removes it. */
export function registerGuildVoice(hooks: Partial<VoiceHooks>): () => void {
  const mine = { ...noVoice, ...hooks };
  voice = mine;
  return () => {
    if (voice === mine) voice = noVoice;
  };
}
export const guildVoice = () => voice;

let railDirty: () => void = () => {};
/** The preferences sync marks the rail order for upload through this. */
export function registerGuildRailSync(markGuildRailDirty: () => void): void {
  railDirty = markGuildRailDirty;
}
export const markGuildRailDirty = () => railDirty();
