// What the call events of the main socket change. The direct-call handlers belong to the call
// flow, which hands them in through `setDirectCallFlow`; they are read at each event, so an event
// arriving while the flow changes state meets its newest handlers.
import { callApi, type CallParticipant } from './callApi';
import type { CallManager } from './CallManager';
import { currentUserId } from './voiceSocket';

type Json = Record<string, unknown>;

export interface DirectCallFlow {
  /** True when the call should ring here (the answer may follow a look-up). */
  handleIncomingCall(data: Json): boolean | Promise<boolean>;
  handleCallAnswered(callId: string): void;
  handleParticipantLeft(data: Json): void;
  handleCallEnded(data: Json): void;
  activeCallId(): string | null;
  updateCallParticipants(participants: CallParticipant[]): void;
  /** The system notice and the ringing of an incoming call. */
  notifyIncomingCall(name: string, type: string, callId: string, avatar: string | null, initiatorId: number): void;
}

const noFlow: DirectCallFlow = {
  handleIncomingCall: () => false,
  handleCallAnswered: () => {},
  handleParticipantLeft: () => {},
  handleCallEnded: () => {},
  activeCallId: () => null,
  updateCallParticipants: () => {},
  notifyIncomingCall: () => {},
};

const flow: { current: DirectCallFlow } = { current: noFlow };

export function setDirectCallFlow(next: Partial<DirectCallFlow> | null): void {
  flow.current = next ? { ...noFlow, ...next } : noFlow;
}

export interface CallEventDeps {
  isDoNotDisturb(): boolean;
  managers(): CallManager[];
}

const asObject = (v: unknown): Json | null => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Json) : null);

// What the call events were, for the end-to-end tests' handle.
type Tap = (type: 'incoming' | 'ended' | 'left', data: Json) => void;
let tap: Tap = () => {};
export function tapCallEvents(next: Tap | null): void {
  tap = next ?? (() => {});
}

export async function handleIncomingCall(deps: CallEventDeps, raw: unknown): Promise<boolean> {
  const data = asObject(raw);
  if (!data) return false;
  tap('incoming', data);
  const f = flow.current;
  const rings = (await f.handleIncomingCall(data)) === true;
  if (rings && !deps.isDoNotDisturb()) {
    flow.current.notifyIncomingCall(
      String(data.initiator_name ?? ''),
      data.type === 'group' ? 'group' : 'direct',
      String(data.call_id ?? ''),
      typeof data.initiator_avatar === 'string' ? data.initiator_avatar : null,
      Number(data.initiator_id) || 0,
    );
  }
  return rings;
}

export async function handleParticipantJoined(raw: unknown): Promise<void> {
  const data = asObject(raw);
  if (!data) return;
  const callId = String(data.call_id ?? '');
  const f = flow.current;
  if (Number(data.user_id) === currentUserId() && currentUserId() > 0) f.handleCallAnswered(callId);
  if (!callId || flow.current.activeCallId() !== callId) return;
  try {
    const record = await callApi.getCall(callId);
    if (Array.isArray(record?.participants)) flow.current.updateCallParticipants(record.participants);
  } catch {
    // The list stays as it was.
  }
}

export function handleParticipantLeft(raw: unknown): void {
  const data = asObject(raw);
  if (!data) return;
  tap('left', data);
  flow.current.handleParticipantLeft(data);
}

export function handleCallEnded(raw: unknown): void {
  const data = asObject(raw);
  if (!data) return;
  tap('ended', data);
  flow.current.handleCallEnded(data);
}

export function handleMediaNodeChange(deps: CallEventDeps, raw: unknown): void {
  const data = asObject(raw);
  if (!data) return;
  for (const m of deps.managers()) m.handleMediaNodeChange(data);
}

/** Voice moderation's handler of "voice:moderation" and "guild:voice:moderation"; set by it. */
let moderationHandler: (type: string, data: unknown) => void = () => {};
export function setVoiceModerationHandler(handler: ((type: string, data: unknown) => void) | null): void {
  moderationHandler = handler ?? (() => {});
}
export function handleVoiceModeration(type: string, data: unknown): void {
  if (!asObject(data)) return;
  if (type === 'guild:voice:moderation' && !Array.isArray((data as Json).states)) return;
  moderationHandler(type, data);
}
