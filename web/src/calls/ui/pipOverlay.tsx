// What the mobile shell's system picture-in-picture window shows of a call: the featured
// participant's camera (else an avatar) and a label, for the direct call in progress, else the
// voice channel. It also tells the shell who is in the call and takes the shell's mute and end.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { CallManager, VoiceUser } from '../CallManager';
import { callFlow } from '../callFlow';
import { channelManager, directCallManager, leaveVoiceChannel } from '../voiceChannels';
import { voiceModeration } from '../voiceModeration';
import { currentUserId, onVoiceMuteChange, onVoiceSessionChange, voicePage } from '../voiceSocket';
import { mobileCallBridge } from './audioRoutes';
import { VideoViewport } from './tiles';

export const PIP_CLASS = 'android-call-pip';
export const PIP_EVENT = 'tuvimo:pip';
export const CALL_CONTROL_EVENT = 'tuvimo:call-control';
/** A new speaker is featured only once it has stayed the candidate this long. */
export const FEATURE_DELAY_MS = 120;

export interface PipContext {
  kind: 'call' | 'channel';
  manager: CallManager;
  id: string | number;
}

/** The direct call in progress, else the joined voice channel. */
export function pipContext(): PipContext | null {
  const call = callFlow().activeCall;
  if (call) return { kind: 'call', manager: directCallManager(), id: call.callId };
  const m = channelManager();
  const channelId = m.getConnectedChannelId() ?? voicePage().shownChannelId;
  return channelId !== null ? { kind: 'channel', manager: m, id: channelId } : null;
}

function connectedTo(c: PipContext): boolean {
  const m = c.manager;
  if (m.getActiveConnection() !== c.kind) return false;
  return c.kind === 'call' ? m.getConnectedCallId() === c.id : m.getConnectedChannelId() === c.id;
}

/** The shell's mute: the call's microphone; in a channel only without a moderator's lock and while hearing. */
export async function pipMute(c: PipContext): Promise<void> {
  const m = c.manager;
  if (c.kind === 'call') return m.setMuted(!m.isMuted());
  if (voiceModeration.own.muted || voicePage().deafened) return;
  const next = !m.isMuted();
  await m.setMuted(next);
  onVoiceMuteChange(c.id as number, next);
}

export function pipEnd(c: PipContext): void {
  if (c.kind === 'call') void callFlow().endCall();
  else leaveVoiceChannel();
}

/** The first of the list other than the user, else the first; null for an empty list. */
export function candidateOf(ids: readonly number[], ownId: number): number | null {
  return ids.find((id) => id !== ownId) ?? ids[0] ?? null;
}

const nameOf = (u: VoiceUser) => u.display_name || u.username || '';

/** The window's label: the featured name, else the others' names, else "Tuvimo"; with the count above two. */
export function pipLabel(users: readonly VoiceUser[], featured: VoiceUser | null, ownId: number): string {
  const others = users.filter((u) => u.id !== ownId).map(nameOf).filter(Boolean).join(', ');
  const base = (featured && nameOf(featured)) || others || 'Tuvimo';
  return users.length > 2 ? `${base} · ${users.length}` : base;
}

/** The names the shell's window is presented with. */
export function pipPresentation(users: readonly VoiceUser[], ownId: number): string {
  return (
    users
      .filter((u) => u.id !== ownId)
      .map(nameOf)
      .filter(Boolean)
      .join(', ') || 'Tuvimo'
  );
}

const pipShown = () => typeof document !== 'undefined' && document.documentElement.classList.contains(PIP_CLASS);

function usePipShown(): boolean {
  const [shown, setShown] = useState(pipShown);
  useEffect(() => {
    const read = () => setShown(pipShown());
    window.addEventListener(PIP_EVENT, read);
    read();
    return () => window.removeEventListener(PIP_EVENT, read);
  }, []);
  return shown;
}

function useContext(): PipContext | null {
  const flow = callFlow();
  const state = useSyncExternalStore(flow.subscribe, flow.getState);
  const [, rerender] = useState(0);
  useEffect(() => onVoiceSessionChange(() => rerender((n) => n + 1)), []);
  void state;
  return pipContext();
}

export function MobilePipOverlay() {
  if (!mobileCallBridge()) return null;
  return <PipOverlay />;
}

function PipOverlay() {
  const shown = usePipShown();
  const context = useContext();
  const manager = context?.manager ?? null;
  const sid = context?.id ?? null;
  const ownId = currentUserId();
  const [users, setUsers] = useState<VoiceUser[]>([]);
  const [candidate, setCandidate] = useState<number | null>(null);
  const [featuredId, setFeaturedId] = useState<number | null>(null);
  const [, setMediaTick] = useState(0);
  const contextRef = useRef(context);
  contextRef.current = context;

  // Participants and media, re-read on every change while connected; the shell is told the names.
  useEffect(() => {
    if (!context || !manager) {
      setUsers([]);
      return;
    }
    const mine = (s: unknown) => s === undefined || String(s) === String(context.id);
    const read = (s?: unknown) => {
      if (!mine(s) || !connectedTo(context)) return;
      const list = manager.getConnectedUsers(context.id);
      setUsers(list);
      setMediaTick((n) => n + 1);
      const present = mobileCallBridge()?.setPresentation;
      if (typeof present === 'function') {
        try {
          present.call(mobileCallBridge(), pipPresentation(list, currentUserId()));
        } catch {
          // The shell's window keeps its last names.
        }
      }
    };
    read();
    const last = (args: unknown[]) => args[args.length - 1];
    const stops = ['usersUpdate', 'remoteVideoTrack', 'remoteScreenTrack', 'cameraEnded', 'screenShareEnded'].map((name) =>
      manager.on(name, ((...args: unknown[]) => read(name === 'cameraEnded' || name === 'screenShareEnded' ? args[0] : last(args))) as never),
    );
    const speakingNow = new Set<number>();
    stops.push(
      manager.on('speaking', ((id: number, on: boolean, s: unknown) => {
        if (!mine(s)) return;
        if (on) speakingNow.add(id);
        else speakingNow.delete(id);
        const next = candidateOf([...speakingNow], currentUserId());
        if (next !== null) setCandidate(next);
      }) as never),
      manager.on('activeSpeakers', ((ids: unknown, s: unknown) => {
        if (!mine(s) || !Array.isArray(ids)) return;
        const next = candidateOf(ids.filter((x): x is number => typeof x === 'number'), currentUserId());
        if (next !== null) setCandidate(next);
      }) as never),
    );
    return () => stops.forEach((stop) => stop());
  }, [manager, sid, shown]);

  useEffect(() => {
    setCandidate(null);
    setFeaturedId(null);
  }, [manager, sid]);

  useEffect(() => {
    if (candidate === null || candidate === featuredId) return;
    const timer = setTimeout(() => setFeaturedId(candidate), FEATURE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [candidate, featuredId]);

  // The shell's mute and end, taken once.
  useEffect(() => {
    const onControl = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail as { action?: unknown; handled?: unknown } | null;
      const c = contextRef.current;
      if (e.defaultPrevented || !detail || typeof detail !== 'object' || detail.handled === true || !c || !connectedTo(c)) return;
      if (detail.action !== 'mute' && detail.action !== 'end') return;
      detail.handled = true;
      e.preventDefault();
      if (detail.action === 'mute') void pipMute(c).catch(() => {});
      else pipEnd(c);
    };
    window.addEventListener(CALL_CONTROL_EVENT, onControl);
    return () => window.removeEventListener(CALL_CONTROL_EVENT, onControl);
  }, []);

  if (!shown || !context || !manager || users.length === 0) return null;
  const featured =
    users.find((u) => u.id === featuredId) ?? users.find((u) => u.id !== ownId) ?? users[0] ?? null;
  const own = featured?.id === ownId;
  const camera = featured
    ? own
      ? manager.isCameraEnabled()
        ? (manager.getLocalVideoTrack() ?? null)
        : null
      : (manager.getRemoteVideoTrack(featured.id, context.id) ?? null)
    : null;
  const live = camera && camera.readyState === 'live' ? camera : null;
  const label = pipLabel(users, featured, ownId);
  return (
    <div className="call-pip" data-featured-id={featured?.id}>
      {live ? (
        <VideoViewport track={live} mirror={own && manager.getCameraFacingMode() !== 'environment'} fit="object-cover" />
      ) : (
        <div className="call-pip__avatar">
          {featured?.avatar_url ? <img src={featured.avatar_url} alt="" /> : <span>{(featured ? nameOf(featured) : 'T').slice(0, 1).toUpperCase()}</span>}
        </div>
      )}
      <div className="call-pip__label">{label}</div>
    </div>
  );
}
